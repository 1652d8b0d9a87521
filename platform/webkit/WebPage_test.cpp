/*
 * Drives WebPage through a headless engine against a local fake server. A Recorder is the page's
 * delegate and writes each call as a short text, so a test can compare the whole order of events
 * at once. Time-outs and time spent up are moved by advance() on the virtual clock, while network
 * replies need real time and are awaited with runUntil. headless() reaches the engine's side of
 * the last page made, so a test makes its page first. The routing tests add a protocol class that
 * answers requests in place of the server.
 */
#include "platform/webkit/WebPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WebResourceLoader.h"
#include "sandbox/FakeServer.h"

using sandbox::FakeServer;
using sandbox::Reply;

namespace {

// A navigation without a request gives an empty path, so the recorder need not check for null.
std::string pathOf(const std::shared_ptr<NSURLRequest>& r) { return r ? NSURL::path(r->URL()) : ""; }

// Records what the page tells, in order; decides by a rule the test sets.
class Recorder : public WebPageNavigationDelegate {
public:
    // Policy entries hold the full URL, start, commit and finish entries the path, and fail
    // entries the error code, as in "fail 2".
    std::vector<std::string> events;
    std::vector<WebNavigationAction> actions;
    std::vector<Value> errors;
    std::vector<std::string> alerts;
    std::function<bool(const WebNavigationAction&)> allow = [](const WebNavigationAction&) { return true; };
    bool answerLater = false;
    std::vector<std::function<void(bool)>> pending;

