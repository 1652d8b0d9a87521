// The web views over the real browser: what the view adds to the page
// (delegates, observable state, the scroll view's size, touch, drawing, the
// older view from a nib). Real time, bounded waits; skipped without the
// browser.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewRendering.h"
#include "platform/webkit/ChromiumBrowser.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WKWebView.h"
#include "platform/webkit/WebPage.h"
#include "sandbox/FakeServer.h"
#include "sandbox/ReplyGate.h"
#include "sandbox/WebTestPages.h"

namespace ChromiumWebViews_test {

using sandbox::FakeServer;

namespace {

constexpr double kBound = 60;  // real seconds: the browser starts cold on a loaded machine, within its start limit

class Navigation : public WKNavigationDelegate {
public:
    std::vector<std::string> events;
    void webViewDecidePolicyForNavigationActionDecisionHandler(
        WKWebView&, std::shared_ptr<WKNavigationAction> action,
        std::function<void(WKNavigationActionPolicy)> decide) override {
        events.push_back("policy " + NSURL::path(action->request()->URL()));
        decide(WKNavigationActionPolicyAllow);
    }
    void webViewDidStartProvisionalNavigation(WKWebView&, std::shared_ptr<WKNavigation>) override {
        events.push_back("start");
    }
    void webViewDidCommitNavigation(WKWebView&, std::shared_ptr<WKNavigation>) override { events.push_back("commit"); }
    void webViewDidFinishNavigation(WKWebView&, std::shared_ptr<WKNavigation>) override { events.push_back("finish"); }
    void webViewDidFailNavigationWithError(WKWebView&, std::shared_ptr<WKNavigation>, const Value& e) override {
        events.push_back("fail " + std::to_string(e.code()));
    }
    size_t ends() const {
        size_t n = 0;
        for (auto& e : events) n += e == "finish" || e.rfind("fail", 0) == 0;
        return n;
    }
};

class Older : public UIWebViewDelegate {
public:
    std::vector<std::string> events;
    std::string refuse;  // a path refused
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest> request,
                                                         UIWebViewNavigationType type) override {
        std::string path = NSURL::path(request->URL());
        events.push_back("should " + path + " " + std::to_string(type));
        return path != refuse;
    }
    void webViewDidStartLoad(UIWebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(UIWebView&) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(UIWebView&, const Value& e) override {
        events.push_back("fail " + std::to_string(e.code()));
    }
};

class Observer : public NSObject {
public:
    std::vector<Value> seen;
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value& change,
                                                     void*) override {
        seen.push_back(change["new"]);
    }
};

class Messages : public WKScriptMessageHandler {
public:
    std::vector<Value> bodies;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                      std::shared_ptr<WKScriptMessage> message) override {
        bodies.push_back(message->body());
    }
};

class ChromiumViewTest : public UITest {
public:
    void SetUp() override {
        UITest::SetUp();
        if (WebEngine::chromiumExecutable().empty()) GTEST_SKIP() << "the browser is not installed";
        PlatformClock::useRealTime();  // the browser's own timers run in real time
        WKBrowsingContextController::resetRegisteredSchemes();
        sandbox::addWebTestPages(server);
        ASSERT_TRUE(server.start());
        engine = std::make_shared<ChromiumWebEngine>();
        // Started here, so the tests' bounds do not include a cold start.
        ASSERT_TRUE(engine->browser()) << "the browser did not start";
        WebEngine::setShared(engine);
    }
    void TearDown() override {
        WebEngine::resetShared();
        engine.reset();
        WKBrowsingContextController::resetRegisteredSchemes();
        UITest::TearDown();
    }
    std::shared_ptr<NSURLRequest> get(const std::string& path) {
        return NSURLRequest::requestWithURL(Value::url(server.url(path)));
    }
    std::shared_ptr<WKWebView> loadedView(CGRect frame, const std::string& path,
                                          std::shared_ptr<WKWebViewConfiguration> config = nullptr) {
        auto view = make<WKWebView>();
        view->initWithFrameConfiguration(frame, config);
        navigation = std::make_shared<Navigation>();
        view->setNavigationDelegate(navigation);
        view->loadRequest(get(path));
        EXPECT_TRUE(runUntil([&] { return navigation->ends() > 0; }, kBound)) << path;
        return view;
    }

