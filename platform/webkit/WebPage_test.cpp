#include "platform/webkit/WebPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WebResourceLoader.h"
#include "sandbox/FakeServer.h"
#include "sandbox/TestCertificates.h"

using sandbox::FakeServer;
using sandbox::Reply;

namespace {

std::string pathOf(const std::shared_ptr<NSURLRequest>& r) { return r ? NSURL::path(r->URL()) : ""; }

// Records what the page tells, in order; decides by a rule the test sets.
class Recorder : public WebPageNavigationDelegate {
public:
    std::vector<std::string> events;
    std::vector<WebNavigationAction> actions;
    std::vector<Value> errors;
    std::vector<std::string> alerts;
    std::function<bool(const WebNavigationAction&)> allow = [](const WebNavigationAction&) { return true; };
    bool answerLater = false;
    std::vector<std::function<void(bool)>> pending;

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
    void pageRunAlertPanelWithMessage(WebPage&, const std::string& message, std::function<void()> done) override {
        alerts.push_back(message);
        done();
    }
    bool ended() const {
        for (auto& e : events)
            if (e.rfind("finish", 0) == 0 || e.rfind("fail", 0) == 0) return true;
        return false;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

class Messages : public WKScriptMessageHandler {
public:
    std::vector<std::pair<std::string, Value>> received;
    // Weak, as an app's handler must hold its page: the page holds its
    // configuration, which holds this handler.
    std::vector<std::weak_ptr<NSObject>> webViews;
    bool onMain = true;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                      std::shared_ptr<WKScriptMessage> message) override {
        onMain = onMain && NSThread::isMainThread();
        received.emplace_back(message->name().str(), message->body());
        webViews.push_back(message->webView());
    }
};

class WebPageTest : public PlatformTest {
public:
    void SetUp() override {
        PlatformTest::SetUp();
        WKBrowsingContextController::resetRegisteredSchemes();
        engine = std::make_shared<HeadlessWebEngine>();
        recorder = std::make_shared<Recorder>();
        server.route("GET", "/a", Reply::text(200, "<html><title> Page  A </title></html>", "text/html"));
        server.route("GET", "/b", Reply::text(200, "<html><title>Page B</title></html>", "text/html"));
        server.route("GET", "/broken", Reply::text(500, "<title>Broken</title>", "text/html"));
        server.route("GET", "/hop", Reply::redirect(302, "/a"));
        Reply slow = Reply::text(200, "late");
        slow.delay = std::chrono::milliseconds(1500);
        server.route("GET", "/slow", slow);
        server.route("*", "/echo", [](const sandbox::RecordedRequest& r) { return Reply::text(200, r.body); });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        page.reset();
        WKBrowsingContextController::resetRegisteredSchemes();
        PlatformTest::TearDown();
    }

    std::shared_ptr<WebPage> makePage(std::shared_ptr<WKWebViewConfiguration> config = nullptr) {
        auto p = WebPage::pageWithConfiguration(config, engine);
        p->setNavigationDelegate(recorder);
        return p;
    }
    std::shared_ptr<HeadlessWebPage> headless() { return engine->lastPage(); }
    // Runs the main run loop for a short real while: to see that nothing more
    // arrives (a late network reply), not to wait for a deadline.
    void drainAndSettle(double realSeconds = 0.0) {
        drainMainRunLoop();
        if (realSeconds <= 0) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        runUntil([&] { return std::chrono::steady_clock::now() >= until; }, realSeconds + 5);
    }
    std::shared_ptr<NSURLRequest> get(const std::string& path) {
        return NSURLRequest::requestWithURL(Value::url(server.url(path)));
    }
    bool loadAndWait(const std::string& path) {
        recorder->events.clear();
        page->loadRequest(get(path));
        return runUntil([&] { return recorder->ended(); }, 20);
    }

    FakeServer server;
    std::shared_ptr<HeadlessWebEngine> engine;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<WebPage> page;
};

// --- navigation -----------------------------------------------------------------

TEST_F(WebPageTest, LoadGoesThroughPolicyStartCommitFinishWithTitle) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"policy " + server.url("/a"), "start /a", "commit /a", "finish /a"}));
    EXPECT_EQ(page->title().str(), "Page A");
    EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/a"));
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "Page A");
}

