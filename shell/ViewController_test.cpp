/*
 * Drives the main window's root controller end to end against scripted servers, from showing the
 * window through the reachability check and details request to the web view and its overlay. Each
 * test sets the network flags, replies or start URL first, because showing the controller sets the
 * sequence going, then waits with a bounded run loop until the result can be seen. Notifications,
 * touches and reachability reports are also delivered straight to the controller or the
 * notification center. Progress is read from the web view, overlay, HUD, log and recorded API
 * calls.
 */
#include "shell/ViewController.h"

#include <gtest/gtest.h>

#include "platform/dispatch/Testing.h"
#include "platform/ui/UITouch.h"
#include "sandbox/RawServer.h"
#include "shell/ShellAppTestSupport.h"
#include "shell/TQProgressView.h"

namespace {

// Shared fixture: it owns the window and the URL recorder, and its helpers turn asynchronous
// results into plain values a test can compare.
class ViewControllerTest : public ShellAppTest {
protected:
    void SetUp() override {
        ShellAppTest::SetUp();
        // URLs the application opens end up in this recorder, which is how the no-network test
        // sees that the settings page was asked for.
        router = std::make_shared<UIRecordingURLRouter>();
        UIApplication::sharedApplication()->setURLRouter(router);
    }
    // The controller as the root of a shown window, as the application makes it.
    std::shared_ptr<ViewController> showController() {
        // The window is kept in the fixture so that it outlives this call; a test with several
        // rows drops it with window.reset() before showing the next controller.
        window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        auto controller = make<ViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        return controller;
    }
    bool waitForWebView(const std::shared_ptr<ViewController>& controller) {
        // True means only that the web view exists. The page may still be loading, so tests that
        // depend on it also wait on URL() and loading(). After 15 seconds without a web view the
        // result is false.
        return runUntil([&] { return controller->webview() != nullptr; }, 15);
    }
    std::string hudStatus() {
        auto label = KPProgressHUD::sharedView()->statusLabel();
        // A missing label, a nil text and an empty text all give "", so "" can stand for "no
        // message" in the tables below.
        return label && !label->text().isNil() ? label->text().str() : "";
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIRecordingURLRouter> router;
};

TEST_F(ViewControllerTest, AReachableNetworkLoadsTheStartPageUnderTheOverlayOnce) {
    auto controller = showController();
    EXPECT_TRUE(UIApplication::sharedApplication()->isIdleTimerDisabled());
    ASSERT_TRUE(waitForWebView(controller));
    EXPECT_TRUE(controller->isLoad());

    auto web = controller->webview();
    EXPECT_EQ(web->superview(), controller->view());
    EXPECT_EQ(web->tag(), ViewController::kWebViewTag);
    EXPECT_FALSE(web->isOpaque());
    // The start URL had no page: the game's page is appended.
    EXPECT_EQ(TQDatasManager::manager()->gameUrl().str(), pages.url("/game/indexapp.html"));
    // Both conditions are needed: a view that has not begun its load may also report that it is
    // not loading, and the nil URL tells that state from a finished load.
    ASSERT_TRUE(runUntil([&] { return !web->URL().isNil() && !web->loading(); }, 15));
    EXPECT_EQ(NSURL::path(web->URL()), "/game/indexapp.html");

    auto overlay = controller->progressView();
    ASSERT_TRUE(overlay);
    // The overlay is a child of the web view, not of the controller's view. The controller holds
    // it only weakly, so it lives as long as the view tree or a local pointer keeps it.
    EXPECT_EQ(overlay->superview(), web);
    ASSERT_TRUE(overlay->content());
    EXPECT_EQ(overlay->content()->text().str(), TQProgressView::kHealthAdvice);
    ASSERT_TRUE(overlay->activity());
    EXPECT_TRUE(overlay->activity()->isAnimating());
    // A finished load is not a started game.
    ASSERT_TRUE(overlay->title());
    EXPECT_EQ(overlay->title()->text().str(), "正在加载游戏 99%");

    // A later reachable report changes nothing (monitoring has stopped).
    EXPECT_EQ(api.callsTo("GetGameDetailsById").size(), 1u);
    // Calls the rule directly, past the stopped manager, so the controller itself has to ignore
    // the repeat. Draining the main queue lets a wrongly queued second load show up before the
    // checks.
    controller->reachabilityChanged(HTTPNetworkReachabilityStatusReachableViaWiFi);
    drainMainRunLoop();
    EXPECT_EQ(controller->webview(), web);
    EXPECT_EQ(api.callsTo("GetGameDetailsById").size(), 1u);
}

TEST_F(ViewControllerTest, NoNetworkOffersTheSettingsAndTheGameLoadsOnceTheNetworkComes) {
    // The flags are cleared before the controller is shown, so the first status it receives is
    // unreachable and no details request can slip in ahead of the alert.
    SCNetworkReachabilityInjectFlags(0);
    auto controller = showController();
    ASSERT_TRUE(runUntil([&] { return presentedAlert(controller) != nullptr; }, 15));
    auto alert = presentedAlert(controller);
    EXPECT_EQ(alert->title().str(), ViewController::kAlertTitle);
    EXPECT_EQ(alert->message().str(), ViewController::kAlertMessage);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title().str(), ViewController::kAlertConfirm);
    EXPECT_EQ(alert->actions()[0]->style(), UIAlertActionStyleDefault);
    EXPECT_EQ(alert->actions()[1]->title().str(), ViewController::kAlertCancel);
    EXPECT_EQ(alert->actions()[1]->style(), UIAlertActionStyleCancel);
    EXPECT_TRUE(log().contains("网络不可达"));
    EXPECT_TRUE(api.callsTo("GetGameDetailsById").empty());

