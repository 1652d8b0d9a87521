/*
 * Runs whole loads through sessions and small protocol classes that answer from memory, from a
 * temporary file or not at all, with a local server for requests that are declined. The fixture
 * registers its classes before a test and removes them afterwards, because the registry is shared
 * by the whole process. The protocols work on other threads and leave their traces in globals,
 * which the tests read once a load is done. The load helper starts a request and waits until the
 * completion handler has filled a Result.
 */
#include "platform/net/NSURLProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSURL.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"

namespace NSURLProtocol_test {

namespace {

// Atomic, as the loading thread writes these while the test reads them.
std::atomic<bool> gStartedOffMain{false};
std::atomic<int> gStops{0};
// SetUp writes this before the test starts a load; canonicalRequestForRequest reads it on a pool
// thread.
std::string gFileFolder;

// Answers http://<any host>/in-memory/... itself.
class MemoryProtocol : public NSURLProtocol {
    RT_CLASS(MemoryProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::path(r.URL()).rfind("/in-memory/", 0) == 0; }
    void startLoading() override {
        // Recorded before the first report, so the value is in place by the time the test sees the
        // load finish.
        gStartedOffMain = !NSThread::isMainThread() && NSURLProtocol::isLoadingThread();
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
            request()->URL(), 200, "HTTP/1.1", {{"Content-Type", "text/plain"}});
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        // Sent in two pieces, so the expected "from memory" also shows that pieces are joined in
        // order.
        client()->URLProtocolDidLoadData(*this, Value::data("from ", 5));
        client()->URLProtocolDidLoadData(*this, Value::data("memory", 6));
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override { ++gStops; }
};

// Rewrites http://files.test/<name> to a local file and loads that through a
// session of its own, marking the request so that it is not taken twice.
class FileRewriteProtocol : public NSURLProtocol, public NSURLSessionDataDelegate {
    RT_CLASS(FileRewriteProtocol, NSURLProtocol)
    static constexpr const char* kMark = "FileRewriteProtocol";
    // A URL without a host becomes "" and is simply declined. A request carrying kMark is declined
    // whatever its host, which keeps the inner load from coming back here.
    static bool canInitWithRequest(const NSURLRequest& r) {
        return NSURL::host(r.URL()).value_or("") == "files.test" &&
               NSURLProtocol::propertyForKeyInRequest(kMark, r).isNil();
    }
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(std::shared_ptr<NSURLRequest> r) {
        // Works on a copy, so the request the caller passed in keeps its http URL.
        auto copy = r->mutableCopy();
        copy->setURL(NSURL::fileURLWithPath(gFileFolder + "/" + NSURL::lastPathComponent(r->URL())));
        return copy;
    }
    void startLoading() override {
        // request() already has the file URL here, since the canonical step ran before the start.
        auto marked = request()->mutableCopy();
        NSURLProtocol::setPropertyForKeyInRequest(true, kMark, *marked);
        // The session takes its delegate as a shared pointer. shared_from_this works because
        // registerClass creates instances under shared ownership.
        auto self = std::dynamic_pointer_cast<FileRewriteProtocol>(shared_from_this());
        session_ = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
            NSURLSessionConfiguration::defaultSessionConfiguration(), self, nullptr);
        session_->dataTaskWithRequest(marked)->resume();
    }
    void stopLoading() override {
        // Stopping the outer load has to end the inner one too, or it would go on reporting to a
        // client that has stopped listening.
        if (session_) session_->invalidateAndCancel();
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask&, const Value& data) override {
        client()->URLProtocolDidLoadData(*this, data);
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task, const Value& error) override {
        if (error.isNil()) {
            client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, task.response(), NSURLCacheStorageAllowed);
            client()->URLProtocolDidFinishLoading(*this);
        } else {
            // Passed on unchanged, so the test for a missing file can check the inner load's error
            // code.
            client()->URLProtocolDidFailWithError(*this, error);
        }
    }

private:
    std::shared_ptr<NSURLSession> session_;
};

// Answers http://blocking.test/... from memory; the canonical request of
// ".../slow" waits until the test lets it go (as a cache that fetches first).
std::mutex gGateMutex;
std::condition_variable gGate;
// Guarded by gGateMutex. The wait tests it under that lock, so a gate opened before the wait
// begins lets the load straight through.
bool gGateOpen = false;
// Counts "/slow" loads that got as far as startLoading, not those whose request was merely being
// made.
std::atomic<int> gSlowStarted{0};
class BlockingProtocol : public NSURLProtocol {
    RT_CLASS(BlockingProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) {
        return NSURL::host(r.URL()).value_or("") == "blocking.test";
    }
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(std::shared_ptr<NSURLRequest> r) {
        if (NSURL::path(r->URL()) == "/slow") {
            std::unique_lock lock(gGateMutex);
            // Parks the pool thread that runs this step while the loading thread stays free. A
            // test that closes the gate must open it again, or the thread stays here.
            gGate.wait(lock, [] { return gGateOpen; });
        }
        return r;
    }
    void startLoading() override {
        if (NSURL::path(request()->URL()) == "/slow") ++gSlowStarted;
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
            request()->URL(), 200, "HTTP/1.1", {{"Content-Type", "text/plain"}});
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        client()->URLProtocolDidLoadData(*this, Value::data("served", 6));
        client()->URLProtocolDidFinishLoading(*this);
    }
};