    void pageDecidePolicyForNavigationAction(WebPage&, const WebNavigationAction& action,
                                             std::function<void(bool)> decide) override {
        // Recorded before the decision, so a refused navigation still leaves its policy entry.
        actions.push_back(action);
        events.push_back("policy " + NSURL::absoluteString(action.request->URL()));
        if (answerLater) {
            pending.push_back(decide);
        } else {
            decide(allow(action));
        }
    }
    void pageDidStartNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        events.push_back("start " + pathOf(n->request()));
    }
    void pageDidCommitNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        events.push_back("commit " + pathOf(n->request()));
    }
    void pageDidFinishNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        events.push_back("finish " + pathOf(n->request()));
    }
    void pageDidFailNavigationWithError(WebPage&, std::shared_ptr<WKNavigation>, const Value& error) override {
        // The event text carries just the code; the whole error is kept here for tests that look
        // at its domain.
        errors.push_back(error);
        events.push_back("fail " + std::to_string(error.code()));
    }
    void pageRunAlertPanelWithMessage(WebPage&, const std::string& message, std::function<void()> done) override {
        // The alert is accepted as soon as it is noted, so a script that shows one is not held up.
        alerts.push_back(message);
        done();
    }
    // True once a finish or a fail is in the list. A navigation the policy refuses gives neither,
    // so waiting on this for one runs into the time limit.
    bool ended() const {
        // rfind with position 0 looks at the start of the text alone, which makes it a "starts
        // with" test.
        for (auto& e : events)
            if (e.rfind("finish", 0) == 0 || e.rfind("fail", 0) == 0) return true;
        return false;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        // The comparison adds 1 or 0. Since it matches prefixes, "policy" counts each policy entry
        // and "policy " plus a URL those for URLs that begin with it.
        for (auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

// Collects script messages in the order they arrive; received and webViews grow together, so the
// same index means the same message.
class Messages : public WKScriptMessageHandler {
public:
    std::vector<std::pair<std::string, Value>> received;
    // Weak, as an app's handler must hold its page: the page holds its
    // configuration, which holds this handler.
    std::vector<std::weak_ptr<NSObject>> webViews;
    bool onMain = true;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                      std::shared_ptr<WKScriptMessage> message) override {
        // Once one message comes off the main thread this stays false, whatever follows.
        onMain = onMain && NSThread::isMainThread();
        received.emplace_back(message->name().str(), message->body());
        webViews.push_back(message->webView());
    }
};

class WebPageTest : public PlatformTest {
public:
    void SetUp() override {
        PlatformTest::SetUp();
        // Registered schemes are static state that outlives a test; they are cleared before and
        // after so that routing switched on in one test does not reach the next.
        WKBrowsingContextController::resetRegisteredSchemes();
        engine = std::make_shared<HeadlessWebEngine>();
        recorder = std::make_shared<Recorder>();
        server.route("GET", "/a", Reply::text(200, "<html><title> Page  A </title></html>", "text/html"));
        server.route("GET", "/b", Reply::text(200, "<html><title>Page B</title></html>", "text/html"));
        server.route("GET", "/broken", Reply::text(500, "<title>Broken</title>", "text/html"));
        server.route("GET", "/hop", Reply::redirect(302, "/a"));
        Reply slow = Reply::text(200, "late");
        // Long enough for a test to end the content or fail the load while the request is still in
        // flight.
        slow.delay = std::chrono::milliseconds(1500);
        server.route("GET", "/slow", slow);
        // Sends the request's body back, which lets a test check the bytes both at the server and
        // in the document.
        server.route("*", "/echo", [](const sandbox::RecordedRequest& r) { return Reply::text(200, r.body); });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        // The page goes first, so its session closes while the engine and the platform's test
        // state still stand.
        page.reset();
        WKBrowsingContextController::resetRegisteredSchemes();
        PlatformTest::TearDown();
    }

    // The page keeps its delegate weakly and the fixture's recorder keeps it alive. A test that
    // wants another recorder must replace it before this call.
    std::shared_ptr<WebPage> makePage(std::shared_ptr<WKWebViewConfiguration> config = nullptr) {
        auto p = WebPage::pageWithConfiguration(config, engine);
        p->setNavigationDelegate(recorder);
        return p;
    }
    std::shared_ptr<HeadlessWebPage> headless() { return engine->lastPage(); }
    // Runs the main run loop for a short real while: to see that nothing more
    // arrives (a late network reply), not to wait for a deadline.
    void drainAndSettle(double realSeconds = 0.0) {
        // With no time given, just the work already queued on the main run loop is run; a positive
        // time goes on for that many real seconds.
        drainMainRunLoop();
        if (realSeconds <= 0) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        // The extra five seconds are a margin: the condition itself turns true when the real time
        // is up.
        runUntil([&] { return std::chrono::steady_clock::now() >= until; }, realSeconds + 5);
    }
    std::shared_ptr<NSURLRequest> get(const std::string& path) {
        return NSURLRequest::requestWithURL(Value::url(server.url(path)));
    }
    // Clears the events first, so that ended() speaks of this load. It returns true for a failed
    // load too, and false when nothing ended within 20 seconds.
    bool loadAndWait(const std::string& path) {
        recorder->events.clear();
        page->loadRequest(get(path));
        return runUntil([&] { return recorder->ended(); }, 20);
    }

    // Members are destroyed in reverse order: the page before the recorder and the engine, the
    // server last.
    FakeServer server;
    std::shared_ptr<HeadlessWebEngine> engine;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<WebPage> page;
};

// --- navigation (what every engine does alike: parity/WebEngineParity_test.cpp) ----

TEST(WebEngine, LoggableURLsLoseQueryFragmentAndCredentials) {
    // The table holds the edges: an "@" in the path stays, while one before the first slash marks
    // credentials and goes with them. A custom scheme's "&" starts no query and stays, and so does
    // the "@" of a mail address.
    struct Case {
        const char* url;
        const char* logged;
    } cases[] = {
        {"https://h.test:8443/a/b?username=u&sign=s#top", "https://h.test:8443/a/b"},
        {"http://user:pw@h.test/p?x=1", "http://h.test/p"},
        {"http://user@h.test?x=1", "http://h.test"},
        {"http://h.test/p@q?x=1", "http://h.test/p@q"},
        {"tavoBox://quickLogin&77", "tavoBox://quickLogin&77"},
        {"sdklite://pay?sign=s", "sdklite://pay"},
        {"about:blank#x", "about:blank"},
        {"mailto:a@b.test?subject=s", "mailto:a@b.test"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WebEngine::loggableURL(c.url), c.logged) << c.url;
}

// --- the end of what runs the page ----------------------------------------------

// A delegate that takes the end of the page's content on itself.
class EndListener : public Recorder {
public:
    // Answering "implemented" is what stops the page from reloading by itself.
    rt::Optional<void> pageWebContentProcessDidTerminate(WebPage&) override {
        events.push_back("ended");
        return rt::implemented;
    }
};

// Without a delegate that hears it, a shown document whose content ends is
// loaded again, at most three times in a row, finished reloads or not: a
// document whose content ends each time it is shown is not loaded for ever.
// The count starts anew once the app loads a document itself, or one has
// stayed up a while.
TEST_F(WebPageTest, AShownDocumentWhoseContentEndsIsLoadedAgainAFewTimesInARow) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    // Ends `times` in a row, each reload let finish; answers how many were loaded again.
    auto endsInARow = [&](int times) {
        size_t reloads = 0;
        for (int end = 0; end < times; ++end) {
            recorder->events.clear();
            headless()->endContent();
            drainMainRunLoop();
            // No policy question means the page has given up; the round is not counted.
            if (recorder->count("policy") == 0) continue;
            EXPECT_TRUE(runUntil([&] { return recorder->ended(); }));
            EXPECT_EQ(recorder->events,
                      (std::vector<std::string>{"policy " + server.url("/a"), "start /a", "commit /a", "finish /a"}));
            EXPECT_EQ(recorder->actions.back().type, WKNavigationTypeReload);
            ++reloads;
        }
        return reloads;
    };
    // Ends one to three are each followed by a reload; the fourth and fifth find the count at its
    // bound.
    EXPECT_EQ(endsInARow(5), 3u);

    // Reloads the policy refuses count as well.
    ASSERT_TRUE(loadAndWait("/a"));
    // Refuses reloads alone. The load just before finished under the old rule and set the count
    // back to zero.
    recorder->allow = [](const WebNavigationAction& action) { return action.type != WKNavigationTypeReload; };
    recorder->events.clear();
    for (int end = 0; end < 5; ++end) {
        headless()->endContent();
        drainMainRunLoop();
    }
    // Three questions though five ends: a refused reload has used up its place, and none of them
    // gets as far as a start.
    EXPECT_EQ(recorder->count("policy"), 3u) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->count("start"), 0u);
    // Put back before the next load, whose later reloads must be allowed again.
    recorder->allow = [](const WebNavigationAction&) { return true; };

    // The app's own load starts the count anew; so does a document that
    // stayed up a while between two ends.
    ASSERT_TRUE(loadAndWait("/a"));
    // Uses two of the three reloads, so without a reset just one would be left for the ends below.
    EXPECT_EQ(endsInARow(2), 2u);
    // Exactly the limit is enough, since the page compares with >=. The last reload has finished
    // and stood for 60 seconds, so the next end starts from zero and three of the four ends below
    // reload.
    advance(WebPage::kContentSteadySeconds);
    EXPECT_EQ(endsInARow(4), 3u);
}

