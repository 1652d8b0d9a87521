// The paged list base: the paging rules as a table of reply sequences (what
// each load asked for, the rows, `page`, `totalPage` and the footer after
// each step), the finishing step posted to the main queue, and the switches.
#include "channel/usercenter/ZQRefreshViewController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UITestSupport.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

using namespace UIScrollView_ZQRefresh;

namespace {

Value json(const char* text) {
    return NSJSONSerialization::JSONObjectWithDataOptionsError(Value::data(text, std::strlen(text)));
}

// A list page whose loads the test answers by hand: each trigger begins a
// load and holds it until the test replies.
class ListPage : public ZQRefreshViewController {
    RT_CLASS(ListPage, ZQRefreshViewController)
public:
    std::vector<int32_t> asked;
    std::vector<ListLoad> held;
    void tableViewDidTriggerHeaderRefresh() override { hold(true); }
    void tableViewDidTriggerFooterRefresh() override { hold(false); }
    void hold(bool isHeader) {
        held.push_back(beginListLoad(isHeader));
        asked.push_back(held.back().asked);
    }
    int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override {
        return static_cast<int64_t>(dataSource().size());
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPathRef&) override {
        auto cell = make<UITableViewCell>();
        cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value("row"));
        return cell;
    }
};

class ZQRefreshViewControllerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        page = make<ListPage>();
        page->init();
        page->view();
        page->tableView()->setFrame(CGRectMake(0, 0, 390, 600));
    }
    void TearDown() override {
        page.reset();
        UITest::TearDown();
    }
    std::shared_ptr<ZQRefreshAutoNormalFooter> footer() const {
        return std::dynamic_pointer_cast<ZQRefreshAutoNormalFooter>(ZQ_footer(*page->tableView()));
    }
    // A reply as the page's request hands it over: "ok" false for a refusal
    // or a failure.
    void reply(bool isHeader, const char* data, bool ok = true) {
        const auto load = page->beginListLoad(isHeader);
        if (ok) page->takeListReply(json(data), load);
        else page->failListLoad(load);
        advance(1);
    }
    std::shared_ptr<ListPage> page;
};

TEST_F(ZQRefreshViewControllerTest, ItStartsWithATitleATableAndNoHeaderOrFooter) {
    EXPECT_EQ(page->navigationItem()->titleView(), page->navTitleL());
    EXPECT_EQ(page->tableView()->superview(), page->view());
    EXPECT_EQ(page->page(), 0);
    EXPECT_FALSE(page->showRefreshHeader());
    EXPECT_FALSE(page->showRefreshFooter());
    EXPECT_EQ(ZQ_header(*page->tableView()), nullptr);
    EXPECT_EQ(ZQ_footer(*page->tableView()), nullptr);
    EXPECT_EQ(page->tableView()->separatorStyle(), UITableViewCellSeparatorStyleNone);
}

struct Step {
    bool isHeader;
    const char* data;  // nullptr: the load failed or was refused
    size_t rows;
    int32_t page, totalPage;
    ZQRefreshState footer;
};

struct PagingCase {
    const char* name;
    std::vector<Step> steps;
};

class PagingTest : public ZQRefreshViewControllerTest, public ::testing::WithParamInterface<PagingCase> {};

constexpr ZQRefreshState kIdle = ZQRefreshStateIdle, kNoMore = ZQRefreshStateNoMoreData;

