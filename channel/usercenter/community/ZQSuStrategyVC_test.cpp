// The strategy tab in the opened user centre, on a screen with and without
// a bottom safe area: the guides first (paged to the end), their covers, the comments
// loaded only when first shown, the segments following taps and swipes, a
// guide's page and back, an empty guide list, and offsets that name no page.
#include "channel/usercenter/community/ZQSuStrategyVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQStrategyCell.h"
#include "channel/usercenter/community/ZQStrategyVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UINavigationController.h"

namespace {

using sandbox::channel::ChannelReply;
using usercenter_test::UserCenterTest;

// Runs each test on two screens. With true the device profile stays as the base fixture leaves it;
// with false the insets are replaced by a top of 20 and a bottom of 0.
class ZQSuStrategyVCTest : public UserCenterTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        ZQSuStrategyVC::installAsStrategyTab();  // as the application's start-up does
        server->addAccount("u100", "secret1");
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        // The screen is reloaded after the profile is changed, so that it takes up the new insets
        // before anything is laid out.
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
    // Opens the centre and its strategy tab; answers the tab once the
    // guides' first page was handled.
    std::shared_ptr<ZQSuStrategyVC> openTab() {
        // A null answer means that the centre or its tab did not open, which the tests catch with
        // ASSERT_TRUE. Selecting index 3 shows the tab and so sends the first guide request;
        // settling after the wait lets its reply be handled.
        tabBar = openCentre();
        if (!tabBar) return nullptr;
        tabBar->setSelectedIndex(3);
        updateScreen();
        auto tab = tabRoot<ZQSuStrategyVC>(tabBar, 3);
        if (!tab) return nullptr;
        waitForRequests("Sdkdetail/gonglue");
        settle();
        return tab;
    }
    std::shared_ptr<ZQStrategyVC> guides(const std::shared_ptr<ZQSuStrategyVC>& tab) {
        // Relies on the order in which addVcs adds the children: guides first, comments second.
        return std::dynamic_pointer_cast<ZQStrategyVC>(tab->childViewControllers()[0]);
    }
    std::shared_ptr<ZQPingVC> comments(const std::shared_ptr<ZQSuStrategyVC>& tab) {
        return std::dynamic_pointer_cast<ZQPingVC>(tab->childViewControllers()[1]);
    }
    std::shared_ptr<UIButton> segment(const std::shared_ptr<ZQSuStrategyVC>& tab, int64_t index) {
        // The segment buttons are found by tag, 10 for the first and 11 for the second.
        return std::dynamic_pointer_cast<UIButton>(tab->topView()->viewWithTag(10 + index));
    }
    // Kept in the fixture so that the centre outlives openTab, which returns only the tab's root.
    std::shared_ptr<ZQSuTabBarVC> tabBar;
};

// Follows one visit from start to end: layout, the first page of guides, the further pages, the
// comments by a tap, and back by a swipe. The request counts along the way show that the comments
// are fetched once, however often their page is chosen.
TEST_P(ZQSuStrategyVCTest, GuidesFirstThenTheCommentsOnceAndTheSegmentsFollow) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    // 21 points under the navigation bar.
    EXPECT_EQ(tab->topView()->frame().origin.y, GetParam() ? 112 : 85);
    // 49 is the height taken at the bottom without a safe area; the other 34 in 83 is the safe
    // area itself.
    const CGFloat bottom = GetParam() ? 83 : 49;
    // Laid out when the view was built, as tall as the screen, above the tab bar.
    EXPECT_EQ(CGRectGetMaxY(tab->scrollView()->frame()), UIScreen::mainScreen()->bounds().size.height - bottom);
    auto list = guides(tab);
    EXPECT_EQ(list->dataSource().size(), 5u);
    EXPECT_EQ(server->requestsTo("Sdkdetail/gonglue").back().params,
              (std::map<std::string, std::string>{{"username", "u100"},
                                                  {"gid", "77"},
                                                  {"cpsId", "9"},
                                                  {"type", "ios"},
                                                  {"appid", "1001"},
                                                  {"pagecode", "1"}}));
    EXPECT_FALSE(comments(tab)->isViewLoaded());
    EXPECT_TRUE(server->requestsTo("Sdkcomments/get").empty()) << "the comments wait until shown";

    for (int next = 2; next <= 3; ++next) {
        // The next page is asked for only after the previous one was counted. The first page gave
        // 5 guides and the two later ones bring the total to 13.
        list->tableViewDidTriggerFooterRefresh();
        waitFor([&] { return list->page() == next; }, "guide page " + std::to_string(next));
        settle();
    }
    EXPECT_EQ(list->dataSource().size(), 13u);

    ASSERT_TRUE(driver().tap(segment(tab, 1)));
    settle();
    EXPECT_TRUE(segment(tab, 1)->isSelected());
    EXPECT_FALSE(segment(tab, 0)->isSelected());
    // Page 1 begins exactly one scroll view width from the left.
    EXPECT_EQ(tab->scrollView()->contentOffset().x, tab->scrollView()->bounds().size.width);
    waitForRequests("Sdkcomments/get");
    settle();
    EXPECT_EQ(comments(tab)->dataSource().size(), 10u);

    ASSERT_TRUE(driver().tap(segment(tab, 1)));  // already selected: nothing
    settle();
    EXPECT_EQ(server->requestsTo("Sdkcomments/get").size(), 1u);

    // A swipe back to the guides selects "攻略"; the comments are not asked again.
    tab->scrollView()->setContentOffset(CGPointZero);
    // Setting the offset in code involves no finger and no deceleration, so the end of the swipe
    // is reported by hand.
    tab->scrollViewDidEndDecelerating(*tab->scrollView());
    settle();
    EXPECT_TRUE(segment(tab, 0)->isSelected());
    EXPECT_FALSE(segment(tab, 1)->isSelected());
    EXPECT_EQ(server->requestsTo("Sdkcomments/get").size(), 1u);
}

