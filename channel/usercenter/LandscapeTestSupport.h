// The user centre's and the community's landscape table (test code only):
// each page or dialog opened in the game's landscape window on one of the
// two device profiles, and checked with the platform's landscape checks
// (platform/ui/LandscapeTestSupport.h) as the player meets it:
//  - the view that should sit right under the navigation bar starts the
//    given gap below it (no band under the bar);
//  - with the keyboard down each list has most of its room and whole rows;
//  - every control is dragged into sight and reached by a tap, clear of the
//    bars, the keyboard, the notch's strips and the home indicator's band;
//    the rows of the lists that hold many, each in turn;
//  - where a field takes focus, a tap brings the keyboard up and the
//    controls that matter then are still reached, the keyboard up all the
//    way (the drags to them do not take it down);
//  - a dialog covers the page behind it: no tap reaches what it hides.
//
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITabBarController.h"

namespace usercenter_test {

class LandscapeTest;

using Views = std::vector<std::shared_ptr<UIView>>;
using Pick = std::function<std::shared_ptr<UIView>(UIViewController&)>;
using PickAll = std::function<Views(UIViewController&)>;

// A list on the page and what lies below it (null: the bar below, else the
// screen's bottom); `walk`: every row is dragged to and reached.
struct ListOnPage {
    std::shared_ptr<UIScrollView> list;
    std::shared_ptr<UIView> below;
    bool walk = false;
};
using PickLists = std::function<std::vector<ListOnPage>(UIViewController&)>;

// One page or dialog of the table.
struct LandscapeCase {
    const char* name;
    // Opens it; answers the page that holds it (null: it could not be opened).
    std::function<std::shared_ptr<UIViewController>(LandscapeTest&)> open;
    // The controls a player must be able to reach.
    PickAll controls;
    // Its lists.
    PickLists lists{};
    // The view that starts under the navigation bar, and how far below it.
    Pick first{};
    CGFloat gap = 0;
    // The field that takes focus, and what must be reached with the keyboard up.
    Pick field{};
    PickAll withKeyboard{};
    // What a dialog hides: views behind it that no tap may reach while it shows.
    PickAll covered{};
    // The page's own checks of what it shows (cards and cells using the
    // width they are given), run once the rest passed.
    std::function<void(LandscapeTest&, UIViewController&)> alsoCheck{};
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

// The view under `view` with the accessibility identifier.
inline std::shared_ptr<UIView> identified(const std::shared_ptr<UIView>& view, const std::string& identifier) {
    if (!view) return nullptr;
    if (view->accessibilityIdentifier().isString() && view->accessibilityIdentifier().str() == identifier) return view;
    for (const auto& sub : view->subviews())
        if (auto found = identified(sub, identifier)) return found;
    return nullptr;
}

// The views of a page by accessibility identifier, in the order asked.
inline Views byIdentifier(UIViewController& page, std::initializer_list<const char*> identifiers) {
    Views out;
    for (const char* identifier : identifiers) out.push_back(identified(page.view(), identifier));
    return out;
}

// A button showing `text` under `view`.
inline std::shared_ptr<UIView> titled(const std::shared_ptr<UIView>& view, const std::string& text) {
    if (!view) return nullptr;
    if (std::dynamic_pointer_cast<UIButton>(view))
        for (const auto& shown : view->shownTexts())
            if (shown == text) return view;
    for (const auto& sub : view->subviews())
        if (auto found = titled(sub, text)) return found;
    return nullptr;
}

class LandscapeTest : public UserCenterTest,
                      public ::testing::WithParamInterface<std::tuple<LandscapeCase, landscape_test::Profile>> {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{5}));  // the sub-account chosen at login
        landscape_test::holdInLandscape(profile());
        updateScreen();
    }

