/*
 * Runs real operations against local servers and checks their state notices, reply data,
 * cancellation and cookies. The fixture sends each operation through a queue and waits for it,
 * while key-value observers record what is announced along the way. Tests of main-thread effects
 * then turn the main run loop until those arrive. The transition table and the cookie jar's domain
 * rules are checked directly, without a server.
 */
#include "rpc/DTURLRequestOperation.h"

#include <mutex>

#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "platform/ui/UIApplication.h"
#include "rpc/APHTTPCookieStorage.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"

using namespace sandbox;

namespace {

// Records the state notices an operation posts, before (prior) and after.
class NoticeRecorder : public NSObject {
    RT_CLASS(NoticeRecorder, NSObject)
public:
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*, const Value& change,
                                                     void*) override {
        // Notices come from the queue's thread, the network thread and the thread that cancels, so
        // the list needs the lock.
        std::lock_guard lock(mutex);
        // The prior key is present only in the notice sent before a change; when it is absent the
        // value reads as false and the notice counts as "did".
        notices.push_back((change[NSKeyValueChangeNotificationIsPriorKey].boolValue() ? "will " : "did ") + keyPath);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return notices;
    }
    std::mutex mutex;
    std::vector<std::string> notices;
};

// Records the values the application's activity flag is set to (main thread).
class FlagRecorder : public NSObject {
    RT_CLASS(FlagRecorder, NSObject)
public:
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value& change,
                                                     void*) override {
        values.push_back(change[NSKeyValueChangeNewKey].boolValue());
    }
    std::vector<bool> values;
};

}  // namespace

RT_REGISTER(NoticeRecorder)
RT_REGISTER(FlagRecorder)

namespace {

std::shared_ptr<DTURLRequestOperation> operationFor(const std::string& url) {
    auto request = NSMutableURLRequest::requestWithURL(Value::url(url));
    request->setHTTPMethod("POST");
    // Four bytes, well under the gzip threshold; compression is off by default in any case.
    request->setHTTPBody(Value::data("body", 4));
    return DTURLRequestOperation::operationWithRequest(request);
}

class DTURLRequestOperationTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The jar is shared by the whole process, so a cookie left by another test would change
        // the header sent here.
        APHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        // The server is a member of the fixture and goes away after this, so no operation may
        // still be loading from it.
        queue->waitUntilAllOperationsAreFinished();
        APHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
        PlatformTest::TearDown();
    }
    void run(const std::shared_ptr<DTURLRequestOperation>& op) {
        queue->addOperation(op);
        // Blocks the calling thread. This does not deadlock, because the connection runs on the
        // network thread and needs nothing from the main one.
        op->waitUntilFinished();
    }
    FakeServer server;
    std::shared_ptr<NSOperationQueue> queue = NSOperationQueue::create();
};

TEST(DTURLRequestOperationStates, KeyPathsAndValidChanges) {
    using Op = DTURLRequestOperation;
    EXPECT_EQ(Op::keyPathFromState(Op::Paused), "isPaused");
    EXPECT_EQ(Op::keyPathFromState(Op::Ready), "isReady");
    EXPECT_EQ(Op::keyPathFromState(Op::Executing), "isExecuting");
    EXPECT_EQ(Op::keyPathFromState(Op::Finished), "isFinished");
    EXPECT_EQ(Op::keyPathFromState(0), "state");
    // Ready to Finished is listed twice because only the cancelled flag decides it. Finished to
    // Ready is listed as cancelled to show that the flag does not reopen an ended operation.
    struct Case {
        int32_t from, to;
        bool cancelled, valid;
    } cases[] = {
        {Op::Paused, Op::Ready, false, true},     {Op::Paused, Op::Executing, false, false},
        {Op::Ready, Op::Paused, false, true},     {Op::Ready, Op::Executing, false, true},
        {Op::Ready, Op::Finished, false, false},  {Op::Ready, Op::Finished, true, true},
        {Op::Executing, Op::Paused, false, true}, {Op::Executing, Op::Finished, false, true},
        {Op::Executing, Op::Ready, false, false}, {Op::Finished, Op::Executing, false, false},
        {Op::Finished, Op::Ready, true, false},   {0, Op::Finished, false, true},
    };
    for (auto& c : cases)
        EXPECT_EQ(Op::stateTransitionIsValidToStateCancelled(c.from, c.to, c.cancelled), c.valid)
            << c.from << "->" << c.to << (c.cancelled ? " cancelled" : "");
}