TEST_P(PagingTest, EachReplyLeavesThePagesRowsAndFooterAsTheRulesSay) {
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        reply(step.isHeader, step.data ? step.data : "{}", step.data != nullptr);
        EXPECT_EQ(page->dataSource().size(), step.rows);
        EXPECT_EQ(page->page(), step.page);
        EXPECT_EQ(page->totalPage(), step.totalPage);
        if (auto f = footer()) {
            EXPECT_EQ(f->state(), step.footer);
        }
        EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), static_cast<int64_t>(step.rows)) << "reloaded";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PagingTest,
    ::testing::Values(
        PagingCase{"ToTheEnd",
                   {{true, R"({"lists":[{"id":1},{"id":2}],"now_page":1,"total_page":3})", 2, 1, 3, kIdle},
                    {false, R"({"lists":[{"id":3}],"now_page":2})", 3, 2, 3, kIdle},
                    {false, R"({"lists":[{"id":4}],"now_page":3})", 4, 3, 3, kNoMore}}},
        PagingCase{"TotalPageZero", {{true, R"({"lists":[{"id":1}],"now_page":1,"total_page":0})", 1, 1, 0, kNoMore}}},
        PagingCase{"MissingNowPageIsThePageAsked",
                   {{true, R"({"lists":[{"id":1}],"total_page":"2"})", 1, 1, 2, kIdle},
                    {false, R"({"lists":[{"id":2}]})", 2, 2, 2, kNoMore}}},
        PagingCase{"AFailedFooterKeepsThePageAndTheSamePageComesNext",
                   {{true, R"({"lists":[{"id":1}],"now_page":1,"total_page":3})", 1, 1, 3, kIdle},
                    {false, nullptr, 1, 1, 3, kIdle},
                    {false, R"({"lists":[{"id":2}],"now_page":2})", 2, 2, 3, kIdle}}},
        PagingCase{"AnEmptyNextPageEndsPaging",
                   {{true, R"({"lists":[{"id":1}],"now_page":1,"total_page":5})", 1, 1, 5, kIdle},
                    {false, R"({"lists":[],"now_page":2})", 1, 1, 1, kNoMore}}},
        PagingCase{"AnotherPageThanAskedAppendsNothingAndEndsPaging",
                   {{true, R"({"lists":[{"id":1}],"now_page":1,"total_page":5})", 1, 1, 5, kIdle},
                    {false, R"({"lists":[{"id":1}],"now_page":1})", 1, 1, 1, kNoMore}}},
        PagingCase{"ANextPageWithoutItsListAppendsNothing",
                   {{true, R"({"lists":[{"id":1}],"now_page":1,"total_page":3})", 1, 1, 3, kIdle},
                    {false, R"({"now_page":2})", 1, 1, 3, kIdle}}},
        PagingCase{"WrongShapesCountAsNoRows",
                   {{true, R"({"lists":{"id":1},"now_page":1,"total_page":1})", 0, 1, 1, kNoMore}}},
        PagingCase{"RowsOfTheWrongKindAreSkipped",
                   {{true, R"({"lists":[{"id":1},null,"x",3,{"id":2}],"now_page":1,"total_page":2})", 2, 1, 2, kIdle}}},
        PagingCase{"AFirstPageSayingPageZeroIsPageOne",
                   {{true, R"({"lists":[{"id":1}],"now_page":0,"total_page":2})", 1, 1, 2, kIdle},
                    {false, R"({"lists":[{"id":2}],"now_page":2})", 2, 2, 2, kNoMore}}},
        PagingCase{"PullDownReplacesTheRows",
                   {{true, R"({"lists":[{"id":1},{"id":2}],"now_page":1,"total_page":2})", 2, 1, 2, kIdle},
                    {false, R"({"lists":[{"id":3}],"now_page":2})", 3, 2, 2, kNoMore},
                    {true, R"({"lists":[{"id":9}],"now_page":1,"total_page":2})", 1, 1, 2, kIdle}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZQRefreshViewControllerTest, AFailedFirstLoadLeavesNoFooter) {
    reply(true, nullptr, false);
    EXPECT_FALSE(page->showRefreshFooter());
    EXPECT_EQ(ZQ_footer(*page->tableView()), nullptr);
}

TEST_F(ZQRefreshViewControllerTest, FinishingRunsOnTheMainQueueAfterTheCallersWork) {
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(0), 0);  // the table has its counts
    page->takeListReply(json(R"({"lists":[{"id":1}],"now_page":1,"total_page":1})"), page->beginListLoad(true));
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0) << "not yet reloaded";
    advance(0);
    drainMainRunLoop();
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(footer()->state(), kNoMore);
    EXPECT_EQ(footer()->titleForState(kNoMore).str(), "已全部加载完毕");
    EXPECT_EQ(footer()->accessibilityIdentifier().str(), "refresh_footer");
}

// A first page asked again (another sort or tab) while the first answer is
// held: that answer, arriving last, is dropped, and so is a next page asked
// before the new first page; the rows are the new first page's.
TEST_F(ZQRefreshViewControllerTest, AReplySupersededByALaterFirstPageIsDropped) {
    page->setShowRefreshHeader(true);
    page->autoTriggerHeaderRefresh();
    page->takeListReply(json(R"({"lists":[{"id":1}],"now_page":1,"total_page":3})"), page->held[0]);
    advance(1);
    page->tableViewDidTriggerFooterRefresh();  // page 2, held
    page->autoTriggerHeaderRefresh();          // page 1 again, superseding both
    ASSERT_EQ(page->asked, (std::vector<int32_t>{1, 2, 1}));
    page->takeListReply(json(R"({"lists":[{"id":9}],"now_page":1,"total_page":2})"), page->held[2]);
    advance(1);
    EXPECT_TRUE(page->isSuperseded(page->held[1]));
    EXPECT_FALSE(page->isSuperseded(page->held[2]));

    page->takeListReply(json(R"({"lists":[{"id":2}],"now_page":2})"), page->held[1]);
    page->takeListReply(json(R"({"lists":[{"id":1}],"now_page":1,"total_page":3})"), page->held[0]);
    page->failListLoad(page->held[0]);
    advance(1);
    ASSERT_EQ(page->dataSource().size(), 1u);
    EXPECT_EQ(page->dataSource()[0]["id"].intValue(), 9);
    EXPECT_EQ(page->page(), 1);
    EXPECT_EQ(page->totalPage(), 2);
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(footer()->state(), kIdle);
}