    FakeServer server;
    std::shared_ptr<ChromiumWebEngine> engine;
    std::shared_ptr<Navigation> navigation;
};

TEST_F(ChromiumViewTest, TheWebViewLoadsWithDelegateCallsObservableProgressAndTitle) {
    auto view = make<WKWebView>();
    view->initWithFrame(CGRectMake(0, 0, 200, 100));
    navigation = std::make_shared<Navigation>();
    view->setNavigationDelegate(navigation);
    auto progress = std::make_shared<Observer>();
    view->addObserverForKeyPathOptionsContext(progress.get(), "estimatedProgress", NSKeyValueObservingOptionNew,
                                              nullptr);
    view->loadRequest(get("/page?title=Hello"));
    ASSERT_TRUE(runUntil([&] { return navigation->ends() > 0; }, kBound));
    EXPECT_EQ(navigation->events, (std::vector<std::string>{"policy /page", "start", "commit", "finish"}));
    EXPECT_EQ(view->title().str(), "Hello");
    EXPECT_EQ(NSURL::path(view->URL()), "/page");
    EXPECT_FALSE(view->loading());
    ASSERT_FALSE(progress->seen.empty());
    EXPECT_DOUBLE_EQ(progress->seen.front().doubleValue(), 0.1);
    EXPECT_DOUBLE_EQ(progress->seen.back().doubleValue(), 1.0);
    view->removeObserverForKeyPath(progress.get(), "estimatedProgress");
}

// Table: what script evaluation hands back through the view.
TEST_F(ChromiumViewTest, ScriptMessagesAndEvaluationThroughTheView) {
    auto config = make<WKWebViewConfiguration>();
    auto handler = std::make_shared<Messages>();
    config->userContentController()->addScriptMessageHandlerName(handler, "tick");
    auto view = loadedView(CGRectMake(0, 0, 200, 100), "/messages?n=200&name=tick", config);
    ASSERT_TRUE(runUntil([&] { return handler->bodies.size() == 201; }, kBound)) << handler->bodies.size();
    for (int i = 0; i < 200; ++i) ASSERT_EQ(handler->bodies[i].integerValue(), i);
    EXPECT_EQ(handler->bodies.back().str(), "done");

    struct Case {
        const char* script;
        Value result;
        int64_t error;  // 0: none
    } cases[] = {
        {"1 + 2", Value(3), 0},
        {"'a' + 'b'", Value("ab"), 0},
        {"undefined", Value(), 0},
        {"typeof window.webkit.messageHandlers.other", Value("undefined"), 0},
        {"throw new Error('no')", Value(), WKErrorJavaScriptExceptionOccurred},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        bool done = false;
        Value result, error;
        view->evaluateJavaScriptCompletionHandler(c.script, [&](const Value& r, const Value& e) {
            result = r;
            error = e;
            done = true;
        });
        EXPECT_FALSE(done);  // never inside the call
        ASSERT_TRUE(runUntil([&] { return done; }, kBound));
        if (c.error != 0) {
            EXPECT_EQ(error.domain(), WKErrorDomain);
            EXPECT_EQ(error.code(), c.error);
            EXPECT_TRUE(result.isNil());
            continue;
        }
        EXPECT_TRUE(error.isNil()) << NSJSONSerialization::stringWithJSONObject(error.userInfo()).value_or("");
        if (c.result.isNil()) {
            EXPECT_TRUE(result.isNil());
        } else if (c.result.isNumber()) {
            EXPECT_EQ(result.integerValue(), c.result.integerValue());
        } else {
            EXPECT_EQ(result.str(), c.result.str());
        }
    }
}

// A game page: it tells the app through its bridge once it runs.
constexpr const char* kGamePage =
    "<title>Game</title><script>window.webkit.messageHandlers.bridge.postMessage('ready')</script>";

// How the shown game's content ends under it.
enum class End {
    Browser,      // its browser is killed
    PageProcess,  // the game's page process crashes (asked over a session of the test's own)
    // Every page process of the browser has a segmentation fault: the game's,
    // and the spare one the browser keeps for its next page (which it may
    // hand a new page before it notices the fault).
    PageProcesses,
};

// Ends in a row, each after the game came back and stood a while (longer
// than the page's shortened reset time, so each is a first end again).
struct ContentEnds {
    const char* name;
    std::vector<End> ends;
    friend std::ostream& operator<<(std::ostream& out, const ContentEnds& row) { return out << row.name; }
};