TEST_F(WebPageTest, ServerErrorIsALoadNotAFailure) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/broken"));
    EXPECT_EQ(recorder->count("finish"), 1u);
    EXPECT_EQ(recorder->count("fail"), 0u);
    EXPECT_EQ(page->title().str(), "Broken");
}

TEST_F(WebPageTest, ProgressIsObservedOnMainFromStartToOne) {
    struct Observer : NSObject {
        std::vector<double> values;
        bool onMain = true;
        void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject* object, const Value&,
                                                         void*) override {
            onMain = onMain && NSThread::isMainThread();
            values.push_back(static_cast<WebPage*>(object)->estimatedProgress());
        }
    };
    page = makePage();
    auto observer = make<Observer>();
    page->addObserverForKeyPathOptionsContext(observer.get(), "estimatedProgress", 0, nullptr);
    ASSERT_TRUE(loadAndWait("/a"));
    page->removeObserverForKeyPath(observer.get(), "estimatedProgress");
    ASSERT_GE(observer->values.size(), 2u);
    EXPECT_DOUBLE_EQ(observer->values.front(), 0.1);
    EXPECT_DOUBLE_EQ(observer->values.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(observer->values.begin(), observer->values.end()));
    EXPECT_TRUE(observer->onMain);
}

// Every refusal is silent and leaves the page where it was.
TEST_F(WebPageTest, RefusedNavigationsGiveNoCallbackAndKeepThePage) {
    struct Case {
        const char* name;
        std::function<void(WebPageTest&)> act;
    };
    const Case cases[] = {
        {"link", [](WebPageTest& t) { t.headless()->followLink("/b"); }},
        {"script", [](WebPageTest& t) { t.headless()->followLink("/b", WKNavigationTypeOther); }},
        {"iframe", [](WebPageTest& t) { t.headless()->followLink("/b", WKNavigationTypeOther, false); }},
        {"custom scheme", [](WebPageTest& t) { t.headless()->followLink("sdklite://pay?x=1"); }},
        {"scheme in a query",
         [](WebPageTest& t) { t.headless()->followLink("/b?next=quorin://rw", WKNavigationTypeLinkActivated); }},
    };
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    recorder->actions.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        recorder->allow = [](const WebNavigationAction&) { return false; };
        c.act(*this);
        runUntil([&] { return !recorder->events.empty(); });
        drainAndSettle();
        ASSERT_EQ(recorder->events.size(), 1u);
        EXPECT_EQ(recorder->events[0].rfind("policy ", 0), 0u);
        EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/a"));
        EXPECT_EQ(page->title().str(), "Page A");
    }
    EXPECT_FALSE(recorder->actions[2].mainFrame);
    EXPECT_EQ(recorder->actions[0].type, WKNavigationTypeLinkActivated);
}

TEST_F(WebPageTest, EveryRedirectHopMeetsThePolicyAndARefusedHopEndsSilently) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/hop"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"policy " + server.url("/hop"), "start /hop",
                                                          "policy " + server.url("/a"), "commit /a", "finish /a"}));
    EXPECT_TRUE(recorder->actions.back().redirect);

    recorder->events.clear();
    recorder->allow = [](const WebNavigationAction& a) { return !a.redirect; };
    page->loadRequest(get("/hop"));
    ASSERT_TRUE(runUntil([&] { return recorder->events.size() >= 3; }));
    drainAndSettle();
    EXPECT_EQ(recorder->events.size(), 3u);
    EXPECT_FALSE(page->loading() && headless()->isLoading());
}

TEST_F(WebPageTest, AllowedCustomSchemeIsDroppedAndLogged) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/a"));
    recorder->events.clear();
    headless()->followLink("ambrepayjsbridge://call?user=u1&sign=s1");
    drainAndSettle();
    EXPECT_EQ(recorder->events.size(), 1u);
    // Logged without the query: page URLs carry user names and signs.
    EXPECT_TRUE(log().contains("navigation to ambrepayjsbridge://call dropped"));
    EXPECT_FALSE(log().contains("sign=s1"));
    EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/a"));
}

