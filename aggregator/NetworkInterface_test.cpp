// The aggregator's transport against loopback servers: the three forms, their
// time-outs on the virtual clock, what each makes of odd replies, and server
// trust evaluated with the default policy.
#include "aggregator/NetworkInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SecTrust.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "sandbox/TestCertificates.h"

using namespace sandbox;

namespace {

// The limit handed to runUntil where something is expected to happen, generous because it matters
// only on failure. Checks that nothing happens use a short 0.2 instead.
constexpr double kWait = 30;

// Each test gets a server with one route for each kind of reply: an object, an array, an empty
// body and two HTML error pages. The two helpers run a request to its end while the main loop
// keeps turning, which the transport needs to deliver anything.
class NetworkInterfaceTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(server.start());
        // The "*" lets the same routes serve GET and POST. The object has two keys, which the
        // count of 2 in the synchronous test relies on.
        server.route("*", "/object", Reply::text(200, R"({"a":1,"list":[1]})", "application/json"));
        server.route("*", "/array", Reply::text(200, R"(["http://h1","http://h2"])", "application/json"));
        server.route("*", "/empty", Reply::text(200, ""));
        server.route("*", "/html404", Reply::text(404, "<html>missing</html>", "text/html"));
        server.route("*", "/html500", Reply::text(500, "<html>broken</html>", "text/html"));
    }

    // Runs a synchronous form on a global queue and waits for it on the main run loop.
    Value onGlobalQueue(std::function<Value()> work) {
        // Held by shared pointers because the block runs on another thread and may still be at
        // work if the wait below gives up.
        auto result = std::make_shared<Value>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [=] {
            *result = work();
            // Set only after the result is written; being atomic, it makes the finished value
            // visible to the main thread that polls it.
            done->store(true);
        });
        // Turning the main loop is essential: the session's callbacks arrive there, and a plain
        // blocking wait would keep the worker waiting too.
        EXPECT_TRUE(runUntil([&] { return done->load(); }, kWait));
        return *result;
    }

    Value async(const std::string& url, const std::string& param = "", const std::string& method = "GET") {
        auto result = std::make_shared<Value>();
        // A plain bool is enough, as the block runs on the same main thread that polls it.
        auto done = std::make_shared<bool>(false);
        auto onMain = std::make_shared<bool>(false);
        NetworkInterface::sharedInstance()->addHttpRequestParamMethodCompletionBlock(
            url, param, method, [=](const Value& reply) {
                *result = reply;
                *onMain = NSThread::isMainThread();
                *done = true;
            });
        EXPECT_TRUE(runUntil([&] { return *done; }, kWait)) << url;
        // Checked for each call, so failures are held to the main-thread rule as well as
        // successes.
        EXPECT_TRUE(*onMain);
        return *result;
    }

    FakeServer server;
};

TEST_F(NetworkInterfaceTest, TheAsynchronousFormGivesOnlyJSONObjects) {
    Value object = async(server.url("/object"));
    ASSERT_TRUE(object.isDictionary());
    EXPECT_TRUE(object.isMutable());
    EXPECT_EQ(object["a"].integerValue(), 1);
    // Anything but a JSON object, an empty body or a transport failure gives nil.
    for (const char* path : {"/array", "/empty", "/html500"}) EXPECT_TRUE(async(server.url(path)).isNil()) << path;
    // Nothing listens on the port, so this covers a connection that fails before any response.
    EXPECT_TRUE(async("http://127.0.0.1:" + std::to_string(closedPort()) + "/x").isNil());
    // The space makes the host invalid. The block must still run, on the main thread, and give
    // nil.
    EXPECT_TRUE(async("http://bad host/x").isNil());
}