void openGate(bool open) {
    {
        // The flag changes under the mutex; otherwise a waiter that had just seen it closed, but
        // was not yet asleep, could miss the notification.
        std::lock_guard lock(gGateMutex);
        gGateOpen = open;
    }
    gGate.notify_all();
}

// Declines everything.
class DecliningProtocol : public NSURLProtocol {
    RT_CLASS(DecliningProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest&) { return false; }
};

// `done` is set last. A thread that sees it true also sees the body, error and response written
// before it.
struct Result {
    std::atomic<bool> done{false};
    std::string body;
    Value error;
    std::shared_ptr<NSURLResponse> response;
};

// ASSERT_TRUE leaves this helper but not the test that called it, so after a timeout the caller's
// own checks still run.
void load(NSURLSession& session, const std::string& url, Result& out) {
    session
        .dataTaskWithRequestCompletionHandler(NSURLRequest::requestWithURL(Value::url(url)),
                                              [&out](const Value& d, std::shared_ptr<NSURLResponse> r, const Value& e) {
                                                  out.body.assign(d.bytes().begin(), d.bytes().end());
                                                  out.response = r;
                                                  out.error = e;
                                                  out.done = true;
                                              })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return out.done.load(); }, 10)) << url;
}

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        gFileFolder =
            (std::filesystem::temp_directory_path() / ("net-protocol-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(gFileFolder);
        // The temporary stream closes at the end of the statement, so the 7 bytes are on file
        // before a load reads them.
        std::ofstream(gFileFolder + "/a.png") << "PNGDATA";
        ASSERT_TRUE(NSURLProtocol::registerClass<MemoryProtocol>());
        ASSERT_TRUE(NSURLProtocol::registerClass<FileRewriteProtocol>());
        // Registered last and therefore asked first of the three: loads have to get past a refusal
        // before another class can accept.
        ASSERT_TRUE(NSURLProtocol::registerClass<DecliningProtocol>());
    }
    void TearDown() override {
        NSURLProtocol::unregisterClass<MemoryProtocol>();
        NSURLProtocol::unregisterClass<FileRewriteProtocol>();
        NSURLProtocol::unregisterClass<DecliningProtocol>();
        std::filesystem::remove_all(gFileFolder);
    }
};

}  // namespace

RT_REGISTER(MemoryProtocol);
RT_REGISTER(FileRewriteProtocol);
RT_REGISTER(DecliningProtocol);
RT_REGISTER(BlockingProtocol);

TEST_F(ProtocolTest, ARegisteredProtocolAnswersOnTheLoadingThread) {
    Result r;
    // The counter is shared by the tests that use MemoryProtocol, so it starts from zero here.
    gStops = 0;
    load(*NSURLSession::sharedSession(), "http://127.0.0.1:1/in-memory/x", r);
    EXPECT_TRUE(r.error.isNil()) << r.error.description();
    EXPECT_EQ(r.body, "from memory");
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(r.response)->statusCode(), 200);
    EXPECT_TRUE(gStartedOffMain.load());
    // The stop is posted to the loading thread and may run after the completion handler, so the
    // test waits for it instead of comparing at once.
    EXPECT_TRUE(runUntil([] { return gStops.load() == 1; }, 5));
}