TEST(WebEngine, LoggableURLsLoseQueryFragmentAndCredentials) {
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

TEST_F(WebPageTest, ALoadReplacedByAnotherFailsCancelled) {
    page = makePage();
    page->loadRequest(get("/slow"));
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    page->loadRequest(get("/b"));
    ASSERT_TRUE(runUntil([&] { return recorder->count("finish") == 1; }, 20));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].domain(), NSURLErrorDomain);
    EXPECT_EQ(recorder->errors[0].code(), NSURLErrorCancelled);
    EXPECT_EQ(page->title().str(), "Page B");
    // The old load's late reply changes nothing.
    drainAndSettle(1.6);
    EXPECT_EQ(page->title().str(), "Page B");
    EXPECT_EQ(recorder->count("fail"), 1u);
}

TEST_F(WebPageTest, ARequestTimesOutOnTheVirtualClock) {
    page = makePage();
    auto request = NSURLRequest::requestWithURLCachePolicyTimeoutInterval(Value::url(server.url("/slow")), 0, 5.0);
    page->loadRequest(request);
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    advance(4.9);
    drainAndSettle(0.05);
    EXPECT_EQ(recorder->count("fail"), 0u);
    advance(0.2);
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code(), NSURLErrorTimedOut);
}

TEST_F(WebPageTest, HistoryGoesBackThroughThePolicy) {
    page = makePage();
    EXPECT_FALSE(page->canGoBack());
    EXPECT_EQ(page->goBack(), nullptr);
    ASSERT_TRUE(loadAndWait("/a"));
    ASSERT_TRUE(loadAndWait("/b"));
    EXPECT_TRUE(page->canGoBack());
    recorder->events.clear();
    ASSERT_NE(page->goBack(), nullptr);
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->actions.back().type, WKNavigationTypeBackForward);
    EXPECT_EQ(page->title().str(), "Page A");
    EXPECT_EQ(pathOf(page->request()), "/a");
    EXPECT_FALSE(page->canGoBack());
    // Reload keeps the history as it is.
    recorder->events.clear();
    page->reload();
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->actions.back().type, WKNavigationTypeReload);
    EXPECT_FALSE(page->canGoBack());
}

TEST_F(WebPageTest, LoadDataIsServedUnderItsBaseURL) {
    page = makePage();
    page->loadDataMIMETypeCharacterEncodingNameBaseURL(Value::data("<title>Inline</title>", 21), "", "",
                                                       Value::url(server.url("/base/")));
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->count("finish"), 1u);
    EXPECT_EQ(page->title().str(), "Inline");
    EXPECT_EQ(NSURL::absoluteString(page->URL()), server.url("/base/"));
    EXPECT_EQ(server.requestCount(), 0u);
    // Links resolve against the base.
    headless()->followLink("../a");
    ASSERT_TRUE(runUntil([&] { return recorder->count("finish") == 2; }));
    EXPECT_EQ(page->title().str(), "Page A");
}

TEST_F(WebPageTest, PolicyAnsweredLaterFromAnotherThreadKeepsTheRequestPaused) {
    page = makePage();
    recorder->answerLater = true;
    page->loadRequest(get("/a"));
    drainAndSettle();
    ASSERT_EQ(recorder->pending.size(), 1u);
    EXPECT_EQ(server.requestCount(), 0u);
    auto decide = recorder->pending[0];
    std::thread([decide] { decide(true); }).join();
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->count("finish"), 1u);
}

TEST_F(WebPageTest, StopEndsTheLoadInFlight) {
    page = makePage();
    page->loadRequest(get("/slow"));
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    page->stopLoading();
    EXPECT_EQ(recorder->count("fail -999"), 1u);
    drainAndSettle(1.6);
    EXPECT_EQ(recorder->count("finish"), 0u);
}

TEST_F(WebPageTest, FailedLoadReportsTheNetworkError) {
    page = makePage();
    page->loadRequest(get("/slow"));
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_TRUE(headless()->failLoad(NSURLErrorMake(NSURLErrorNotConnectedToInternet, get("/slow")->URL())));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code(), NSURLErrorNotConnectedToInternet);
    EXPECT_FALSE(headless()->failLoad(Value::error(NSURLErrorDomain, -1)));
}

