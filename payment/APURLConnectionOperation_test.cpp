// The payment SDK's HTTP operation layer against loopback servers: the state
// machine and its notices, cancel before start, pause and resume with range
// headers, acceptance errors, per-class sets, and server trust.
#include "payment/APURLConnectionOperation.h"

#include <atomic>

#include "payment/APJSONRequestOperation.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SecTrust.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/FakeServer.h"
#include "sandbox/TestCertificates.h"

namespace {

using namespace sandbox;

// The two classes form a parent and child below the JSON operation, so a test can extend the
// acceptable sets of one level and look at the levels above and below it.
class TestJSONOperation : public APJSONRequestOperation {
    RT_CLASS(TestJSONOperation, APJSONRequestOperation)
};
class TestJSONOperationChild : public TestJSONOperation {
    RT_CLASS(TestJSONOperationChild, TestJSONOperation)
};

// Shared with the operation's blocks: a test whose wait failed leaves while the
// operation may still finish and write into it.
struct Outcome {
    // Written last by the blocks and read first by the test: the atomic store makes the plain
    // fields written before it visible to the thread that sees true.
    std::atomic<bool> done{false};
    Value object, error;
    std::shared_ptr<NSURLResponse> response;
};

// Both blocks own the outcome through their copy of the pointer. The class argument selects which
// operation class is created, and with it which acceptable sets apply.
std::shared_ptr<APJSONRequestOperation> jsonOperation(const std::string& url, const std::shared_ptr<Outcome>& out,
                                                      Class cls = APJSONRequestOperation::staticClass()) {
    auto request = NSMutableURLRequest::requestWithURL(Value::url(url));
    request->setTimeoutInterval(30);
    return APJSONRequestOperation::JSONRequestOperationWithRequestSuccessFailure(
        cls, request,
        [out](std::shared_ptr<NSURLRequest>, std::shared_ptr<NSURLResponse> response, Value object) {
            out->response = response;
            out->object = object;
            out->done = true;
        },
        [out](std::shared_ptr<NSURLRequest>, std::shared_ptr<NSURLResponse> response, Value error, Value) {
            out->response = response;
            out->error = error;
            out->done = true;
        });
}

// Turns each key-value notice into a short string, in order of arrival. It needs the mutex because
// the state changes on more than one thread: start() runs on its caller's thread, the finish on
// the network thread.
class StateRecorder : public NSObject {
public:
    std::mutex mutex;
    std::vector<std::string> notices;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*, const Value& change,
                                                     void*) override {
        std::lock_guard lock(mutex);
        // With the prior option each change arrives twice, and only the first notice carries the
        // prior key. One change of "isReady" thus gives "will isReady" and later "did isReady".
        notices.push_back((change[NSKeyValueChangeNotificationIsPriorKey].boolValue() ? "will " : "did ") + keyPath);
    }
};

class Operations : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Adds the test authority as an anchor, so that server certificates issued by it pass the
        // evaluation. The setting outlives the fixture object, which is why TearDown() clears it.
        SecTrustSetExtraAnchorsFromPEMFile(TestCertificates::shared().caCertFile);
    }
    void TearDown() override {
        SecTrustSetExtraAnchors({});
        PlatformTest::TearDown();
    }
    // Returns false when the wait runs out, so callers wrap it in ASSERT_TRUE and do not read an
    // outcome that is still being written.
    bool finish(const std::shared_ptr<Outcome>& out) {
        return runUntil([&] { return out->done.load(); }, 15);
    }
    std::shared_ptr<NSOperationQueue> queue = NSOperationQueue::create();
};

TEST_F(Operations, StateChangesAreAnnouncedNewBeforeOldAndOnlyAlongTheTransitions) {
    FakeServer server;
    server.route("GET", "/j", Reply::text(200, "{}", "application/json"));
    ASSERT_TRUE(server.start());
    auto out = std::make_shared<Outcome>();
    auto op = jsonOperation(server.url("/j"), out);
    auto recorder = make<StateRecorder>();
    // The observers go on before the operation is queued; added later, they could miss the change
    // from ready to executing.
    for (const char* key : {"isReady", "isExecuting", "isFinished"})
        op->addObserverForKeyPathOptionsContext(recorder.get(), key, NSKeyValueObservingOptionPrior, nullptr);
    queue->addOperation(op);
    ASSERT_TRUE(finish(out));
    std::lock_guard lock(recorder->mutex);
    // Two transitions with four notices each: ready to executing, then executing to finished. The
    // new key encloses the old one in both.
    std::vector<std::string> expected = {"will isExecuting", "will isReady",     "did isReady",     "did isExecuting",
                                         "will isFinished",  "will isExecuting", "did isExecuting", "did isFinished"};
    EXPECT_EQ(recorder->notices, expected);
    EXPECT_FALSE(APURLConnectionOperation::isAllowedTransition(APOperationFinishedState, APOperationReadyState, false));
    // The same pair of states is refused without the cancelled flag and allowed with it.
    EXPECT_FALSE(APURLConnectionOperation::isAllowedTransition(APOperationReadyState, APOperationFinishedState, false));
    EXPECT_TRUE(APURLConnectionOperation::isAllowedTransition(APOperationReadyState, APOperationFinishedState, true));
    EXPECT_EQ(out->object.bytes().size(), 2u);  // handed on unparsed
}

