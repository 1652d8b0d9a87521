// What the channel screens' tests share (test code only): a fixture on a
// fresh device folder and the virtual clock, with
//  - the assembled SDK bundle (SDK_BUNDLE_DIR) copied into the main bundle,
//    and the channel's "ZQ.plist";
//  - the fake channel API over HTTPS (trusted through the test CA), its
//    address and key table written into the SDK bundle's "ZQDeploy.plist";
//  - the screens' seam installed as the application installs it
//    (ZQScreensForwarder), and a recording user centre (RecordingUserCenter);
//  - the game's screen: 844 x 390 points in landscape (portrait() turns it),
//    a shown key window of that size with a plain root controller;
//  - TouchDriver helpers that tap a view by outlet or title and type into a
//    field, and waits for a toast, a HUD or a condition.
//
// Replies of the fake arrive on the main queue after real network round
// trips, so waits run the main loop on real time (bounded) while timers and
// animations follow the virtual clock: advance() moves them on.
//
// Main thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/core/ChannelTestSupport.h"
#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NetWorkManager.h"
#include "channel/screens/ZQScreensForwarder.h"
#include "channel/screens/ZQUserCenter.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITestSupport.h"
#include "platform/webkit/WebEngine.h"
#include "sandbox/ProgramPath.h"
#include "uikit/hud/ZQProgressHUD.h"

#ifndef SDK_BUNDLE_DIR
#error "SDK_BUNDLE_DIR names the assembled SDK bundle"
#endif

namespace screens_test {

// The user centre as the screens see it through their seam: records what
// is asked, presents and pushes plain controllers in its place, and lets a
// test act as the player inside it (logOut, leave).
class RecordingUserCenter : public ZQUserCenter {
public:
    struct WebPage {
        Value name, url;
        bool isShowSuperVc = false;
        std::shared_ptr<UIViewController> page;
    };
    int tabBarsOpened = 0;
    Block logoutBlock, backBlock;
    std::shared_ptr<UIViewController> tabBar;  // the stand-in presented last
    std::vector<WebPage> webPages;

    void presentTabBarVC(const std::shared_ptr<UIViewController>& presenter, Block logout, Block back) override {
        ++tabBarsOpened;
        logoutBlock = std::move(logout);
        backBlock = std::move(back);
        tabBar = make<UIViewController>();
        tabBar->init();
        tabBar->setModalPresentationStyle(UIModalPresentationFullScreen);
        presenter->presentViewControllerAnimatedCompletion(tabBar, false, nullptr);
    }
    void pushWebVC(const std::shared_ptr<UINavigationController>& navigation, const Value& name, const Value& url,
                   bool isShowSuperVc) override {
        auto page = make<UIViewController>();
        page->init();
        page->setTitle(name);
        webPages.push_back({name, url, isShowSuperVc, page});
        navigation->pushViewControllerAnimated(page, true);
    }
    // The player logs out inside the user centre / leaves it: the block, then
    // the controller dismisses itself.
    void logOut() { closeAfter(logoutBlock); }
    void leave() { closeAfter(backBlock); }

private:
    void closeAfter(const Block& block) {
        if (block) block();
        if (tabBar) tabBar->dismissViewControllerAnimatedCompletion(true, nullptr);
    }
};

class ScreensTest : public UITest {
protected:
    static constexpr CGFloat kShortSide = 390, kLongSide = 844;

    void SetUp() override {
        UITest::SetUp();
        // The run may name the engine of the pages the screens open (the
        // sanitizer runs: the headless one); else the default engine.
        if (const char* engine = std::getenv("TEST_WEB_ENGINE"); engine && *engine)
            WebEngine::setPreferredEngineName(engine);
        std::filesystem::copy(pathFromProgram(SDK_BUNDLE_DIR), sdkBundlePath(),
                              std::filesystem::copy_options::recursive);
        auto profile = DeviceProfile::shared();
        profile->setValue("screenWidth", Value(kShortSide));
        profile->setValue("screenHeight", Value(kLongSide));
        profile->setValue("screenScale", Value(2.0));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);

