/*
 * Runs the RPC client against local servers and checks the bytes sent, the results decoded and the
 * code raised for each kind of failure. The fixture's gateway answers properly and records its
 * calls, while RawServer plays the broken ones: dropped connections, garbage, stalls and endless
 * bodies. A test picks its server with useGateway before calling. The call helper reports the
 * exception's code, or -1 when nothing was raised. Where a blocked call has to be timed out or
 * cancelled, it runs on a second thread while the test thread moves the clock or cancels.
 */
#include "rpc/MGRpcClient.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/dispatch/NSThread.h"
#include "platform/net/NSURLError.h"
#include "rpc/MGJsonEncoder.h"
#include "rpc/RpcTestSupport.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"

using namespace sandbox;

namespace {

class MGRpcClientTest : public RpcGatewayTest {
protected:
    void SetUp() override {
        RpcGatewayTest::SetUp();
        // A default that a test overrides by calling useGateway again with another server or with
        // gzip on.
        useGateway(gateway.gatewayURL());
    }
};

TEST_F(MGRpcClientTest, ACallGoesOutInTheGatewaysWireFormAndItsResultComesBackDecoded) {
    // The path value holds characters that have a meaning in a form body; an unescaped "&" or "="
    // would split the field, and a "+" could be read as a space.
    const Value params = A({D({{"a", "x y"}, {"path", "/?&=+#%"}, {"n", 12}, {"ok", true}})});
    int32_t code = 0;
    Value result = call(method("echo.op"), params, &code);
    EXPECT_EQ(code, -1);
    // The Boolean goes out as 1, as the JSON checked below shows, so the echo brings back a
    // number.
    EXPECT_EQ(result, D({{"a", "x y"}, {"path", "/?&=+#%"}, {"n", 12}, {"ok", 1}}));
    ASSERT_EQ(gateway.callCount(), 1u);
    auto sent = gateway.calls()[0];
    EXPECT_EQ(sent.operationType, "echo.op");
    EXPECT_EQ(sent.requestJSON, R"({"a":"x y","path":"/?&=+#%","n":12,"ok":1})");
    EXPECT_FALSE(sent.compressed);
    // Every call carries a new uuid (the gateway records a reuse as a fault).
    call(method("echo.op"), params);
    EXPECT_NE(gateway.calls()[1].uuid, sent.uuid);
}

TEST_F(MGRpcClientTest, TheBodyIsBuiltAsTheGatewayReadsIt) {
    auto m = method("t");
    const Value body = MGRpcOperation::buildRequestDataWithMethodParams(*m, A({D({{"a", "x y"}})}));
    // Decoded, the data is the one-element array [{"a":"x y"}]. The space must travel as %20, not
    // as "+".
    EXPECT_EQ(std::string(body.bytes().begin(), body.bytes().end()),
              "operationType=t&requestData=%5B%7B%22a%22%3A%22x%20y%22%7D%5D");
    // No parameters at all: an empty JSON text stands as "[]".
    const Value empty = MGRpcOperation::buildRequestDataWithMethodParams(*m, Value());
    // The brackets of this fallback stay bare, unlike those of a real array, which are escaped as
    // in the next check.
    EXPECT_EQ(std::string(empty.bytes().begin(), empty.bytes().end()), "operationType=t&requestData=[]");
    // The operation type goes in unescaped.
    const Value raw = MGRpcOperation::buildRequestDataWithMethodParams(*method("a.b_c"), A({1}));
    EXPECT_EQ(std::string(raw.bytes().begin(), raw.bytes().end()), "operationType=a.b_c&requestData=%5B1%5D");
}

TEST_F(MGRpcClientTest, ABodyIsGzippedFrom160BytesOnWhenAsked) {
    useGateway(gateway.gatewayURL(), true);
    auto m = method("gz");
    // A text padding the body to the wanted length.
    auto paramsOfLength = [&](size_t length) {
        std::string pad;
        // Adds one "x" at a time. A letter needs no escape, so each adds one byte and no length is
        // stepped over. Unpadded, the body is 41 bytes (29 up to the data, 12 for the escaped
        // [""]), so 118 letters give 159 and 119 give 160. A length below 41 would return nil.
        for (;;) {
            Value params = A({Value(pad)});
            size_t size = MGRpcOperation::buildRequestDataWithMethodParams(*m, params).bytes().size();
            if (size == length) return params;
            if (size > length) return Value();
            pad.push_back('x');
        }
    };
    // The last length sent plain and the first one sent compressed.
    for (size_t length : {159u, 160u}) {
        Value params = paramsOfLength(length);
        ASSERT_FALSE(params.isNil()) << length;
        EXPECT_EQ(call(m, params), params[0]) << length;
        EXPECT_EQ(gateway.calls().back().compressed, length >= 160) << length;
    }
}

TEST_F(MGRpcClientTest, EveryFailureRaisesItsCodeAndText) {
    // Rows that look alike differ on purpose. A byte-order mark alone counts as no text (code 1),
    // but blanks count as text that is not an object (code 2). The three status rows walk the
    // fallback for the description: tips, then memo, then the number itself.
    struct Case {
        const char* what;
        Reply reply;
        int32_t code;
        const char* reason;
    } cases[] = {
        {"500 page", Reply::text(500, "<html>boom</html>", "text/html"), 0, "系统错误，请稍候再试。"},
        {"empty", Reply::text(200, ""), 1, "服务端返回的数据为空。"},
        {"byte-order mark alone", Reply::text(200, "\xEF\xBB\xBF"), 1, "服务端返回的数据为空。"},
        {"blank", Reply::text(200, " \r\n"), 2, "服务端返回的数据格式不正确。"},
        {"not JSON", Reply::text(200, "x"), 2, "服务端返回的数据格式不正确。"},
        {"top-level array", Reply::text(200, "[]", "application/json"), 2, "服务端返回的数据格式不正确。"},
        {"status with tips", RpcGateway::resultReply(1001, "", "memo text", "tips text"), 1001, "tips text"},
        {"status with memo", RpcGateway::resultReply(1001, "", "memo text"), 1001, "memo text"},
        {"bare status", RpcGateway::resultReply(1002, ""), 1002, "1002"},
        {"status as text, wrong result", Reply::text(200, R"({"resultStatus":"1000","result":[1]})"), 3,
         "反序列化对象出错"},
    };
    for (auto& c : cases) {
        gateway.queueReply(c.reply);
        auto m = method("fail.op");
        // Makes the array in the last row the wrong kind of result, which gives code 3. The other
        // rows fail with their own codes whatever class is declared.
        m->setElementClass(NSClassFromString("NSString"));  // a dictionary of texts is declared
        // Starts at a value that is neither -1 nor expected in any row, so a helper that left it
        // untouched would fail the check.
        int32_t code = -2;
        std::string reason;
        call(m, A({1}), &code, &reason);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

TEST_F(MGRpcClientTest, AStatusGivenAsTextCountsAndAMissingResultIsNoResult) {
    gateway.queueReply(Reply::text(200, R"({"resultStatus":"1000","result":{"k":"v"}})"));
    int32_t code = 0;
    EXPECT_EQ(call(method("op"), A({1}), &code), D({{"k", "v"}}));
    EXPECT_EQ(code, -1);
    // Status 1000 is success, so the absent result is returned as nil and is not treated as a
    // decoding failure.
    gateway.queueReply(RpcGateway::resultReply(1000, ""));
    EXPECT_TRUE(call(method("op"), A({1}), &code).isNil());
    EXPECT_EQ(code, -1);  // nothing raised
}

TEST_F(MGRpcClientTest, ASlowReplyStillArrives) {
    Reply slow = RpcGateway::resultReply(1000, R"({"late":true})");
    // The caller has to stay blocked through the delay; coming back early would give nil in place
    // of the late result.
    slow.delay = std::chrono::milliseconds(400);
    gateway.queueReply(slow);
    EXPECT_EQ(call(method("slow.op"), A({1})), D({{"late", true}}));
}

TEST_F(MGRpcClientTest, TransportFailuresAreCodeZero) {
    RawServer closed(RawOptions::drop());
    RawServer garbage(RawOptions::reply("NOT HTTP AT ALL\r\n\r\n"));
    ASSERT_TRUE(closed.start());
    ASSERT_TRUE(garbage.start());
    // Three different breakdowns: a connection dropped by the server, bytes that are not HTTP, and
    // a port where nobody listens. The caller sees the same code and text for them.
    const std::string urls[] = {closed.baseURL() + "/mgw.htm", garbage.baseURL() + "/mgw.htm",
                                "http://127.0.0.1:" + std::to_string(closedPort()) + "/mgw.htm"};
    for (const auto& url : urls) {
        useGateway(url);
        int32_t code = -2;
        std::string reason;
        call(method("op"), A({1}), &code, &reason);
        EXPECT_EQ(code, 0) << url;
        EXPECT_EQ(reason, "网络无法连接") << url;
    }
}

// A reply that never ends is dropped as it comes once past the cap: the call
// fails (a transport failure whose cause names it) instead of growing without bound.
TEST_F(MGRpcClientTest, AnEndlessReplyFailsPastTheCap) {
    // The head gives no Content-Length, so the size cannot be refused up front and has to be
    // noticed while the body arrives.
    RawServer endless(
        RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", std::string(64 * 1024, '[')));
    ASSERT_TRUE(endless.start());
    useGateway(endless.baseURL() + "/mgw.htm");
    // Calls the client directly, since the test needs the exception's userInfo and the helper
    // hands back just code and reason.
    try {
        MGRpcClient::defaultClient()->executeMethodParams(method("op"), A({1}));
        ADD_FAILURE() << "the call returned";
    } catch (const MGRpcException& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_EQ(e.userInfo()[kDTRpcErrorCauseError].code(), NSURLErrorDataLengthExceedsMaximum);
    }
}

// Every thread of the process on the one processor the test runs on, until
// destroyed (threads made meanwhile included): a thread that wakes another then
// often yields to it, as on a loaded machine, so interleavings that a spare
// processor hides come up in a few hundred tries.
class OneProcessor {
public:
    OneProcessor() {
        // Remembers the calling thread's mask; the destructor gives that same mask to the whole
        // process.
        sched_getaffinity(0, sizeof saved_, &saved_);
        CPU_ZERO(&one_);
        // The processor the test is on at this moment.
        CPU_SET(sched_getcpu(), &one_);
        pinAll(one_);
    }
    ~OneProcessor() { pinAll(saved_); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    // The entries of /proc/self/task are named after the thread ids of the process. The result of
    // sched_setaffinity is ignored, so a thread that ended after being listed is passed over.
    static void pinAll(const cpu_set_t& set) {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
            sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set);
    }
    cpu_set_t saved_, one_;
};

// An RPC call's operation that tells when the head of its reply has reached it.
class HeadWatch : public MGRpcOperation {
public:
    static std::shared_ptr<HeadWatch> forCall(const std::string& url) {
        auto op = make<HeadWatch>();
        // The factory makes a plain MGRpcOperation, so one is built just for its request, which
        // then initialises this subclass.
        op->initWithRequestOutputStream(operationWithURLMethodParams(Value::url(url), nullptr, Value())->request(),
                                        nullptr);
        op->setNetworkActivityIndicatorVisible(false);
        return op;
    }
    void connectionDidReceiveResponse(NSURLConnection& connection, std::shared_ptr<NSURLResponse> response) override {
        // The base class handles the head before the flag is raised. By the time waitForHead
        // returns true, a call that wrongly ended on its head has already done so, and isFinished
        // shows it.
        MGRpcOperation::connectionDidReceiveResponse(connection, std::move(response));
        std::lock_guard lock(mutex_);
        head_ = true;
        arrived_.notify_all();
    }
    bool waitForHead() {
        std::unique_lock lock(mutex_);
        // The predicate covers a head that came before the wait began. After five seconds the
        // result is false, so the test fails instead of hanging.
        return arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return head_; });
    }

private:
    // Guards head_, which is set in the connection callback and read by the test thread.
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool head_ = false;
};

// The head of a reply may reach the operation while its start is still on the
// starting thread: the call goes on until its body ends, instead of ending
// there as an empty reply.
TEST_F(MGRpcClientTest, AReplyHeadArrivingAsTheCallStartsIsNotItsEnd) {
    // Two body bytes are promised and the connection stays open, so a correct call remains
    // unfinished until it is cancelled.
    RawOptions headOnly = RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
    headOnly.holdOpen = true;  // the body never comes
    RawServer server(headOnly);
    ASSERT_TRUE(server.start());
    DTURLRequestOperation::URLRequestThread();  // made here, not by a starter of the least weight
    // Pins the network thread made above along with the others; threads started later inherit the
    // mask from their maker.
    OneProcessor pinned;
    // The race shows up in some tries only, hence the repetition; the loop stops at the first
    // failure.
    for (int i = 0; i < 100 && !HasFailure(); ++i) {
        auto op = HeadWatch::forCall(server.baseURL() + "/mgw.htm");
        // A starting thread of the least weight: whoever it wakes runs first.
        std::thread starter([&] {
            // On Linux this applies to the one thread whose id is given, and 19 is the weakest
            // priority.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
            op->start();
        });
        starter.join();
        ASSERT_TRUE(op->waitForHead()) << i;
        // A finished operation here would mean that the head was taken for the whole reply.
        EXPECT_FALSE(op->isFinished()) << "try " << i << ": " << op->error().description();
        // Ends the held call and waits for it, so that no try leaves a running operation behind
        // for the next.
        op->cancel();
        op->waitUntilFinished();
    }
}

// A reply handed in before the start is the call's whole reply: the start ends
// the call with it, and nothing goes out.
TEST_F(MGRpcClientTest, AReplyHandedInBeforeTheStartEndsTheCallThere) {
    const Value url = Value::url(gateway.gatewayURL());
    auto op = MGRpcOperation::operationWithURLMethodParams(url, method("op"), A({1}));
    op->setNetworkActivityIndicatorVisible(false);
    const std::string reply = R"({"resultStatus":1000,"result":{"k":"v"}})";
    op->processReply(NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(url, 200, "HTTP/1.1", {}),
                     Value::data(reply.data(), reply.size()));
    // Started directly on this thread instead of through the queue, so the outcome can be checked
    // as soon as start returns.
    op->start();
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(op->resultObject(), D({{"k", "v"}}));
    EXPECT_EQ(gateway.callCount(), 0u);
}

TEST_F(MGRpcClientTest, AStalledGatewayTimesOutAfterTenSecondsOfTheClock) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    useGateway(stall.baseURL() + "/mgw.htm");
    // Written by the caller thread while the test thread reads it, hence atomic; -2 means that the
    // call has not returned.
    std::atomic<int32_t> code{-2};
    std::thread caller([&] {
        int32_t c = -2;
        call(method("op"), A({1}), &c);
        code = c;
    });
    // The clock must not move before the call has connected, or the nine seconds would not count
    // against it.
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() >= 1; }));
    advance(9);
    EXPECT_EQ(code.load(), -2);  // still waiting
    // Nine and two make eleven seconds, past the limit of ten.
    advance(2);
    caller.join();
    // A timeout is reported like other transport failures; code 4 is kept for cancelling.
    EXPECT_EQ(code.load(), 0);
}