// The fields of /proc/<pid>/stat after its name: state, parent, group.
bool processState(pid_t pid, char* state, long* group) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    long parent = 0;
    return static_cast<bool>(fields >> *state >> parent >> *group);
}

// Whether process `pid` is a child of this process's that ended and was
// never waited for.
bool unreaped(pid_t pid) {
    char state = 0;
    long group = 0;
    return processState(pid, &state, &group) && state == 'Z';
}

// The browser's page processes now: those of its process group (it leads
// it) that run as renderers.
std::vector<pid_t> pageProcesses(pid_t browser) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        long group = 0;
        if (!processState(std::stoi(name), &state, &group) || group != browser || state == 'Z') continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (arguments.find("--type=renderer") != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

class GameEndTest : public ChromiumViewTest, public ::testing::WithParamInterface<ContentEnds> {
protected:
    static constexpr double kSteady = 1;  // real seconds: the page's reset time here

    void SetUp() override {
        ChromiumViewTest::SetUp();
        if (IsSkipped()) return;
        WebPage::setContentSteadySeconds(kSteady);
        server.route("GET", "/game", sandbox::Reply::text(200, kGamePage, "text/html"));
    }
    void TearDown() override {
        WebPage::setContentSteadySeconds(WebPage::kContentSteadySeconds);
        ChromiumViewTest::TearDown();
    }
    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    size_t gameRequests() const { return requestsFor("/game"); }
    void endContent(End end) {
        const pid_t browser = engine->browserProcessId();
        ASSERT_GT(browser, 0);
        if (end == End::Browser) {
            ::kill(browser, SIGKILL);
            return;
        }
        if (end == End::PageProcesses) {
            const auto pages = pageProcesses(browser);
            ASSERT_FALSE(pages.empty());
            for (pid_t page : pages) ::kill(page, SIGSEGV);
            return;
        }
        auto pipe = engine->browser();
        Value targets, attached;
        ASSERT_TRUE(pipe->call("Target.getTargets", Value(), "", &targets));
        std::string game;
        for (const Value& info : targets["targetInfos"].items())
            if (info.stringForKey("type") == "page" && info.stringForKey("url").rfind(server.baseURL(), 0) == 0)
                game = info.stringForKey("targetId");
        ASSERT_FALSE(game.empty());
        ASSERT_TRUE(pipe->call("Target.attachToTarget",
                               Value::dictionary({{"targetId", Value(game)}, {"flatten", true}}), "", &attached));
        pipe->send("Page.crash", Value(), attached.stringForKey("sessionId"), nullptr);
    }
    std::shared_ptr<WKWebView> gameView(std::shared_ptr<Messages> bridge, std::shared_ptr<Navigation> delegate) {
        auto config = make<WKWebViewConfiguration>();
        config->userContentController()->addScriptMessageHandlerName(bridge, "bridge");
        auto view = make<WKWebView>();
        view->initWithFrameConfiguration(CGRectMake(0, 0, 200, 100), config);
        navigation = delegate;
        view->setNavigationDelegate(navigation);
        view->loadRequest(get("/game"));
        EXPECT_TRUE(runUntil([&] { return navigation->ends() > 0 && !bridge->bodies.empty(); }, kBound));
        return view;
    }
    // The bridge's round trip: the page answers a script.
    Value evaluate(WKWebView& view, const std::string& script) {
        bool done = false;
        Value result;
        view.evaluateJavaScriptCompletionHandler(script, [&](const Value& r, const Value&) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }, kBound)) << script;
        return result;
    }
    // The game stands past the page's reset time.
    void stand() {
        runUntil([] { return false; }, kSteady + 0.5);
    }
};

