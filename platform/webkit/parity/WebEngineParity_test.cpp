// The engine-parity suite: what a page does the same whichever engine runs it
// (navigation steps and policy, redirects, history, inline documents, routing
// through the app's URL protocols, certificates, script evaluation and texts,
// script messages, alerts, the user agent). This folder builds it twice:
// webkit_parity_tests runs it on the headless engine, and
// webkit_parity_browser_tests (WEB_ENGINE_PARITY_BROWSER) on the browser.
//
// What the page's own document does (follow a link, post messages, alert) is
// played by a PagePart of each engine: the browser runs it as script in the
// page; the headless engine, which runs no script, is told it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WebPage.h"
#include "sandbox/FakeServer.h"
#include "sandbox/TestCertificates.h"

namespace web_engine_parity {

using sandbox::FakeServer;
using sandbox::Reply;

// A null request gives an empty path, so a recorded navigation without a request reads "start "
// instead of crashing the test. Only the path is kept, which leaves the test server's port out of
// the start, commit and finish events.
std::string pathOf(const std::shared_ptr<NSURLRequest>& r) { return r ? NSURL::path(r->URL()) : ""; }

// How the document starts a navigation of its own.
enum class Navigation { Link, Script, Frame };

// One engine as the tests see it. The fixture asks unavailable() first, then calls setUp(), and
// only after that are engine() and the acting methods used. An acting method only sets something
// off and does not wait for its effect, so a test follows it with waitFor() on what the page
// reports.
class PagePart {
public:
    virtual ~PagePart() = default;
    // Why the engine cannot run here ("" when it can).
    virtual std::string unavailable() const { return ""; }
    // After the fixture's set-up: the engine made and started.
    virtual bool setUp() = 0;
    // Also reached when setUp() was never called, because gtest runs the fixture's TearDown after
    // a skipped or failed SetUp. An override must therefore cope with an engine that was not made.
    virtual void tearDown() {}
    virtual std::shared_ptr<WebEngine> engine() const = 0;
    // Real seconds any one wait may take.
    virtual double bound() const = 0;
    // Real seconds after which nothing more is expected to arrive (a late
    // report from the browser, which is another process).
    virtual double settleTime() const = 0;
    // The document navigates to `url` (resolved against it).
    virtual void navigate(WebPage& page, const std::string& url, Navigation how) = 0;
    // The document posts each of `bodies` to the handler `name`, in order.
    virtual void post(WebPage& page, const std::string& name, const std::vector<Value>& bodies) = 0;
    // A frame of the page, showing `frameURL` (a page of the server that
    // navigates itself to its "to" parameter), navigates itself to `url`.
    virtual void frameNavigates(WebPage& page, const std::string& frameURL, const std::string& url) = 0;
    // The document's alert(text); `answered` runs once the document goes on.
    virtual void alert(WebPage& page, const std::string& text, std::function<void()> answered) = 0;
    // What these scripts give in a browser, for an engine that runs none.
    virtual void scriptsGive(std::map<std::string, WebScriptResult>) {}
};

// Plays the document by calling the page's headless session directly: each act a browser would run
// as script becomes a call that says what the document did, including the navigation type and
// whether the main frame is meant.
class HeadlessPart : public PagePart {
public:
    bool setUp() override {
        engine_ = std::make_shared<HeadlessWebEngine>();
        return true;
    }
    std::shared_ptr<WebEngine> engine() const override { return engine_; }
    double bound() const override { return 5; }
    // With zero, settle() without an argument only drains the main run loop and returns; no real
    // time is spent in the tests that merely check that nothing more arrives.
    double settleTime() const override { return 0; }
    // The three cases differ only in the arguments of followLink. A link keeps its defaults, which
    // the tests expect to be a link-activated navigation of the main frame; a script's navigation
    // has the type "other"; a frame has that type too, and passes false for the main frame.
    void navigate(WebPage& page, const std::string& url, Navigation how) override {
        auto document = of(page);
        switch (how) {
            case Navigation::Link: document->followLink(url); break;
            case Navigation::Script: document->followLink(url, WKNavigationTypeOther); break;
            case Navigation::Frame: document->followLink(url, WKNavigationTypeOther, false); break;
        }
    }
    void post(WebPage& page, const std::string& name, const std::vector<Value>& bodies) override {
        for (const auto& body : bodies) of(page)->postMessage(name, body);
    }
    void frameNavigates(WebPage& page, const std::string& frameURL, const std::string& url) override {
        of(page)->followLink(frameURL, WKNavigationTypeOther, false);
        of(page)->followLinkFrom(url, WebMessageFrame::originOfURL(frameURL, false), WKNavigationTypeOther, false);
    }
    void alert(WebPage& page, const std::string& text, std::function<void()> answered) override {
        of(page)->runAlert(text, std::move(answered));
    }
    // The handler belongs to the engine, so it serves every page made on it, and setUp() must have
    // run before. The map is captured by value because the handler outlives this call. A script
    // missing from the map gives nullopt, not an empty result: tests leave out "document.title"
    // and "navigator.userAgent", which the engine answers itself.
    void scriptsGive(std::map<std::string, WebScriptResult> answers) override {
        engine_->setScriptHandler([answers](const std::string& script) -> std::optional<WebScriptResult> {
            auto it = answers.find(script);
            if (it == answers.end()) return std::nullopt;
            return it->second;
        });
    }

private:
    // The cast gives null for a session of another engine, and the callers use the result without
    // a check. Pages handed to this part must therefore be made with its own engine, as makePage()
    // does.
    static std::shared_ptr<HeadlessWebPage> of(WebPage& page) {
        return std::dynamic_pointer_cast<HeadlessWebPage>(page.session());
    }
    std::shared_ptr<HeadlessWebEngine> engine_;
};

// Plays the document by evaluating script in the real page. Text from a test goes into that script
// only through literal(), so quotes or backslashes in a URL or message cannot end the string
// early.
class BrowserPart : public PagePart {
public:
    std::string unavailable() const override {
        return WebEngine::chromiumExecutable().empty() ? "the browser is not installed" : "";
    }
    bool setUp() override {
        // Comes before the engine is made, so that everything the engine times is measured on the
        // same clock as the other process.
        PlatformClock::useRealTime();  // the browser's own timers run in real time
        engine_ = std::make_shared<ChromiumWebEngine>();
        // Started here, so the tests' bounds do not include a cold start.
        return engine_->browser() != nullptr;
    }
    // Drops this part's hold on the engine. The fixture releases its page first, so the page does
    // not outlive the part that drives it.
    void tearDown() override { engine_.reset(); }
    std::shared_ptr<WebEngine> engine() const override { return engine_; }
    // The browser starts cold on a loaded machine; its own start may take kStartTimeout.
    double bound() const override { return 60; }
    // The browser's reports cross a process boundary, so an empty queue on this side does not show
    // that nothing more is coming; settle() therefore goes on running for this long.
    double settleTime() const override { return 1; }
    // A link has to be a real anchor that is clicked, because assigning location.href would be
    // reported as a script's navigation and not as an activated link. The URL is handed over
    // unresolved, so a relative one such as "/b" is resolved by the document itself.
    void navigate(WebPage& page, const std::string& url, Navigation how) override {
        const std::string to = literal(Value(url));
        switch (how) {
            case Navigation::Link:
                run(page,
                    "var a=document.createElement('a');a.href=" + to + ";document.body.appendChild(a);a.click();");
                break;
            case Navigation::Script: run(page, "location.href=" + to + ";"); break;
            case Navigation::Frame:
                run(page, "var f=document.createElement('iframe');f.src=" + to + ";document.body.appendChild(f);");
                break;
        }
    }
    void frameNavigates(WebPage& page, const std::string& frameURL, const std::string&) override {
        navigate(page, frameURL, Navigation::Frame);
    }
    // All bodies go into one script, so their order is that of the array and does not depend on
    // several evaluations being run in turn. A name without a handler is undefined in
    // messageHandlers; the test on h makes such a post do nothing instead of throwing.
    void post(WebPage& page, const std::string& name, const std::vector<Value>& bodies) override {
        Value list = Value::mutableArray();
        for (const auto& body : bodies) list.add(body);
        run(page, "var h=window.webkit.messageHandlers[" + literal(Value(name)) + "];" + literal(list) +
                      ".forEach(function(b){if(h)h.postMessage(b);});");
    }
    // alert() blocks the script until it is dismissed, so the evaluation's completion marks the
    // moment the document goes on. The result and the error are both ignored: either way the
    // script has ended.
    void alert(WebPage& page, const std::string& text, std::function<void()> answered) override {
        page.evaluateJavaScriptCompletionHandler("alert(" + literal(Value(text)) + ")",
                                                 [answered](const Value&, const Value&) { answered(); });
    }

private:
    // JSON text needs an array or object at the top, so the value is wrapped in an array and taken
    // out again in script: the text hello becomes ["hello"][0]. A value that cannot be serialized
    // becomes [null][0], which is null in the page.
    static std::string literal(const Value& v) {
        return NSJSONSerialization::stringWithJSONObject(Value::array({v})).value_or("[null]") + "[0]";
    }
    // The function around the body keeps its variables (a, f, h) out of the page's globals, so one
    // act leaves no names behind for the next. There is no completion handler, so an error in the
    // script goes unnoticed here and shows only as a wait that runs out.
    static void run(WebPage& page, const std::string& body) {
        page.evaluateJavaScriptCompletionHandler("(function(){" + body + "})()", nullptr);
    }
    std::shared_ptr<ChromiumWebEngine> engine_;
};

// The parameter of the suites. It carries a factory and not a part, so each test gets a fresh
// part, and with it an engine of its own.
struct EngineCase {
    const char* name;
    std::function<std::unique_ptr<PagePart>()> make;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of EngineCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.name; }

// Records what the page tells, in order; decides by a rule the test sets.
class Recorder : public WebPageNavigationDelegate {
public:
    // Each entry is a kind, a space and a detail: the absolute URL for "policy", the path for
    // "start", "commit" and "finish", the error code for "fail". Tests compare whole lists, so a
    // changed format breaks them, and count() relies on the kind coming first.
    std::vector<std::string> events;
    std::vector<WebNavigationAction> actions;
    std::vector<Value> errors;
    std::vector<std::string> alerts;
    // Consulted only while answerLater is false. The recorder is shared by the pages of a test,
    // and a rule stays in force until it is replaced.
    std::function<bool(const WebNavigationAction&)> allow = [](const WebNavigationAction&) { return true; };
    bool answerLater = false;
    // Decisions held back while answerLater is set. The navigation stays undecided until the test
    // calls the stored function itself.
    std::vector<std::function<void(bool)>> pending;