    advance(1);  // the alert has come in
    alert->tapAction(alert->actions()[0]);
    advance(1);  // and gone again: the button's handler runs after that
    ASSERT_TRUE(runUntil([&] { return !router->opened().empty(); }));
    EXPECT_EQ(router->opened().front().description(), UIApplicationOpenSettingsURLString);

    // The network comes back: the game loads without another tap.
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
    ASSERT_TRUE(waitForWebView(controller));
    EXPECT_EQ(api.callsTo("GetGameDetailsById").size(), 1u);
}

TEST_F(ViewControllerTest, RefusedDetailsLeaveNoGameAndNoRetry) {
    // Each row needs a HUD text or a log text, since that is the only sign that the reply was
    // handled; with both empty the checks could run too early. The log is not cleared between
    // rows, so every log text must also be unique.
    struct Case {
        const char* name;
        sandbox::ShellReply reply;
        const char* hud;  // "" = no message
        const char* logged;
    } cases[] = {
        {"code 300", sandbox::ShellReply::envelope("300", "null"), "", "code 300, no handler runs"},
        {"code 0", sandbox::ShellReply::envelope("0", "null", "no such game"), TQDatasManager::kDetailsFailure, ""},
        {"code -2", sandbox::ShellReply::envelope("-2", "null", "login again"), TQDatasManager::kDetailsFailure,
         "code -2, reLogin"},
        {"not JSON", sandbox::ShellReply::raw(200, "text/html", "<html>"), TQDatasManager::kDetailsFailure, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.clearCalls();
        // A message left by the row before would end the HUD wait at once, so the HUD starts
        // afresh. The data manager is reset too, which is why both ids are set again.
        KPProgressHUD::resetSharedViewForTesting();
        TQDatasManager::resetForTesting();
        TQDatasManager::manager()->setGameId(Value("1001"));
        TQDatasManager::manager()->setProviderId(Value("77"));
        api.scriptReply("GetGameDetailsById", c.reply);
        auto controller = showController();
        ASSERT_TRUE(runUntil([&] { return api.callsTo("GetGameDetailsById").size() == 1; }, 15));
        // The reply arrived and its handlers ran.
        if (*c.hud) {
            ASSERT_TRUE(runUntil([&] { return !hudStatus().empty(); }, 15));
        }
        if (*c.logged) {
            ASSERT_TRUE(runUntil([&] { return log().contains(c.logged); }, 15));
        }
        drainMainRunLoop();
        // For code 0 and code -2 the HUD must show the fixed failure text, not the message the
        // server sent in its envelope.
        EXPECT_EQ(hudStatus(), c.hud);
        EXPECT_FALSE(controller->webview());
        EXPECT_FALSE(controller->isLoad());
        EXPECT_EQ(api.callsTo("GetGameDetailsById").size(), 1u);
        window.reset();
    }
}

TEST_F(ViewControllerTest, TheOverlayFollowsTheLoadButOnlyThePageCompletesIt) {
    auto controller = showController();
    ASSERT_TRUE(waitForWebView(controller));
    auto web = controller->webview();
    // The real load's own reports are over before the table's.
    ASSERT_TRUE(runUntil([&] { return !web->URL().isNil() && !web->loading(); }, 15));
    auto overlay = controller->progressView();
    ASSERT_TRUE(overlay && overlay->progress() && overlay->title());
    struct Case {
        const char* percentage;
        float bar;
        const char* text;
    } cases[] = {{"0", 0.0f, "正在加载游戏 0%"},
                 {"37", 0.37f, "正在加载游戏 37%"},
                 {"99", 0.99f, "正在加载游戏 99%"},
                 {"100", 0.99f, "正在加载游戏 99%"}};
    for (const Case& c : cases) {
        // Handlers run inside the post, so the overlay can be checked on the next line. A report
        // of 37 gives a bar of 0.37, while 100 is held at 0.99 and 99%.
        NSNotificationCenter::defaultCenter()->postNotificationName(kTQWebViewProgressNotification,
                                                                    Value(c.percentage));
        EXPECT_FLOAT_EQ(overlay->progress()->progress(), c.bar) << c.percentage;
        EXPECT_EQ(overlay->title()->text().str(), c.text) << c.percentage;
    }

    // The bar and title jump to the end at once, but the overlay leaves its superview later: it is
    // still there after 0.4 virtual seconds and gone by 0.5. The local pointer keeps it alive for
    // the last check.
    overlay->removeProgressView();
    EXPECT_FLOAT_EQ(overlay->progress()->progress(), 1.0f);
    EXPECT_EQ(overlay->title()->text().str(), "100%");
    EXPECT_EQ(overlay->num(), 100);
    advance(0.4);
    EXPECT_TRUE(overlay->superview());
    advance(0.1);
    EXPECT_FALSE(overlay->superview());
}

TEST_F(ViewControllerTest, ASlowOrEndlessLaunchImageHoldsNeitherThePageNorMemory) {
    // The head carries no Content-Length, so the size limit can only be hit by counting the bytes
    // as they arrive.
    sandbox::RawServer endless(
        sandbox::RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", std::string(64 << 10, 'x')));
    ASSERT_TRUE(endless.start());
    sandbox::Reply drip = sandbox::Reply::text(200, std::string(4000, 'x'), "image/png");
    // 4000 one-byte chunks sent 100 ms apart take about 400 seconds, so this picture cannot finish
    // before the 10 second limit.
    drip.chunkSizes = {1};
    drip.chunkDelay = std::chrono::milliseconds(100);
    pages.route("GET", "/launch/drip.png", drip);
    struct Case {
        const char* what;
        std::string image;
        double advance;  // virtual seconds
        const char* logged;
    };
    const Case cases[] = {
        {"dripping", pages.url("/launch/drip.png"), 11, "the launch image is not shown: it took longer than 10 s"},
        {"endless", endless.baseURL() + "/launch/endless.png", 0, "the launch image is not shown: it is larger than"},
    };
    for (const auto& c : cases) {
        // The page's requests go through the asset cache, as in the app.
        TQDatasManager::manager()->setWebIsOn(true);
        // Has to come before the controller is shown, because the details reply supplies both the
        // start URL and the launch image.
        api.setStartURL(pages.url("/game/"), c.image);
        log().clear();
        auto controller = showController();
        ASSERT_TRUE(waitForWebView(controller)) << c.what;
        auto web = controller->webview();
        ASSERT_TRUE(runUntil([&] { return !web->URL().isNil() && !web->loading(); }, 10)) << c.what;
        // While the picture is still on its way the page loads again at once.
        web->reload();
        ASSERT_TRUE(runUntil([&] { return !web->loading(); }, 5)) << c.what;
        // The dripping row moves the virtual clock 11 seconds to pass the 10 second limit. The
        // endless row moves it by 0, as size alone must stop that picture.
        advance(c.advance);
        EXPECT_TRUE(runUntil([&] { return log().contains(c.logged); }, 10)) << c.what;
        window.reset();
        drainMainRunLoop();
    }
}

TEST_F(ViewControllerTest, ATouchOnTheGameTurnsInterceptionOff) {
    auto controller = showController();
    ASSERT_TRUE(waitForWebView(controller));
    auto state = TQDatasManager::manager();
    // Switched on first, so that reading false afterwards proves the touch turned it off.
    state->setHttpIsOn(true);
    auto touch = std::make_shared<UITouch>();
    touch->setWindow(window);
    // The point is in window coordinates and falls inside the web view, which covers the
    // controller's whole view.
    touch->setLocationInWindow(CGPointMake(10, 10));
    controller->touchesBegan(UITouchSet({touch}), nullptr);
    EXPECT_FALSE(state->httpIsOn());
}

TEST_F(ViewControllerTest, TheAggregatorsNotificationsReachTheirHandlers) {
    auto controller = showController();
    ASSERT_TRUE(waitForWebView(controller));
    auto center = NSNotificationCenter::defaultCenter();
    // Builds the user info shared by the recharge and logout posts; only the error code varies.
    // Code 0 takes the success branch, while -401 and -1 take the failure ones.
    auto info = [](int64_t code) {
        return Value::dictionary(
            {{Value("error"), Value(code)}, {Value("orderId"), Value("agg-1")}, {Value("cpOrderId"), Value("cp-1")}});
    };
    center->postNotificationName(kZeziQPNotiRecharge, Value(), info(-401));
    EXPECT_TRUE(log().contains("充值失败数据agg-1,cp-1"));
    center->postNotificationName(kZeziQPNotiRecharge, Value(), info(0));
    EXPECT_TRUE(log().contains("充值成功数据：agg-1,cp-1"));
    center->postNotificationName(kZeziQPPauseOverNotification);
    EXPECT_TRUE(log().contains("收到VeltoSDK暂停结束通知"));
    center->postNotificationName(kZeziQPLogoutNotification, Value(), info(-1));
    EXPECT_TRUE(log().contains("注销失败"));

    // A login the aggregator has no user id for is not sent to the shell API half empty.
    api.clearCalls();
    // Error 0 reports a successful login, yet the user info holds only a token, so the handler
    // must stop at the missing user id.
    center->postNotificationName(
        kZeziQPLoginNotification, Value(),
        Value::dictionary({{Value("error"), Value(int64_t(0))}, {Value("user_token"), Value("tok")}}));
    drainMainRunLoop();
    EXPECT_TRUE(api.callsTo("login/verify/velto/1001").empty());
    // An empty call list could also mean a request still on its way; this log line shows that the
    // check was really skipped.
    EXPECT_TRUE(log().contains("login check skipped"));
}

}  // namespace