TEST_F(NetworkInterfaceTest, TheSynchronousFormsTakeAnyResponseAsAReply) {
    auto ni = NetworkInterface::sharedInstance();
    // In the expected counts /array gives 0, not 2: its elements are not a dictionary, so the form
    // answers with an empty one. The 404 page shows that the status does not turn a reply into a
    // failure.
    struct Case {
        const char* path;
        bool isNil;
        size_t count;
    } cases[] = {{"/object", false, 2}, {"/array", false, 0}, {"/empty", false, 0}, {"/html404", false, 0}};
    for (const Case& c : cases) {
        Value reply = onGlobalQueue([&] { return ni->addSyncHttpRequestParamMethod(server.url(c.path), "", "POST"); });
        EXPECT_EQ(reply.isNil(), c.isNil) << c.path;
        EXPECT_TRUE(reply.isDictionary()) << c.path;
        EXPECT_EQ(reply.count(), c.count) << c.path;
    }
    Value refused = onGlobalQueue([&] {
        return ni->addSyncHttpRequestParamMethod("http://127.0.0.1:" + std::to_string(closedPort()), "", "GET");
    });
    // Compare the cases above: only a missing response gives nil here, so callers can tell it from
    // a reply of no use.
    EXPECT_TRUE(refused.isNil());

    Value list = onGlobalQueue([&] { return ni->addSyncHttpRequest2ParamMethod(server.url("/array"), "", "GET"); });
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list.count(), 2u);
    // A JSON object and an HTML error page both count as "no elements". The array form gives an
    // empty array for them, never nil.
    for (const char* path : {"/object", "/html500"}) {
        Value none = onGlobalQueue([&] { return ni->addSyncHttpRequest2ParamMethod(server.url(path), "", "GET"); });
        EXPECT_TRUE(none.isArray()) << path;
        EXPECT_EQ(none.count(), 0u) << path;
    }
}

TEST_F(NetworkInterfaceTest, RequestsCarryTheirBodyAndParameters) {
    auto ni = NetworkInterface::sharedInstance();
    onGlobalQueue([&] { return ni->addSyncHttpRequestParamMethod(server.url("/object"), "a=1&b=x+y", "POST"); });
    RecordedRequest post = server.lastRequest();
    EXPECT_EQ(post.method, "POST");
    // The body goes out untouched: the "+" and "&" are neither escaped nor re-encoded.
    EXPECT_EQ(post.body, "a=1&b=x+y");
    EXPECT_EQ(post.header("Content-Length"), "9");

    onGlobalQueue([&] { return ni->addSyncHttpRequestParamMethod(server.url("/object"), "q=a b", "GET"); });
    EXPECT_EQ(server.lastRequest().method, "GET");
    // The escape changes the space but leaves "=" alone, so the text keeps its shape as a query.
    EXPECT_EQ(server.lastRequest().query, "q=a%20b");
    onGlobalQueue([&] { return ni->addSyncHttpRequestParamMethod(server.url("/object"), "", "GET"); });
    // The target has no trailing "?", since an empty parameter text adds nothing.
    EXPECT_EQ(server.lastRequest().target, "/object");
    onGlobalQueue([&] { return ni->addSyncHttpRequest2ParamMethod(server.url("/array"), "q=1&r=2", "GET"); });
    // The array form appends the text as it stands, so the caller must escape it beforehand.
    EXPECT_EQ(server.lastRequest().query, "q=1&r=2");
}

// A reply that never ends is dropped as it comes once past the cap: each form
// gives what it gives for a transport error instead of growing without bound.
TEST_F(NetworkInterfaceTest, AnEndlessReplyIsATransportErrorPastTheCap) {
    // The header announces no length, so the check on the expected size cannot help and the
    // running total has to trip. At about 64 KiB a piece, the 4 MiB cap is passed after some 64
    // pieces.
    RawServer endless(RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n",
                                          "{\"a\":[" + std::string(64 * 1024, ' ')));
    ASSERT_TRUE(endless.start());
    EXPECT_TRUE(async(endless.baseURL() + "/object").isNil());
    auto ni = NetworkInterface::sharedInstance();
    EXPECT_TRUE(
        onGlobalQueue([&] { return ni->addSyncHttpRequestParamMethod(endless.baseURL() + "/o", "", "GET"); }).isNil());
    // The bound is 32 MiB for two requests that keep at most 4 MiB each. The room to spare covers
    // bytes the server had already written when the task was cancelled.
    EXPECT_LT(endless.bytesWritten(), 8 * static_cast<size_t>(NetworkInterface::kMaximumReplyBytes));
}

