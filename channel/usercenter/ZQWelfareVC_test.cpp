// The rebate and VIP page, the welfare tab's first page, against the fake on
// both device profiles: the request, the three cards, the VIP table's and
// the welfare text's heights following their rows and lines and their
// expand buttons, a refusal, a failure, the rebate button's tab.
#include "channel/usercenter/ZQWelfareVC.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQWelfareVipCell.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::WelfareTest;

// The bool parameter picks the device profile. Both helpers can return null, so the tests assert
// on a page or row before they use it.
class ZQWelfareVCTest : public WelfareTest {
protected:
    // The request is waited for before settle(), so the reply has been handled and the page filled
    // by the time a test reads it. Replies and board changes meant for the page must therefore be
    // set up before this call.
    std::shared_ptr<ZQWelfareVC> openRebate() {
        auto tab = openTab();
        if (!tab) return nullptr;
        waitForRequests("Sdkdetail/fuli");
        settle();
        return child<ZQWelfareVC>(tab, 0);
    }
    // The page is laid out before the table, as a table view only returns cells for rows within
    // its laid-out height; a row outside it gives null.
    std::shared_ptr<ZQWelfareVipCell> rowAt(const std::shared_ptr<ZQWelfareVC>& page, int64_t row) {
        page->view()->layoutIfNeeded();
        page->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ZQWelfareVipCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
};

TEST_P(ZQWelfareVCTest, FiveLevelsStartExpandedAndCollapseToFourRows) {
    auto page = openRebate();
    ASSERT_TRUE(page);
    // Comparing the whole map also fails on an extra parameter. Index 0 exists because openRebate
    // waited for the request.
    EXPECT_EQ(
        server->requestsTo("Sdkdetail/fuli")[0].params,
        (std::map<std::string, std::string>{{"username", "u100"}, {"gid", "77"}, {"cpsId", "9"}, {"appid", "1001"}}));
    EXPECT_EQ(textOf(page->fanliL()), "单日充值满100元返利10%，联系客服申请。");
    ASSERT_EQ(page->dataSource().size(), 6u);
    // Five levels and the header make 6 rows of 44 points: 6 x 44 = 264. Collapsed, 4 rows stay: 4
    // x 44 = 176.
    EXPECT_EQ(page->tableViewH()->constant(), 264);
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->tableView()->frame().size.height, 264);
    EXPECT_FALSE(page->vipBtn()->isHidden());
    EXPECT_TRUE(page->vipBtn()->isSelected());
    auto header = rowAt(page, 0);
    ASSERT_TRUE(header);
    EXPECT_EQ(textOf(header->column(0)), "等级");
    EXPECT_EQ(textOf(header->column(1)), "充值");
    EXPECT_TRUE(header->isFirst());
    auto level = rowAt(page, 5);
    ASSERT_TRUE(level);
    EXPECT_EQ(textOf(level->column(0)), "VIP5");
    EXPECT_EQ(textOf(level->column(1)), "500元");
    EXPECT_FALSE(level->isFirst());

    ASSERT_TRUE(driver().tap(page->vipBtn()));
    EXPECT_EQ(page->tableViewH()->constant(), 176);
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->tableView()->frame().size.height, 176);
    // Read after a layout pass, since a frame follows its constraint only then. Expanding brings
    // back two rows, 2 x 44 = 88, and the card must grow by exactly that.
    const CGFloat collapsedCard = page->vipView()->frame().size.height;
    ASSERT_TRUE(driver().tap(page->vipBtn()));
    EXPECT_EQ(page->tableViewH()->constant(), 264);
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->vipView()->frame().size.height, collapsedCard + 88) << "the card follows its table";
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQWelfareVCTest, TwoLevelsShowAllRowsWithoutAButton) {
    // Two levels and the header are 3 rows, 3 x 44 = 132. That is below the four-row limit, so
    // there is nothing to collapse and the button is hidden.
    server->withWelfare([](auto& board) { board.vipLevels = 2; });
    auto page = openRebate();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->dataSource().size(), 3u);
    EXPECT_EQ(page->tableViewH()->constant(), 132);
    EXPECT_EQ(page->tableViewBottom()->constant(), 0);
    EXPECT_TRUE(page->vipBtn()->isHidden());
}

TEST_P(ZQWelfareVCTest, TheWelfareTextFoldsToThreeLinesOnlyWhenLonger) {
    // The fake's text: four lines once its blanks and newlines are trimmed.
    auto page = openRebate();
    ASSERT_TRUE(page);
    auto label = page->fuliL();
    EXPECT_EQ(textOf(label), "1. 每日登录领取福利\n2. 首充双倍\n3. 周末活动双倍经验\n4. 月卡额外返利");
    EXPECT_EQ(label->rows(), 4);
    // Four lines are one more than the limit, so the text starts folded with its button shown and
    // unselected, unlike the VIP table, which starts expanded.
    EXPECT_EQ(page->fuliH()->constant(), page->threeLines());
    EXPECT_FALSE(page->fuliBtn()->isHidden());
    EXPECT_FALSE(page->fuliBtn()->isSelected());
    // Dragged down to the welfare card, the last one.
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(page->fuliView()->superview());
    ASSERT_TRUE(scroll);
    page->view()->layoutIfNeeded();
    // The scrolled content must end 16 points below the last card; if it were shorter, the expand
    // button could not be dragged into sight and the taps below would fail.
    EXPECT_EQ(scroll->contentSize().height, CGRectGetMaxY(page->fuliView()->frame()) + 16);
    auto seen = driver().dragIntoSight(page->fuliBtn());
    ASSERT_TRUE(seen) << seen.reason;
    ASSERT_TRUE(driver().tap(page->fuliBtn()));
    EXPECT_EQ(page->fuliH()->constant(), label->maxHeight());
    // The opened text pushed the control down: dragged to again.
    seen = driver().dragIntoSight(page->fuliBtn());
    ASSERT_TRUE(seen) << seen.reason;
    ASSERT_TRUE(driver().tap(page->fuliBtn()));
    EXPECT_EQ(page->fuliH()->constant(), page->threeLines());
    // The first page is left before the board changes, so that the second openRebate works on a
    // page filled from the new text.
    tabBar->leave();
    settle();

    // One leading and two trailing newlines are trimmed, which leaves exactly three lines. The
    // limit itself does not fold: full height, no button.
    server->withWelfare([](auto& board) { board.boxContent = "\n一\n二\n三\n\n"; });
    page = openRebate();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->fuliL()->rows(), 3);
    EXPECT_EQ(page->fuliH()->constant(), page->fuliL()->maxHeight());
    EXPECT_TRUE(page->fuliBtn()->isHidden());
    EXPECT_EQ(page->fuliBottom()->constant(), 16);
}

