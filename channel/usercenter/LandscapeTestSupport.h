// What the landscape layout tests of the user centre share (test code only):
// a page shown in the game's landscape window on one of the two device
// profiles, and the checks that it fits there:
//  - each key control can be touched: inside the screen, between the bars,
//    not covered, once its scroll view (if any) has scrolled to it;
//  - the first view under the navigation bar starts the given gap below it;
//  - the list fills its room: from the view above it (else the navigation
//    bar) down to the view below it (else the tab bar, else the screen's
//    bottom), up to a small margin.
//
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSegmentPagerVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"

namespace usercenter_test {

class LandscapeTest;

// One page: how it opens, what must be reachable, how it sits under the bar.
struct LandscapeCase {
    const char* name;
    std::function<std::shared_ptr<UIViewController>(LandscapeTest&)> open;
    // The controls a player must be able to reach.
    std::function<std::vector<std::shared_ptr<UIView>>(UIViewController&)> controls;
    // The first view under the navigation bar and how far below it it starts
    // (null when the page shows no navigation bar).
    std::function<std::shared_ptr<UIView>(UIViewController&)> first;
    CGFloat gap = 0;
    // The list and its neighbours above and below (null: the bars).
    std::function<std::shared_ptr<UIView>(UIViewController&)> list{}, above{}, below{};
};

inline void PrintTo(const LandscapeCase& page, std::ostream* out) { *out << page.name; }

template <class Page>
Page& as(UIViewController& page) {
    return dynamic_cast<Page&>(page);
}

// The page's back control in the navigation bar (null when it has none).
inline std::shared_ptr<UIView> backOf(UIViewController& page) {
    auto item = page.navigationItem()->leftBarButtonItem();
    return item ? item->customView() : nullptr;
}

// The views of a page by accessibility identifier, in the order asked.
inline std::shared_ptr<UIView> identified(const std::shared_ptr<UIView>& view, const std::string& identifier) {
    if (!view) return nullptr;
    if (view->accessibilityIdentifier().isString() && view->accessibilityIdentifier().str() == identifier) return view;
    for (const auto& sub : view->subviews())
        if (auto found = identified(sub, identifier)) return found;
    return nullptr;
}

class LandscapeTest : public UserCenterTest, public ::testing::WithParamInterface<std::tuple<LandscapeCase, bool>> {
protected:
    // The margin a list may keep from its neighbours (the pagers keep their
    // gap round the segment bar).
    static constexpr CGFloat kListMargin = ZQSegmentPagerVC::kGap;

    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        if (!bottomInset())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        // The game's screen: the centre is opened over a landscape game.
        UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
        gameWindow->setFrame(UIScreen::mainScreen()->bounds());
        updateScreen();
    }

public:
    bool bottomInset() const { return std::get<1>(GetParam()); }
    const LandscapeCase& page() const { return std::get<0>(GetParam()); }