public:
    landscape_test::Profile profile() const { return std::get<1>(GetParam()); }
    const LandscapeCase& page() const { return std::get<0>(GetParam()); }
    landscape_test::LandscapeChecks& checks() { return checks_; }
    sandbox::channel::ChannelServer& fake() { return *server; }

    // The centre opened, its home's summary in.
    std::shared_ptr<ZQSuTabBarVC> centreWithSummary() {
        auto tabBar = openCentre();
        auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        waitForRequests("sdkhomexiaov2/index");
        waitFor([&] { return !home->dic().isNil(); }, "the summary");
        return tabBar;
    }
    // The page on top of the home's stack after the player tapped the
    // home's control (by accessibility identifier).
    std::shared_ptr<UIViewController> tappedOnHome(const std::string& identifier) {
        auto home = tabRoot<ZQSuUserVC>(centreWithSummary(), 0);
        if (!home) return nullptr;
        if (!tapReached(identified(home->view(), identifier))) return nullptr;
        return shown(home->navigationController()->topViewController());
    }
    // The root of tab `index`, its tab button tapped.
    std::shared_ptr<UIViewController> tab(size_t index) {
        auto tabBar = centreWithSummary();
        if (!tabBar) return nullptr;
        const auto items = tabBar->tabBar()->items();
        if (index >= items.size() || !tapReached(tabBar->tabBar()->viewForItem(items[index].get()))) return nullptr;
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[index]);
        return shown(navigation ? navigation->topViewController() : nullptr);
    }
    // Drags the view into sight and taps it (a failure is recorded).
    bool tapReached(const std::shared_ptr<UIView>& view) {
        auto reached = checks_.reachable(view);
        EXPECT_TRUE(reached);
        if (!reached) return false;
        auto tapped = driver().tap(view);
        EXPECT_TRUE(tapped) << tapped.reason;
        return bool(tapped);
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

    void checkPage() {
        auto shownPage = page().open(*this);
        ASSERT_TRUE(shownPage);
        ASSERT_TRUE(shownPage->view()->window());
        ASSERT_TRUE(UIInterfaceOrientationIsLandscape(UIScreen::mainScreen()->interfaceOrientation()));
        const bool notched = profile() == landscape_test::Profile::Notched;
        ASSERT_EQ(UIScreen::mainScreen()->safeAreaInsets().left, notched ? 47 : 0);
        if (page().first) {
            auto first = page().first(*shownPage);
            ASSERT_TRUE(first);
            EXPECT_EQ(checks_.bandUnderBar(first), page().gap) << "under the bar: " << landscape_test::describe(first);
        }
        const auto lists = page().lists ? page().lists(*shownPage) : std::vector<ListOnPage>{};
        for (const auto& list : lists) {
            EXPECT_TRUE(checks_.hasRoom(list.list, list.below));
        }
        const auto controls = page().controls(*shownPage);
        ASSERT_FALSE(controls.empty());
        for (size_t i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(checks_.reachable(controls[i])) << "control " << i;
        }
        for (const auto& list : lists) {
            if (list.walk) {
                EXPECT_TRUE(checks_.everyRowReachable(list.list));
            }
        }
        const auto covered = page().covered ? page().covered(*shownPage) : Views{};
        for (const auto& behind : covered) {
            EXPECT_FALSE(driver().reach(behind)) << landscape_test::describe(behind) << " is not covered";
        }
        if (page().alsoCheck) page().alsoCheck(*this, *shownPage);
        if (!page().field) return;
        ASSERT_TRUE(checks_.keyboardUpFor(page().field(*shownPage)));
        const auto withKeyboard = page().withKeyboard ? page().withKeyboard(*shownPage) : Views{};
        for (size_t i = 0; i < withKeyboard.size(); ++i) {
            EXPECT_TRUE(checks_.reachableWithKeyboard(withKeyboard[i])) << "with the keyboard up, control " << i;
        }
    }

private:
    landscape_test::LandscapeChecks checks_{driver()};
};

inline std::string landscapeCaseName(
    const ::testing::TestParamInfo<std::tuple<LandscapeCase, landscape_test::Profile>>& info) {
    return std::string(std::get<0>(info.param).name) + "On" + landscape_test::nameOf(std::get<1>(info.param));
}

}  // namespace usercenter_test