TEST_F(MGRpcClientTest, ASelfSignedGatewayIsRefused) {
    ServerOptions options;
    options.tls = true;
    options.certFile = TestCertificates::shared().selfSignedCertFile;
    options.keyFile = TestCertificates::shared().selfSignedKeyFile;
    FakeServer impostor(options);
    // Answers any request with success, so code 0 can come only from refusing the connection.
    impostor.route("*", "*", RpcGateway::resultReply(1000, "{}"));
    ASSERT_TRUE(impostor.start());
    useGateway(impostor.url("/mgw.htm"));
    int32_t code = -2;
    call(method("op"), A({1}), &code);
    EXPECT_EQ(code, 0);
    // The refusal comes during the TLS handshake, before the parameters are sent.
    EXPECT_EQ(impostor.requestCount(), 0u);
}

TEST_F(MGRpcClientTest, CancellingARunningCallRaisesCodeFour) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    useGateway(stall.baseURL() + "/mgw.htm");
    std::atomic<int32_t> code{-2};
    std::shared_ptr<NSThread> callerThread;
    std::atomic<bool> started{false};
    std::thread caller([&] {
        callerThread = NSThread::currentThread();
        // Set after callerThread is stored. The test thread reads that plain pointer only once it
        // has seen this flag, so the order publishes it.
        started = true;
        int32_t c = -2;
        std::string reason;
        call(method("op"), A({1}), &c, &reason);
        EXPECT_EQ(reason, "网络已取消");
        code = c;
    });
    ASSERT_TRUE(runUntil([&] { return started && stall.connectionCount() >= 1; }));
    // The call's operation was made on the caller's thread, which is how it is found from here.
    MGRpcClient::defaultClient()->cancelAllOperationsInThread(callerThread);
    caller.join();
    // Cancelling a queued call raises, unlike cancelling in an interceptor before the call is
    // queued, which ends it quietly.
    EXPECT_EQ(code.load(), 4);
}