TEST_F(WebPageTest, UnknownCertificateAuthorityFailsUntrusted) {
    const auto& certs = sandbox::TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    sandbox::ServerOptions options;
    options.tls = true;
    options.certFile = certs.selfSignedCertFile;
    options.keyFile = certs.selfSignedKeyFile;
    FakeServer tls(options);
    tls.route("GET", "/", Reply::text(200, "<title>secret</title>", "text/html"));
    ASSERT_TRUE(tls.start());
    page = makePage();
    page->loadRequest(NSURLRequest::requestWithURL(Value::url(tls.url("/"))));
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }, 30));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code(), NSURLErrorServerCertificateUntrusted);
    EXPECT_NE(page->title().str(), "secret");
}

TEST_F(WebPageTest, TheTestAuthorityIsTrusted) {
    const auto& certs = sandbox::TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(certs.caCertFile));
    sandbox::ServerOptions options;
    options.tls = true;
    options.certFile = certs.serverCertFile;
    options.keyFile = certs.serverKeyFile;
    FakeServer tls(options);
    tls.route("GET", "/", Reply::text(200, "<title>secure</title>", "text/html"));
    ASSERT_TRUE(tls.start());
    page = makePage();
    page->loadRequest(NSURLRequest::requestWithURL(Value::url(tls.url("/"))));
    bool ended = runUntil([&] { return recorder->ended(); }, 30);
    SecTrustSetExtraAnchors({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(recorder->count("finish"), 1u);
    EXPECT_EQ(page->title().str(), "secure");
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
    EXPECT_FALSE(done);
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 30u);
    EXPECT_EQ(CGImageGetHeight(image), 60u);
    page->session()->tap(5, 6);
    EXPECT_EQ(headless()->taps(), (std::vector<std::pair<double, double>>{{5, 6}}));
}

// --- alerts -------------------------------------------------------------------

TEST_F(WebPageTest, AlertsGoToTheDelegateOrAreAcceptedWithoutOne) {
    page = makePage();
    bool answered = false;
    headless()->runAlert("hello", [&] { answered = true; });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    EXPECT_EQ(recorder->alerts, std::vector<std::string>{"hello"});

    page->setNavigationDelegate({});
    answered = false;
    headless()->runAlert("nobody", [&] { answered = true; });
    EXPECT_TRUE(runUntil([&] { return answered; }));
}

// --- script messages ----------------------------------------------------------

TEST_F(WebPageTest, MessagesReachTheirHandlersInOrderOnlyForRegisteredNames) {
    auto config = make<WKWebViewConfiguration>();
    auto first = std::make_shared<Messages>();
    auto second = std::make_shared<Messages>();
    config->userContentController()->addScriptMessageHandlerName(first, "appLogin");
    config->userContentController()->addScriptMessageHandlerName(second, "openPay");
    page = makePage(config);
    EXPECT_TRUE(headless()->postMessage("appLogin", Value(1)));
    EXPECT_FALSE(headless()->postMessage("unknown", Value(2)));
    EXPECT_TRUE(headless()->postMessage("openPay", Value("{\"Money\":6}")));
    EXPECT_TRUE(headless()->postMessage("appLogin", Value::dictionary({{"k", "v"}})));
    ASSERT_TRUE(runUntil([&] { return first->received.size() == 2 && second->received.size() == 1; }));
    EXPECT_EQ(first->received[0].second.integerValue(), 1);
    EXPECT_EQ(first->received[1].second["k"].str(), "v");
    EXPECT_EQ(second->received[0].second.str(), "{\"Money\":6}");
    EXPECT_EQ(first->webViews[0].lock().get(), page.get());
    EXPECT_TRUE(first->onMain && second->onMain);

    // Names follow the controller, for pages already open.
    config->userContentController()->removeScriptMessageHandlerForName("openPay");
    EXPECT_FALSE(headless()->postMessage("openPay", Value(3)));
    auto late = std::make_shared<Messages>();
    config->userContentController()->addScriptMessageHandlerName(late, "loadingComplete");
    EXPECT_TRUE(headless()->postMessage("loadingComplete", Value::null()));
    ASSERT_TRUE(runUntil([&] { return late->received.size() == 1; }));
    EXPECT_TRUE(late->received[0].second.isNull());

    // Delivered messages keep no hold on the page: it goes with its last owner,
    // and a message the page posted just before that reaches no one.
    EXPECT_TRUE(headless()->postMessage("loadingComplete", Value(4)));
    std::weak_ptr<WebPage> gone = page;
    page.reset();
    EXPECT_TRUE(gone.expired());
    drainMainRunLoop();
    EXPECT_EQ(late->received.size(), 1u);
}

