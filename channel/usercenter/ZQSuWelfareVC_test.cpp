// The welfare tab in the opened user centre, on both device profiles: its
// bar and paging area, children loaded once when first shown (by a tap or
// a swipe either way), the selected segment following, and offsets that
// name no page (no width, before the first, past the last child). In the
// game's landscape: the pages tapped while a segment's tap moves them.
#include "channel/usercenter/ZQSuWelfareVC.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQGiftVC.h"
#include "channel/usercenter/ZQServerVC.h"
#include "channel/usercenter/ZQWelfareVC.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UITabBar.h"

namespace {

using usercenter_test::WelfareTest;

class ZQSuWelfareVCTest : public WelfareTest {
protected:
    // A finger swipe across the paging area, right to left (next page) or back.
    void swipe(const std::shared_ptr<ZQSuWelfareVC>& tab, bool toNext) {
        auto scroll = tab->scrollView();
        const CGRect b = scroll->bounds();
        const CGFloat y = b.origin.y + 40, left = b.origin.x + 40, right = b.origin.x + b.size.width - 40;
        ASSERT_TRUE(driver().drag(
            scroll, {CGPointMake(toNext ? right : left, y), CGPointMake(toNext ? left : right, y)}, 0.15));
        for (int i = 0; i < 20; ++i) advance(0.1);  // deceleration onto the page
        drainMainRunLoop();
    }
    size_t requests(const std::string& route) { return server->requestsTo(route).size(); }
};

TEST_P(ZQSuWelfareVCTest, TheBarAndThePagingAreaSitOnTheScreen) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->navigationItem()->title().description(), "福利");
    const CGFloat width = tab->view()->bounds().size.width;
    // 21 points under the navigation bar.
    EXPECT_EQ(tab->topView()->frame(), CGRectMake(32, GetParam() ? 112 : 85, width - 64, 36));
    const auto& titles = tab->segmentTitles();
    ASSERT_EQ(titles, (std::vector<std::string>{"福利", "活动", "礼包", "开服"}));
    for (int64_t i = 0; i < 4; ++i) {
        auto button = segment(tab, i);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->titleForState(UIControlStateNormal).description(), titles[static_cast<size_t>(i)]);
        EXPECT_EQ(button->frame().size.width, (width - 64) / 4);
        EXPECT_EQ(button->isSelected(), i == 0);
    }
    const CGRect area = tab->scrollView()->frame();
    EXPECT_EQ(area.origin.y, CGRectGetMaxY(tab->topView()->frame()) + 21);
    // Laid out when the view was built, as tall as the screen, above the tab bar.
    EXPECT_EQ(CGRectGetMaxY(area), UIScreen::mainScreen()->bounds().size.height - (GetParam() ? 83 : 49));
    EXPECT_EQ(tab->scrollView()->contentSize().width, 4 * width);
    ASSERT_EQ(tab->childViewControllers().size(), 4u);
    EXPECT_TRUE(tab->childViewControllers()[0]->isViewLoaded()) << "the first page shows at once";
    for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(tab->childViewControllers()[i]->isViewLoaded()) << i;
    EXPECT_EQ(requests("Sdkdetail1/card"), 0u);
    EXPECT_EQ(requests("Server/lists2"), 0u);
}

