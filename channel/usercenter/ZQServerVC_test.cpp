// The server openings in the welfare tab against the fake, on both device
// profiles: the first page with the dynamic-opening explanation, the second
// page and the end of the list, no explanation without "auto", a failed or
// wrongly shaped first page.
#include "channel/usercenter/ZQServerVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQServerCell.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::WelfareTest;

// Each test here runs twice, once for each value of testing::Bool() at the end, and that value
// picks the device profile.
class ZQServerVCTest : public WelfareTest {
protected:
    std::shared_ptr<ZQServerVC> openServers() { return showPage<ZQServerVC>(openTab(), 3, "Server/lists2"); }
    // A table makes its cells during layout, so the layout is forced first. A row off screen has
    // no cell, and the cast gives null for a cell of another class; the tests check for that
    // before they read the labels.
    std::shared_ptr<ZQServerCell> cellAt(const std::shared_ptr<ZQServerVC>& page, int64_t row) {
        page->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ZQServerCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
};

TEST_P(ZQServerVCTest, TheFirstPageWithItsExplanationThenTheSecondToTheEnd) {
    auto page = openServers();
    ASSERT_TRUE(page);
    // The whole map is compared, so a parameter too many fails as surely as a missing one.
    EXPECT_EQ(server->requestsTo("Server/lists2")[0].params,
              (std::map<std::string, std::string>{{"gid", "77"}, {"pagecode", "1"}}));
    ASSERT_EQ(page->dataSource().size(), 5u);
    EXPECT_EQ(page->page(), 1);
    EXPECT_EQ(page->totalPage(), 2);
    EXPECT_FALSE(page->showRefreshHeader());
    // The table must carry the very view that headView() hands out, not an equal one.
    ASSERT_EQ(page->tableView()->tableHeaderView(), page->headView());
    EXPECT_EQ(page->headView()->frame().size.height, 80);
    auto labels = page->headView()->subviews();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(labels[0])->text().description(), "开服说明：动态开服");
    // Both labels hold their lines whole, one under the other, inside the view.
    for (auto& view : labels) {
        auto label = std::dynamic_pointer_cast<UILabel>(view);
        ASSERT_TRUE(label);
        const CGRect frame = label->frame();
        // The label is asked how high its text would be at its present width; a smaller frame
        // would cut a line off.
        EXPECT_GE(frame.size.height, label->sizeThatFits(CGSizeMake(frame.size.width, 0)).height)
            << label->text().description();
        EXPECT_LE(CGRectGetMaxY(frame), page->headView()->frame().size.height);
    }
    EXPECT_LE(CGRectGetMaxY(labels[0]->frame()), labels[1]->frame().origin.y);
    EXPECT_EQ(labels[0]->center().y, 18) << "the title keeps its middle";
    auto first = cellAt(page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(textOf(first->serverL()), "S1区 星辰");
    EXPECT_EQ(textOf(first->timeL()), "12-11 9:00");
    EXPECT_EQ(textOf(first->statusL()), "已开服");
    // Row 4 closes the first page and is not open yet, so both status texts are covered.
    EXPECT_EQ(textOf(cellAt(page, 4)->statusL()), "未开服");
    EXPECT_EQ(first->pointIcon()->image()->renderingMode(), UIImageRenderingModeAlwaysTemplate);

    // Called directly instead of scrolling to the footer.
    page->tableViewDidTriggerFooterRefresh();
    waitForRequests("Server/lists2", 2);
    settle();
    EXPECT_EQ(server->requestsTo("Server/lists2")[1].params.at("pagecode"), "2");
    // The second page is appended, not swapped in: 5 rows and 3 more make 8.
    EXPECT_EQ(page->dataSource().size(), 8u);
    auto footer =
        std::dynamic_pointer_cast<ZQRefreshAutoNormalFooter>(UIScrollView_ZQRefresh::ZQ_footer(*page->tableView()));
    ASSERT_TRUE(footer);
    // Page 2 of 2 has arrived, so the footer must stop asking.
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQServerVCTest, WithoutAutoThereIsNoExplanation) {
    // Set before the page opens, because the list is loaded once, with the view.
    server->withWelfare([](auto& board) { board.serversAuto = false; });
    auto page = openServers();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->dataSource().size(), 5u);
    EXPECT_EQ(page->tableView()->tableHeaderView(), nullptr);
}

TEST_P(ZQServerVCTest, AFailedOrWronglyShapedFirstPageLeavesAnEmptyListWithoutFooter) {
    // One reply fails by its status; the other is valid JSON, but an array where a dictionary is
    // needed.
    for (auto reply :
         {ChannelReply::rawBody(500, "no"), ChannelReply::plain(*sandbox::channel::parseJson(R"([1,2])", true))}) {
        // Queued before the page opens, so that its first load takes this reply.
        server->enqueue("Server/lists2", reply);
        auto page = openServers();
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->dataSource().empty());
        EXPECT_FALSE(page->showRefreshFooter());
        EXPECT_EQ(page->tableView()->tableHeaderView(), nullptr);
        // Closes the tab and drops the recorded requests, so that the second reply is judged on a
        // page and a record of its own.
        tabBar->leave();
        settle();
        server->clearRecords();
    }
}

TEST_P(ZQServerVCTest, RowsThatAreNoDictionariesAreSkippedAndMissingTextsShowNoNull) {
    // Of the three entries only the middle one is a dictionary, hence one row; its server name is
    // null and its other keys are absent.
    server->enqueue("Server/lists2",
                    ChannelReply::plain(*sandbox::channel::parseJson(
                        R"({"auto":"0","lists":[1,{"servername":null},"x"],"now_page":1,"total_page":1})", true)));
    auto page = openServers();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->dataSource().size(), 1u);
    auto cell = cellAt(page, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(textOf(cell->serverL()), "");
    // Only the space between date and hour, as in "12-11 9:00", is left when both are missing.
    EXPECT_EQ(textOf(cell->timeL()), " ");
    EXPECT_EQ(textOf(cell->statusL()), "未开服");
}

INSTANTIATE_TEST_SUITE_P(Devices, ZQServerVCTest, testing::Bool(), usercenter_test::deviceName);

}  // namespace
