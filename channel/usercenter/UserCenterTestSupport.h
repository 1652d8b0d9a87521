// What the user centre's tests share (test code only): the screens' fixture
// (ScreensTestSupport.h: the SDK bundle, the fake channel API over HTTPS,
// the game's window, the virtual clock) with the user centre installed as
// the application installs it (ZQUserCenterForwarder) in place of the
// recording double, a logged-in player, and the centre opened by a tap on
// the helper button.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/usercenter/ZQSuTabBarVC.h"
#include "channel/usercenter/ZQUserCenterForwarder.h"

namespace usercenter_test {

class UserCenterTest : public screens_test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        DUVHelperBtn::resetSharedForTesting();
        ZQUserCenter::install(std::make_shared<ZQUserCenterForwarder>());
        portrait();  // the centre's pages are laid out for a portrait screen
        logIn("u100");
    }
    void TearDown() override {
        waitForCallsDelivered();
        DUVHelperBtn::resetSharedForTesting();
        ScreensTest::TearDown();
    }

    static void logIn(const std::string& name) {
        auto share = ShareVale::sharedInstance();
        share->setUserName(Value(name));
        share->setLoginStyle(1);
        share->setAppID(Value("1001"));
        share->setGameID(Value("77"));
        share->setChanelid(Value("9"));
    }

    // The centre's calls answered, a second of its time gone by (its
    // animations ended) and the screen drawn.
    void settle() {
        waitForCallsDelivered();
        for (int i = 0; i < 10; ++i) advance(0.1);
        drainMainRunLoop();
        updateScreen();
    }

    // Taps the helper button and answers the tab bar it presented (null
    // when none was).
    std::shared_ptr<ZQSuTabBarVC> openCentre() {
        auto button = DUVHelperBtn::shared();
        const CGRect shown = CGRectIntersection(button->frame(), UIScreen::mainScreen()->bounds());
        if (!driver().tapAt(CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown)))) return nullptr;
        advance(1);
        updateScreen();
        auto window = button->keyWindow();
        if (!window || !window->rootViewController()) return nullptr;
        return std::dynamic_pointer_cast<ZQSuTabBarVC>(window->rootViewController()->presentedViewController());
    }

    // The root page of a tab.
    template <class Page>
    static std::shared_ptr<Page> tabRoot(const std::shared_ptr<ZQSuTabBarVC>& tabBar, size_t index) {
        if (!tabBar || index >= tabBar->viewControllers().size()) return nullptr;
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[index]);
        if (!navigation || navigation->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<Page>(navigation->viewControllers().front());
    }
};

}  // namespace usercenter_test