// A delegate that hears the end has it alone: nothing is loaded again. A
// navigation in flight fails first; a page with no document shown and nothing
// in flight has nothing to tell.
TEST_F(WebPageTest, ADelegateThatHearsTheContentsEndHasItAndNothingIsLoadedAgain) {
    // Replaced before makePage, which hands the current recorder to the page as its delegate.
    recorder = std::make_shared<EndListener>();
    page = makePage();
    // Runs script with no document loaded; the null completion is allowed. The end that follows
    // finds nothing shown and nothing in flight.
    page->evaluateJavaScriptCompletionHandler("1", nullptr);
    headless()->endContent();
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(recorder->count("ended"), 0u);

    recorder->events.clear();
    headless()->endContent();
    // The short real wait gives an unwanted reload the chance to show up in the events and at the
    // server.
    drainAndSettle(0.05);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"ended"});
    // The one request is the first load of /a.
    EXPECT_EQ(server.requestCount(), 1u);

    recorder->events.clear();
    page->loadRequest(get("/slow"));
    // Waits until the server has the second request, so the end surely meets a navigation in
    // flight.
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(5)));
    headless()->endContent();
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    drainAndSettle(0.05);
    // The order is the point: the navigation fails first, then the delegate hears of the end, and
    // no second policy question follows.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"policy " + server.url("/slow"), "start /slow",
                                        "fail " + std::to_string(WKErrorWebContentProcessTerminated), "ended"}));
    EXPECT_EQ(server.requestCount(), 2u);
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].domain(), WKErrorDomain);
    EXPECT_EQ(recorder->errors[0].code(), WKErrorWebContentProcessTerminated);
}