// Held in landscape, the cards take the page's width and the welfare text
// is measured where it shows, at its label's width on the card.
TEST_P(ZQWelfareVCTest, InLandscapeTheCardsTakeThePagesWidthAndTheTextIsMeasuredOnItsLabel) {
    // Twelve copies of a 13-character phrase, 156 characters without a newline, so the number of
    // lines depends only on the width the text is wrapped at.
    std::string paragraph;
    for (int i = 0; i < 12; ++i) paragraph += "每日登录即可领取福利礼包，";
    server->withWelfare([&](auto& board) { board.boxContent = paragraph; });
    // The screen is turned and the window resized before the page opens, so its reply is handled
    // and its text measured in landscape.
    UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
    gameWindow->setFrame(UIScreen::mainScreen()->bounds());
    updateScreen();
    auto page = openRebate();
    ASSERT_TRUE(page);
    page->view()->layoutIfNeeded();
    const CGFloat width = page->view()->bounds().size.width;
    for (const auto& card : {page->fanliView(), page->vipView(), page->fuliView()})
        EXPECT_EQ(card->frame().size.width, width - 24) << "the card keeps its portrait width";
    auto label = page->fuliL();
    EXPECT_EQ(label->w(), label->bounds().size.width) << "measured at another width than it shows";
    // The two profiles differ in width, so the text may fold on one and not on the other. The
    // expectation is taken from the measured rows, not from a fixed count.
    const bool folds = label->rows() > 3;
    EXPECT_EQ(page->fuliBtn()->isHidden(), !folds);
    EXPECT_EQ(page->fuliH()->constant(), folds ? page->threeLines() : label->maxHeight());
}

TEST_P(ZQWelfareVCTest, ARefusalOrAFailureLeavesTheCardsAsLaidOut) {
    // A refusal shows the server's own message from "b". An HTTP error and a body that is valid
    // JSON but not an object both show the general server error.
    const std::vector<std::pair<ChannelReply, std::string>> cases = {
        {ChannelReply::plain(*sandbox::channel::parseJson(R"({"a":0,"b":"活动未开启"})", true)), "活动未开启"},
        {ChannelReply::rawBody(500, "down"), "服务器错误"},
        {ChannelReply::plain(*sandbox::channel::parseJson(R"([1])", true)), "服务器错误"},
    };
    for (const auto& [reply, toast] : cases) {
        server->enqueue("Sdkdetail/fuli", reply);
        auto page = openRebate();
        ASSERT_TRUE(page);
        waitForToast(toast);
        EXPECT_TRUE(page->dataSource().empty()) << toast;
        // 176 is the four-row height, kept although there are no rows: a failed request must not
        // shrink the card to nothing. The rebate text stays unset, not merely empty.
        EXPECT_EQ(page->tableViewH()->constant(), 176) << toast;
        EXPECT_TRUE(page->fanliL()->text().isNilOrNull()) << toast;
        // Each case leaves the tab, so that the next openRebate sends a new request and meets the
        // reply queued for it.
        tabBar->leave();
        settle();
    }
}

// The reply counts as a success ("a" is 1), so the page does fill itself from the badly shaped
// data. A null text becomes an empty one, row 1 has no "item2" and so an empty second column, and
// the number 7 is shown as its digits.
TEST_P(ZQWelfareVCTest, WrongShapesInsideTheDataShowNoNullText) {
    server->enqueue("Sdkdetail/fuli",
                    ChannelReply::plain(*sandbox::channel::parseJson(
                        R"({"a":1,"c":{"fanli":null,"vipList":[1,{"item1":"VIP1"}],"box_content":7}})", true)));
    auto page = openRebate();
    ASSERT_TRUE(page);
    EXPECT_EQ(textOf(page->fanliL()), "");
    ASSERT_EQ(page->dataSource().size(), 2u);
    EXPECT_EQ(textOf(rowAt(page, 1)->column(1)), "");
    EXPECT_EQ(textOf(page->fuliL()), "7");
}

TEST_P(ZQWelfareVCTest, TheRebateButtonOpensTheServiceTab) {
    auto page = openRebate();
    ASSERT_TRUE(page);
    ASSERT_TRUE(driver().tap(page->fanliBtn()));
    settle();
    EXPECT_EQ(tabBar->selectedIndex(), 4);
}

// Bool() runs each test twice, once per device profile.
INSTANTIATE_TEST_SUITE_P(Devices, ZQWelfareVCTest, testing::Bool(), usercenter_test::deviceName);

}  // namespace