TEST_F(Operations, CancelledBeforeStartItStillStartsAndFailsWithMinus999) {
    FakeServer server;
    server.route("GET", "/j", Reply::text(200, "{}", "application/json"));
    ASSERT_TRUE(server.start());
    auto out = std::make_shared<Outcome>();
    auto op = jsonOperation(server.url("/j"), out);
    auto starts = std::make_shared<std::atomic<int>>(0);
    // Filtered by the operation as object, so start notices of other operations do not count. The
    // counter is shared with the block, which may run on after a failed assertion has left the
    // test.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        APNetworkingOperationDidStartNotification, Value(op), nullptr, [starts](const NSNotification&) { ++*starts; });
    // Cancelled while still ready and not yet queued, so no connection exists and the operation
    // has to pass through executing to reach its end.
    op->cancel();
    op->cancel();  // a second cancel changes nothing
    queue->addOperation(op);
    ASSERT_TRUE(finish(out));
    EXPECT_EQ(out->error.code(), NSURLErrorCancelled);
    EXPECT_EQ(out->error.domain(), NSURLErrorDomain);
    EXPECT_TRUE(op->isFinished());
    // The notice travels over the main queue, so its arrival is waited for and not assumed.
    EXPECT_TRUE(runUntil([&] { return starts->load() == 1; }));
    // The cancelled flag is seen before a connection is made, so the server must not receive a
    // single request.
    EXPECT_EQ(server.requestCount(), 0u);
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
}

TEST_F(Operations, PauseAsksForTheRestAndResumeSendsIt) {
    FakeServer server;
    Reply slow = Reply::text(200, std::string(6000, 'a'), "application/octet-stream");
    // The inner quotes belong to the entity tag itself and have to come back unchanged in
    // If-Range.
    slow.headers.push_back({"ETag", "\"v1\""});
    slow.chunkSizes = {1000};
    // The delay between chunks leaves time to pause while part of the body is still due.
    slow.chunkDelay = std::chrono::milliseconds(150);
    server.route("GET", "/big", slow);
    ASSERT_TRUE(server.start());
    auto out = std::make_shared<Outcome>();
    auto op = jsonOperation(server.url("/big"), out);
    auto read = std::make_shared<std::atomic<int64_t>>(0);
    op->setDownloadProgressBlock([read](int64_t, int64_t total, int64_t) { *read = total; });
    queue->addOperation(op);
    // Waits for the first reported 1000 bytes, so the pause has something to continue from.
    ASSERT_TRUE(runUntil([&] { return read->load() >= 1000; }, 10));
    op->pause();
    EXPECT_TRUE(op->isPaused());
    Value range = op->request()->valueForHTTPHeaderField("Range");
    ASSERT_TRUE(range.isString());
    EXPECT_EQ(range.str().rfind("bytes=", 0), 0u);
    // Skips the six characters of "bytes=", and stoll stops at the dash: "bytes=2000-" gives 2000.
    // The check is "at least", because more data may arrive between the progress report and the
    // pause.
    EXPECT_GE(std::stoll(range.str().substr(6)), 1000);
    EXPECT_EQ(op->request()->valueForHTTPHeaderField("If-Range").str(), "\"v1\"");
    op->resume();
    // Entry 0 is the first load and entry 1 the resumed one, so the second request must have
    // arrived before its headers can be read.
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
    EXPECT_EQ(server.requests()[1].header("Range"), range.str());
    EXPECT_EQ(server.requests()[1].header("If-Range"), "\"v1\"");
    // Only the end is checked here, not whether it was a success or what the joined body holds.
    ASSERT_TRUE(finish(out));
}