// A navigation in flight when the content ends fails and is loaded again (the
// same navigation, not the document before it), within the same bound: a
// reload the next end fails counts on, however long ago a load finished.
TEST_F(WebPageTest, ANavigationInFlightWhenTheContentEndsFailsAndIsLoadedAgainWithinTheBound) {
    // Shortened below the loads' own time-out (60 s without a byte): the
    // slow document is held, and must fail by the ends alone.
    constexpr double kSteady = 10;
    // The setting is shared by the whole process, so the guard below puts it back, even when an
    // ASSERT leaves the test early.
    WebPage::setContentSteadySeconds(kSteady);
    struct Restore {
        ~Restore() { WebPage::setContentSteadySeconds(WebPage::kContentSteadySeconds); }
    } restore;
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    // The load of /a has now been up for the full limit, so the first end below counts from zero.
    advance(kSteady);  // the page stood: a first end
    recorder->events.clear();
    page->loadRequest(get("/slow"));
    // Ends, each while the navigation (or its reload) is in flight.
    for (int end = 0; end < 5; ++end) {
        // The first end fails the app's load and the next three fail its reloads. The fourth finds
        // the count at 3 and loads nothing, so the fifth has no navigation to fail.
        headless()->endContent();
        drainMainRunLoop();
        // As much time passes as would reset the count after a finished load. None has finished
        // since the first end, so the count goes on.
        advance(kSteady);
    }
    const std::string failed = "fail " + std::to_string(WKErrorWebContentProcessTerminated);
    // The app's own load plus three reloads make four questions, and each of the four navigations
    // fails.
    EXPECT_EQ(recorder->count("policy " + server.url("/slow")), 4u) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->count(failed), 4u);
    EXPECT_EQ(recorder->count("policy " + server.url("/a")), 0u);
    // What is repeated is the failed navigation with its own type, not a reload of the document
    // shown before it.
    for (const auto& action : recorder->actions) EXPECT_EQ(action.type, WKNavigationTypeOther);
    // After the page gives up, nothing is left in flight and loading must have gone back to false.
    EXPECT_FALSE(page->loading());

    // A load of the app's own starts the count anew; the reload of the
    // navigation an end failed then loads.
    ASSERT_TRUE(loadAndWait("/a"));
    recorder->events.clear();
    page->loadRequest(get("/slow"));
    // Ends the content right after the load is asked for, with no wait for the server.
    headless()->endContent();
    ASSERT_TRUE(runUntil([&] { return recorder->count("finish") == 1; }, 20));
    // The first attempt fails, the second goes through from the policy question to the finish, and
    // no entry for /a appears between them.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"policy " + server.url("/slow"), "start /slow", failed,
                                                          "policy " + server.url("/slow"), "start /slow",
                                                          "commit /slow", "finish /slow"}));
    EXPECT_EQ(pathOf(page->request()), "/slow");
    // The repeated load became a history entry of its own, with /a behind it.
    EXPECT_TRUE(page->canGoBack());
}

TEST_F(WebPageTest, ARequestTimesOutOnTheVirtualClock) {
    page = makePage();
    auto request = NSURLRequest::requestWithURLCachePolicyTimeoutInterval(Value::url(server.url("/slow")), 0, 5.0);
    page->loadRequest(request);
    // The request must have reached the server before the clock is moved, so that the time-out is
    // measured on a load in flight.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    // 4.9 seconds stay under the request's limit of 5; the further 0.2 bring the total to 5.1 and
    // the load must fail.
    advance(4.9);
    drainAndSettle(0.05);
    EXPECT_EQ(recorder->count("fail"), 0u);
    advance(0.2);
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code(), NSURLErrorTimedOut);
}

TEST_F(WebPageTest, FailedLoadReportsTheNetworkError) {
    page = makePage();
    page->loadRequest(get("/slow"));
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    // True means there was a load to fail. The error is checked straight afterwards without
    // running the loop, so it has to arrive within this call.
    EXPECT_TRUE(headless()->failLoad(NSURLErrorMake(NSURLErrorNotConnectedToInternet, get("/slow")->URL())));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code(), NSURLErrorNotConnectedToInternet);
    // The load is already over, so a second failure finds nothing and is turned down.
    EXPECT_FALSE(headless()->failLoad(Value::error(NSURLErrorDomain, -1)));
}

TEST_F(WebPageTest, HeadlessSnapshotIsViewportSizedAndTapsAreRecorded) {
    page = makePage();
    page->session()->setViewport(10, 20, 3);
    CGImageRef image;
    bool done = false;
    page->session()->snapshot([&](CGImageRef i) {
        image = i;
        done = true;
    });
    // The image must not come inside the snapshot call; it arrives when the run loop turns.
    EXPECT_FALSE(done);
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_NE(image, nullptr);
    // Points times scale: a 10 by 20 viewport at scale 3 gives 30 by 60 pixels.
    EXPECT_EQ(CGImageGetWidth(image), 30u);
    EXPECT_EQ(CGImageGetHeight(image), 60u);
    page->session()->tap(5, 6);
    EXPECT_EQ(headless()->taps(), (std::vector<std::pair<double, double>>{{5, 6}}));
}