// Cancels the operation but still returns it, so the client has to notice the error by itself and
// is not stopped by a null. The hooks run on the thread making the synchronous call, so plain
// counters suffice.
struct Canceller : MGRpcInterceptor {
    std::shared_ptr<MGRpcOperation> beforeRpcOperation(std::shared_ptr<MGRpcOperation> op) override {
        ++before;
        op->cancel();
        return op;
    }
    std::shared_ptr<MGRpcOperation> afterRpcOperation(std::shared_ptr<MGRpcOperation> op) override {
        ++after;
        return op;
    }
    int before = 0, after = 0;
};

TEST_F(MGRpcClientTest, AnInterceptorThatCancelsEndsTheCallWithoutARequest) {
    auto canceller = std::make_shared<Canceller>();
    MGRpcClient::defaultClient()->addInterceptor(canceller);
    int32_t code = 0;
    EXPECT_TRUE(call(method("op"), A({1}), &code).isNil());
    EXPECT_EQ(code, -1);  // no result, nothing raised
    EXPECT_EQ(canceller->before, 1);
    EXPECT_EQ(canceller->after, 0);
    EXPECT_EQ(gateway.callCount(), 0u);
}

TEST_F(MGRpcClientTest, AReplyWithItsETagIsAskedForAgainWithIfNoneMatch) {
    const Value params = A({D({{"q", 1}})});
    Value first = call(method("etag.op"), params);
    Value second = call(method("etag.op"), params);
    // The 304 checked below brings no body, so this equal result must come from the kept reply.
    EXPECT_EQ(second, first);
    auto calls = gateway.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].ifNoneMatch.empty());
    // 32 hexadecimal digits and two quotes.
    EXPECT_EQ(calls[1].ifNoneMatch.size(), 34u);  // a quoted MD5
    EXPECT_EQ(calls[1].status, 304);
}

