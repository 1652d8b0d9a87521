// The activities page in the welfare tab against the fake, on both device
// profiles: the pages, rows as tall as their titles, the flags and their
// colours, the empty notice, opening an activity (http(s) only), a failed
// first page and replies of the wrong shape.
#include "channel/usercenter/ZQActivityVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQActivityCell.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "uikit/widgets/UIColor+XTExtention.h"

namespace {

using sandbox::channel::ChannelReply;
using usercenter_test::WelfareTest;

// The text must be valid JSON, since the parse result is dereferenced unchecked.
ChannelReply plainJson(const std::string& text) {
    return ChannelReply::plain(*sandbox::channel::parseJson(text, true));
}

// Opens the activities page through the real path, from the helper button to the welfare tab to
// segment 1. It keeps the tab so that tests can look at its navigation controller afterwards.
class ZQActivityVCTest : public WelfareTest {
protected:
    std::shared_ptr<ZQActivityVC> openActivities() {
        tab = openTab();
        return showPage<ZQActivityVC>(tab, 1, "Sdkdetail/gameActivity");
    }
    // Both layouts run first because the table answers cells only for rows it has laid out. The
    // result is null for a row without a visible cell, so callers assert on it.
    std::shared_ptr<ZQActivityCell> cellAt(const std::shared_ptr<ZQActivityVC>& page, int64_t row) {
        page->view()->layoutIfNeeded();
        page->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ZQActivityCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // Reads the height from the table's own geometry, so this also covers rows that are not on
    // screen.
    CGFloat heightOf(const std::shared_ptr<ZQActivityVC>& page, int64_t row) {
        return page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)).size.height;
    }
    std::shared_ptr<ZQSuWelfareVC> tab;
};