INSTANTIATE_TEST_SUITE_P(Ends, GameEndTest,
                         ::testing::Values(ContentEnds{"TheBrowserIsKilled", {End::Browser}},
                                           ContentEnds{"ItsPageProcessCrashes", {End::PageProcess}},
                                           ContentEnds{"TheBrowserThenItsPageProcessesThenTheBrowserEnd",
                                                       {End::Browser, End::PageProcesses, End::Browser}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A delegate without the call: after each end the view loads the game again
// (from the server: the start URL is asked for again), a new browser for it
// when the browser ended, the game's bridge answers again both ways, and the
// ended browser is waited for.
TEST_P(GameEndTest, TheLoadedGameComesBackAndItsBridgeAnswers) {
    auto bridge = std::make_shared<Messages>();
    auto view = gameView(bridge, std::make_shared<Navigation>());
    ASSERT_EQ(navigation->events.back(), "finish");
    ASSERT_EQ(gameRequests(), 1u);
    for (size_t at = 0; at < GetParam().ends.size(); ++at) {
        const End end = GetParam().ends[at];
        SCOPED_TRACE("end " + std::to_string(at + 1));
        stand();
        const pid_t before = engine->browserProcessId();
        navigation->events.clear();
        endContent(end);
        ASSERT_TRUE(runUntil([&] { return bridge->bodies.size() == at + 2 && navigation->ends() > 0; }, kBound))
            << ::testing::PrintToString(navigation->events);
        EXPECT_EQ(navigation->events, (std::vector<std::string>{"policy /game", "start", "commit", "finish"}));
        EXPECT_EQ(gameRequests(), at + 2);
        EXPECT_EQ(bridge->bodies.back().str(), "ready");
        EXPECT_EQ(evaluate(*view, "document.title + ' ' + (6 * 7)").str(), "Game 42");
        EXPECT_EQ(engine->browserProcessId() != before, end == End::Browser);
        EXPECT_FALSE(unreaped(before));
    }
}

// A delegate that implements the call hears each end, once, and nothing is
// loaded again (an ended browser is waited for all the same); the app's next
// load brings the game back.
TEST_P(GameEndTest, ADelegateThatHearsTheEndHasItAndTheNextLoadBringsTheGameBack) {
    class Hearing : public Navigation {
    public:
        rt::Optional<void> webViewWebContentProcessDidTerminate(WKWebView&) override {
            events.push_back("ended");
            return rt::implemented;
        }
    };
    auto bridge = std::make_shared<Messages>();
    auto view = gameView(bridge, std::make_shared<Hearing>());
    for (size_t at = 0; at < GetParam().ends.size(); ++at) {
        const End end = GetParam().ends[at];
        SCOPED_TRACE("end " + std::to_string(at + 1));
        stand();
        const pid_t before = engine->browserProcessId();
        navigation->events.clear();
        endContent(end);
        ASSERT_TRUE(runUntil([&] { return !navigation->events.empty(); }, kBound));
        runUntil([] { return false; }, 1);  // a reload would have been asked for by now
        EXPECT_EQ(navigation->events, std::vector<std::string>{"ended"});
        EXPECT_EQ(gameRequests(), at + 1);
        if (end == End::Browser) {
            EXPECT_TRUE(runUntil([&] { return !unreaped(before); }, kBound)) << "the ended browser is a zombie";
        }

        view->reload();
        ASSERT_TRUE(runUntil([&] { return bridge->bodies.size() == at + 2 && navigation->ends() > 0; }, kBound))
            << ::testing::PrintToString(navigation->events);
        EXPECT_EQ(gameRequests(), at + 2);
        EXPECT_EQ(evaluate(*view, "document.title").str(), "Game");
    }
}

// A navigation in flight when the content ends (the game's next page, a new
// one each time, its answer held) is not lost: it fails and is loaded again,
// or (a page process that ends as its navigation waits, which the browser
// goes on with in a new one) it goes on. Either way that page comes, not the
// one shown before, and its bridge answers.
TEST_P(GameEndTest, ANavigationInFlightWhenTheContentEndsIsLoadedAgain) {
    sandbox::ReplyGate gate;
    server.route("GET", "/next", [&](const sandbox::RecordedRequest&) {
        gate.wait("/next");
        return sandbox::Reply::text(200, kGamePage, "text/html");
    });
    auto bridge = std::make_shared<Messages>();
    auto view = gameView(bridge, std::make_shared<Navigation>());
    for (size_t at = 0; at < GetParam().ends.size(); ++at) {
        SCOPED_TRACE("end " + std::to_string(at + 1));
        stand();
        navigation->events.clear();
        gate.hold();
        const size_t asked = requestsFor("/next");
        const std::string next = "/next?" + std::to_string(at + 1);
        view->loadRequest(get(next));
        ASSERT_TRUE(runUntil([&] { return requestsFor("/next") == asked + 1; }, kBound));
        endContent(GetParam().ends[at]);
        runUntil([&] { return navigation->ends() > 0; }, 3);
        gate.releaseAll();
        ASSERT_TRUE(runUntil(
            [&] {
                return bridge->bodies.size() == at + 2 && !navigation->events.empty() &&
                       navigation->events.back() == "finish";
            },
            kBound))
            << ::testing::PrintToString(navigation->events);
        auto events = navigation->events;
        const bool failed = events.size() > 2 && events[2].rfind("fail", 0) == 0;
        if (failed) {
            EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.end()),
                      (std::vector<std::string>{"policy /next", "start", "commit", "finish"}));
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"policy /next", "start", "commit", "finish"}));
        }
        if (GetParam().ends[at] == End::Browser) {
            EXPECT_TRUE(failed) << "its browser is gone";
        }
        EXPECT_EQ(NSURL::absoluteString(view->URL()), server.url(next));
        EXPECT_EQ(evaluate(*view, "document.location.search").str(), "?" + std::to_string(at + 1));
    }
}