TEST_F(WebPageTest, ATakenNameIsLoggedAndTheNewHandlerIgnored) {
    auto controller = make<WKUserContentController>();
    auto first = std::make_shared<Messages>();
    auto second = std::make_shared<Messages>();
    controller->addScriptMessageHandlerName(first, "appLogin");
    controller->addScriptMessageHandlerName(second, "appLogin");
    EXPECT_TRUE(log().contains("appLogin"));
    EXPECT_EQ(controller->handlerForName("appLogin"), first);
    EXPECT_EQ(controller->handlerNames(), std::vector<std::string>{"appLogin"});
}

TEST_F(WebPageTest, TenThousandMessagesFromAnotherThreadArriveInOrder) {
    auto config = make<WKWebViewConfiguration>();
    auto handler = std::make_shared<Messages>();
    config->userContentController()->addScriptMessageHandlerName(handler, "tick");
    page = makePage(config);
    auto posting = headless();
    constexpr int kCount = 10000;
    std::thread poster([posting] {
        for (int i = 0; i < kCount; ++i) posting->postMessage("tick", Value(i));
        posting->postMessage("tick", Value("done"));
    });
    bool all = runUntil([&] { return handler->received.size() == kCount + 1; }, 60);
    poster.join();
    ASSERT_TRUE(all) << handler->received.size();
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(handler->received[i].second.integerValue(), i) << i;
    EXPECT_EQ(handler->received.back().second.str(), "done");
}

// --- script evaluation ----------------------------------------------------------

TEST_F(WebPageTest, EvaluationCompletesOnMainAfterTheCallWithEachKind) {
    engine->setScriptHandler([](const std::string& script) -> std::optional<WebScriptResult> {
        if (script == "1+1") return WebScriptResult{WebScriptResult::Value, Value(2), ""};
        if (script == "throw 1") return WebScriptResult{WebScriptResult::Exception, Value(), "1"};
        if (script == "({a:1})") return WebScriptResult{WebScriptResult::Value, Value::dictionary({{"a", 1}}), ""};
        return std::nullopt;
    });
    struct Case {
        std::string script;
        Value result;
        int64_t errorCode;  // 0: none
    };
    Value ua(WebPage::currentUserAgent());
    const Case cases[] = {
        {"1+1", Value(2), 0},
        {"void 0", Value(), 0},
        {"throw 1", Value(), WKErrorJavaScriptExceptionOccurred},
        {"({a:1})", Value::dictionary({{"a", 1}}), 0},
        {"navigator.userAgent", ua, 0},
        {"document.title;", Value(""), 0},
    };
    page = makePage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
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
        ASSERT_TRUE(runUntil([&] { return done; }));
        EXPECT_TRUE(result.isEqual(c.result)) << result.description();
        if (c.errorCode == 0) {
            EXPECT_TRUE(error.isNil()) << error.description();
        } else {
            EXPECT_EQ(error.domain(), WKErrorDomain);
            EXPECT_EQ(error.code(), c.errorCode);
            EXPECT_EQ(error.userInfo()[WKJavaScriptExceptionMessageErrorKey].str(), "1");
        }
    }
    EXPECT_EQ(headless()->scripts().size(), std::size(cases));
    EXPECT_EQ(headless()->scripts()[0], "1+1");
}