// --- script messages ----------------------------------------------------------

TEST_F(WebPageTest, ATakenNameIsLoggedAndTheNewHandlerIgnored) {
    auto controller = make<WKUserContentController>();
    auto first = std::make_shared<Messages>();
    auto second = std::make_shared<Messages>();
    controller->addScriptMessageHandlerName(first, "appLogin");
    controller->addScriptMessageHandlerName(second, "appLogin");
    EXPECT_TRUE(log().contains("appLogin"));
    // The first handler keeps the name, and the name is listed once, not twice.
    EXPECT_EQ(controller->handlerForName("appLogin"), first);
    EXPECT_EQ(controller->handlerNames(), std::vector<std::string>{"appLogin"});
}

TEST_F(WebPageTest, TenThousandMessagesFromAnotherThreadArriveInOrder) {
    auto config = make<WKWebViewConfiguration>();
    auto handler = std::make_shared<Messages>();
    // Added before the page is made, so the name is already in the settings the session opens
    // with.
    config->userContentController()->addScriptMessageHandlerName(handler, "tick");
    page = makePage(config);
    // The thread gets its own shared reference and posts straight to the engine's side, away from
    // the main thread.
    auto posting = headless();
    constexpr int kCount = 10000;
    std::thread poster([posting] {
        for (int i = 0; i < kCount; ++i) posting->postMessage("tick", Value(i));
        posting->postMessage("tick", Value("done"));
    });
    // One more than kCount, for the closing "done" message.
    bool all = runUntil([&] { return handler->received.size() == kCount + 1; }, 60);
    // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process.
    poster.join();
    ASSERT_TRUE(all) << handler->received.size();
    // Each message carries its index, so a lost, doubled or swapped one shows at the first wrong
    // position.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(handler->received[i].second.integerValue(), i) << i;
    EXPECT_EQ(handler->received.back().second.str(), "done");
}

// --- script evaluation ----------------------------------------------------------

TEST_F(WebPageTest, SyncEvaluationGivesScriptTexts) {
    struct Case {
        Value value;
        bool undefined;
        std::string text;
    };
    // The numbers sit on the edges of the layouts: 1e21 is the first power of ten written with an
    // exponent, 0.000001 the last written without one, and 1.5e-7 falls just past it. Null, an
    // array and undefined give the empty text.
    const Case cases[] = {
        {Value("as is"), false, "as is"},  {Value(true), false, "true"},
        {Value(false), false, "false"},    {Value(3.0), false, "3"},
        {Value(-0.5), false, "-0.5"},      {Value(0.1), false, "0.1"},
        {Value(1e21), false, "1e+21"},     {Value(123456789012.0), false, "123456789012"},
        {Value(1.5e-7), false, "1.5e-7"},  {Value(0.000001), false, "0.000001"},
        {Value(42), false, "42"},          {Value::null(), false, ""},
        {Value::array({1, 2}), false, ""}, {Value(), true, ""},
    };
    page = makePage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The handler refers to the loop's variable, so it is set anew in each round and replaced
        // again after the loop.
        engine->setScriptHandler([&](const std::string&) -> std::optional<WebScriptResult> {
            if (c.undefined) return WebScriptResult{};
            return WebScriptResult{WebScriptResult::Value, c.value, ""};
        });
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("x"), c.text);
    }
    // An exception gives the same empty text as an undefined result; this call offers no way to
    // tell them apart.
    engine->setScriptHandler([](const std::string&) -> std::optional<WebScriptResult> {
        return WebScriptResult{WebScriptResult::Exception, Value(), "boom"};
    });
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("x"), "");
    EXPECT_EQ(WebScriptNumberText(std::nan("")), "NaN");
    EXPECT_EQ(WebScriptNumberText(-1.0 / 0.0), "-Infinity");
}

// --- routing ----------------------------------------------------------------------

std::mutex gRoutedMutex;
// Written from startLoading, which may run off the main thread, and read by the tests, hence the
// mutex above.
std::vector<sandbox::RecordedRequest> gRouted;
std::atomic<bool> gRoutedOnMain{false};