// Both views: the scroll view's content size is the document's after the
// load, and follows it when the document grows.
TEST_F(ChromiumViewTest, TheScrollViewCoversTheWholeDocument) {
    struct Case {
        const char* view;
        std::function<std::shared_ptr<UIScrollView>(std::shared_ptr<UIView>&)> make;
    };
    auto pageOf = [](const std::shared_ptr<UIView>& v) {
        if (auto wk = std::dynamic_pointer_cast<WKWebView>(v)) return wk->page();
        return std::static_pointer_cast<UIWebView>(v)->page();
    };
    const Case cases[] = {
        {"WKWebView",
         [&](std::shared_ptr<UIView>& out) {
             auto v = loadedView(CGRectMake(0, 0, 200, 100), "/page?title=Short");
             out = v;
             return v->scrollView();
         }},
        {"UIWebView",
         [&](std::shared_ptr<UIView>& out) {
             auto v = make<UIWebView>();
             v->initWithFrame(CGRectMake(0, 0, 200, 100));
             auto delegate = std::make_shared<Older>();
             v->setDelegate(delegate);
             v->loadRequest(get("/page?title=Short"));
             EXPECT_TRUE(
                 runUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }, kBound));
             out = v;
             return v->scrollView();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        std::shared_ptr<UIView> view;
        auto scroll = c.make(view);
        ASSERT_TRUE(runUntil([&] { return scroll->contentSize().height > 0; }, kBound));
        EXPECT_GT(scroll->contentSize().width, 0);
        EXPECT_LT(scroll->contentSize().height, 1000);
        pageOf(view)->stringByEvaluatingJavaScriptFromString("document.body.style.height = '3000px'");
        EXPECT_TRUE(runUntil([&] { return scroll->contentSize().height >= 3000; }, kBound))
            << scroll->contentSize().height;
    }
}

TEST_F(ChromiumViewTest, TheRenderedWindowShowsThePageAndATapReachesIt) {
    auto window = makeShownWindow();
    window->setBackgroundColor(UIColor::redColor());
    auto view = loadedView(CGRectMake(10, 20, 200, 100), "/colour?c=%2300ff00");
    ASSERT_EQ(navigation->events.back(), "finish");
    window->addSubview(view);
    updateScreen();
    // The picture taken after the load is the page's green; around it the
    // window's red shows.
    uint32_t centre = 0;
    EXPECT_TRUE(runUntil(
        [&] {
            updateScreen();
            centre = pixelAt(renderViewToContext(*window, 1), 110, 70);
            return near(centre, 0x00FF00FF, 8);
        },
        kBound))
        << std::hex << centre;
    EXPECT_TRUE(near(pixelAt(renderViewToContext(*window, 1), 5, 5), 0xFF0000FF)) << "the window";

    view->loadRequest(get("/tap"));
    ASSERT_TRUE(runUntil([&] { return navigation->ends() == 2; }, kBound));
    ASSERT_TRUE(driver().tapAt(CGPointMake(40, 50)));
    EXPECT_TRUE(runUntil(
        [&] { return view->page()->stringByEvaluatingJavaScriptFromString("document.title") == "tapped 30,30"; },
        kBound))
        << view->page()->stringByEvaluatingJavaScriptFromString("document.title");
}