TEST_F(MGRpcClientTest, OnlyAReplyCarryingItsOwnQuotedDigestIsKept) {
    for (auto form : {RpcGateway::ETagForm::Unquoted, RpcGateway::ETagForm::None}) {
        gateway.setETagForm(form);
        // Different parameters per form, so a reply from one round cannot answer for the other.
        const Value params = A({static_cast<int>(form)});
        call(method("etag.op"), params);
        call(method("etag.op"), params);
        EXPECT_TRUE(gateway.calls().back().ifNoneMatch.empty());
        EXPECT_EQ(gateway.calls().back().status, 200);
    }
}

TEST_F(MGRpcClientTest, A304WithoutAKeptReplyIsAnEmptyReply) {
    // The gateway says "not modified" although this call has no earlier reply to fall back on;
    // with no body to read, it fails as an empty reply.
    Reply notModified;
    notModified.status = 304;
    gateway.queueReply(notModified);
    int32_t code = -2;
    call(method("op"), A({1}), &code);
    EXPECT_EQ(code, 1);
}

TEST_F(MGRpcClientTest, CompressedRequestsAreNeverAskedForAgainNorKept) {
    useGateway(gateway.gatewayURL(), true);
    // 400 letters put the body well past the 160-byte threshold for gzip.
    const Value params = A({std::string(400, 'z')});
    call(method("big.op"), params);
    call(method("big.op"), params);
    auto calls = gateway.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].compressed);
    EXPECT_TRUE(calls[1].ifNoneMatch.empty());
    // The missing If-None-Match could also mean a kept reply that went unused; zero usage shows
    // that nothing was stored.
    EXPECT_EQ(DTURLCache::sharedCache()->currentMemoryUsage(), 0u);
}