// Answers every request to 127.0.0.1 itself and records what it was given.
class RoutingProtocol : public NSURLProtocol {
    RT_CLASS(RoutingProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::host(r.URL()).value_or("") == "127.0.0.1"; }
    // Records the request before answering, so a test that sees the load finish also finds its
    // record. The answer goes to the client in the order a load needs: response, data, finish.
    void startLoading() override {
        if (NSThread::isMainThread()) gRoutedOnMain = true;
        sandbox::RecordedRequest seen;
        seen.method = request()->HTTPMethod();
        seen.path = NSURL::path(request()->URL());
        const Bytes& body = request()->HTTPBody().bytes();
        seen.body.assign(body.begin(), body.end());
        for (const auto& [k, v] : request()->headerList()) seen.headers.emplace_back(k, v);
        {
            // The lock ends with this block. Held during the client calls below, it would block a
            // callback that reads the records.
            std::lock_guard<std::mutex> lock(gRoutedMutex);
            gRouted.push_back(seen);
        }
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
            request()->URL(), 200, "HTTP/1.1", {{"Content-Type", "text/html"}});
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        std::string html = "<title>routed</title>";
        client()->URLProtocolDidLoadData(*this, Value::data(html.data(), html.size()));
        client()->URLProtocolDidFinishLoading(*this);
    }
};

class RoutingTest : public WebPageTest {
protected:
    void SetUp() override {
        WebPageTest::SetUp();
        NSURLProtocol::registerClass<RoutingProtocol>();
        std::lock_guard<std::mutex> lock(gRoutedMutex);
        // The records are globals and would otherwise carry over from the test before.
        gRouted.clear();
        gRoutedOnMain = false;
    }
    void TearDown() override {
        // Taken off before the rest is torn down, so that later tests' requests to the local
        // server are not answered by this class.
        NSURLProtocol::unregisterClass<RoutingProtocol>();
        WebPageTest::TearDown();
    }
    size_t routedCount() {
        std::lock_guard<std::mutex> lock(gRoutedMutex);
        return gRouted.size();
    }
};

TEST_F(RoutingTest, PlainPostKeepsBinaryBytesToTheServer) {
    page = makePage();
    // The length is given because the text holds a zero byte, which would cut it short. The bytes
    // c3 28 are not valid UTF-8, so a detour through text would change them.
    const std::string binary("\x01\x00\xc3\x28 end", 8);
    auto post = NSMutableURLRequest::requestWithURL(Value::url(server.url("/echo")));
    post->setHTTPMethod("POST");
    post->setHTTPBody(Value::data(binary.data(), binary.size()));
    page->loadRequest(post);
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    // The protocol class is registered, but the "http" scheme is not registered for custom
    // protocols, so the request goes to the real server.
    EXPECT_EQ(server.lastRequest().body, binary);
    EXPECT_EQ(headless()->documentText(), binary);
}

// The browser engine loads a page's requests and keeps no handle: a routed
// load must finish on its own (the protocol starts after load() returns).
TEST_F(RoutingTest, ARoutedLoadFinishesWithoutItsHandle) {
    // This is what turns routing on; the test above leaves it out and reaches the server.
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    const std::string binary("\x00\xff post", 7);
    auto post = NSMutableURLRequest::requestWithURL(Value::url(server.url("/echo")));
    post->setHTTPMethod("POST");
    post->setHTTPBody(Value::data(binary.data(), binary.size()));
    std::mutex mutex;
    std::vector<WebResource> results;
    auto record = [&](WebResource r) {
        // The result may be delivered on another thread while the test is counting, so both sides
        // take the lock.
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(std::move(r));
    };
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    };
    WebResourceLoader::load(post, false, record);  // handle dropped at once
    ASSERT_TRUE(runUntil([&] { return count() == 1; }));
    EXPECT_TRUE(results[0].routed);
    EXPECT_TRUE(results[0].error.isNil());
    // The protocol's page came back and not the echo, which shows that the server was bypassed.
    EXPECT_EQ(std::string(results[0].body.bytes().begin(), results[0].body.bytes().end()), "<title>routed</title>");
    // An ASSERT, because the next line reads the first record and must not run on an empty list.
    ASSERT_EQ(routedCount(), 1u);
    // The posted body, zero byte included, must reach the protocol whole.
    EXPECT_EQ(gRouted[0].body, binary);
}

}  // namespace

RT_REGISTER(RoutingProtocol);