    // The action and the event are recorded before the decision is given, because deciding may set
    // off further callbacks at once; in the other order "start" could be listed ahead of its
    // "policy".
    void pageDecidePolicyForNavigationAction(WebPage&, const WebNavigationAction& action,
                                             std::function<void(bool)> decide) override {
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
    // The path is read when the callback comes, so it follows redirects: one navigation that began
    // at /hop records "start /hop" and later "commit /a".
    void pageDidCommitNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        events.push_back("commit " + pathOf(n->request()));
    }
    void pageDidFinishNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        events.push_back("finish " + pathOf(n->request()));
    }
    void pageDidFailNavigationWithError(WebPage&, std::shared_ptr<WKNavigation>, const Value& error) override {
        errors.push_back(error);
        events.push_back("fail " + std::to_string(error.code()));
    }
    // Calls done at once, since the document is held in its alert until then and the part's
    // answered callback would not run.
    void pageRunAlertPanelWithMessage(WebPage&, const std::string& message, std::function<void()> done) override {
        alerts.push_back(message);
        done();
    }
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. "fail" counts every failure, while "fail -999" counts only the cancelled ones.
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    // Refused navigations are not counted, as they give neither event. Waiting for the end of a
    // navigation the policy refuses would run to the time limit; tests of refusals wait for the
    // "policy" event instead.
    size_t ended() const { return count("finish") + count("fail"); }
};

// Keeps what one handler was given, in order of arrival. The three records are filled together, so
// the same index in received and webViews speaks of the same message.
class Messages : public WKScriptMessageHandler {
public:
    std::vector<std::pair<std::string, Value>> received;
    // Weak, as an app's handler must hold its page: the page holds its
    // configuration, which holds this handler.
    std::vector<std::weak_ptr<NSObject>> webViews;
    // Goes from true to false at the first message off the main thread and never back. It is also
    // true when no message came, so it means something only after received has been checked.
    bool onMain = true;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                      std::shared_ptr<WKScriptMessage> message) override {
        onMain = onMain && NSThread::isMainThread();
        received.emplace_back(message->name().str(), message->body());
        webViews.push_back(message->webView());
    }
};