    // The centre opened, its home's summary in.
    std::shared_ptr<ZQSuTabBarVC> centreWithSummary() {
        auto tabBar = openCentre();
        auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        waitForRequests("sdkhomexiaov2/index");
        waitFor([&] { return !home->dic().isNil(); }, "the summary");
        return tabBar;
    }
    // The page on top of the home's stack after `push` ran on the home.
    std::shared_ptr<UIViewController> pushedFromHome(const std::function<void(ZQSuUserVC&)>& push) {
        auto home = tabRoot<ZQSuUserVC>(centreWithSummary(), 0);
        if (!home) return nullptr;
        push(*home);
        return shown(home->navigationController()->topViewController());
    }
    // The root of tab `index`, selected.
    std::shared_ptr<UIViewController> tab(size_t index) {
        auto tabBar = centreWithSummary();
        if (!tabBar) return nullptr;
        tabBar->setSelectedIndex(index);
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[index]);
        return shown(navigation ? navigation->topViewController() : nullptr);
    }
    // After the page's first answers came and its screen settled.
    std::shared_ptr<UIViewController> shown(const std::shared_ptr<UIViewController>& page) {
        advance(1);
        waitForCallsDelivered();
        for (int i = 0; i < 10; ++i) advance(0.1);
        drainMainRunLoop();
        updateScreen();
        return page;
    }

    static CGRect onScreen(const std::shared_ptr<UIView>& view) {
        return view->convertRectToView(view->bounds(), nullptr);
    }
    // The bottom of the navigation bar, the top of the tab bar, on screen.
    static CGFloat barBottom(UIViewController& page) {
        auto navigation = page.navigationController();
        if (!navigation || navigation->isNavigationBarHidden()) return 0;
        return CGRectGetMaxY(onScreen(navigation->navigationBar()));
    }
    static CGFloat tabTop(UIViewController& page) {
        auto tabs = page.tabBarController();
        if (!tabs || tabs->tabBar()->isHidden()) return UIScreen::mainScreen()->bounds().size.height;
        return onScreen(tabs->tabBar()).origin.y;
    }
    // Scrolls every scroll view around `view` so that it shows.
    static void bringIntoSight(const std::shared_ptr<UIView>& view) {
        for (auto v = view->superview(); v; v = v->superview())
            if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(v)) {
                scroll->scrollRectToVisibleAnimated(view->convertRectToView(view->bounds(), scroll.get()), false);
                scroll->layoutIfNeeded();
            }
    }

    // Each control can be touched where the bars leave room.
    void expectControlsReachable(UIViewController& shownPage) {
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const auto controls = page().controls(shownPage);
        ASSERT_FALSE(controls.empty());
        for (size_t i = 0; i < controls.size(); ++i) {
            SCOPED_TRACE("control " + std::to_string(i));
            const auto& control = controls[i];
            ASSERT_TRUE(control);
            bringIntoSight(control);
            updateScreen();
            const CGRect frame = onScreen(control);
            EXPECT_TRUE(CGRectContainsRect(screen, frame))
                << control->description() << " at " << frame.origin.x << ", " << frame.origin.y << ", "
                << frame.size.width << " x " << frame.size.height;
            auto navigation = shownPage.navigationController();
            if (!navigation || !control->isDescendantOfView(navigation->navigationBar().get())) {
                EXPECT_GE(frame.origin.y, barBottom(shownPage) - 0.5) << control->description() << " is under the bar";
            }
            const auto reached = driver().reach(control);
            EXPECT_TRUE(reached) << reached.reason;
        }
    }
    // No band under the bar; the list fills its room.
    void expectRoomFilled(UIViewController& shownPage) {
        const CGFloat bar = barBottom(shownPage), bottom = tabTop(shownPage);
        if (page().first) {
            auto first = page().first(shownPage);
            ASSERT_TRUE(first);
            EXPECT_EQ(onScreen(first).origin.y - bar, page().gap) << "under the bar";
        }
        if (!page().list) return;
        auto list = page().list(shownPage);
        ASSERT_TRUE(list);
        auto above = page().above ? page().above(shownPage) : nullptr;
        auto below = page().below ? page().below(shownPage) : nullptr;
        const CGFloat top = above ? CGRectGetMaxY(onScreen(above)) : bar;
        const CGFloat end = below ? onScreen(below).origin.y : bottom;
        const CGRect frame = onScreen(list);
        EXPECT_GE(frame.origin.y, top - 0.5);
        EXPECT_LE(frame.origin.y, top + kListMargin) << "a band above the list";
        EXPECT_LE(CGRectGetMaxY(frame), end + 0.5);
        EXPECT_GE(CGRectGetMaxY(frame), end - kListMargin) << "a band under the list";
    }

    void checkPage() {
        auto shownPage = page().open(*this);
        ASSERT_TRUE(shownPage);
        ASSERT_TRUE(shownPage->view()->window());
        ASSERT_TRUE(UIInterfaceOrientationIsLandscape(UIScreen::mainScreen()->interfaceOrientation()));
        ASSERT_EQ(UIScreen::mainScreen()->safeAreaInsets().bottom, bottomInset() ? 21 : 0);
        expectRoomFilled(*shownPage);
        expectControlsReachable(*shownPage);
    }
};

inline std::string landscapeCaseName(const ::testing::TestParamInfo<std::tuple<LandscapeCase, bool>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithInset" : "WithoutInset");
}

}  // namespace usercenter_test
