/*
 * Tests the two web views, WKWebView and UIWebView, against a real local HTTP server but with a
 * headless engine in place of a browser. A test makes a view, gives it a delegate that writes down
 * its calls as short strings, starts a load and waits until enough of them have arrived, then
 * compares the whole list in order. Page-side happenings (a followed link, a grown document, the
 * end of the content) are set off through `engine->lastPage()`, so the view under test must have
 * been the last to make a page. The engine is installed as the shared one before a view is made,
 * and taken out again after the test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewRendering.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WKWebView.h"
#include "sandbox/FakeServer.h"

using sandbox::FakeServer;
using sandbox::Reply;

namespace {

// Answers the policy question inside the callback itself, so a refusal or permission is known
// before the call returns. Callbacks share one list, which is what lets a test check their order
// and not just that they came.
class Navigation : public WKNavigationDelegate {
public:
    std::vector<std::string> events;
    bool allow = true;
    void webViewDecidePolicyForNavigationActionDecisionHandler(
        WKWebView&, std::shared_ptr<WKNavigationAction> action,
        std::function<void(WKNavigationActionPolicy)> decide) override {
        // Just the path is kept: the server's port differs between runs, and a full URL could not
        // be compared with a fixed string.
        events.push_back("policy " + NSURL::path(action->request()->URL()));
        decide(allow ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
    }
    void webViewDidStartProvisionalNavigation(WKWebView&, std::shared_ptr<WKNavigation>) override {
        events.push_back("start");
    }
    void webViewDidCommitNavigation(WKWebView&, std::shared_ptr<WKNavigation>) override { events.push_back("commit"); }
    void webViewDidFinishNavigation(WKWebView&, std::shared_ptr<WKNavigation>) override { events.push_back("finish"); }
    void webViewDidFailNavigationWithError(WKWebView&, std::shared_ptr<WKNavigation>, const Value& e) override {
        events.push_back("fail " + std::to_string(e.code()));
    }
};

// The older view's counterpart of Navigation. Its question is answered by return value, and the
// navigation type is written after the path as a number: an app's own load of /a reads "should /a
// 5", a clicked link "should /a 0".
class Older : public UIWebViewDelegate {
public:
    std::vector<std::string> events;
    bool allow = true;
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest> request,
                                                         UIWebViewNavigationType type) override {
        events.push_back("should " + NSURL::path(request->URL()) + " " + std::to_string(type));
        return allow;
    }
    void webViewDidStartLoad(UIWebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(UIWebView&) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(UIWebView&, const Value& e) override {
        events.push_back("fail " + std::to_string(e.code()));
    }
};

// Records the values a key takes, as observers see them.
class Observer : public NSObject {
public:
    std::vector<Value> seen;
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value& change,
                                                     void*) override {
        // The change holds "new" because the observer is added with NSKeyValueObservingOptionNew;
        // added without it, there would be no new value here to record.
        seen.push_back(change["new"]);
    }
};

class WebViewTest : public UITest {
public:
    void SetUp() override {
        UITest::SetUp();
        engine = std::make_shared<HeadlessWebEngine>();
        // A new engine for each test, so `lastPage()` and the taps it has counted belong to this
        // test alone.
        WebEngine::setShared(engine);
        server.route("GET", "/a", Reply::text(200, "<html><title>Page A</title></html>", "text/html"));
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        WebEngine::resetShared();
        UITest::TearDown();
    }
    // Must be called after SetUp has started the server, whose address becomes part of the URL.
    std::shared_ptr<NSURLRequest> get(const std::string& path) {
        return NSURLRequest::requestWithURL(Value::url(server.url(path)));
    }

    FakeServer server;
    std::shared_ptr<HeadlessWebEngine> engine;
};

TEST_F(WebViewTest, TheWebViewLoadsWithDelegateCallsObservableProgressAndTitle) {
    auto view = makeView<WKWebView>(CGRectMake(0, 0, 200, 100));
    auto navigation = std::make_shared<Navigation>();
    view->setNavigationDelegate(navigation);
    auto progress = std::make_shared<Observer>();
    view->addObserverForKeyPathOptionsContext(progress.get(), "estimatedProgress", NSKeyValueObservingOptionNew,
                                              nullptr);
    view->loadRequest(get("/a"));
    // Four events are what a successful load gives. A load that failed after starting would give
    // three (policy, start, fail), so this wait would run out instead of passing.
    ASSERT_TRUE(runUntil([&] { return navigation->events.size() >= 4; }));
    EXPECT_EQ(navigation->events, (std::vector<std::string>{"policy /a", "start", "commit", "finish"}));
    EXPECT_EQ(view->title().str(), "Page A");
    EXPECT_EQ(NSURL::path(view->URL()), "/a");
    // Stops the test here if nothing was observed, since `front()` and `back()` of an empty vector
    // are undefined.
    ASSERT_FALSE(progress->seen.empty());
    // The first and last values alone are fixed; how many steps lie between depends on how the
    // load proceeds.
    EXPECT_DOUBLE_EQ(progress->seen.front().doubleValue(), 0.1);
    EXPECT_DOUBLE_EQ(progress->seen.back().doubleValue(), 1.0);
    EXPECT_FALSE(view->loading());
    // The view was given a raw pointer to the observer, so it is removed while `progress` still
    // owns it.
    view->removeObserverForKeyPath(progress.get(), "estimatedProgress");

    // A refusal: nothing starts.
    navigation->events.clear();
    navigation->allow = false;
    view->loadRequest(get("/a"));
    // A refusal gives no later event to wait for, so the main queue is run empty before checking
    // that nothing followed the question.
    drainMainRunLoop();
    EXPECT_EQ(navigation->events, std::vector<std::string>{"policy /a"});

    // The view tree: scroll view, then the page's content view first in it.
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews()[0], view->scrollView());
    ASSERT_FALSE(view->scrollView()->subviews().empty());
    EXPECT_EQ(NSStringFromClass(view->scrollView()->subviews()[0]->getClass()), "WKCompositingView");
    EXPECT_TRUE(view->scrollView()->frame() == view->bounds());
}

// Table: the page's bytes are read in the encoding they come with.
// The view's delegate hears the end of the shown document's content when it
// implements the call, and the view loads nothing; without it the view loads
// the document again.
TEST_F(WebViewTest, TheViewsDelegateHearsTheContentsEndOrTheViewLoadsAgain) {
    // Returning `rt::implemented` tells the view that the delegate took the call. Plain Navigation
    // doesn't override it, which stands for a delegate without the method.
    class Hearing : public Navigation {
    public:
        rt::Optional<void> webViewWebContentProcessDidTerminate(WKWebView&) override {
            events.push_back("ended");
            return rt::implemented;
        }
    };
    for (bool hears : {true, false}) {
        SCOPED_TRACE(hears ? "a delegate that hears it" : "a delegate without the call");
        auto view = makeView<WKWebView>(CGRectMake(0, 0, 200, 100));
        auto navigation = hears ? std::make_shared<Hearing>() : std::make_shared<Navigation>();
        view->setNavigationDelegate(navigation);
        view->loadRequest(get("/a"));
        ASSERT_TRUE(runUntil([&] { return navigation->events.size() >= 4; }));
        // Drops the first load's four events, so that the count below starts at nothing and a
        // second load can be told from the first.
        navigation->events.clear();
        engine->lastPage()->endContent();
        const std::vector<std::string> expected =
            hears ? std::vector<std::string>{"ended"}
                  : std::vector<std::string>{"policy /a", "start", "commit", "finish"};
        EXPECT_TRUE(runUntil([&] { return navigation->events.size() >= expected.size(); }));
        EXPECT_EQ(navigation->events, expected);
    }
}

TEST_F(WebViewTest, APageIsReadInTheEncodingItNames) {
    // Titles are expected as UTF-8. In ISO-8859-1 the single byte E9 is U+00E9, which UTF-8 writes
    // as C3 A9, so the first case grows by a byte while the second passes through unchanged.
    struct Case {
        const char* bytes;
        const char* encoding;
        const char* title;
    } cases[] = {
        {"<title>Caf\xe9</title>", "ISO-8859-1", "Caf\xc3\xa9"},
        {"<title>Caf\xc3\xa9</title>", "utf-8", "Caf\xc3\xa9"},
        {"<title>Caf\xc3\xa9</title>", "", "Caf\xc3\xa9"},   // the default, UTF-8
        {"<title>Caf\xe9</title>", "x-unknown", "Caf\xe9"},  // unknown: as it came
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        auto view = makeView<WKWebView>(CGRectMake(0, 0, 200, 100));
        std::string bytes = c.bytes;
        view->loadDataMIMETypeCharacterEncodingNameBaseURL(Value::data(bytes.data(), bytes.size()), "text/html",
                                                           c.encoding, Value::url(server.url("/")));
        // Both conditions are needed: a view that has not begun may also report that it isn't
        // loading, and a title may come before the load ends. The view is new in each round, so no
        // earlier title can satisfy the wait.
        ASSERT_TRUE(runUntil([&] { return !view->title().isNil() && !view->loading(); }));
        EXPECT_EQ(view->title().str(), c.title);
    }
}

TEST_F(WebViewTest, ScriptEvaluationCompletesOnMainAfterTheCall) {
    auto view = makeView<WKWebView>(CGRectMake(0, 0, 200, 100));
    bool done = false;
    Value result;
    view->evaluateJavaScriptCompletionHandler("navigator.userAgent", [&](const Value& r, const Value& e) {
        result = r;
        EXPECT_TRUE(e.isNil());
        done = true;
    });
    // Checked before the main loop runs again: even a script whose answer is at hand must not
    // complete inside the call. The handler writes to this test's locals, so the test waits for it
    // below.
    EXPECT_FALSE(done);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(result.str(), view->page()->userAgent());
}

TEST_F(WebViewTest, ATapOnTheShownPageReachesItAndThePageIsDrawnIntoTheView) {
    auto window = makeShownWindow();
    window->setBackgroundColor(UIColor::redColor());
    auto view = makeView<WKWebView>(CGRectMake(10, 20, 200, 100));
    window->addSubview(view);
    auto navigation = std::make_shared<Navigation>();
    view->setNavigationDelegate(navigation);
    view->loadRequest(get("/a"));
    ASSERT_TRUE(runUntil([&] { return navigation->events.size() >= 4; }));
    updateScreen();
    // The finish event says the page has loaded, not that it has been drawn; the picture is taken
    // once the content layer has something to show.
    ASSERT_TRUE(runUntil([&] { return view->contentView()->layer()->contents() != nullptr; }));

    // The headless page is white; around it the window's red shows.
    auto picture = renderViewToContext(*window, 1);
    // At scale 1 a point is a pixel. The view covers x 10 to 210 and y 20 to 120, so (100, 60)
    // lies in the page and (5, 5) outside it. Colours are written red first and alpha last.
    EXPECT_TRUE(near(pixelAt(picture, 100, 60), 0xFFFFFFFF)) << std::hex << pixelAt(picture, 100, 60);
    EXPECT_TRUE(near(pixelAt(picture, 5, 5), 0xFF0000FF)) << std::hex << pixelAt(picture, 5, 5);

    ASSERT_TRUE(driver().tapAt(CGPointMake(40, 50)));
    drainMainRunLoop();
    auto taps = engine->lastPage()->taps();
    ASSERT_EQ(taps.size(), 1u);
    // The page hears the tap in its own coordinates: (40, 50) in the window less the view's origin
    // (10, 20) is (30, 30).
    EXPECT_DOUBLE_EQ(taps[0].first, 30);
    EXPECT_DOUBLE_EQ(taps[0].second, 30);
}

TEST_F(WebViewTest, TheOlderViewFromANibAsksBeforeEveryLoadAndKeepsItsUserAgent) {
    // Registered before the nib makes the view, which has to find it there. The value changes to
    // Shell/2 further down, and both the script's answer and the request's header must still say
    // Shell/1.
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
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Shell/1");
    NSUserDefaults::standardUserDefaults()->registerDefaults(Value::dictionary({{"UserAgent", "Shell/2"}}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Shell/1");
    ASSERT_FALSE(view->scrollView()->subviews().empty());

    auto delegate = std::make_shared<Older>();
    view->setDelegate(delegate);
    view->loadRequest(get("/a"));
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() >= 3; }));
    // 5 is UIWebViewNavigationTypeOther, for a load the app itself asks for; the followed link
    // below comes as 0, UIWebViewNavigationTypeLinkClicked.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should /a 5", "start", "finish"}));
    EXPECT_EQ(NSURL::path(view->request()->URL()), "/a");
    EXPECT_EQ(server.lastRequest().header("User-Agent"), "Shell/1");

    delegate->events.clear();
    delegate->allow = false;
    engine->lastPage()->followLink("/a");
    drainMainRunLoop();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"should /a 0"});
}

// The older view hands its delegate what the engine knows of each decision:
// the frame, the asking document and the redirect; a delegate that answers
// only the older question is asked that, with the older navigation type.
TEST_F(WebViewTest, TheOlderViewTellsItsDelegateWhoAsksForEachNavigation) {
    // Records the newer, fuller question and then passes it to the base class, which puts the
    // older one. A navigation thus leaves an entry in `actions` and a "should" line in `events`.
    class Judging : public Older {
    public:
        std::vector<WebNavigationAction> actions;
        bool webViewShouldStartLoadWithNavigationAction(UIWebView& view, const WebNavigationAction& action) override {
            actions.push_back(action);
            return UIWebViewDelegate::webViewShouldStartLoadWithNavigationAction(view, action);
        }
    };
    server.route("GET", "/hop", Reply::redirect(302, "/a"));
    auto view = makeView<UIWebView>(CGRectMake(0, 0, 320, 200));
    auto delegate = std::make_shared<Judging>();
    view->setDelegate(delegate);
    view->loadRequest(get("/hop"));
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() >= 4; }));
    // The redirect is asked about as a navigation of its own, after the start, but doesn't start a
    // second load: one "start" and one "finish" enclose both addresses.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should /hop 5", "start", "should /a 5", "finish"}));
    ASSERT_EQ(delegate->actions.size(), 2u);
    EXPECT_TRUE(delegate->actions[1].redirect);
    EXPECT_EQ(delegate->actions[1].redirectedFrom, server.url("/hop"));
    EXPECT_EQ(delegate->actions[1].source.host, "");  // the app's own load

    delegate->actions.clear();
    // With both links refused the page stays at /a, which the second action must name as its
    // asking document.
    delegate->allow = false;
    const std::string frameDocument = "http://localhost:" + std::to_string(server.port()) + "/ad";
    engine->lastPage()->followLinkFrom("sdklite://h5quit?resultStatus=9000",
                                       WebMessageFrame::originOfURL(frameDocument, false));
    engine->lastPage()->followLink("sdklite://h5quit?resultStatus=9000", WKNavigationTypeOther);
    drainMainRunLoop();
    ASSERT_EQ(delegate->actions.size(), 2u);
    EXPECT_FALSE(delegate->actions[0].mainFrame);
    EXPECT_EQ(delegate->actions[0].source.host, "localhost");
    EXPECT_EQ(delegate->actions[0].source.URL, frameDocument);
    EXPECT_TRUE(delegate->actions[1].mainFrame);
    EXPECT_EQ(delegate->actions[1].source.host, "127.0.0.1");
    EXPECT_EQ(delegate->actions[1].source.URL, server.url("/a"));
    // Two spaces, because the link has a host and a query but an empty path. WKNavigationTypeOther
    // is -1 in the newer numbering and reaches the older question as 5.
    EXPECT_EQ(delegate->events.back(), "should  5");
}

// Both views: the scroll view's content size is the document's, after the
// load and again when the document grows.
TEST_F(WebViewTest, TheScrollViewCoversTheWholeDocument) {
    struct Case {
        const char* view;
        std::function<std::shared_ptr<UIScrollView>(const std::shared_ptr<NSURLRequest>&)> load;
    };
    // The loaders return just the scroll view, so the web views are held here; otherwise each
    // would be let go as its loader returned, with the load still under way.
    std::vector<std::shared_ptr<UIView>> keep;
    const Case cases[] = {
        {"WKWebView",
         [&](const std::shared_ptr<NSURLRequest>& r) {
             auto v = makeView<WKWebView>(CGRectMake(0, 0, 200, 100));
             keep.push_back(v);
             v->loadRequest(r);
             return v->scrollView();
         }},
        {"UIWebView",
         [&](const std::shared_ptr<NSURLRequest>& r) {
             auto v = makeView<UIWebView>(CGRectMake(0, 0, 200, 100));
             keep.push_back(v);
             v->loadRequest(r);
             return v->scrollView();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        auto scroll = c.load(get("/a"));
        // Nothing laid out yet: a new document fills the view.
        ASSERT_TRUE(runUntil([&] { return scroll->contentSize() == CGSizeMake(200, 100); }));
        engine->lastPage()->setDocumentSize(200, 1500);
        drainMainRunLoop();
        EXPECT_TRUE(scroll->contentSize() == CGSizeMake(200, 1500));
        engine->lastPage()->setDocumentSize(640, 1800);
        // Read without running the main loop first: the new size has to reach the scroll view
        // within the call. It is also wider than the view, so width must follow the document as
        // height does.
        EXPECT_TRUE(scroll->contentSize() == CGSizeMake(640, 1800));
    }
}

TEST_F(WebViewTest, TheWebViewClassTellsWhichSchemesItHandles) {
    // Looked up by name and called by selector, as code that knows the class just through the
    // runtime would do it. "HTTPS" checks that case doesn't matter in a scheme.
    Class cls = NSClassFromString("WKWebView");
    ASSERT_NE(cls, nullptr);
    struct Case {
        const char* scheme;
        bool handled;
    } cases[] = {{"http", true}, {"HTTPS", true}, {"about", true}, {"sdklite", false}, {"myapp", false}};
    for (const auto& c : cases)
        EXPECT_EQ(cls->performClassSelector("handlesURLScheme:", {Value(c.scheme)}).boolValue(), c.handled) << c.scheme;
}

// The web views belong to the main thread: each checked operation called from
// another thread aborts naming itself. Each child is a new run of the test
// ("threadsafe" death tests): a child forked from this process, whose fake
// server and queues run threads, could wait forever on a lock one of them held
// at the fork. The children take the parent's folders, which it removes.
TEST_F(WebViewTest, OperationsOffTheMainThreadAbortNamingThemselves) {
#if !PROJECT_MAIN_THREAD_CHECKS
    // Without the check the calls below would really run on the other thread, and no death would
    // follow.
    GTEST_SKIP() << "the main-thread check is off in a Release build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shareFoldersWithDeathTestChildren();
    // A child runs this test again from SetUp, so it has its own server and views, made on its own
    // main thread; just the call in the death statement leaves it.
    auto view = makeView<WKWebView>(CGRectMake(0, 0, 200, 100));
    auto older = makeView<UIWebView>(CGRectMake(0, 0, 200, 100));
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"WKWebView::loadRequest", [&] { view->loadRequest(get("/a")); }},
        {"WKWebView::loadHTMLStringBaseURL", [&] { view->loadHTMLStringBaseURL("<p>x</p>", Value()); }},
        {"WKWebView::evaluateJavaScriptCompletionHandler",
         [&] { view->evaluateJavaScriptCompletionHandler("1", nullptr); }},
        {"WKWebView::stopLoading", [&] { view->stopLoading(); }},
        {"UIWebView::loadRequest", [&] { older->loadRequest(get("/a")); }},
        {"UIWebView::stringByEvaluatingJavaScriptFromString",
         [&] { (void)older->stringByEvaluatingJavaScriptFromString("1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // The abort ends the child before `join()` returns. If an operation let the call through,
        // the thread would end normally, the child would survive the statement, and the
        // expectation would fail. The pattern also wants the operation's name, so an abort from
        // some other check doesn't count.
        EXPECT_DEATH(std::thread(c.call).join(),
                     std::string("main-thread check: .*") + c.operation + ".* called off the main thread");
    }
}

}  // namespace
