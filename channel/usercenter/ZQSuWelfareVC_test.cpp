// The welfare tab in the opened user centre, on both device profiles: its
// bar and paging area, children loaded once when first shown (by a tap or
// a swipe either way), the selected segment following, and offsets that
// name no page (no width, before the first, past the last child).
#include "channel/usercenter/ZQSuWelfareVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQGiftVC.h"
#include "channel/usercenter/ZQServerVC.h"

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

}  // namespace