TEST_F(Operations, StatusAndContentTypeFailures) {
    FakeServer server;
    server.route("GET", "/missing", Reply::text(404, "no such thing"));
    server.route("GET", "/png", Reply::text(200, "\x89PNG....", "image/png"));
    server.route("GET", "/empty-png", Reply::text(200, "", "image/png"));
    ASSERT_TRUE(server.start());
    // Each operation has its own outcome, since the three may run at the same time and finish in
    // any order.
    auto missing = std::make_shared<Outcome>();
    auto png = std::make_shared<Outcome>();
    auto emptyPng = std::make_shared<Outcome>();
    queue->addOperation(jsonOperation(server.url("/missing"), missing));
    queue->addOperation(jsonOperation(server.url("/png"), png));
    queue->addOperation(jsonOperation(server.url("/empty-png"), emptyPng));
    ASSERT_TRUE(finish(missing) && finish(png) && finish(emptyPng));
    EXPECT_EQ(missing->error.domain(), APNetKitErrorDomain);
    EXPECT_EQ(missing->error.code(), -1011);
    EXPECT_EQ(missing->error.userInfo()[NSLocalizedDescriptionKey].str(), "Expected status code in (200-299), got 404");
    // The body of the failed reply is handed on as the recovery suggestion, so a server's own
    // message is not lost.
    EXPECT_EQ(missing->error.userInfo()["NSLocalizedRecoverySuggestion"].str(), "no such thing");
    EXPECT_EQ(png->error.code(), -1016);
    // The content type is as unacceptable as in the case before, but an empty body is no error;
    // the object is simply null.
    EXPECT_FALSE(emptyPng->error);
    EXPECT_FALSE(emptyPng->object);
}