TEST_F(WebPageTest, SyncEvaluationGivesScriptTexts) {
    struct Case {
        Value value;
        bool undefined;
        std::string text;
    };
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
        engine->setScriptHandler([&](const std::string&) -> std::optional<WebScriptResult> {
            if (c.undefined) return WebScriptResult{};
            return WebScriptResult{WebScriptResult::Value, c.value, ""};
        });
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("x"), c.text);
    }
    engine->setScriptHandler([](const std::string&) -> std::optional<WebScriptResult> {
        return WebScriptResult{WebScriptResult::Exception, Value(), "boom"};
    });
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("x"), "");
    EXPECT_EQ(WebScriptNumberText(std::nan("")), "NaN");
    EXPECT_EQ(WebScriptNumberText(-1.0 / 0.0), "-Infinity");
}

// --- user agent -----------------------------------------------------------------

TEST_F(WebPageTest, UserAgentIsReadAtCreationAndSentWithEveryRequest) {
    auto blank = makePage();
    EXPECT_EQ(blank->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), WebPage::deviceUserAgent());

    NSUserDefaults::standardUserDefaults()->registerDefaults(Value::dictionary({{"UserAgent", "Shell/1 Pay/3.5.7"}}));
    page = makePage();
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Shell/1 Pay/3.5.7");
    // The older page keeps its own.
    EXPECT_EQ(blank->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), WebPage::deviceUserAgent());

    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(server.lastRequest().header("User-Agent"), "Shell/1 Pay/3.5.7");
}

// --- routing ----------------------------------------------------------------------

std::mutex gRoutedMutex;
std::vector<sandbox::RecordedRequest> gRouted;
std::atomic<bool> gRoutedOnMain{false};