// Ties one engine, one local server and one recorder to each test. A test makes its page with
// makePage(), sets off a load or an act of the document, waits on what the recorder has seen, and
// then calls settle() where it must show that nothing else follows.
class WebEngineParityTest : public PlatformTest, public ::testing::WithParamInterface<EngineCase> {
public:
    void SetUp() override {
        PlatformTest::SetUp();
        part = GetParam().make();
        // The skip returns from SetUp here, with no recorder made and the server not started. A
        // fixture built on this one has to check for that before it goes on with its own set-up.
        if (std::string why = part->unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(part->setUp()) << GetParam().name << " did not start";
        // The registered schemes are shared by the whole process, so they are cleared both here
        // and in TearDown; a scheme left over from another test would change how requests are
        // routed.
        WKBrowsingContextController::resetRegisteredSchemes();
        recorder = std::make_shared<Recorder>();
        // The spaces around and inside the title are deliberate: the tests expect "Page A", so
        // they also check that white space is trimmed and collapsed as a browser does it.
        server.route("GET", "/a", Reply::text(200, "<html><title> Page  A </title></html>", "text/html"));
        server.route("GET", "/b", Reply::text(200, "<html><title>Page B</title></html>", "text/html"));
        server.route("GET", "/broken", Reply::text(500, "<title>Broken</title>", "text/html"));
        server.route("GET", "/hop", Reply::redirect(302, "/a"));
        server.route("GET", "/to-scheme", Reply::redirect(302, "sdklite://h5quit?resultStatus=9000"));
        // A document that sends itself on to its "to" parameter (a frame's own navigation).
        server.route("GET", "/framed",
                     Reply::text(200,
                                 "<html><body><script>location.href=decodeURIComponent("
                                 "location.search.slice(4));</script></body></html>",
                                 "text/html"));
        Reply slow = Reply::text(200, "<title>late</title>", "text/html");
        // Long enough for a test to act while the load is in flight. Tests that must see the late
        // reply do no harm settle for 1.6 seconds, so raising this delay means raising those as
        // well.
        slow.delay = std::chrono::milliseconds(1500);
        server.route("GET", "/slow", slow);
        server.route("*", "/echo", [](const sandbox::RecordedRequest& r) { return Reply::text(200, r.body); });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        // The page goes first because it runs on the part's engine, which the next step lets go.
        // The part itself may be missing if the set-up ended before it was made.
        page.reset();
        if (part) part->tearDown();
        WKBrowsingContextController::resetRegisteredSchemes();
        PlatformTest::TearDown();
    }

    // Every page reports to the one recorder, so with two pages open their events share a list.
    // The page also gets this test's engine explicitly, which the parts rely on when they act on
    // it.
    std::shared_ptr<WebPage> makePage(std::shared_ptr<WKWebViewConfiguration> config = nullptr) {
        auto p = WebPage::pageWithConfiguration(config, part->engine());
        p->setNavigationDelegate(recorder);
        return p;
    }
    std::shared_ptr<NSURLRequest> get(const std::string& path) {
        return NSURLRequest::requestWithURL(Value::url(server.url(path)));
    }
    bool waitFor(const std::function<bool()>& predicate) { return runUntil(predicate, part->bound()); }
    // Waits until `ended` navigations have finished or failed.
    bool waitForEnd(size_t ended = 1) {
        // The count covers everything since recorder->events was last cleared, not just the newest
        // load. A test that does not clear between loads has to pass the running total, such as 2
        // for its second. A missing end is reported with the events seen so far.
        bool done = waitFor([&] { return recorder->ended() >= ended; });
        if (!done) ADD_FAILURE() << "no end: " << ::testing::PrintToString(recorder->events);
        return done;
    }
    // The old events are cleared first, or an earlier "finish" would end the wait at once; actions
    // and errors are kept. True means that the load ended, which includes a failure, so a test
    // that needs success checks for "finish" or the title.
    bool loadAndWait(const std::string& path) {
        recorder->events.clear();
        page->loadRequest(get(path));
        return waitForEnd();
    }
    // Lets what is on its way arrive: the main queue, and a short real while
    // for an engine in another process. To see that nothing more comes, not
    // to wait for a deadline.
    void settle(double atLeast = 0) {
        // What is already queued is delivered even when no real time is to be spent. After that
        // the longer of the two times counts: settle(1.6) waits 1.6 seconds on both engines,
        // settle() one second in the browser and none in the headless engine.
        drainMainRunLoop();
        const double seconds = std::max(atLeast, part->settleTime());
        if (seconds <= 0) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Time is read from the steady clock, so the platform's own clock cannot shorten or
        // stretch the wait. The limit is five seconds longer than the wait, so it is the predicate
        // that normally ends it.
        runUntil([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 5);
    }
    size_t serverRequests(const std::string& path) {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    // The requests a page's content made: the browser asks for "/favicon.ico"
    // of a page's origin by itself, at a moment of its own.
    size_t contentRequests() {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path != "/favicon.ico";
        return n;
    }

    std::unique_ptr<PagePart> part;
    FakeServer server;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<WebPage> page;
};

// --- navigation -----------------------------------------------------------------

TEST_P(WebEngineParityTest, LoadGoesThroughPolicyStartCommitFinishWithTitle) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    // Comparing the whole list checks the order and also that no callback came twice or in
    // addition.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"policy " + server.url("/a"), "start /a", "commit /a", "finish /a"}));
    EXPECT_EQ(page->title().str(), "Page A");
    EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/a"));
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "Page A");
}

TEST_P(WebEngineParityTest, ServerErrorIsALoadNotAFailure) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/broken"));
    // An HTTP status of 500 still brings a document, so the load finishes and shows it; only a
    // transport error or a cancellation belongs in "fail".
    EXPECT_EQ(recorder->count("finish"), 1u);
    EXPECT_EQ(recorder->count("fail"), 0u);
    EXPECT_EQ(page->title().str(), "Broken");
}

TEST_P(WebEngineParityTest, ProgressIsObservedOnMainFromStartToOne) {
    struct Observer : NSObject {
        std::vector<double> values;
        bool onMain = true;
        void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject* object, const Value&,
                                                         void*) override {
            onMain = onMain && NSThread::isMainThread();
            // The cast holds because this observer is added to a WebPage and to nothing else. The
            // value is read from the page during the callback, so it is the progress as observers
            // see it at that moment.
            values.push_back(static_cast<WebPage*>(object)->estimatedProgress());
        }
    };
    page = makePage();
    auto observer = make<Observer>();
    page->addObserverForKeyPathOptionsContext(observer.get(), "estimatedProgress", 0, nullptr);
    ASSERT_TRUE(loadAndWait("/a"));
    // The page was given a raw pointer, so the observer is taken off before it goes out of scope.
    page->removeObserverForKeyPath(observer.get(), "estimatedProgress");
    // front() and back() below need a value to exist. Two are required because the first and last
    // reports must differ: 0.1 at the start and 1.0 at the end. The sorted check allows equal
    // neighbours but no step back.
    ASSERT_GE(observer->values.size(), 2u);
    EXPECT_DOUBLE_EQ(observer->values.front(), 0.1);
    EXPECT_DOUBLE_EQ(observer->values.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(observer->values.begin(), observer->values.end()));
    EXPECT_TRUE(observer->onMain);
}