TEST_P(ZQSuWelfareVCTest, TapsAndSwipesLoadEachPageOnceAndTheSegmentFollows) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto gifts = showPage<ZQGiftVC>(tab, 2, "Sdkdetail1/card");
    ASSERT_TRUE(gifts);
    EXPECT_TRUE(segment(tab, 2)->isSelected());
    EXPECT_FALSE(segment(tab, 0)->isSelected());
    EXPECT_EQ(tab->scrollView()->contentOffset().x, 2 * tab->scrollView()->bounds().size.width);
    EXPECT_EQ(gifts->view()->frame().origin.x, 2 * tab->scrollView()->bounds().size.width);
    EXPECT_FALSE(tab->childViewControllers()[1]->isViewLoaded()) << "scrolled past, never shown";

    // Tapping the selected segment neither scrolls nor reloads.
    ASSERT_TRUE(driver().tap(segment(tab, 2)));
    settle();
    EXPECT_EQ(requests("Sdkdetail1/card"), 1u);

    // A swipe to the next page: the server openings, selected by the swipe.
    swipe(tab, true);
    waitForRequests("Server/lists2");
    settle();
    EXPECT_TRUE(segment(tab, 3)->isSelected());
    EXPECT_FALSE(segment(tab, 2)->isSelected());
    EXPECT_TRUE(child<ZQServerVC>(tab, 3)->isViewLoaded());

    // Swiping back and forth loads nothing again.
    swipe(tab, false);
    settle();
    EXPECT_TRUE(segment(tab, 2)->isSelected());
    swipe(tab, true);
    settle();
    EXPECT_TRUE(segment(tab, 3)->isSelected());
    EXPECT_EQ(requests("Sdkdetail1/card"), 1u);
    EXPECT_EQ(requests("Server/lists2"), 1u);

    // Past the last page a swipe stays where it is.
    swipe(tab, true);
    settle();
    EXPECT_TRUE(segment(tab, 3)->isSelected());
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQSuWelfareVCTest, OffsetsThatNameNoPageAreIgnored) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto scroll = makeView<UIScrollView>(CGRectZero);
    scroll->setContentOffset(CGPointMake(100, 0));
    EXPECT_FALSE(tab->pageIndex(*scroll)) << "a layout pass of no width";
    tab->scrollViewDidEndDecelerating(*scroll);
    scroll->setFrame(CGRectMake(0, 0, 100, 100));
    for (CGFloat x : {-150.0, 400.0, 1e300}) {
        scroll->setContentOffset(CGPointMake(x, 0));
        EXPECT_FALSE(tab->pageIndex(*scroll)) << "x = " << x;
        tab->scrollViewDidEndDecelerating(*scroll);
        tab->scrollViewDidEndScrollingAnimation(*scroll);
    }
    EXPECT_TRUE(segment(tab, 0)->isSelected());
    for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(tab->childViewControllers()[i]->isViewLoaded()) << i;
    scroll->setContentOffset(CGPointMake(399, 0));
    EXPECT_EQ(tab->pageIndex(*scroll), std::optional<size_t>(3));
}

TEST_P(ZQSuWelfareVCTest, BackLeavesTheWholeCentre) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(driver().tap(tab->backBtn()));
    settle();
    EXPECT_FALSE(gameWindow->rootViewController()->presentedViewController());
}

INSTANTIATE_TEST_SUITE_P(Devices, ZQSuWelfareVCTest, testing::Bool(), usercenter_test::deviceName);

// A tap on the pages while a tap on 礼包 moves them there, or while they
// glide back from the gift packs after a swipe: the motion stops under the
// finger and the tap goes no further (the rebate button under it is not
// pressed); on the lift the pages settle on the nearest page, which is
// loaded where it belongs (no page passed over is), and its segment is the
// one lit; 礼包 tapped again then takes the pages to the gift packs.
struct TapWhileMoving {
    const char* name;
    // The pages set moving from the rebates by 礼包's tap, or from the gift
    // packs by a swipe back.
    bool swipedBack;
    // From that tap or the swipe's lift to the tap on the pages.
    double after;
    // Where that tap lands: on the rebate button (where the move has taken
    // it), or in the middle of the pages.
    bool onRebateButton;
    // The page the pages rest on.
    size_t rests;
};
void PrintTo(const TapWhileMoving& row, std::ostream* out) { *out << row.name; }

const TapWhileMoving kTapsWhileMoving[] = {
    {"BeforeItsFirstFrame", false, 0, true, 0},
    {"AsItSetsOff", false, 0.05, true, 0},
    {"Halfway", false, 0.13, false, 1},
    {"NearItsEnd", false, 0.25, false, 2},
    {"GlidingBackFromASwipe", true, 0.1, false, 1},
};