// A failed transfer leaves a log line: the address without its query (the
// parameters may carry a sign or a token) and what failed.
TEST_F(NetworkInterfaceTest, TransportFailuresLeaveALogLineWithoutTheQuery) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/login";
    // A GET puts the parameters into the address, so the token is part of the URL that failed and
    // the log has to cut it off.
    EXPECT_TRUE(async(closed, "token=SECRET-TOKEN").isNil());
    // The expected text stops after the code and a space, which leaves the wording of the
    // description free.
    EXPECT_TRUE(
        log().contains("VTLog:request failed: " + closed + " (" + std::to_string(NSURLErrorCannotConnectToHost) + " "));
    RawServer endless(RawOptions::endless("HTTP/1.1 200 OK\r\n\r\n", std::string(64 * 1024, ' ')));
    ASSERT_TRUE(endless.start());
    EXPECT_TRUE(async(endless.baseURL() + "/list", "sign=SECRET-SIGN").isNil());
    EXPECT_TRUE(log().contains("VTLog:request failed: " + endless.baseURL() + "/list (" +
                               std::to_string(NSURLErrorDataLengthExceedsMaximum) + " "));
    // Both parameter texts contain this word, so one check covers the refused connection and the
    // capped reply.
    EXPECT_FALSE(log().contains("SECRET"));
    // A reply, even an error page, is no transport failure.
    EXPECT_TRUE(async(server.url("/html500")).isNil());
    // The " (" after the path is the shape of a failure line, so another log line that merely
    // names the address would not match.
    EXPECT_FALSE(log().contains("/html500 ("));
}

TEST_F(NetworkInterfaceTest, SynchronousFormsRefuseTheMainThread) {
    // Called directly from the test body, which is the main thread, instead of through
    // onGlobalQueue.
    EXPECT_TRUE(
        NetworkInterface::sharedInstance()->addSyncHttpRequestParamMethod(server.url("/object"), "", "GET").isNil());
    EXPECT_TRUE(
        NetworkInterface::sharedInstance()->addSyncHttpRequest2ParamMethod(server.url("/array"), "", "GET").isNil());
    EXPECT_TRUE(log().contains("a synchronous request on the main thread is refused"));
    // Shows that the refusal comes before a task is started: neither call reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(NetworkInterfaceTest, TimeOutsFollowTheVirtualClock) {
    // The stalling server stands for a peer that accepts a request and stays silent, the dripping
    // route below for one that never falls silent. A limit on quiet time alone would catch the
    // first but not the second.
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    // A reply that drips a byte at a time is given up at the same time: the
    // time of a call is the whole call's.
    Reply drip = Reply::text(200, "[" + std::string(600, ' ') + "]", "application/json");
    // The body is 602 bytes; at one byte every 100 ms it needs about 60 s, far beyond both
    // time-outs, while no pause comes near them.
    drip.chunkSizes = {1};
    drip.chunkDelay = std::chrono::milliseconds(100);
    server.route("GET", "/drip", drip);
    auto ni = NetworkInterface::sharedInstance();
    struct Case {
        bool array;
        // Not passed to the call: it is the time-out the form is expected to use by itself, and
        // only steers the clock below.
        double timeout;
        bool dripping;
    } cases[] = {{false, 6, false}, {true, 3, false}, {false, 6, true}, {true, 3, true}};
    for (const Case& c : cases) {
        // Starts as a text, so a result that was never written cannot pass for nil.
        auto result = std::make_shared<Value>(Value("pending"));
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Both servers are shared by the cases, so progress is measured against the counts from
        // before this request.
        size_t before = stall.connectionCount();
        size_t dripsBefore = server.requestCount();
        std::string url = c.dripping ? server.url("/drip") : stall.baseURL() + "/x";
        bool array = c.array;
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [=] {
            *result = array ? ni->addSyncHttpRequest2ParamMethod(url, "", "GET")
                            : ni->addSyncHttpRequestParamMethod(url, "", "GET");
            done->store(true);
        });
        if (c.dripping) {
            // The clock may move only once the request is under way; advanced earlier, the step
            // would be lost on a time-out that had not begun.
            ASSERT_TRUE(runUntil([&] { return server.requestCount() > dripsBefore; }, kWait));
            // The condition is never true, so this simply keeps the main loop running for a
            // moment.
            runUntil([] { return false; }, 0.3);  // the first bytes arrive
        } else {
            ASSERT_TRUE(runUntil(
                [&] { return stall.connectionCount() > before && stall.requestHeads().size() > before; }, kWait));
        }
        // Brackets the limit from both sides: for 6 s the call must still be waiting at 5.5 and be
        // over at 6.5, for 3 s at 2.5 and 3.5.
        advance(c.timeout - 0.5);
        EXPECT_FALSE(runUntil([&] { return done->load(); }, 0.2));
        advance(1);
        ASSERT_TRUE(runUntil([&] { return done->load(); }, kWait));
        // A time-out is a transport error, which each form reports in its own way: an empty array
        // or nil.
        if (c.array) {
            EXPECT_EQ(result->count(), 0u);
        } else {
            EXPECT_TRUE(result->isNil());
        }
    }
    // The asynchronous form: 6 s.
    bool done = false;
    Value reply = Value("pending");
    ni->addHttpRequestParamMethodCompletionBlock(stall.baseURL() + "/y", "", "GET", [&](const Value& r) {
        reply = r;
        done = true;
    });
    // Two of the four cases above used the stalling server, so the third request head is this
    // one's.
    ASSERT_TRUE(runUntil([&] { return stall.requestHeads().size() == 3; }, kWait));
    // Together with the next step this makes 6.5 s, the same bracket around the 6 s default as for
    // the synchronous form.
    advance(5.5);
    EXPECT_FALSE(runUntil([&] { return done; }, 0.2));
    advance(1);
    ASSERT_TRUE(runUntil([&] { return done; }, kWait));
    EXPECT_TRUE(reply.isNil());
}