// Every refusal is silent and leaves the page where it was.
TEST_P(WebEngineParityTest, RefusedNavigationsGiveNoCallbackAndKeepThePage) {
    struct Case {
        const char* name;
        std::string url;
        Navigation how;
    };
    const Case cases[] = {
        {"link", "/b", Navigation::Link},
        {"script", "/b", Navigation::Script},
        {"frame", "/b", Navigation::Frame},
        {"custom scheme", "sdklite://pay?x=1", Navigation::Link},
        {"scheme in a query", "/b?next=quorin://rw", Navigation::Link},
    };
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    // Drops the action of loading /a, so that the list ends up with one action for each case and
    // can be indexed by the case's position: 0 is the link, 2 the frame.
    recorder->actions.clear();
    recorder->allow = [](const WebNavigationAction&) { return false; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        part->navigate(*page, c.url, c.how);
        // The first event shows that the act has reached the policy. Only then does settle() give
        // a wrong "start" or "fail" the time to turn up, which the exact count after it would
        // catch.
        ASSERT_TRUE(waitFor([&] { return !recorder->events.empty(); }));
        settle();
        ASSERT_EQ(recorder->events.size(), 1u) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->events[0].rfind("policy ", 0), 0u);
        EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/a"));
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "Page A");
    }
    ASSERT_EQ(recorder->actions.size(), std::size(cases));
    EXPECT_EQ(recorder->actions[0].type, WKNavigationTypeLinkActivated);
    EXPECT_TRUE(recorder->actions[0].mainFrame);
    EXPECT_FALSE(recorder->actions[2].mainFrame);
}

// A scheme no one loads, allowed, is dropped and logged; the page stays.
TEST_P(WebEngineParityTest, AllowedCustomSchemesAreDroppedAndLoggedWithoutTheirQuery) {
    struct Case {
        const char* url;
        Navigation how;
        const char* logged;
        bool mainFrame;
    };
    const Case cases[] = {
        {"ambrepayjsbridge://call?user=u1&sign=s1", Navigation::Link, "navigation to ambrepayjsbridge://call dropped",
         true},
        {"sdklite://pay?sign=s2", Navigation::Script, "navigation to sdklite://pay dropped", true},
        {"sdklite://frame?sign=s3", Navigation::Frame, "navigation to sdklite://frame dropped", false},
    };
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        recorder->events.clear();
        recorder->actions.clear();
        part->navigate(*page, c.url, c.how);
        // A dropped navigation gives no callback after its policy decision, so the log line is the
        // only sign that it was dealt with.
        ASSERT_TRUE(waitFor([&] { return log().contains(c.logged); }));
        settle();
        ASSERT_EQ(recorder->actions.size(), 1u) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->actions[0].mainFrame, c.mainFrame);
        EXPECT_EQ(recorder->count("fail"), 0u);
        EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/a"));
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "Page A");
    }
    // Page URLs carry user names and signs.
    EXPECT_FALSE(log().contains("sign="));
    EXPECT_FALSE(log().contains("user=u1"));
}

TEST_P(WebEngineParityTest, EveryRedirectHopMeetsThePolicyAndARefusedHopEndsSilently) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/hop"));
    // The redirect asks the policy again but does not start again: there are two "policy" events
    // and a single "start", all of one navigation, which commits under the path it ended at.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"policy " + server.url("/hop"), "start /hop",
                                                          "policy " + server.url("/a"), "commit /a", "finish /a"}));
    EXPECT_TRUE(recorder->actions.back().redirect);

    recorder->events.clear();
    // Allows /hop itself and refuses only what a redirect leads to. The three events awaited are
    // the policy for /hop, its start and the policy for /a; a commit or failure after the refusal
    // would be a fourth.
    recorder->allow = [](const WebNavigationAction& a) { return !a.redirect; };
    page->loadRequest(get("/hop"));
    ASSERT_TRUE(waitFor([&] { return recorder->events.size() >= 3; }));
    settle();
    EXPECT_EQ(recorder->events.size(), 3u) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(page->title().str(), "Page A");
}

// Each decision says which frame it would change, the document that asked
// (its origin, as it stood) and, for a redirect hop, the URL that answered
// with it. The app's own loads come from no document.
TEST_P(WebEngineParityTest, TheDecisionTellsTheFrameTheAskingDocumentAndTheRedirect) {
    const std::string own = server.url("/a");
    const std::string other = "http://localhost:" + std::to_string(server.port());
    // One act and the decision expected from it. An act may bring several decisions, so url picks
    // the one to look at: for a redirected link that is the hop to /a, not the request for /hop.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::string url;  // of the action looked at
        bool mainFrame, redirect;
        std::string askerHost;  // "" for no document
        bool askerIsMainFrame;
        std::string redirectedFrom;
    };
    // The page does not exist yet when this table is built. The acts capture by reference and read
    // it only when they run in the loop, after it has been made.
    const Case cases[] = {
        {"the app's load", [&] { page->loadRequest(get("/b")); }, server.url("/b"), true, false, "", true, ""},
        {"the app's load, redirected", [&] { page->loadRequest(get("/hop")); }, own, true, true, "", true,
         server.url("/hop")},
        {"a link of the page", [&] { part->navigate(*page, "/b", Navigation::Link); }, server.url("/b"), true, false,
         "127.0.0.1", true, ""},
        {"a link of the page, redirected", [&] { part->navigate(*page, "/hop", Navigation::Link); }, own, true, true,
         "127.0.0.1", true, server.url("/hop")},
        {"a script's custom scheme", [&] { part->navigate(*page, "sdklite://h5quit?x=1", Navigation::Script); },
         "sdklite://h5quit?x=1", true, false, "127.0.0.1", true, ""},
        {"a redirect to a custom scheme", [&] { part->navigate(*page, "/to-scheme", Navigation::Link); },
         "sdklite://h5quit?resultStatus=9000", true, true, "127.0.0.1", true, server.url("/to-scheme")},
        {"a frame the page makes", [&] { part->navigate(*page, "sdklite://made", Navigation::Frame); },
         "sdklite://made", false, false, "127.0.0.1", true, ""},
        {"a frame of another site, its own navigation",
         [&] { part->frameNavigates(*page, other + "/framed?to=sdklite%3A%2F%2Fown", "sdklite://own"); },
         "sdklite://own", false, false, "localhost", false, ""},
    };
    page = makePage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadAndWait("/a"));
        recorder->actions.clear();
        recorder->events.clear();
        // Nothing replaces /a, so each case starts from its document.
        recorder->allow = [&](const WebNavigationAction& a) {
            // Lets through just the steps that lead to the decision under test: the two
            // redirecting addresses and the foreign frame's document. Everything else is refused,
            // so the redirected link has its /hop allowed and its hop to /a refused, and the page
            // still shows its first document.
            const std::string url = NSURL::absoluteString(a.request->URL());
            return url == server.url("/hop") || url == server.url("/to-scheme") || url.rfind(other + "/framed", 0) == 0;
        };
        c.act();
        // Gives a pointer into recorder->actions, which another decision can move when the vector
        // grows. That is why it is called again after settle() and the pointer from the wait is
        // not kept.
        auto seen = [&] {
            for (const auto& a : recorder->actions)
                if (NSURL::absoluteString(a.request->URL()) == c.url) return &a;
            return static_cast<const WebNavigationAction*>(nullptr);
        };
        ASSERT_TRUE(waitFor([&] { return seen() != nullptr; })) << ::testing::PrintToString(recorder->events);
        settle();
        const WebNavigationAction& action = *seen();
        EXPECT_EQ(action.mainFrame, c.mainFrame);
        EXPECT_EQ(action.redirect, c.redirect);
        EXPECT_EQ(action.source.host, c.askerHost);
        // With no asking document there is no origin to compare, so the remaining fields of source
        // are left unchecked for the app's own loads.
        if (!c.askerHost.empty()) {
            EXPECT_EQ(action.source.protocol, "http");
            EXPECT_EQ(action.source.port, server.port());
            EXPECT_EQ(action.source.mainFrame, c.askerIsMainFrame);
        }
        EXPECT_EQ(action.redirectedFrom, c.redirectedFrom);
        // A refused hop, or one to a scheme no one loads, ends its navigation silently.
        EXPECT_EQ(recorder->count("fail"), 0u) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(NSURL::absoluteString(page->URL()), own);
        // Must be undone before the next round, whose load of /a this rule would refuse; that load
        // would then never end and the wait would run out.
        recorder->allow = [](const WebNavigationAction&) { return true; };
    }
}