class WelfarePagerInLandscapeTest
    : public usercenter_test::UserCenterTest,
      public testing::WithParamInterface<std::tuple<TapWhileMoving, landscape_test::Profile>> {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{5}));
        landscape_test::holdInLandscape(std::get<1>(GetParam()));
        updateScreen();
    }
    // The centre opened by the helper button, the welfare tab by its button.
    std::shared_ptr<ZQSuWelfareVC> openTab() {
        tabBar = openCentre();
        if (!tabBar) return nullptr;
        const auto items = tabBar->tabBar()->items();
        if (items.size() < 2 || !driver().tap(tabBar->tabBar()->viewForItem(items[1].get()))) return nullptr;
        settle();
        return tabRoot<ZQSuWelfareVC>(tabBar, 1);
    }
    static std::shared_ptr<UIButton> segment(const std::shared_ptr<ZQSuWelfareVC>& tab, size_t index) {
        return std::dynamic_pointer_cast<UIButton>(tab->topView()->viewWithTag(10 + static_cast<int64_t>(index)));
    }
    // The pages rest on page `index`: a whole page on, that page's child laid
    // out over the pages' frame on the screen, and its segment alone lit.
    void expectRestingOn(const std::shared_ptr<ZQSuWelfareVC>& tab, size_t index) {
        auto pages = tab->scrollView();
        const CGSize size = pages->bounds().size;
        EXPECT_EQ(pages->contentOffset(), CGPointMake(static_cast<CGFloat>(index) * size.width, 0))
            << "the pages rest at x " << pages->contentOffset().x;
        auto child = tab->childViewControllers()[index];
        ASSERT_TRUE(child->isViewLoaded()) << "page " << index << " never loaded";
        EXPECT_EQ(child->view()->superview(), pages);
        EXPECT_EQ(child->view()->frame(),
                  CGRectMake(static_cast<CGFloat>(index) * size.width, 0, size.width, size.height))
            << "page " << index << " laid out at " << landscape_test::rectText(child->view()->frame());
        EXPECT_EQ(landscape_test::onScreen(child->view()), landscape_test::onScreen(pages))
            << "page " << index << " shows at " << landscape_test::rectText(landscape_test::onScreen(child->view()))
            << " over the pages at " << landscape_test::rectText(landscape_test::onScreen(pages));
        for (size_t i = 0; i < tab->childViewControllers().size(); ++i)
            EXPECT_EQ(segment(tab, i)->isSelected(), i == index) << "segment " << i;
        EXPECT_EQ(tab->nowBtn(), segment(tab, index));
    }
    std::shared_ptr<ZQSuTabBarVC> tabBar;
};

TEST_P(WelfarePagerInLandscapeTest, APageTapWhileASegmentMovesThePagesSettlesThemAndTheSegmentAgrees) {
    const TapWhileMoving& row = std::get<0>(GetParam());
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto rebates = std::dynamic_pointer_cast<ZQWelfareVC>(tab->childViewControllers()[0]);
    ASSERT_TRUE(rebates && rebates->isViewLoaded());
    expectRestingOn(tab, 0);

    const CGRect pages = landscape_test::onScreen(tab->scrollView());
    if (row.swipedBack) {
        ASSERT_TRUE(driver().tap(segment(tab, 2)));
        advance(1);
        waitForRequests("Sdkdetail1/card");
        settle();
        expectRestingOn(tab, 2);
        // A quick swipe to the right, a quarter of the way: the pages glide on
        // back to the activities.
        const CGFloat y = CGRectGetMidY(pages), x = CGRectGetMidX(pages);
        ASSERT_TRUE(driver().dragAt({{x - 100, y}, {x, y}, {x + 100, y}}, 0.1)) << driver().lastFailure();
    } else {
        ASSERT_TRUE(driver().tap(segment(tab, 2)));
    }
    driver().wait(row.after);
    if (row.onRebateButton) {
        ASSERT_TRUE(driver().reach(rebates->fanliBtn())) << driver().lastFailure();
        const CGRect button = landscape_test::onScreen(rebates->fanliBtn());
        ASSERT_TRUE(driver().tapAt(CGPointMake(CGRectGetMidX(button), CGRectGetMidY(button))))
            << driver().lastFailure();
    } else {
        ASSERT_TRUE(driver().tapAt(CGPointMake(CGRectGetMidX(pages), CGRectGetMidY(pages)))) << driver().lastFailure();
    }
    SCOPED_TRACE("stopped at x " + std::to_string(tab->scrollView()->contentOffset().x) + " of pages " +
                 std::to_string(tab->scrollView()->bounds().size.width) + " wide");
    settle();
    EXPECT_EQ(tabBar->selectedIndex(), 1u) << "the tap reached the rebate button";
    expectRestingOn(tab, row.rests);
    // Nor is a page the move only passed over loaded.
    for (size_t i = 1; i < tab->childViewControllers().size(); ++i) {
        if (i != row.rests && !(row.swipedBack && i == 2)) {
            EXPECT_FALSE(tab->childViewControllers()[i]->isViewLoaded()) << "page " << i;
        }
    }

    if (row.rests != 2) {
        ASSERT_TRUE(driver().tap(segment(tab, 2)));
        settle();
    }
    ASSERT_TRUE(tab->childViewControllers()[2]->isViewLoaded()) << "the gift packs never loaded";
    waitForRequests("Sdkdetail1/card");
    settle();
    expectRestingOn(tab, 2);
    EXPECT_EQ(server->requestsTo("Sdkdetail1/card").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Taps, WelfarePagerInLandscapeTest,
                         testing::Combine(testing::ValuesIn(kTapsWhileMoving),
                                          testing::ValuesIn(landscape_test::kProfiles)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "On" +
                                    landscape_test::nameOf(std::get<1>(info.param));
                         });

}  // namespace
