// The aggregator's alerts on screen: which window they go on, what they
// show, and what tapping their buttons does (through the touch driver),
// including the prompt plug-in's exit through the UI layer's exit.
#include "aggregator/AlertPresenter.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/AlertTool.h"
#include "aggregator/LoginDisablePrompt.h"
#include "aggregator/SDKCooperater.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIApplicationDelegate.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UIWindowScene.h"

using namespace sandbox;

namespace {

class WindowDelegate : public UIResponder, public UIApplicationDelegate {
    RT_CLASS(WindowDelegate, UIResponder)
    RT_PROPERTY(std::shared_ptr<UIWindow>, window, setWindow)
};

class SceneDelegate : public UIResponder {
    RT_CLASS(SceneDelegate, UIResponder)
    RT_PROPERTY(std::shared_ptr<UIWindow>, window, setWindow)
};

// The aggregator with the real presenter: a fresh application, exits
// recorded at the UI layer's exit.
class OnScreenTest : public AggregatorTest {
protected:
    std::vector<int> exits;

    void SetUp() override {
        AggregatorTest::SetUp();
        AlertRecorder::uninstall();
        UIApplication::resetSharedApplicationForTesting();
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIApplication::exitHook().install([this](int status, const auto&) { exits.push_back(status); });
    }
    void TearDown() override {
        driver_.reset();
        UIApplication::exitHook().reset();
        AggregatorTest::TearDown();
        UIApplication::resetSharedApplicationForTesting();
    }

    std::shared_ptr<UIApplication> app() const { return UIApplication::sharedApplication(); }
    std::shared_ptr<UIWindow> makeWindow(UIWindowLevel level = UIWindowLevelNormal) {
        auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        window->setWindowLevel(level);
        auto root = make<UIViewController>();
        root->init();
        window->setRootViewController(root);
        return window;
    }
    std::shared_ptr<UIWindow> showWindow(bool key = true) {
        auto window = makeWindow();
        if (key) window->makeKeyAndVisible();
        else window->setHidden(false);
        UIUpdateCycle::runPass();
        return window;
    }
    // The alert the window's root presents, once its presentation has ended.
    std::shared_ptr<UIAlertController> shownAlert(const std::shared_ptr<UIWindow>& window) {
        advance(1);
        return std::dynamic_pointer_cast<UIAlertController>(window->rootViewController()->presentedViewController());
    }
    TouchDriver& driver() {
        if (!driver_) driver_ = std::make_unique<TouchDriver>();
        return *driver_;
    }
    void setSystemVersion(const char* version) { DeviceProfile::shared()->setValue("systemVersion", Value(version)); }

    static VeltoSDKAlert alert(const char* title, std::vector<std::string> buttons,
                               std::function<void(int64_t)> action = {}) {
        VeltoSDKAlert a;
        a.title = title;
        a.message = "正文";
        a.buttonTitles = std::move(buttons);
        a.action = std::move(action);
        return a;
    }

private:
    std::unique_ptr<TouchDriver> driver_;
};

TEST_F(OnScreenTest, TheCurrentWindowIsTheFirstOfTheRulesThatFinds) {
    // The key window, though another window stands in front of it.
    auto key = showWindow();
    auto front = showWindow(false);
    EXPECT_EQ(AlertPresenter::baseGetCurrentShowWindow(), key);
    key.reset();  // the key window goes away with its last owner

    // Then the delegate's window, when the delegate has one.
    auto delegate = make<WindowDelegate>();
    auto delegateWindow = makeWindow();
    delegate->setWindow(delegateWindow);
    app()->setDelegate(delegate);
    EXPECT_EQ(AlertPresenter::baseGetCurrentShowWindow(), delegateWindow);
    app()->setDelegate(nullptr);
    delegate.reset();
    delegateWindow.reset();

    // Then the last window of the normal level; windows above it do not count.
    auto raised = makeWindow(UIWindowLevelAlert);
    raised->setHidden(false);
    EXPECT_EQ(AlertPresenter::baseGetCurrentShowWindow(), front);
    front->setWindowLevel(UIWindowLevelStatusBar);

    // Then, from 13.0 on, the active scene: its delegate's window, else its first window.
    auto scene = app()->windowScene();
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->activationState(), UISceneActivationStateForegroundActive);
    EXPECT_EQ(AlertPresenter::baseGetCurrentShowWindow(), scene->windows().front());
    auto sceneDelegate = make<SceneDelegate>();
    sceneDelegate->setWindow(raised);
    scene->setDelegate(sceneDelegate);
    EXPECT_EQ(AlertPresenter::baseGetCurrentShowWindow(), raised);
    setSystemVersion("12.4");
    EXPECT_EQ(AlertPresenter::baseGetCurrentShowWindow(), nullptr);
}