TEST_F(MGRpcClientTest, ConfigurationsAreChosenByTypeThenThreadThenGlobally) {
    // Separate gateways, so the call counts tell which configuration a call used.
    sandbox::RpcGateway threadGateway, typeGateway;
    ASSERT_TRUE(threadGateway.start());
    ASSERT_TRUE(typeGateway.start());
    auto client = MGRpcClient::defaultClient();
    auto threadConfig = make<MGRpcConfig>();
    threadConfig->setGatewayURL(Value::url(threadGateway.gatewayURL()));
    client->setConfigForScope(threadConfig, MGRpcConfigScopeThreadLocal);
    EXPECT_EQ(client->configForScope(MGRpcConfigScopeThreadLocal), threadConfig);

    // The type's own configuration wins and leaves the thread's slot in place.
    auto typeConfig = make<MGRpcConfig>();
    typeConfig->setGatewayURL(Value::url(typeGateway.gatewayURL()));
    typeConfig->setOperationType(Value("typed.op"));
    // Passed with the thread's scope, yet its operation type files it under that type, so the slot
    // still holds threadConfig.
    client->setConfigForScope(typeConfig, MGRpcConfigScopeThreadLocal);
    call(method("typed.op"), A({1}));
    EXPECT_EQ(typeGateway.callCount(), 1u);
    EXPECT_EQ(client->configForScope(MGRpcConfigScopeThreadLocal), threadConfig);

    // The thread's slot serves one call, then the global configuration.
    call(method("plain.op"), A({1}));
    call(method("plain.op"), A({2}));
    EXPECT_EQ(threadGateway.callCount(), 1u);
    EXPECT_EQ(gateway.callCount(), 1u);
    EXPECT_EQ(client->configForScope(MGRpcConfigScopeThreadLocal), nullptr);
    // An unknown scope gives null.
    EXPECT_EQ(client->configForScope(7), nullptr);

    // Another thread's slot is its own.
    std::thread([&] { EXPECT_EQ(client->configForScope(MGRpcConfigScopeThreadLocal), nullptr); }).join();
    EXPECT_TRUE(threadGateway.faults().empty());
    EXPECT_TRUE(typeGateway.faults().empty());
}