        sandbox::channel::ChannelServerOptions options;
        options.tls = true;
        options.key = channel_test::testKey();
        configureServer(options);
        server = std::make_unique<sandbox::channel::ChannelServer>(options);
        ASSERT_TRUE(server->start());
        ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(sandbox::TestCertificates::shared().caCertFile));
        writeDeployment(Value::dictionary({{"apiBase", Value(server->apiBase())},
                                           {"refererHost", "pay.channel.test"},
                                           {"boxPage", Value(server->baseURL() + "/dazidid/welcome/box")},
                                           {"codingKey", channel_test::keyValue(channel_test::testKey())}}));
        writeBundlePlist("ZQ.plist", Value::dictionary({{"QUORIN_APPID", "1001"},
                                                        {"QUORIN_GAMEID", "77"},
                                                        {"QUORIN_APPKEY", "appkey"},
                                                        {"QUORIN_AGENT", "9"}}));
        ShareVale::distroyInstance();
        ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value());
        ZQScreens::install(std::make_shared<ZQScreensForwarder>());
        userCenter = std::make_shared<RecordingUserCenter>();
        ZQUserCenter::install(userCenter);
        UIKeyboardManager::install();
        gameWindow = showGameWindow();
    }

    void TearDown() override {
        drainMainRunLoop();
        ZQScreens::install(nullptr);
        ZQUserCenter::install(nullptr);
        ShareVale::distroyInstance();
        ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value());
        gameWindow.reset();
        server.reset();
        // The browser goes with the test, not with the process's exit, where
        // its threads would still be calling into objects being destroyed.
        WebEngine::resetShared();
        UITest::TearDown();
    }

    // Changes to the fake's options before it starts (an update URL, ...).
    virtual void configureServer(sandbox::channel::ChannelServerOptions&) {}

    std::string sdkBundlePath() const { return bundlePath() + "/ZQSDK.bundle"; }
    void writeDeployment(const Value& settings) {
        writeBundlePlist("ZQSDK.bundle/ZQDeploy.plist", settings);
        ZQRouteTable::reloadDeployment();
    }

    // The screen in portrait (390 x 844), the game window following it.
    void portrait() {
        UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationPortrait);
        gameWindow->setFrame(UIScreen::mainScreen()->bounds());
        updateScreen();
    }

    // A shown key window of the screen's size whose root stands for the game.
    std::shared_ptr<UIWindow> showGameWindow() {
        auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        auto root = make<UIViewController>();
        root->init();
        root->view()->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.16, 0.2, 0.3, 1));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        updateScreen();
        return window;
    }

    // --- driving -----------------------------------------------------------------------
    // The view an object's outlet holds (nil when it has no such outlet, or it is unset or no view).
    static std::shared_ptr<UIView> outlet(const std::shared_ptr<NSObject>& owner, const std::string& name) {
        if (!owner || !owner->getClass()->propertyNamed(name)) return nullptr;
        return owner->valueForKey(name).as<UIView>();
    }
    // Taps the view in `owner`'s outlet `name`; the failure names the reason.
    TouchDriver::Result tapOutlet(const std::shared_ptr<NSObject>& owner, const std::string& name) {
        auto view = outlet(owner, name);
        if (!view) return TouchDriver::Result::failure("no view in the outlet " + name);
        return driver().tap(view);
    }
    TouchDriver::Result tapTitle(const std::string& text) { return driver().tapTitle(text); }
    // Taps the field (it becomes first responder) and types the text.
    TouchDriver::Result typeInto(const std::shared_ptr<UIView>& field, const std::string& text) {
        if (auto tapped = driver().tap(field); !tapped) return tapped;
        return driver().type(text);
    }
    TouchDriver::Result typeIntoOutlet(const std::shared_ptr<NSObject>& owner, const std::string& name,
                                       const std::string& text) {
        auto view = outlet(owner, name);
        if (!view) return TouchDriver::Result::failure("no view in the outlet " + name);
        return typeInto(view, text);
    }

    // --- waiting -----------------------------------------------------------------------
    // Every wait is bounded: it runs the main loop until `done` holds, at most
    // kWaitSeconds of real time (TLS round trips under the sanitizers are
    // slow), and all the waits of one test share kTestWaitSeconds, below
    // ctest's time-out. A wait that runs out fails the test with what was
    // awaited; once one has failed, later waits fail at once instead of
    // waiting again, so a broken test ends with its messages rather than a
    // time-out. The helpers fail fatally: a caller that must stop after a
    // failed wait checks HasFatalFailure() or wraps it in ASSERT_NO_FATAL_FAILURE.
    static constexpr double kWaitSeconds = 60, kTestWaitSeconds = 90;
    void waitFor(const std::function<bool()>& done, const std::string& what = "the condition") {
        if (waitFailed_) FAIL() << "not waiting for " << what << ": an earlier wait failed";
        double bound = std::min(waitSeconds_, kTestWaitSeconds - waitedSeconds_);
        if (bound <= 0) {
            waitFailed_ = true;
            FAIL() << "not waiting for " << what << ": the test's waits used up " << kTestWaitSeconds << " s";
        }
        auto start = std::chrono::steady_clock::now();
        bool held = runUntil(done, bound);
        waitedSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!held) {
            waitFailed_ = true;
            FAIL() << "waited " << bound << " s in vain for " << what;
        }
    }
    // A toast with the text on a shown window. A toast starts its fade at
    // once (its alpha is already 0 in the model while it still shows), so
    // labels are looked for whatever their alpha, until the toast removes itself.
    static bool toastShown(const std::string& text) {
        std::function<bool(const std::shared_ptr<UIView>&)> holds = [&](const std::shared_ptr<UIView>& view) {
            if (view->isHidden()) return false;
            if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && label->text().description() == text)
                return true;
            for (auto& sub : view->subviews())
                if (holds(sub)) return true;
            return false;
        };
        for (auto& window : UIApplication::sharedApplication()->windows())
            if (holds(window)) return true;
        return false;
    }
    void waitForToast(const std::string& text) {
        waitFor([&] { return toastShown(text); }, "the toast \"" + text + "\"");
    }
    // The channel's progress HUD over the view, shown or not.
    static std::shared_ptr<ZQProgressHUD> hudOver(const std::shared_ptr<UIView>& view) {
        return ZQProgressHUD::HUDForView(view);
    }
    // Every HUD over the view, hidden or not: a hidden one stays until its fade,
    // which runs on the clock, is over.
    static std::vector<std::shared_ptr<ZQProgressHUD>> hudsOver(const std::shared_ptr<UIView>& view) {
        std::vector<std::shared_ptr<ZQProgressHUD>> huds;
        for (const auto& sub : view->subviews())
            if (auto hud = std::dynamic_pointer_cast<ZQProgressHUD>(sub)) huds.push_back(hud);
        return huds;
    }
    // Until a HUD shows over the view that was not among `before` (taken before
    // the tap). One the reply has hidden already counts: the reply can come back
    // within the tap's own pass of the main loop.
    void waitForHUD(const std::shared_ptr<UIView>& view, const std::vector<std::shared_ptr<ZQProgressHUD>>& before) {
        waitFor(
            [&] {
                for (const auto& hud : hudsOver(view))
                    if (std::find(before.begin(), before.end(), hud) == before.end()) return true;
                return false;
            },
            "a HUD");
    }
    void waitForNoHUD(const std::shared_ptr<UIView>& view) {
        waitFor(
            [&] {
                advance(0.1);  // the HUD's own grace and fade run on the clock
                return hudOver(view) == nullptr;
            },
            "the HUD to go");
    }
    // Until no call of the channel's two clients is in flight and every
    // handler of the finished ones has run: a task leaves its session's list
    // before its reply is decoded and handed to the main queue, and the
    // clients' shared completion group covers that stretch.
    static bool callsDelivered() {
        return NetWorkManager::sharedInstance()->tasks().empty() && DUVSdpNetTool::sharedTool()->tasks().empty() &&
               dispatch_group_wait(SDPURLSessionManager::sharedCompletionGroup(), DISPATCH_TIME_NOW) == 0;
    }
    void waitForCallsDelivered(const std::string& what = "the calls to end") {
        waitFor(callsDelivered, what);
        drainMainRunLoop();
    }
    // Until the calls end where a held or slow reply has to run into its
    // client's time-out (up to a minute on the clock): the clock moves in
    // steps of seconds, so that the minute passes in a dozen of the wait's
    // polls, not in over a hundred of a twentieth of a second of real time.
    void waitForCallsPastTheirTimeOut() {
        waitFor(
            [&] {
                advance(5);
                return callsDelivered();
            },
            "the load to end");
    }
    // Waits until the fake has answered `count` requests to the route.
    void waitForRequests(const std::string& route, size_t count = 1) {
        waitFor([&] { return server->requestsTo(route).size() >= count; }, "requests to " + route);
    }

    std::unique_ptr<sandbox::channel::ChannelServer> server;
    std::shared_ptr<RecordingUserCenter> userCenter;
    std::shared_ptr<UIWindow> gameWindow;

    // A shorter bound for each wait (the fixture's own test of a wait in vain).
    void setWaitSeconds(double seconds) { waitSeconds_ = seconds; }

private:
    double waitSeconds_ = kWaitSeconds, waitedSeconds_ = 0;
    bool waitFailed_ = false;
};

}  // namespace screens_test