TEST_F(OnScreenTest, AnAlertGoesOnTheRootOfTheCurrentWindowAndTapsReachTheActionWithTheIndex) {
    auto window = showWindow();
    std::vector<int64_t> taps;
    AlertPresenter::present(alert("标题", {"甲", "乙", "丙"}, [&](int64_t i) { taps.push_back(i); }));
    auto shown = shownAlert(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title().str(), "标题");
    EXPECT_EQ(shown->message().str(), "正文");
    EXPECT_EQ(shown->preferredStyle(), UIAlertControllerStyleAlert);
    ASSERT_EQ(shown->actions().size(), 3u);
    for (auto& a : shown->actions()) EXPECT_EQ(a->style(), UIAlertActionStyleDefault);

    ASSERT_TRUE(driver().tapTitle("乙")) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(taps, std::vector<int64_t>{1});
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);  // the alert has gone
    EXPECT_TRUE(exits.empty());

    // Buttons without an action only close the alert.
    AlertPresenter::present(alert("只关闭", {"好"}));
    ASSERT_TRUE(shownAlert(window));
    ASSERT_TRUE(driver().tapTitle("好")) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
}

TEST_F(OnScreenTest, WithoutAWindowOrRootNothingIsShownAndTheActionNeverRuns) {
    bool ran = false;
    AlertPresenter::present(alert("无窗口", {"确定"}, [&](int64_t) { ran = true; }));
    EXPECT_TRUE(log().contains("no window to show the alert"));

    auto bare = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    bare->makeKeyAndVisible();  // a key window without a root controller
    log().clear();
    AlertPresenter::present(alert("无根", {"确定"}, [&](int64_t) { ran = true; }));
    EXPECT_TRUE(log().contains("no window to show the alert"));
    advance(1);
    EXPECT_EQ(driver().findTitle("确定"), nullptr);
    EXPECT_FALSE(ran);
}

TEST_F(OnScreenTest, ThePromptPluginUsesTheFirstWindowAndItsExitEndsTheProcessThroughTheUILayer) {
    auto first = showWindow(false);
    auto key = showWindow();  // key and in front: the prompt still goes on the first window
    auto plug = LoginDisablePrompt::sharedInstance(LoginDisablePrompt::staticClass());
    plug->checkLoginResult(A({D({}), D({{"error", D({{"id", "30001"}, {"message", "登录已关闭"}})}})}));
    auto shown = shownAlert(first);
    ASSERT_TRUE(shown);
    EXPECT_EQ(key->rootViewController()->presentedViewController(), nullptr);
    EXPECT_EQ(shown->title().str(), "提示");
    EXPECT_EQ(shown->message().str(), "登录已关闭");
    key->setHidden(true);  // the key window covers the first one
    ASSERT_TRUE(driver().tapTitle("确定")) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(exits, std::vector<int>{0});

    // A refused order's alert only closes.
    plug->veltoGetOrderResult(A({D({}), D({{"error", D({{"id", 1000}, {"message", "商品已下架"}})}})}));
    ASSERT_TRUE(shownAlert(first));
    ASSERT_TRUE(driver().tapTitle("确定")) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(first->rootViewController()->presentedViewController(), nullptr);

    // The helper passes a controller of its own: the alert goes there.
    std::vector<int64_t> taps;
    AlertTool::showAlertArrayWithTitleMessageActionButtonTitleArray(
        first->rootViewController(), "提示", Value(), [&](int64_t i) { taps.push_back(i); }, {"一", "二"});
    ASSERT_TRUE(shownAlert(first));
    ASSERT_TRUE(driver().tapTitle("一")) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(taps, std::vector<int64_t>{0});

    // Before 8.0 the helper shows nothing.
    setSystemVersion("7.1");
    plug->checkLoginResult(A({D({}), D({{"error", D({{"id", 30001}, {"message", "x"}})}})}));
    EXPECT_EQ(shownAlert(first), nullptr);
}

TEST_F(OnScreenTest, ADisabledLoginIsShownByTheCoreAndThePluginStopsTheGameOnTheTap) {
    auto window = showWindow();
    writeConfig(plainConfig());
    writePlugins(A({D({{"name", "prompt"}, {"managerName", "LoginDisablePrompt"}})}));
    fake->scriptReply(kAggregatorInitPath, R"({"result":false,"error":{"id":30001,"message":"停服维护"}})");
    startAggregator();
    ASSERT_TRUE(runUntil([] { return SDKCooperater::shareCooperater()->isloginDisabled(); }, kWait));
    auto shown = shownAlert(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title().str(), "提示");
    EXPECT_EQ(shown->message().str(), "停服维护");
    ASSERT_TRUE(driver().tapTitle("确定")) << driver().lastFailure();
    advance(1);
    EXPECT_TRUE(exits.empty());  // the core's own alert only closes

    EXPECT_EQ(ZEZIVeltoSDK::defaultInstance()->login(), -5);
    shown = shownAlert(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message().str(), "渠道禁止登录");
    ASSERT_TRUE(driver().tapTitle("确定")) << driver().lastFailure();
    advance(1);
    EXPECT_TRUE(exits.empty());
}

TEST_F(OnScreenTest, ALoginTheServerDisabledEndsTheGameWhenItsPromptIsTapped) {
    auto window = showWindow();
    writeConfig(plainConfig());
    writePlugins(A({D({{"name", "prompt"}, {"managerName", "LoginDisablePrompt"}})}));
    startAggregator();
    fake->scriptReply(kAggregatorCheckLoginPath, R"({"result":false,"error":{"id":"30001","message":"登录已关闭"}})");
    channelLogin();
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    auto shown = shownAlert(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message().str(), "登录已关闭");
    EXPECT_TRUE(exits.empty());
    ASSERT_TRUE(driver().tapTitle("确定")) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