TEST_P(WebEngineParityTest, ALoadReplacedByAnotherFailsCancelled) {
    page = makePage();
    page->loadRequest(get("/slow"));
    // Once the server has the request, the load is surely in flight. Without this wait the second
    // load could replace one that had not yet left, which is a different case.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    page->loadRequest(get("/b"));
    ASSERT_TRUE(waitFor([&] { return recorder->count("finish") == 1; }));
    ASSERT_EQ(recorder->errors.size(), 1u) << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(recorder->errors[0].domain(), NSURLErrorDomain);
    EXPECT_EQ(recorder->errors[0].code(), NSURLErrorCancelled);
    EXPECT_EQ(page->title().str(), "Page B");
    // The old load's late reply changes nothing.
    settle(1.6);
    EXPECT_EQ(page->title().str(), "Page B");
    EXPECT_EQ(recorder->count("fail"), 1u);
}

TEST_P(WebEngineParityTest, StopEndsTheLoadInFlight) {
    page = makePage();
    page->loadRequest(get("/slow"));
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    page->stopLoading();
    // Checked without waiting: the failure must be reported before stopLoading() returns. The code
    // -999 is NSURLErrorCancelled.
    EXPECT_EQ(recorder->count("fail -999"), 1u);
    settle(1.6);
    EXPECT_EQ(recorder->count("finish"), 0u);
    EXPECT_EQ(recorder->count("fail"), 1u);
}

TEST_P(WebEngineParityTest, HistoryGoesBackThroughThePolicy) {
    page = makePage();
    // With no history goBack() returns no navigation. A caller has to look at the result before
    // waiting, since no callback would follow.
    EXPECT_FALSE(page->canGoBack());
    EXPECT_EQ(page->goBack(), nullptr);
    ASSERT_TRUE(loadAndWait("/a"));
    ASSERT_TRUE(loadAndWait("/b"));
    EXPECT_TRUE(page->canGoBack());
    recorder->events.clear();
    ASSERT_NE(page->goBack(), nullptr);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder->actions.back().type, WKNavigationTypeBackForward);
    EXPECT_EQ(page->title().str(), "Page A");
    EXPECT_EQ(pathOf(page->request()), "/a");
    // The page at /a was the first entry, so going back moved the position to the start of the
    // list and did not add an entry; adding one would leave something to go back to.
    EXPECT_FALSE(page->canGoBack());
    // Reload keeps the history as it is.
    recorder->events.clear();
    page->reload();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder->actions.back().type, WKNavigationTypeReload);
    EXPECT_FALSE(page->canGoBack());
}

TEST_P(WebEngineParityTest, PolicyAnsweredLaterFromAnotherThreadKeepsTheRequestPaused) {
    page = makePage();
    recorder->answerLater = true;
    page->loadRequest(get("/a"));
    // Gives a request that was sent too early the time to reach the server; without it the count
    // of zero would prove little.
    settle();
    ASSERT_EQ(recorder->pending.size(), 1u);
    EXPECT_EQ(server.requestCount(), 0u);
    auto decide = recorder->pending[0];
    // The main thread is blocked in join() while the decision is given, so decide must hand its
    // work over and return. If it waited for the main thread, the test would hang here.
    std::thread([decide] { decide(true); }).join();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder->count("finish"), 1u);
    EXPECT_EQ(page->title().str(), "Page A");
}

// Inline documents show under their base, whatever its scheme, and links
// in them resolve against it.
TEST_P(WebEngineParityTest, InlineDocumentsAreShownUnderTheirBase) {
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("myapp"));
    page = makePage();
    // The bytes c3 a9 are the UTF-8 form of one accented letter. Getting them back unchanged in
    // the title shows that the text was read as UTF-8, though no encoding is named in the load.
    const std::string html = "<title>Inline \xc3\xa9</title>";
    const std::string bases[] = {"file:///tmp/pages/", "myapp://elsewhere/base/", server.url("/base/")};
    // The events are not cleared in this test, so this is the running total of ends that
    // waitForEnd() is asked for.
    size_t loads = 0;
    for (const auto& base : bases) {
        SCOPED_TRACE(base);
        page->loadDataMIMETypeCharacterEncodingNameBaseURL(Value::data(html.data(), html.size()), "", "",
                                                           Value::url(base));
        ASSERT_TRUE(waitForEnd(++loads));
        EXPECT_EQ(recorder->count("fail"), 0u) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(page->title().str(), "Inline \xc3\xa9");
        EXPECT_EQ(NSURL::absoluteString(page->URL()), base);
    }
    // Showing a document under a base must not fetch that base, even when it is an address of the
    // test server.
    EXPECT_EQ(contentRequests(), 0u);
    // Relies on the server's base being the last in the list: "../a" against /base/ gives /a
    // there, while the other bases would lead away from the server.
    part->navigate(*page, "../a", Navigation::Link);
    ASSERT_TRUE(waitForEnd(++loads));
    EXPECT_EQ(page->title().str(), "Page A");
    EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/a"));
}