TEST_F(DTURLRequestOperationTest, LoadsOnTheNetworkThreadAndAnnouncesItsStates) {
    server.route("POST", "/ok", Reply::text(200, "hello"));
    auto op = operationFor(server.url("/ok"));
    auto recorder = make<NoticeRecorder>();
    // The prior option makes each change report twice, once before and once after, which is what
    // exposes the nesting checked below.
    for (const char* key : {"isReady", "isExecuting", "isFinished"})
        op->addObserverForKeyPathOptionsContext(recorder.get(), key, NSKeyValueObservingOptionPrior, nullptr);
    EXPECT_TRUE(op->isReady());
    run(op);
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(op->error().isNil());
    EXPECT_EQ(op->responseString(), Value("hello"));
    EXPECT_EQ(op->totalBytesRead(), 5);
    // The new state's key is announced first and ended last.
    EXPECT_EQ(recorder->taken(),
              (std::vector<std::string>{"will isExecuting", "will isReady", "did isReady", "did isExecuting",
                                        "will isFinished", "will isExecuting", "did isExecuting", "did isFinished"}));
    // With the jar emptied in SetUp, the cookie header carries no text.
    EXPECT_EQ(server.lastRequest().header("Cookie"), "");
}

TEST_F(DTURLRequestOperationTest, TheStartupStepShowsTheActivityOnTheApplicationFlag) {
    // The hook is shared by the process; the restorer puts the earlier one back when the test
    // ends, so later tests do not touch the flag.
    auto restoreHook = DTURLRequestOperation::networkActivityIndicatorHook().restorer();
    StartupSequence startup;
    DTURLRequestOperation::addStartupStep(startup);
    startup.run();
    auto app = UIApplication::sharedApplication();
    auto recorder = make<FlagRecorder>();
    app->addObserverForKeyPathOptionsContext(recorder.get(), "networkActivityIndicatorVisible",
                                             NSKeyValueObservingOptionNew, nullptr);
    server.route("POST", "/ok", Reply::text(200, "hello"));
    run(operationFor(server.url("/ok")));
    // run() returning is not enough: the flag is set by blocks on the main queue, which execute
    // only while the main run loop turns.
    EXPECT_TRUE(runUntil([&] { return recorder->values.size() == 2; }));
    EXPECT_EQ(recorder->values, (std::vector<bool>{true, false}));

    // An operation told not to show it leaves the flag alone.
    auto quiet = operationFor(server.url("/ok"));
    quiet->setNetworkActivityIndicatorVisible(false);
    run(quiet);
    bool drained = false;  // the main queue is in order: anything the operation sent runs first
    dispatch_async(dispatch_get_main_queue(), [&] { drained = true; });
    EXPECT_TRUE(runUntil([&] { return drained; }));
    EXPECT_EQ(recorder->values.size(), 2u);
    // The application outlives the recorder, so the observer is removed before the recorder is
    // destroyed.
    app->removeObserverForKeyPath(recorder.get(), "networkActivityIndicatorVisible");
}

TEST_F(DTURLRequestOperationTest, EveryChunkOfAReplyIsKept) {
    Reply chunked = Reply::text(200, std::string(5000, 'c') + "end");
    // Uneven pieces make the reply arrive in parts. The 5000 letters and the 3 of "end" give 5003,
    // expected both in the stored data and in the running count.
    chunked.chunkSizes = {1, 7, 100};
    server.route("POST", "/chunks", chunked);
    auto op = operationFor(server.url("/chunks"));
    run(op);
    EXPECT_EQ(op->responseData().bytes().size(), 5003u);
    EXPECT_EQ(op->totalBytesRead(), 5003);
}

TEST_F(DTURLRequestOperationTest, TheReplyTextFollowsItsCharacterSet) {
    const std::string gbk = "\xc4\xe3\xba\xc3";  // 你好 in GB 18030
    server.route("POST", "/gbk", Reply::text(200, gbk, "text/plain; charset=gbk"));
    // The byte FF cannot occur in UTF-8, so the text must come back nil instead of being patched
    // with replacement characters.
    server.route("POST", "/bad", Reply::text(200, "\xff\xfe", "text/plain; charset=utf-8"));
    auto op = operationFor(server.url("/gbk"));
    run(op);
    EXPECT_EQ(op->responseString(), Value("你好"));
    auto bad = operationFor(server.url("/bad"));
    run(bad);
    EXPECT_TRUE(bad->responseString().isNil());
}