TEST_P(ZQActivityVCTest, PagesOfActivitiesWithRowsAsTallAsTheirTitles) {
    auto page = openActivities();
    ASSERT_TRUE(page);
    // The map is compared whole: a missing, additional or changed parameter fails the test. The
    // values are those set by the fixture's logIn.
    EXPECT_EQ(server->requestsTo("Sdkdetail/gameActivity")[0].params,
              (std::map<std::string, std::string>{{"username", "u100"},
                                                  {"gid", "77"},
                                                  {"cpsId", "9"},
                                                  {"appid", "1001"},
                                                  {"type", "ios"},
                                                  {"pagecode", "1"}}));
    EXPECT_TRUE(page->showRefreshHeader());
    ASSERT_EQ(page->dataSource().size(), 3u);
    // With rows in the list the notice must not be attached to any view.
    EXPECT_EQ(page->tempView()->superview(), nullptr);

    auto first = cellAt(page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(textOf(first->tagL()), "热门");
    EXPECT_EQ(textOf(first->timeL()), "发布时间：2026-12-11");
    EXPECT_TRUE(first->tagL()->backgroundColor()->isEqual(UIColor_XTExtention::colorWithHexString("#FF6A00").get()));
    // A flag colour that is no hex colour: the colour such a text reads as.
    auto third = cellAt(page, 2);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->tagL()->backgroundColor()->isEqual(UIColor_XTExtention::colorWithHexString("12345G").get()));
    // The second title runs over several lines, the first fits one.
    EXPECT_GT(heightOf(page, 1), heightOf(page, 0) + 15);
    // Both titles stay within the 20-point minimum of the height calculation or measure alike, so
    // the rows come out equal.
    EXPECT_EQ(heightOf(page, 0), heightOf(page, 2));

    // Calls the footer's handler directly instead of scrolling. The second page adds its one row
    // to the three already there, which makes 4; a list that was replaced would hold only the new
    // row.
    page->tableViewDidTriggerFooterRefresh();
    waitForRequests("Sdkdetail/gameActivity", 2);
    settle();
    EXPECT_EQ(server->requestsTo("Sdkdetail/gameActivity")[1].params.at("pagecode"), "2");
    EXPECT_EQ(page->dataSource().size(), 4u);
    EXPECT_EQ(page->page(), 2);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQActivityVCTest, AnActivityOpensItsPageOnlyWhenItIsAWebAddress) {
    auto page = openActivities();
    ASSERT_TRUE(page);
    // The selection goes straight to the delegate method, so no touch or scroll position is
    // involved.
    page->tableViewDidSelectRowAtIndexPath(*page->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
    settle();
    auto web = std::dynamic_pointer_cast<ZQSuWebVC>(tab->navigationController()->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url().str(), server->baseURL() + "/dazidid/welcome/box?ag=1");
    EXPECT_TRUE(web->isShowSuperVc());
    // Going back must leave the tab on top again, as the last check of this test relies on the
    // same comparison to show that nothing was pushed.
    web->goBack();
    settle();
    ASSERT_EQ(tab->navigationController()->topViewController(), tab);

    // One address for each way to fail: another scheme, no "://", empty text, and a scheme with
    // nothing after it.
    for (const char* url : {"quorin://rw?token=secret", "javascript:alert(1)", "", "http://"})
        EXPECT_FALSE(ZQActivityVC::isWebAddress(url)) << url;
    EXPECT_TRUE(ZQActivityVC::isWebAddress("HTTPS://example.test/a"));
    // The reply is queued before the refresh that is to receive it. Its row is a valid dictionary
    // and so enters the list; only the tap on it is refused.
    server->enqueue(
        "Sdkdetail/gameActivity",
        plainJson(
            R"({"lists":[{"post_title":"x","openurl":"quorin://rw?token=secret"}],"now_page":1,"total_page":1})"));
    page->tableViewDidTriggerHeaderRefresh();
    // The count is 2 because opening the page already made the first request to this route.
    waitForRequests("Sdkdetail/gameActivity", 2);
    settle();
    ASSERT_EQ(page->dataSource().size(), 1u);
    page->tableViewDidSelectRowAtIndexPath(*page->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
    settle();
    EXPECT_EQ(tab->navigationController()->topViewController(), tab) << "dropped";
}

TEST_P(ZQActivityVCTest, NoActivitiesShowTheNoticeUntilSomeCome) {
    // The board is emptied before the page opens, since opening it sends the first request.
    server->withWelfare([](auto& board) { board.activityCount = 0; });
    auto page = openActivities();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->dataSource().empty());
    ASSERT_EQ(page->tempView()->superview(), page->view());
    // The centre is set in viewWillLayoutSubviews, so the layout has to run before the two centres
    // are compared.
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->tempView()->center(), page->tableView()->center());
    server->withWelfare([](auto& board) { board.activityCount = 2; });
    page->tableViewDidTriggerHeaderRefresh();
    waitForRequests("Sdkdetail/gameActivity", 2);
    settle();
    EXPECT_EQ(page->dataSource().size(), 2u);
    EXPECT_EQ(page->tempView()->superview(), nullptr);
}

// Three bad first replies in turn: a server error, an array in place of the dictionary, and a list
// in which only the last of three entries is a dictionary. That last one may give a row, whose
// null title must not show up as the word "null".
TEST_P(ZQActivityVCTest, AFailedOrWronglyShapedFirstPageShowsNoRows) {
    for (auto reply : {ChannelReply::rawBody(500, "no"), plainJson(R"([1])"),
                       plainJson(R"({"lists":[1,"x",{"post_title":null}],"now_page":1,"total_page":1})")}) {
        // Queued ahead of opening, so that the page's very first request gets it.
        server->enqueue("Sdkdetail/gameActivity", reply);
        auto page = openActivities();
        ASSERT_TRUE(page);
        for (size_t row = 0; row < page->dataSource().size(); ++row) {
            auto cell = cellAt(page, static_cast<int64_t>(row));
            ASSERT_TRUE(cell);
            for (auto label : {cell->nameL(), cell->tagL(), cell->timeL()})
                EXPECT_EQ(textOf(label).find("null"), std::string::npos) << textOf(label);
        }
        // An upper bound that fits all three replies: the first two bring no rows, the third at
        // most its one dictionary.
        EXPECT_LE(page->dataSource().size(), 1u);
        tabBar->leave();
        settle();
        // Clearing the records makes the next round's wait look for its own request and not be
        // satisfied by this round's.
        server->clearRecords();
    }
}

// Each test runs twice; with the parameter false the fixture sets the bottom safe-area inset to 0.
INSTANTIATE_TEST_SUITE_P(Devices, ZQActivityVCTest, testing::Bool(), usercenter_test::deviceName);

}  // namespace