// --- certificates -------------------------------------------------------------------

TEST_P(WebEngineParityTest, AnUnknownAuthorityFailsUntrustedAndTheTestAuthorityIsTrusted) {
    const auto& certs = sandbox::TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    struct Case {
        const char* name;
        std::string cert, key;
        bool trusted;
    };
    const Case cases[] = {{"self-signed", certs.selfSignedCertFile, certs.selfSignedKeyFile, false},
                          {"the test authority's", certs.serverCertFile, certs.serverKeyFile, true}};
    // The authority is added before both cases, so the self-signed server is refused although
    // extra anchors are set: an anchor vouches for what it signed and for nothing else.
    ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(certs.caCertFile));
    page = makePage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::ServerOptions options;
        options.tls = true;
        options.certFile = c.cert;
        options.keyFile = c.key;
        // Each case has a server of its own, which lives for one round of the loop, because the
        // certificate is part of the options a server is made with.
        FakeServer tls(options);
        tls.route("GET", "/", Reply::text(200, "<title>secret</title>", "text/html"));
        ASSERT_TRUE(tls.start());
        recorder->events.clear();
        recorder->errors.clear();
        page->loadRequest(NSURLRequest::requestWithURL(Value::url(tls.url("/"))));
        ASSERT_TRUE(runUntil([&] { return recorder->ended() > 0; }, 30));
        if (c.trusted) {
            EXPECT_EQ(recorder->count("finish"), 1u) << ::testing::PrintToString(recorder->events);
            EXPECT_EQ(page->title().str(), "secret");
        } else {
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0].code(), NSURLErrorServerCertificateUntrusted);
            // What the page shows after the failure is left open; what matters is that the content
            // from the untrusted server did not get into it.
            EXPECT_NE(page->stringByEvaluatingJavaScriptFromString("document.title"), "secret");
        }
    }
    // The extra anchors are shared by the process, so they are emptied again; a later test would
    // otherwise go on trusting the test authority.
    SecTrustSetExtraAnchors({});
}

// --- alerts -------------------------------------------------------------------

TEST_P(WebEngineParityTest, AlertsGoToTheDelegateOrAreAcceptedWithoutOne) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    bool answered = false;
    part->alert(*page, "hello", [&] { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(recorder->alerts, std::vector<std::string>{"hello"});

    // Without a delegate no one calls done, so the page has to accept the alert itself. If it did
    // not, the document would stay blocked and answered would remain false. The count of alerts
    // stays at one because the recorder is no longer told.
    page->setNavigationDelegate({});
    answered = false;
    part->alert(*page, "nobody", [&] { answered = true; });
    EXPECT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(recorder->alerts.size(), 1u);
}

// --- script messages ----------------------------------------------------------

TEST_P(WebEngineParityTest, MessagesReachTheirHandlersInOrderOnlyForRegisteredNames) {
    auto config = make<WKWebViewConfiguration>();
    auto first = std::make_shared<Messages>();
    auto second = std::make_shared<Messages>();
    config->userContentController()->addScriptMessageHandlerName(first, "appLogin");
    config->userContentController()->addScriptMessageHandlerName(second, "openPay");
    page = makePage(config);
    ASSERT_TRUE(loadAndWait("/a"));
    part->post(*page, "appLogin", {Value(1)});
    part->post(*page, "unknown", {Value(2)});
    part->post(*page, "openPay", {Value("{\"Money\":6}")});
    part->post(*page, "appLogin", {Value::dictionary({{"k", "v"}})});
    // Waits for both handlers, since order is promised here only within one handler's messages.
    // The post to "unknown" in between must neither arrive anywhere nor stop the ones after it.
    ASSERT_TRUE(waitFor([&] { return first->received.size() == 2 && second->received.size() == 1; }));
    EXPECT_EQ(first->received[0].second.integerValue(), 1);
    EXPECT_EQ(first->received[1].second["k"].str(), "v");
    EXPECT_EQ(second->received[0].second.str(), "{\"Money\":6}");
    EXPECT_EQ(first->webViews[0].lock().get(), page.get());
    EXPECT_TRUE(first->onMain && second->onMain);

    // Many, in the order posted.
    std::vector<Value> ticks;
    // 500 numbers and a closing "done" make 501 messages. Together with the one received before,
    // the handler must hold 502; the number i sits at index 1 + i because index 0 is the earlier
    // message.
    for (int i = 0; i < 500; ++i) ticks.emplace_back(i);
    ticks.emplace_back("done");
    part->post(*page, "openPay", ticks);
    ASSERT_TRUE(waitFor([&] { return second->received.size() == 1 + ticks.size(); })) << second->received.size();
    for (int i = 0; i < 500; ++i) ASSERT_EQ(second->received[1 + i].second.integerValue(), i) << i;
    EXPECT_EQ(second->received.back().second.str(), "done");

    // Names follow the controller, for pages already open.
    config->userContentController()->removeScriptMessageHandlerForName("openPay");
    part->post(*page, "openPay", {Value(3)});
    auto late = std::make_shared<Messages>();
    config->userContentController()->addScriptMessageHandlerName(late, "loadingComplete");
    // Posted after the message to the removed name, so its arrival also shows that the earlier one
    // has had its turn. A null body must be delivered as a message and not be taken for a missing
    // one.
    part->post(*page, "loadingComplete", {Value::null()});
    ASSERT_TRUE(waitFor([&] { return late->received.size() == 1; }));
    EXPECT_TRUE(late->received[0].second.isNull());
    settle();
    EXPECT_EQ(second->received.size(), 1 + ticks.size());
    EXPECT_EQ(first->received.size(), 2u);

    // Delivered messages keep no hold on the page: it goes with its last owner,
    // and a message the page posted just before that reaches no one.
    part->post(*page, "loadingComplete", {Value(4)});
    // The check after reset() is made without settling, so it fails if the recorder, a received
    // message, the configuration or a queued delivery still owns the page.
    std::weak_ptr<WebPage> gone = page;
    page.reset();
    EXPECT_TRUE(gone.expired());
    settle();
    EXPECT_EQ(late->received.size(), 1u);
}

// --- script evaluation ----------------------------------------------------------

TEST_P(WebEngineParityTest, EvaluationCompletesOnMainAfterTheCallWithEachKind) {
    // Only the scripts that need a script engine are listed. The user agent, the title and "void
    // 0" are left to the headless engine's own answers, so those cases test it and not this table.
    part->scriptsGive({{"1+1", {WebScriptResult::Value, Value(2), ""}},
                       {"throw 1", {WebScriptResult::Exception, Value(), "1"}},
                       {"({a:1})", {WebScriptResult::Value, Value::dictionary({{"a", 1}}), ""}}});
    struct Case {
        std::string script;
        Value result;
        int64_t errorCode;  // 0: none
    };
    const Case cases[] = {
        {"1+1", Value(2), 0},
        {"void 0", Value(), 0},
        {"throw 1", Value(), WKErrorJavaScriptExceptionOccurred},
        {"({a:1})", Value::dictionary({{"a", 1}}), 0},
        {"navigator.userAgent", Value(WebPage::currentUserAgent()), 0},
        {"document.title", Value("Page A"), 0},
    };
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // insideCall is true only while the evaluating call is running. A completion called
        // directly from within it would see true and fail, which is how the test tells a later
        // completion from an immediate one.
        bool done = false, insideCall = true;
        Value result, error;
        page->evaluateJavaScriptCompletionHandler(c.script, [&](const Value& r, const Value& e) {
            EXPECT_FALSE(insideCall);
            EXPECT_TRUE(NSThread::isMainThread());
            result = r;
            error = e;
            done = true;
        });
        insideCall = false;
        EXPECT_FALSE(done);
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_TRUE(result.isEqual(c.result)) << result.description();
        if (c.errorCode == 0) {
            EXPECT_TRUE(error.isNil()) << error.description();
        } else {
            EXPECT_EQ(error.domain(), WKErrorDomain);
            EXPECT_EQ(error.code(), c.errorCode);
            EXPECT_EQ(error.userInfo()[WKJavaScriptExceptionMessageErrorKey].str(), "1");
        }
    }
}