// The same next page asked twice (two loads in flight): the second answer
// is no longer the page after the one shown and appends nothing.
TEST_F(ZQRefreshViewControllerTest, ANextPageIsTakenOnlyAfterThePageShown) {
    reply(true, R"({"lists":[{"id":1}],"now_page":1,"total_page":3})");
    const auto first = page->beginListLoad(false), second = page->beginListLoad(false);
    ASSERT_EQ(first.asked, 2);
    ASSERT_EQ(second.asked, 2);
    page->takeListReply(json(R"({"lists":[{"id":2}],"now_page":2})"), first);
    page->takeListReply(json(R"({"lists":[{"id":2}],"now_page":2})"), second);
    advance(1);
    EXPECT_EQ(page->dataSource().size(), 2u);
    EXPECT_EQ(page->page(), 2);
    EXPECT_EQ(page->nextPage(), 3);
}

// A new first page (a pull-down, another tab) is pending while the player
// drags the old list to its end: no next page of the old list is asked
// (it would land on the new one, the pages between lost); once the first
// page is in, a drag to the end asks for page 2.
TEST_F(ZQRefreshViewControllerTest, ADragToTheEndWaitsForAPendingFirstPage) {
    auto window = makeShownWindow();
    window->setRootViewController(page);
    page->tableView()->setFrame(window->bounds());
    page->tableView()->setRowHeight(100);
    std::string rows;
    for (int i = 1; i <= 10; ++i) rows += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + "}";
    const std::string full = R"({"lists":[)" + rows + R"(],"now_page":1,"total_page":3})";
    auto dragToTheEnd = [&] {
        const CGRect shown = page->tableView()->bounds();  // scrolled: its origin is the offset
        auto dragged =
            driver().drag(page->tableView(),
                          {CGPointMake(100, CGRectGetMaxY(shown) - 20), CGPointMake(100, shown.origin.y + 20)}, 0.3);
        ASSERT_TRUE(dragged) << dragged.reason;
        advance(2);
        updateScreen();
    };
    reply(true, full.c_str());
    updateScreen();
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(0), 10);

    page->tableViewDidTriggerHeaderRefresh();  // the new first page, held
    ASSERT_TRUE(page->isFirstPagePending());
    ASSERT_NO_FATAL_FAILURE(dragToTheEnd());
    EXPECT_EQ(page->asked, std::vector<int32_t>{1}) << "no next page of the list being replaced";
    EXPECT_FALSE(page->isFooterRefreshing());

    page->takeListReply(json(full.c_str()), page->held.back());
    advance(1);
    updateScreen();
    EXPECT_FALSE(page->isFirstPagePending());
    page->tableView()->setContentOffset(CGPointZero);
    ASSERT_NO_FATAL_FAILURE(dragToTheEnd());
    EXPECT_EQ(page->asked, (std::vector<int32_t>{1, 2}));
}

TEST_F(ZQRefreshViewControllerTest, SwitchingOnTwiceKeepsTheFooterAndTheHeaderTriggersTheLoad) {
    reply(true, R"({"lists":[{"id":1}],"now_page":1,"total_page":1})");
    auto first = footer();
    page->setShowRefreshFooter(true);
    EXPECT_EQ(footer(), first);
    EXPECT_EQ(first->state(), kNoMore) << "the no-more-data state survives";

    page->autoTriggerHeaderRefresh();
    EXPECT_TRUE(page->asked.empty()) << "no header: nothing triggered";
    page->setShowRefreshHeader(true);
    auto header = ZQ_header(*page->tableView());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->accessibilityIdentifier().str(), "refresh_header");
    page->autoTriggerHeaderRefresh();
    EXPECT_EQ(page->asked, std::vector<int32_t>{1});
    page->setShowRefreshHeader(false);
    EXPECT_EQ(ZQ_header(*page->tableView()), nullptr);
    EXPECT_FALSE(page->isHeaderRefreshing());
}

}  // namespace

RT_REGISTER(ListPage);