// The four servers differ only in their certificate, and the pinning mode stays at its default.
// This shows that mode 0 still refuses a server whose chain, host name or dates do not pass.
TEST_F(Operations, TrustIsCheckedForEveryCertificate) {
    const auto& certs = TestCertificates::shared();
    struct Case {
        const char* what;
        std::string cert, key;
        bool accepted;
    } cases[] = {
        {"trusted", certs.serverCertFile, certs.serverKeyFile, true},
        {"another host", certs.wrongHostCertFile, certs.wrongHostKeyFile, false},
        {"self-signed", certs.selfSignedCertFile, certs.selfSignedKeyFile, false},
        {"expired", certs.expiredCertFile, certs.expiredKeyFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions o;
        o.tls = true;
        o.certFile = c.cert;
        o.keyFile = c.key;
        FakeServer server(o);
        server.route("GET", "/j", Reply::text(200, "{}", "application/json"));
        ASSERT_TRUE(server.start());
        auto out = std::make_shared<Outcome>();
        queue->addOperation(jsonOperation(server.url("/j"), out));
        ASSERT_TRUE(finish(out));
        // The reply itself is fine in each case, so an error can only come from the connection's
        // setup.
        EXPECT_EQ(!out->error, c.accepted);
    }
}

TEST_F(Operations, PinnedCertificatesAndKeysAlsoNeedTheChainToPass) {
    const auto& certs = TestCertificates::shared();
    // The bundle has to hold DER, because the pin check compares the raw bytes of
    // SecCertificateCopyData(). Only the first certificate of a PEM file is used.
    auto derOf = [](const std::string& pemFile) {
        Value pem = NSData_File::dataWithContentsOfFile(pemFile);
        auto list = SecCertificatesCreateWithPEM(std::string(pem.bytes().begin(), pem.bytes().end()));
        return SecCertificateCopyData(list.front()).bytes();
    };
    // Both files must be in place before the first call of pinnedCertificates(), which reads the
    // bundle once per process. A test that used a pinning mode earlier in the same process would
    // leave the list without them, and the size check below would fail.
    writeBundleFile("server.cer", derOf(certs.serverCertFile));
    writeBundleFile("selfsigned.cer", derOf(certs.selfSignedCertFile));
    ASSERT_EQ(APURLConnectionOperation::pinnedCertificates().size(), 2u);
    struct Case {
        const char* what;
        std::string cert, key;
        int32_t mode;
        bool accepted;
    } cases[] = {
        {"pinned certificate", certs.serverCertFile, certs.serverKeyFile, APSSLPinningModeCertificate, true},
        {"pinned key", certs.serverCertFile, certs.serverKeyFile, APSSLPinningModePublicKey, true},
        {"pinned but self-signed", certs.selfSignedCertFile, certs.selfSignedKeyFile, APSSLPinningModeCertificate,
         false},
        {"pinned key but self-signed", certs.selfSignedCertFile, certs.selfSignedKeyFile, APSSLPinningModePublicKey,
         false},
        {"trusted but not pinned", certs.expiredCertFile, certs.expiredKeyFile, APSSLPinningModeCertificate, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions o;
        o.tls = true;
        o.certFile = c.cert;
        o.keyFile = c.key;
        FakeServer server(o);
        server.route("GET", "/j", Reply::text(200, "{}", "application/json"));
        ASSERT_TRUE(server.start());
        auto out = std::make_shared<Outcome>();
        auto op = jsonOperation(server.url("/j"), out);
        // Set before queueing, because the mode is read when the challenge arrives.
        op->setSSLPinningMode(c.mode);
        queue->addOperation(op);
        ASSERT_TRUE(finish(out));
        EXPECT_EQ(!out->error, c.accepted);
    }
}

TEST_F(Operations, AcceptableSetsBelongToTheirClassAndItsSubclasses) {
    EXPECT_EQ(APHTTPRequestOperation::rangesDescription(
                  APHTTPRequestOperation::acceptableStatusCodes(APHTTPRequestOperation::staticClass())),
              "200-299");
    EXPECT_FALSE(APHTTPRequestOperation::acceptableContentTypes(APHTTPRequestOperation::staticClass()));
    // Two codes that are not neighbours, so the description has to list them singly after the
    // range: "200-299,404,410".
    Value extra = Value::mutableIndexSet();
    extra.addIndex(404);
    extra.addIndex(410);
    // The sets last beyond this test, so the additions go to a class used only here and leave the
    // JSON class of the other tests as it was.
    APHTTPRequestOperation::addAcceptableStatusCodes(TestJSONOperation::staticClass(), extra);
    APHTTPRequestOperation::addAcceptableContentTypes(TestJSONOperation::staticClass(), Value::set({"image/png"}));
    EXPECT_EQ(APHTTPRequestOperation::rangesDescription(
                  APHTTPRequestOperation::acceptableStatusCodes(TestJSONOperationChild::staticClass())),
              "200-299,404,410");
    EXPECT_EQ(APHTTPRequestOperation::rangesDescription(
                  APHTTPRequestOperation::acceptableStatusCodes(APJSONRequestOperation::staticClass())),
              "200-299");
    // Adding "image/png" extends the inherited types and does not replace them.
    EXPECT_TRUE(APHTTPRequestOperation::acceptableContentTypes(TestJSONOperation::staticClass())
                    .containsObject(Value("application/json")));

    FakeServer server;
    server.route("GET", "/missing", Reply::text(404, "gone", "image/png"));
    ASSERT_TRUE(server.start());
    auto child = std::make_shared<Outcome>();
    auto plain = std::make_shared<Outcome>();
    queue->addOperation(jsonOperation(server.url("/missing"), child, TestJSONOperationChild::staticClass()));
    queue->addOperation(jsonOperation(server.url("/missing"), plain));
    ASSERT_TRUE(finish(child) && finish(plain));
    // The child class inherits both additions, the status 404 and the type "image/png", so the
    // reply counts as a success.
    EXPECT_FALSE(child->error);
    // For the plain class both status and type are unacceptable, and the status error is the one
    // reported.
    EXPECT_EQ(plain->error.code(), -1011);

    // The checks from here on look only at the request; nothing is loaded.
    auto request = NSMutableURLRequest::requestWithURL(Value::url("https://x.test/a"));
    EXPECT_TRUE(APHTTPRequestOperation::canProcessRequest(APHTTPRequestOperation::staticClass(), request));
    // The JSON class declines because the URL has no "json" extension and no Accept header names
    // its type. The base class, which has no content types of its own, takes the same request.
    EXPECT_FALSE(APHTTPRequestOperation::canProcessRequest(APJSONRequestOperation::staticClass(), request));
    // The wanted type stands second in the list and carries a quality parameter, so a plain
    // comparison of the whole header would not find it.
    request->setValueForHTTPHeaderField("text/xml, application/json; q=0.9", "Accept");
    EXPECT_TRUE(APHTTPRequestOperation::canProcessRequest(APJSONRequestOperation::staticClass(), request));
    // Here the path extension alone is enough, without an Accept header.
    auto json = NSMutableURLRequest::requestWithURL(Value::url("https://x.test/a.json"));
    EXPECT_TRUE(APHTTPRequestOperation::canProcessRequest(APJSONRequestOperation::staticClass(), json));
}

}  // namespace

RT_REGISTER(TestJSONOperation);
RT_REGISTER(TestJSONOperationChild);