TEST_P(WebEngineParityTest, SyncEvaluationGivesScriptTexts) {
    part->scriptsGive({{"'as is'", {WebScriptResult::Value, Value("as is"), ""}},
                       {"1 < 2", {WebScriptResult::Value, Value(true), ""}},
                       {"1/3", {WebScriptResult::Value, Value(1.0 / 3), ""}},
                       {"1e21", {WebScriptResult::Value, Value(1e21), ""}},
                       {"null", {WebScriptResult::Value, Value::null(), ""}},
                       {"[1]", {WebScriptResult::Value, Value::array({1}), ""}},
                       {"undefined", {}},
                       {"throw 1", {WebScriptResult::Exception, Value(), "1"}}});
    struct Case {
        const char* script;
        const char* text;
    };
    // Strings come back unchanged, and numbers and booleans as script would print them, so 1e21
    // becomes "1e+21". Null, undefined, arrays and exceptions all give an empty text, so a caller
    // cannot tell these apart by the text.
    const Case cases[] = {
        {"'as is'", "as is"}, {"1 < 2", "true"}, {"1/3", "0.3333333333333333"},
        {"1e21", "1e+21"},    {"null", ""},      {"[1]", ""},
        {"undefined", ""},    {"throw 1", ""},   {"document.title", "Page A"},
    };
    page = makePage();
    // Before any document too.
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), page->userAgent());
    ASSERT_TRUE(loadAndWait("/a"));
    for (const auto& c : cases) EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString(c.script), c.text) << c.script;
}

// --- user agent -----------------------------------------------------------------

TEST_P(WebEngineParityTest, UserAgentIsReadAtCreationAndSentWithEveryRequest) {
    // Made before the default is registered, to show that a page keeps the user agent it read when
    // it was created.
    auto blank = makePage();
    EXPECT_EQ(blank->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), WebPage::deviceUserAgent());

    NSUserDefaults::standardUserDefaults()->registerDefaults(Value::dictionary({{"UserAgent", "Shell/1 Pay/3.5.7"}}));
    page = makePage();
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Shell/1 Pay/3.5.7");
    // The older page keeps its own.
    EXPECT_EQ(blank->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), WebPage::deviceUserAgent());

    ASSERT_TRUE(loadAndWait("/a"));
    // Neither page has loaded anything before, so the first request on the server is the page's
    // load of /a. This checks the header sent on the network and not just what script is told.
    EXPECT_EQ(server.requests().front().header("User-Agent"), "Shell/1 Pay/3.5.7");
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Shell/1 Pay/3.5.7");
}

// --- routing ----------------------------------------------------------------------

std::mutex gRoutedMutex;
// Written by the protocol off the main thread and read by the tests on it, so each use takes
// gRoutedMutex.
std::vector<sandbox::RecordedRequest> gRouted;
// Set once any routed load starts on the main thread and cleared only by the fixture. It is atomic
// because the protocol sets it without holding the mutex.
std::atomic<bool> gRoutedOnMain{false};

// Returns copies, so a test can look at them without the lock while further requests are being
// recorded.
std::vector<sandbox::RecordedRequest> routed(const std::string& path) {
    std::lock_guard<std::mutex> lock(gRoutedMutex);
    std::vector<sandbox::RecordedRequest> out;
    for (const auto& r : gRouted)
        if (r.path == path) out.push_back(r);
    return out;
}

// Answers every request to 127.0.0.1 itself and records what it was given.
class ParityRoutingProtocol : public NSURLProtocol {
    RT_CLASS(ParityRoutingProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::host(r.URL()).value_or("") == "127.0.0.1"; }
    // Answers with a fixed page titled "routed", which no route of the test server uses, so the
    // title alone tells which way a request went. The request is recorded before the client hears
    // anything; a test that has seen the load end will find it in the list.
    void startLoading() override {
        if (NSThread::isMainThread()) gRoutedOnMain = true;
        sandbox::RecordedRequest seen;
        seen.method = request()->HTTPMethod();
        seen.path = NSURL::path(request()->URL());
        const Bytes& body = request()->HTTPBody().bytes();
        seen.body.assign(body.begin(), body.end());
        for (const auto& [k, v] : request()->headerList()) seen.headers.emplace_back(k, v);
        {
            // The lock covers only the push and is released before the client is called, so
            // nothing that the client sets off runs while it is held.
            std::lock_guard<std::mutex> lock(gRoutedMutex);
            gRouted.push_back(seen);
        }
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
            request()->URL(), 200, "HTTP/1.1", {{"Content-Type", "text/html"}});
        // The order matters: the response must come before the data, and the finish after both, as
        // the loading system builds the document from them in that sequence.
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        std::string html = "<title>routed</title>";
        client()->URLProtocolDidLoadData(*this, Value::data(html.data(), html.size()));
        client()->URLProtocolDidFinishLoading(*this);
    }
};

// Adds a protocol that takes over requests to the test server. While it is registered, a request
// the server receives is one that did not go through the app's URL loading.
class WebEngineParityRoutingTest : public WebEngineParityTest {
protected:
    void SetUp() override {
        WebEngineParityTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before anything more is set up.
        if (IsSkipped() || HasFatalFailure()) return;
        NSURLProtocol::registerClass<ParityRoutingProtocol>();
        std::lock_guard<std::mutex> lock(gRoutedMutex);
        gRouted.clear();
        gRoutedOnMain = false;
    }
    void TearDown() override {
        // The protocol is taken off before the base clears the rest, so that it answers no request
        // of a later test.
        NSURLProtocol::unregisterClass<ParityRoutingProtocol>();
        WebEngineParityTest::TearDown();
    }
};