// Takes the first certificate of the file and gives null when none could be read from it.
SecCertificateRef loadPEM(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    auto certs = SecCertificatesCreateWithPEM(s.str());
    return certs.empty() ? nullptr : certs[0];
}

TEST_F(NetworkInterfaceTest, ServerTrustIsEvaluatedWithTheDefaultPolicy) {
    const TestCertificates& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    // Makes the test authority an accepted root, so that the good server passes the default policy
    // without any exception in the transport.
    SecTrustSetExtraAnchors({loadPEM(certs.caCertFile)});
    auto tls = [](const std::string& cert, const std::string& key) {
        ServerOptions o;
        o.tls = true;
        o.certFile = cert;
        o.keyFile = key;
        auto s = std::make_unique<FakeServer>(o);
        // EXPECT is used because ASSERT returns without a value, which a lambda that returns the
        // server does not allow.
        EXPECT_TRUE(s->start());
        s->route("*", "/object", Reply::text(200, R"({"secure":true})", "application/json"));
        return s;
    };
    auto good = tls(certs.serverCertFile, certs.serverKeyFile);
    // Each of these three certificates fails for a reason of its own: the host name, the missing
    // chain to an anchor, and the dates. Trusting the test authority must not let them through.
    auto wrongHost = tls(certs.wrongHostCertFile, certs.wrongHostKeyFile);
    auto selfSigned = tls(certs.selfSignedCertFile, certs.selfSignedKeyFile);
    auto expired = tls(certs.expiredCertFile, certs.expiredKeyFile);
    auto ni = NetworkInterface::sharedInstance();

    EXPECT_TRUE(async(good->url("/object"))["secure"].boolValue());
    Value sync = onGlobalQueue([&] { return ni->addSyncHttpRequestParamMethod(good->url("/object"), "", "POST"); });
    EXPECT_TRUE(sync["secure"].boolValue());
    for (auto* refused : {wrongHost.get(), selfSigned.get(), expired.get()}) {
        EXPECT_TRUE(async(refused->url("/object")).isNil()) << refused->baseURL();
        Value r = onGlobalQueue([&] { return ni->addSyncHttpRequestParamMethod(refused->url("/object"), "", "POST"); });
        EXPECT_TRUE(r.isNil()) << refused->baseURL();
        // The refusal comes during the handshake, so neither the request line nor the parameters
        // ever reach these servers.
        EXPECT_EQ(refused->requestCount(), 0u);
    }
    // The extra anchors are not tied to this test's objects, so they are cleared to keep later
    // tests from trusting the test authority.
    SecTrustSetExtraAnchors({});
}

}  // namespace