TEST_F(ProtocolTest, ALoadWhoseRequestIsSlowToMakeHoldsNoOther) {
    ASSERT_TRUE(NSURLProtocol::registerClass<BlockingProtocol>());
    // Closed before the slow load starts; with the gate open it could finish before the quick
    // ones.
    openGate(false);
    gSlowStarted = 0;
    auto session = NSURLSession::sharedSession();
    // Started by hand, because load() would wait for a result that cannot come until the gate
    // opens.
    Result slow;
    session
        ->dataTaskWithRequestCompletionHandler(NSURLRequest::requestWithURL(Value::url("http://blocking.test/slow")),
                                               [&slow](const Value& d, std::shared_ptr<NSURLResponse>, const Value& e) {
                                                   slow.body.assign(d.bytes().begin(), d.bytes().end());
                                                   slow.error = e;
                                                   slow.done = true;
                                               })
        ->resume();
    // Others are served meanwhile, through this class and through others.
    Result quick, other;
    // Uses the same class as the parked load, so it would hang if canonical steps shared one
    // thread or ran on the loading thread.
    load(*session, "http://blocking.test/quick", quick);
    load(*session, "http://127.0.0.1:1/in-memory/y", other);
    EXPECT_EQ(quick.body, "served");
    EXPECT_EQ(other.body, "from memory");
    // Shows that the other two really overtook the slow load.
    EXPECT_FALSE(slow.done.load());

    openGate(true);
    ASSERT_TRUE(runUntil([&] { return slow.done.load(); }, 10));
    EXPECT_EQ(slow.body, "served");

    // A load stopped while its request is being made never starts.
    openGate(false);
    auto task = session->dataTaskWithURL(Value::url("http://blocking.test/slow"));
    task->resume();
    // The condition is never true, so this waits out its full time: first for the load to reach
    // the gate, then for the cancel to reach the loading thread, and last for a start that should
    // not happen.
    runUntil([] { return false; }, 0.2);
    task->cancel();
    runUntil([] { return false; }, 0.2);
    openGate(true);
    runUntil([] { return false; }, 0.3);
    // The one start belongs to the first slow load; a cancelled load that started anyway would
    // make it 2.
    EXPECT_EQ(gSlowStarted.load(), 1);
    NSURLProtocol::unregisterClass<BlockingProtocol>();
}

TEST_F(ProtocolTest, ARequestRewrittenToAFileLoadsTheFile) {
    Result r;
    load(*NSURLSession::sharedSession(), "http://files.test/img/a.png", r);
    EXPECT_TRUE(r.error.isNil()) << r.error.description();
    EXPECT_EQ(r.body, "PNGDATA");
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->MIMEType().str(), "image/png");
    // The length of "PNGDATA".
    EXPECT_EQ(r.response->expectedContentLength(), 7);

    Result missing;
    load(*NSURLSession::sharedSession(), "http://files.test/none.png", missing);
    // The rewritten path has no file behind it, and the inner load's error reaches the outer
    // handler with its code intact.
    EXPECT_EQ(missing.error.code(), NSURLErrorFileDoesNotExist);
}

TEST_F(ProtocolTest, DeclinedRequestsGoToTheNetworkAndSessionsUseOnlyTheirOwnClasses) {
    sandbox::FakeServer server;
    server.route("GET", "/net", sandbox::Reply::text(200, "network"));
    ASSERT_TRUE(server.start());
    Result viaNetwork;
    load(*NSURLSession::sharedSession(), server.url("/net"), viaNetwork);
    EXPECT_EQ(viaNetwork.body, "network");
    // One request on the server's side shows that the declined load went out to the network, and
    // went out once.
    EXPECT_EQ(server.requestCount(), 1u);

    // A configured session does not see the registered classes...
    auto plain = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    Result notIntercepted;
    // MemoryProtocol would accept this path, while the network has no listener on that port. The
    // outcome therefore tells which of the two handled the load.
    std::string closed = "http://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/in-memory/x";
    load(*plain, closed, notIntercepted);
    EXPECT_EQ(notIntercepted.error.code(), NSURLErrorCannotConnectToHost);
    // ...unless they are among its own.
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    // The list comes latest first, the same order in which registered classes are asked.
    config->setProtocolClasses(NSURLProtocol::registeredClasses());
    auto withProtocols = NSURLSession::sessionWithConfiguration(config);
    Result intercepted;
    load(*withProtocols, closed, intercepted);
    // The URL is the one that failed above; the session's own class list makes the difference.
    EXPECT_EQ(intercepted.body, "from memory");
}

TEST(NSURLProtocol, PropertiesMarkRequestsAndRegistrationNeedsTheClassOperations) {
    auto r = NSMutableURLRequest::requestWithURL(Value::url("http://h/"));
    EXPECT_TRUE(NSURLProtocol::propertyForKeyInRequest("k", *r).isNil());
    NSURLProtocol::setPropertyForKeyInRequest(Value(true), "k", *r);
    // Read from a copy, to show that properties travel with a request when it is copied.
    EXPECT_TRUE(NSURLProtocol::propertyForKeyInRequest("k", *r->copy()).boolValue());
    NSURLProtocol::removePropertyForKeyInRequest("k", *r);
    EXPECT_TRUE(NSURLProtocol::propertyForKeyInRequest("k", *r).isNil());
    // An empty description has no name, no canInitWithRequest and no create, so it is refused.
    EXPECT_FALSE(NSURLProtocol::registerProtocolClass(NSURLProtocolClass{}));
    // Without a client the call returns before a class is asked, so this needs no registered
    // protocol.
    EXPECT_EQ(NSURLProtocol::startLoadingRequest(r, nullptr), nullptr);
}

}  // namespace NSURLProtocol_test