// Checks a guide from its row to its web page and back.
TEST_P(ZQSuStrategyVCTest, AGuideOpensItsPageAndBackReturns) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = guides(tab);
    // The table has to be laid out first, since cellForRowAtIndexPath gives a cell only for a row
    // that is on screen.
    list->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZQStrategyCell>(
        list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameL()->text().str(), "攻略1");
    EXPECT_EQ(cell->timeL()->text().str(), "发布时间：2026-12-11");
    // The cover: the guide's picture, fetched from its address.
    waitFor([&] { return cell->picView()->image() != nullptr; }, "the guide's cover");
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
    settle();
    auto web = std::dynamic_pointer_cast<ZQSuWebVC>(tab->navigationController()->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url().str(), server->pageURL("Sdkdetail/guide") + "?id=1");
    EXPECT_TRUE(web->isShowSuperVc());
    // The web page is the top controller, and going back from it must uncover the same tab object,
    // not a new one.
    web->goBack();
    settle();
    EXPECT_EQ(tab->navigationController()->topViewController(), tab);
}

TEST_P(ZQSuStrategyVCTest, NoGuidesShowTheEmptyViewUntilSomeCome) {
    // Queued before the tab opens, because opening sends the first request. This single empty
    // reply is used up by it, so the later refresh gets the server's usual first page of 5 guides.
    server->enqueue("Sdkdetail/gonglue", ChannelReply::plain(*sandbox::channel::parseJson(
                                             R"({"lists":[],"now_page":1,"total_page":1})", true)));
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = guides(tab);
    EXPECT_TRUE(list->dataSource().empty());
    ASSERT_EQ(list->tempView()->superview(), list->view());
    // The empty view is centred during layout, so a pass is forced before the centres are
    // compared.
    list->view()->layoutIfNeeded();
    EXPECT_EQ(list->tempView()->center(), list->tableView()->center());
    list->tableViewDidTriggerHeaderRefresh();
    // The count includes the request made on opening, so 2 means that the refresh has sent its
    // own.
    waitForRequests("Sdkdetail/gonglue", 2);
    settle();
    EXPECT_EQ(list->dataSource().size(), 5u);
    EXPECT_EQ(list->tempView()->superview(), nullptr);
}

// Uses a scroll view of its own, so its width and offset can be set freely. At width 100 the
// offsets stand for page -1.5, page 2, which is one past the last of two children, and a number
// too large for any page index. The end of scrolling is reported with each of them, and the first
// segment must stay selected.
TEST_P(ZQSuStrategyVCTest, OffsetsThatNameNoPageAreIgnored) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto scroll = makeView<UIScrollView>(CGRectZero);
    EXPECT_FALSE(tab->pageIndex(*scroll)) << "no width";
    scroll->setFrame(CGRectMake(0, 0, 100, 100));
    for (CGFloat x : {-150.0, 200.0, 1e300}) {
        scroll->setContentOffset(CGPointMake(x, 0));
        EXPECT_FALSE(tab->pageIndex(*scroll)) << "x = " << x;
        tab->scrollViewDidEndDecelerating(*scroll);
    }
    EXPECT_TRUE(segment(tab, 0)->isSelected());
    // 150 / 100 is 1.5 and gives page 1, so the fraction is dropped and not rounded up.
    scroll->setContentOffset(CGPointMake(150, 0));
    EXPECT_EQ(tab->pageIndex(*scroll), std::optional<size_t>(1));
}

// Names the two runs by their screen, so a failure shows which layout it belongs to.
INSTANTIATE_TEST_SUITE_P(Devices, ZQSuStrategyVCTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithBottomInset" : "WithoutBottomInset";
});

}  // namespace