// Answers every request to 127.0.0.1 itself and records what it was given.
class RoutingProtocol : public NSURLProtocol {
    RT_CLASS(RoutingProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::host(r.URL()).value_or("") == "127.0.0.1"; }
    void startLoading() override {
        if (NSThread::isMainThread()) gRoutedOnMain = true;
        sandbox::RecordedRequest seen;
        seen.method = request()->HTTPMethod();
        seen.path = NSURL::path(request()->URL());
        const Bytes& body = request()->HTTPBody().bytes();
        seen.body.assign(body.begin(), body.end());
        for (const auto& [k, v] : request()->headerList()) seen.headers.emplace_back(k, v);
        {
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
        gRouted.clear();
        gRoutedOnMain = false;
    }
    void TearDown() override {
        NSURLProtocol::unregisterClass<RoutingProtocol>();
        WebPageTest::TearDown();
    }
    size_t routedCount() {
        std::lock_guard<std::mutex> lock(gRoutedMutex);
        return gRouted.size();
    }
};

TEST_F(RoutingTest, RegisteredSchemesGoThroughTheURLProtocolsWithTheirBodies) {
    page = makePage();
    // Reached by name, as the shell reaches it.
    Value controller = page->valueForKey("browsingContextController");
    ASSERT_TRUE(controller.isObject());
    Class cls = controller.obj()->getClass();
    ASSERT_TRUE(cls->respondsToSelector("registerSchemeForCustomProtocol:"));
    cls->performClassSelector("registerSchemeForCustomProtocol:", {Value("http")});

    const std::string binary("\x00\xff\xfe post \x80", 10);
    auto post = NSMutableURLRequest::requestWithURL(Value::url(server.url("/echo")));
    post->setHTTPMethod("POST");
    post->setHTTPBody(Value::data(binary.data(), binary.size()));
    post->setValueForHTTPHeaderField(Value("yes"), "X-Kept");
    page->loadRequest(post);
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(page->title().str(), "routed");
    ASSERT_EQ(routedCount(), 1u);
    EXPECT_EQ(gRouted[0].method, "POST");
    EXPECT_EQ(gRouted[0].body, binary);
    EXPECT_EQ(gRouted[0].header("X-Kept"), "yes");
    EXPECT_FALSE(gRoutedOnMain);
    EXPECT_EQ(server.requestCount(), 0u);

    // Off again: the page's requests go to the network.
    cls->performClassSelector("unregisterSchemeForCustomProtocol:", {Value("http")});
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(page->title().str(), "Page A");
    EXPECT_EQ(routedCount(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RoutingTest, PlainPostKeepsBinaryBytesToTheServer) {
    page = makePage();
    const std::string binary("\x01\x00\xc3\x28 end", 8);
    auto post = NSMutableURLRequest::requestWithURL(Value::url(server.url("/echo")));
    post->setHTTPMethod("POST");
    post->setHTTPBody(Value::data(binary.data(), binary.size()));
    page->loadRequest(post);
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(server.lastRequest().body, binary);
    EXPECT_EQ(headless()->documentText(), binary);
}

TEST_F(RoutingTest, TheOlderPageSendsEveryRequestThroughTheAppsURLLoading) {
    page = WebPage::pageWithConfiguration(nullptr, engine, true);
    page->setNavigationDelegate(recorder);
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(page->title().str(), "routed");
    EXPECT_EQ(routedCount(), 1u);
}

// The browser engine loads a page's requests and keeps no handle: a routed
// load must finish on its own (the protocol starts after load() returns).
TEST_F(RoutingTest, ARoutedLoadFinishesWithoutItsHandle) {
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    const std::string binary("\x00\xff post", 7);
    auto post = NSMutableURLRequest::requestWithURL(Value::url(server.url("/echo")));
    post->setHTTPMethod("POST");
    post->setHTTPBody(Value::data(binary.data(), binary.size()));
    std::mutex mutex;
    std::vector<WebResource> results;
    auto record = [&](WebResource r) {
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
    EXPECT_EQ(std::string(results[0].body.bytes().begin(), results[0].body.bytes().end()), "<title>routed</title>");
    ASSERT_EQ(routedCount(), 1u);
    EXPECT_EQ(gRouted[0].body, binary);
}

// Serves "myapp://served/..." as the app's own pages; other myapp hosts are
// nobody's.
class AppSchemeProtocol : public NSURLProtocol {
    RT_CLASS(AppSchemeProtocol, NSURLProtocol)
public:
    static bool canInitWithRequest(const NSURLRequest& r) {
        return NSURL::scheme(r.URL()).value_or("") == "myapp" && NSURL::host(r.URL()).value_or("") == "served";
    }
    void startLoading() override {
        auto response = NSURLResponse::responseWithURL(request()->URL(), "text/html", -1, "utf-8");
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        std::string html = "<title>app page</title>";
        client()->URLProtocolDidLoadData(*this, Value::data(html.data(), html.size()));
        client()->URLProtocolDidFinishLoading(*this);
    }
};

// Table: a registered scheme that is not the web's loads through the app's
// protocols, and fails as unsupported when none takes it; inline documents
// keep a base of any scheme.
TEST_F(WebPageTest, RegisteredAppSchemesLoadThroughTheProtocolsOrFailUnsupported) {
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("myapp"));
    NSURLProtocol::registerClass<AppSchemeProtocol>();
    page = makePage();
    struct Case {
        const char* url;
        int64_t error;  // 0: loads
    } cases[] = {{"myapp://served/page", 0}, {"myapp://elsewhere/page", NSURLErrorUnsupportedURL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        recorder->events.clear();
        recorder->errors.clear();
        page->loadRequest(NSURLRequest::requestWithURL(Value::url(c.url)));
        ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
        if (c.error == 0) {
            EXPECT_EQ(recorder->count("finish"), 1u) << ::testing::PrintToString(recorder->events);
            EXPECT_EQ(page->title().str(), "app page");
            EXPECT_EQ(NSURL::absoluteString(page->URL()), c.url);
        } else {
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0].code(), c.error);
        }
    }
    for (const char* base : {"file:///tmp/pages/", "myapp://elsewhere/base/"}) {
        SCOPED_TRACE(base);
        recorder->events.clear();
        page->loadDataMIMETypeCharacterEncodingNameBaseURL(Value::data("<title>Inline</title>", 21), "", "",
                                                           Value::url(base));
        ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
        EXPECT_EQ(recorder->count("finish"), 1u) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(page->title().str(), "Inline");
        EXPECT_EQ(NSURL::absoluteString(page->URL()), base);
    }
    NSURLProtocol::unregisterClass<AppSchemeProtocol>();
}

}  // namespace

RT_REGISTER(RoutingProtocol);
RT_REGISTER(AppSchemeProtocol);