TEST_F(ChromiumViewTest, APictureOfTheWindowShowsEachPageAsItIsThen) {
    auto window = makeShownWindow();
    window->setBackgroundColor(UIColor::redColor());
    auto view = loadedView(CGRectMake(10, 20, 200, 100), "/colour?c=%2300ff00");
    auto older = make<UIWebView>();
    older->initWithFrame(CGRectMake(10, 140, 200, 100));
    auto olderNavigation = std::make_shared<Older>();
    older->setDelegate(olderNavigation);
    older->loadRequest(get("/colour?c=%2300ff00"));
    ASSERT_TRUE(runUntil([&] { return !olderNavigation->events.empty() && olderNavigation->events.back() == "finish"; },
                         kBound));
    window->addSubview(view);
    window->addSubview(older);
    EXPECT_TRUE(runUntil(
        [&] {
            updateScreen();
            auto picture = renderViewToContext(*window, 1);
            return near(pixelAt(picture, 110, 70), 0x00FF00FF, 8) && near(pixelAt(picture, 110, 190), 0x00FF00FF, 8);
        },
        kBound));

    // Both pages turn blue by script; the very next picture shows it, with no
    // load or change of size in between.
    const std::string blue = "document.documentElement.style.background=document.body.style.background='#0000ff'";
    bool changed = false;
    view->evaluateJavaScriptCompletionHandler(blue, [&](const Value&, const Value&) { changed = true; });
    ASSERT_TRUE(runUntil([&] { return changed; }, kBound));
    older->stringByEvaluatingJavaScriptFromString(blue);
    auto picture = renderViewToContext(*window, 1);
    EXPECT_TRUE(near(pixelAt(picture, 110, 70), 0x0000FFFF, 8)) << std::hex << pixelAt(picture, 110, 70);
    EXPECT_TRUE(near(pixelAt(picture, 110, 190), 0x0000FFFF, 8)) << std::hex << pixelAt(picture, 110, 190);
    EXPECT_TRUE(near(pixelAt(picture, 5, 5), 0xFF0000FF)) << "the window";
}

TEST_F(ChromiumViewTest, TheOlderViewFromANibAsksBeforeEveryLoadAndKeepsItsUserAgent) {
    NSUserDefaults::standardUserDefaults()->registerDefaults(Value::dictionary({{"UserAgent", "Shell/1"}}));
    auto nib = UINib::nibWithJSON(
        Value::dictionary({{"objects", Value::array({Value::dictionary(
                                           {{"class", "UIWebView"}, {"frame", Value::array({0, 0, 320, 200})}})})}}),
        "");
    ASSERT_TRUE(nib);
    Value objects = nib->instantiateWithOwnerOptions(Value(), Value());
    ASSERT_EQ(objects.count(), 1u);
    auto view = objects[0].as<UIWebView>();
    ASSERT_TRUE(view);
    // Synchronous texts work before anything is loaded.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Shell/1");
    NSUserDefaults::standardUserDefaults()->registerDefaults(Value::dictionary({{"UserAgent", "Shell/2"}}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Shell/1");
    struct Text {
        const char* script;
        const char* text;
    } texts[] = {{"1 + 1", "2"}, {"0.5", "0.5"}, {"true", "true"}, {"'x'", "x"}, {"({a: 1})", ""}, {"null", ""}};
    for (const auto& t : texts) EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(t.script), t.text) << t.script;

    auto delegate = std::make_shared<Older>();
    delegate->refuse = "/page";
    view->setDelegate(delegate);
    view->loadRequest(get("/link?to=/page"));
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() >= 4; }, kBound))
        << ::testing::PrintToString(delegate->events);
    // The page's own link (clicked by its load handler, so possibly before
    // the finish is told) is asked about, and refused: nothing more.
    auto events = delegate->events;
    ASSERT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], "should /link 5");
    EXPECT_EQ(events[1], "start");
    std::sort(events.begin() + 2, events.end());
    EXPECT_EQ(events[2], "finish");
    EXPECT_EQ(events[3], "should /page 0");
    EXPECT_EQ(NSURL::path(view->request()->URL()), "/link");
    EXPECT_EQ(server.lastRequest().header("User-Agent"), "Shell/1");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "link");
}

}  // namespace

}  // namespace ChromiumWebViews_test