TEST_F(DTURLRequestOperationTest, CancelledBeforeItStartsItEndsWithoutARequest) {
    auto op = operationFor(server.url("/never"));
    // In the Ready state cancel only sets the flag and the error; the operation becomes Finished
    // when the queue starts it.
    op->cancel();
    EXPECT_TRUE(op->isCancelled());
    EXPECT_FALSE(op->isFinished());  // still waits for its start
    run(op);
    EXPECT_EQ(op->error().code(), NSURLErrorCancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DTURLRequestOperationTest, CancelledWhileLoadingItEndsAtOnceWithMinus999) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    auto op = operationFor(stall.baseURL() + "/stall");
    auto recorder = make<NoticeRecorder>();
    for (const char* key : {"isExecuting", "isFinished", "isCancelled"})
        op->addObserverForKeyPathOptionsContext(recorder.get(), key, 0, nullptr);
    queue->addOperation(op);
    // Waits for the server to see the connection, so that the cancel meets a request already under
    // way.
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() >= 1; }));
    op->cancel();
    op->waitUntilFinished();
    EXPECT_EQ(op->error().code(), NSURLErrorCancelled);
    EXPECT_EQ(NSURL::absoluteString(op->error().userInfo()[NSErrorFailingURLKey]), stall.baseURL() + "/stall");
    auto notices = recorder->taken();
    EXPECT_NE(std::find(notices.begin(), notices.end(), "did isCancelled"), notices.end());
    // isFinished is the new state's key, so its "did" notice closes the whole sequence.
    EXPECT_EQ(notices.back(), "did isFinished");
    op->cancel();  // a finished operation stays as it is
    EXPECT_TRUE(op->isFinished());
}

TEST_F(DTURLRequestOperationTest, TheJarsCookiesGoOutForTheirHost) {
    server.route("POST", "/cookie", Reply::text(200, "ok"));
    auto jar = APHTTPCookieStorage::sharedHTTPCookieStorage();
    jar->setCookie(NSHTTPCookie::cookieWithProperties(D({{"Name", "sid"}, {"Value", "1"}, {"Domain", "127.0.0.1"}})));
    jar->setCookie(NSHTTPCookie::cookieWithProperties(D({{"Name", "other"}, {"Value", "2"}, {"Domain", "x.org"}})));
    run(operationFor(server.url("/cookie")));
    // The cookie for the other domain stays out, and the semicolon that ends the jar's text is
    // sent along.
    EXPECT_EQ(server.lastRequest().header("Cookie"), "sid=1;");
}

TEST(APHTTPCookieStorage, TheMostSpecificDomainOfANameWins) {
    auto cookie = [](const char* name, const char* value, const char* domain) {
        return NSHTTPCookie::cookieWithProperties(D({{"Name", name}, {"Value", value}, {"Domain", domain}}));
    };
    const Value url = Value::url("https://a.sub.example.com/mgw.htm");
    // Both insertion orders are tried, so the outcome has to come from the domains and not from
    // which cookie was stored last.
    for (bool subFirst : {false, true}) {
        auto jar = make<APHTTPCookieStorage>();
        auto wide = cookie("n", "wide", ".example.com"), narrow = cookie("n", "narrow", ".sub.example.com");
        jar->setCookie(subFirst ? narrow : wide);
        jar->setCookie(subFirst ? wide : narrow);
        jar->setCookie(cookie("other", "o", ".example.com"));
        jar->setCookie(cookie("far", "f", ".elsewhere.com"));
        // "n" appears once, with the value of the closer domain, while "other" is still taken from
        // the wider one. Each pair ends in a semicolon.
        EXPECT_EQ(jar->httpCookieHeaderStrForUrl(url), Value("n=narrow;other=o;")) << subFirst;
    }
    auto jar = make<APHTTPCookieStorage>();
    EXPECT_EQ(jar->httpCookieHeaderStrForUrl(url), Value(""));
    // No URL gives nil, which differs from the empty text given for a URL without cookies.
    EXPECT_TRUE(jar->httpCookieHeaderStrForUrl(Value()).isNil());
    jar->setCookie(cookie("n", "1", ".example.com"));
    jar->setCookie(cookie("n", "2", ".example.com"));  // the same cookie: replaced
    EXPECT_EQ(jar->cookies().size(), 1u);
    // cookiesForURL returns nothing here although the cookie's domain covers the host, so it
    // cannot stand in for the header text.
    EXPECT_TRUE(jar->cookiesForURL(url).empty());
}

}  // namespace