// Posts keep every byte, routed (through the app's protocols) or not (to the
// server); the routing is switched by name, as the shell switches it.
TEST_P(WebEngineParityRoutingTest, PostsKeepTheirBytesRoutedOrNot) {
    page = makePage();
    Value controller = page->valueForKey("browsingContextController");
    ASSERT_TRUE(controller.isObject());
    // The class is reached through the page's key and its methods by selector name, so the names
    // themselves are under test: renaming one breaks this test even where typed callers still
    // compile.
    Class cls = controller.obj()->getClass();
    ASSERT_TRUE(cls->respondsToSelector("registerSchemeForCustomProtocol:"));
    // The length is given because the first byte is zero and a plain C string would end there. It
    // counts 3 bytes, the 6 characters of " post " and 3 more bytes, 12 in all. The bytes are not
    // valid UTF-8, so any conversion to text on the way would show.
    const std::string binary("\x00\xff\xfe post \x80\xc3\x28", 12);
    auto post = [&] {
        auto r = NSMutableURLRequest::requestWithURL(Value::url(server.url("/echo")));
        r->setHTTPMethod("POST");
        r->setHTTPBody(Value::data(binary.data(), binary.size()));
        r->setValueForHTTPHeaderField(Value("yes"), "X-Kept");
        return r;
    };

    cls->performClassSelector("registerSchemeForCustomProtocol:", {Value("http")});
    page->loadRequest(post());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(page->title().str(), "routed");
    auto seen = routed("/echo");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, binary);
    EXPECT_EQ(seen[0].header("X-Kept"), "yes");
    EXPECT_FALSE(gRoutedOnMain);
    EXPECT_EQ(serverRequests("/echo"), 0u);

    // Off again: the page's requests go to the network.
    cls->performClassSelector("unregisterSchemeForCustomProtocol:", {Value("http")});
    page->loadRequest(post());
    // The events were not cleared after the routed post, so the end of this one is the second.
    ASSERT_TRUE(waitForEnd(2));
    // Still one: the protocol remains registered and would accept this request, so it is the
    // unregistered scheme alone that sends the post to the network.
    EXPECT_EQ(routed("/echo").size(), 1u);
    std::vector<sandbox::RecordedRequest> reached;
    for (auto& r : server.requests())
        if (r.path == "/echo") reached.push_back(r);
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].method, "POST");
    EXPECT_EQ(reached[0].body, binary);
}

TEST_P(WebEngineParityRoutingTest, TheOlderPageSendsEveryRequestThroughTheAppsURLLoading) {
    // The last argument asks for the older kind of page. No scheme is registered in this test, yet
    // its http load must reach the protocol, unlike that of a page from makePage().
    page = WebPage::pageWithConfiguration(nullptr, part->engine(), true);
    page->setNavigationDelegate(recorder);
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(page->title().str(), "routed");
    EXPECT_EQ(routed("/a").size(), 1u);
    EXPECT_EQ(serverRequests("/a"), 0u);
}

// Serves "myapp://served/..." as the app's own pages; other myapp hosts are
// nobody's.
class ParityAppSchemeProtocol : public NSURLProtocol {
    RT_CLASS(ParityAppSchemeProtocol, NSURLProtocol)
public:
    // Takes one host only, so that a request to another host of the same registered scheme finds
    // no protocol and the unsupported case can be tested.
    static bool canInitWithRequest(const NSURLRequest& r) {
        return NSURL::scheme(r.URL()).value_or("") == "myapp" && NSURL::host(r.URL()).value_or("") == "served";
    }
    void startLoading() override {
        // A plain response and not an HTTP one, as the scheme has no status or headers. The length
        // -1 stands for unknown, so the page must rely on the finish call to know that the data is
        // complete.
        auto response = NSURLResponse::responseWithURL(request()->URL(), "text/html", -1, "utf-8");
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        std::string html = "<title>app page</title>";
        client()->URLProtocolDidLoadData(*this, Value::data(html.data(), html.size()));
        client()->URLProtocolDidFinishLoading(*this);
    }
};

// Table: a registered scheme that is not the web's loads through the app's
// protocols, and fails as unsupported when none takes it (never hangs).
TEST_P(WebEngineParityTest, RegisteredAppSchemesLoadThroughTheProtocolsOrFailUnsupported) {
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("myapp"));
    NSURLProtocol::registerClass<ParityAppSchemeProtocol>();
    page = makePage();
    struct Case {
        const char* url;
        int64_t error;  // 0: loads
    } cases[] = {{"myapp://served/page", 0}, {"myapp://elsewhere/page", NSURLErrorUnsupportedURL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared for each case, so waitForEnd() can ask for a single end and the error list holds
        // only this case's failure.
        recorder->events.clear();
        recorder->errors.clear();
        page->loadRequest(NSURLRequest::requestWithURL(Value::url(c.url)));
        ASSERT_TRUE(waitForEnd());
        if (c.error == 0) {
            EXPECT_EQ(recorder->count("finish"), 1u) << ::testing::PrintToString(recorder->events);
            EXPECT_EQ(page->title().str(), "app page");
            EXPECT_EQ(NSURL::absoluteString(page->URL()), c.url);
        } else {
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0].code(), c.error);
        }
    }
    NSURLProtocol::unregisterClass<ParityAppSchemeProtocol>();
}

#ifdef WEB_ENGINE_PARITY_BROWSER
// Each build defines one engine under the same name, so the test bodies and the instantiations
// below stay the same for both.
const EngineCase kEngine{"Browser", [] { return std::make_unique<BrowserPart>(); }};
#else
const EngineCase kEngine{"Headless", [] { return std::make_unique<HeadlessPart>(); }};
#endif

// Gives the tests readable names that end in the engine's, such as "/Headless", in place of an
// index. gtest accepts only letters, digits and underscores here, so a case's name must keep to
// these.
std::string engineName(const ::testing::TestParamInfo<EngineCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Engine, WebEngineParityTest, ::testing::Values(kEngine), engineName);
// The derived fixture is a suite of its own and needs its own instantiation; it runs only the
// tests declared with its name, not those of the base fixture again.
INSTANTIATE_TEST_SUITE_P(Engine, WebEngineParityRoutingTest, ::testing::Values(kEngine), engineName);

}  // namespace web_engine_parity

RT_REGISTER(web_engine_parity::ParityRoutingProtocol);
RT_REGISTER(web_engine_parity::ParityAppSchemeProtocol);