TEST_F(MGRpcClientTest, TheAsynchronousCallAnswersOnTheMainThread) {
    Value result, error;
    bool onMain = false, done = false;
    // The block writes to locals by reference, so the test must wait for it. It sets `done` last,
    // once the other values are in place.
    MGRpcClient::defaultClient()->executeMethodAsyncParamsCompletionBlock(method("async.op"), A({D({{"x", 1}})}),
                                                                          [&](const Value& r, const Value& e) {
                                                                              onMain = NSThread::isMainThread();
                                                                              result = r;
                                                                              error = e;
                                                                              done = true;
                                                                          });
    // The completion arrives through the main queue, so the test has to keep that queue running
    // and cannot simply block.
    ASSERT_TRUE(runUntil([&] { return done; }, 20));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(result, D({{"x", 1}}));
    EXPECT_TRUE(error.isNil());
}

TEST_F(MGRpcClientTest, AFailureLogLineCarriesNoReplyBody) {
    gateway.queueReply(Reply::text(200, "not json: secret-reply-body"));
    int32_t code = 0;
    call(method("op"), A({1}), &code);
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(log().contains("operationType=op"));
    // The text queued above has 27 characters, 10 up to the blank after the colon and 17 after it.
    // The log gives the size in place of the content.
    EXPECT_TRUE(log().contains("responseData=27 bytes"));
    EXPECT_FALSE(log().contains("secret-reply-body"));
}

}  // namespace
