// The bills page opened from the home page against the fake: each ledger's
// title, routes and filter as a table, the requests as the fake decoded
// them, the signed rows, the filter's "screen", paging through the fake's
// pages to "已全部加载完毕" (a failed next page asked again), and a refusal,
// a server error, a time-out at 10 s and wrong shapes.
#include "channel/usercenter/ZQSuBillVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuBillCell.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

namespace ZQSuBillVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;
using Params = std::map<std::string, std::string>;

// The parse result is dereferenced at once, so the text must be valid JSON.
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

// Opens the bills the way a user gets there, through the home page, and offers helpers to wait for
// list requests and to look at rows, tabs and footer.
class ZQSuBillVCTest : public UserCenterTest {
protected:
    // The base goes first, since the fake server is used right after it. The account's name is the
    // "username" that billParams expects, and a page size of 5 is why a full page has five rows in
    // the tests below.
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        server->setLedgerPageSize(5);
    }
    // Opens the centre, then the bills through the home's opener
    // ("goToBillVc", "goToPtbVc", "goToStarsVc"); waits for the first load
    // unless told not to.
    std::shared_ptr<ZQSuBillVC> openBills(const char* opener, bool waitForFirst = true) {
        auto tabBar = openCentre();
        if (!tabBar) return nullptr;
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        // The home page's own request is let through first, so that it cannot mix with the waits
        // for the bills.
        waitForRequests("sdkhomexiaov2/index");
        waitForCallsDelivered();
        home->performSelector(opener, {});
        // Time for the push to finish; before that the new page may not be on top or laid out yet.
        advance(1);
        updateScreen();
        // Gives null if the opener led to some other page, which the callers catch with
        // ASSERT_TRUE.
        auto page = std::dynamic_pointer_cast<ZQSuBillVC>(home->navigationController()->topViewController());
        if (page && waitForFirst) waitForLoads(1);
        return page;
    }
    // Until `count` list requests in all were answered and handed over.
    void waitForLoads(size_t count) {
        // The count runs from the start of the test: after openBills has waited for 1, the next
        // load is awaited with 2.
        waitFor([&] { return listRequests().size() >= count; }, "the list requests");
        waitForCallsDelivered();
        // The answer has arrived by now; the extra time and the drained loop let the table take
        // its new rows before a test reads them.
        advance(0.5);
        drainMainRunLoop();
        updateScreen();
    }
    std::vector<sandbox::channel::ChannelRequest> listRequests() const {
        std::vector<sandbox::channel::ChannelRequest> out;
        for (const auto& r : server->requests())
            if (r.route.find("log") != std::string::npos) out.push_back(r);
        return out;
    }
    std::shared_ptr<ZQSuBillCell> cellAt(const std::shared_ptr<ZQSuBillVC>& page, int64_t row) {
        return std::dynamic_pointer_cast<ZQSuBillCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    static std::shared_ptr<UIButton> spendingTab(const std::shared_ptr<ZQSuBillVC>& page) {
        // The page has a property for the income button only, so the spending tab is found as the
        // first button directly in the card that is not oneBtn.
        for (const auto& view : page->bgView()->subviews())
            if (auto button = std::dynamic_pointer_cast<UIButton>(view);
                button && button != page->oneBtn() && !std::dynamic_pointer_cast<QDMDropdownMenu>(view->superview()))
                return button;
        return nullptr;
    }
    static ZQRefreshState footerState(const std::shared_ptr<ZQSuBillVC>& page) {
        auto footer = UIScrollView_ZQRefresh::ZQ_footer(*page->tableView());
        // A missing footer reads as idle, so it cannot pass for one that has reached the end.
        return footer ? footer->state() : ZQRefreshStateIdle;
    }
    static Params billParams(const std::string& screen, const std::string& page) {
        // The complete set of parameters, to be compared as a whole; the numbers are strings here,
        // as the fake records them.
        return {{"username", "u100"}, {"appid", "1001"}, {"type", "ios"}, {"screen", screen}, {"pagecode", page}};
    }
    std::shared_ptr<ZQSuUserVC> home;
};

// Repeats by hand what the page should show and ask for, so a change to the page's own ledger
// table has to be made here as well.
struct LedgerCase {
    const char* opener;
    const char* name;
    const char* title;
    const char* income;
    const char* spending;
    std::vector<std::string> incomeOptions;  // empty: no filter
    // Kept apart from the income options because the star coins filter their income but not their
    // spending.
    bool spendingFilter;
    std::vector<std::string> spendingOptions;
};

class LedgerTest : public ZQSuBillVCTest, public ::testing::WithParamInterface<LedgerCase> {};

// Walks through the tabs with three loads: income on opening, spending after a tap, and income
// again at the end.
TEST_P(LedgerTest, TitleRoutesAndFilterOfTheLedger) {
    const LedgerCase& c = GetParam();
    auto page = openBills(c.opener);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->showL()->text().str(), c.name);
    EXPECT_EQ(page->navTitleL()->text().str(), c.title);
    auto first = listRequests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].route, c.income);
    EXPECT_EQ(first[0].params, billParams("0", "1")) << "the first load sends screen 0";
    EXPECT_EQ(page->menuArr(), c.incomeOptions);
    // Asked through hasMenu(), because menu() would create the menu and so spoil the answer.
    EXPECT_EQ(page->hasMenu(), !c.incomeOptions.empty());
    if (page->hasMenu()) {
        EXPECT_EQ(page->menu()->superview(), page->bgView());
        EXPECT_EQ(page->menu()->title().str(), c.incomeOptions.front());
        EXPECT_FALSE(page->menu()->isHidden());
    }
    ASSERT_EQ(page->dataSource().size(), 5u);
    auto row = cellAt(page, 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->numL()->text().str(), "+34.5");
    EXPECT_EQ(row->timeL()->text().str(), "2026-11-23 09:30");
    EXPECT_FALSE(row->extL()->text().str().empty());
    EXPECT_EQ(page->tableView()->frame().origin.y, CGRectGetMaxY(page->bgView()->frame()) + 5);
    EXPECT_EQ(page->tableView()->frame().origin.x, 16);

    auto spending = spendingTab(page);
    ASSERT_TRUE(spending);
    ASSERT_TRUE(driver().tap(spending));
    waitForLoads(2);
    auto second = listRequests().back();
    EXPECT_EQ(second.route, c.spending);
    // "screen" is 1 after the switch for all three ledgers, even for the platform coins, which
    // have no filter.
    EXPECT_EQ(second.params, billParams("1", "1"));
    EXPECT_EQ(page->nowBtn(), spending);
    EXPECT_NEAR(page->indicator()->center().x, spending->center().x, 0.5);
    // The platform coins skip this; the star coins' menu must now be hidden and the vouchers'
    // still visible.
    if (page->hasMenu()) {
        EXPECT_EQ(page->menu()->isHidden(), !c.spendingFilter);
    }
    if (c.spendingFilter) {
        EXPECT_EQ(page->menuArr(), c.spendingOptions);
        EXPECT_EQ(page->menu()->title().str(), c.spendingOptions.front());
    }
    row = cellAt(page, 0);
    ASSERT_TRUE(row);
    // Only the sign is compared, so the amounts may differ from ledger to ledger.
    EXPECT_EQ(row->numL()->text().str().substr(0, 1), "-");
    // A layout pass keeps the bar under the chosen tab.
    page->view()->setNeedsLayout();
    // Runs the layout now; setNeedsLayout alone only marks the view, and the check below would
    // come too early.
    page->view()->layoutIfNeeded();
    EXPECT_NEAR(page->indicator()->center().x, spending->center().x, 0.5);

    // The chosen tab again does nothing; the income tab brings its options back.
    ASSERT_TRUE(driver().tap(spending));
    // Gives an unwanted request time to show up before the count is checked.
    advance(1);
    EXPECT_EQ(listRequests().size(), 2u);
    ASSERT_TRUE(driver().tap(page->oneBtn()));
    waitForLoads(3);
    EXPECT_EQ(listRequests().back().route, c.income);
    // For the vouchers this proves that the spending options were replaced; for the star coins,
    // that the income options come back.
    EXPECT_EQ(page->menuArr(), c.incomeOptions);
    EXPECT_TRUE(server->checkFailures().empty());
}

// The test names drop the leading "goTo" of the opener: "goToPtbVc" becomes "PtbVc".
INSTANTIATE_TEST_SUITE_P(
    Ledgers, LedgerTest,
    ::testing::Values(
        LedgerCase{"goToPtbVc", "平台币", "平台币明细", "Userexpand/getptblog", "Userexpand/payptblog", {}, false, {}},
        LedgerCase{"goToStarsVc",
                   "星币",
                   "星币明细",
                   "Sdkhome/getstarcoinlog",
                   "Sdkhome/paystarcoinlog",
                   {"后台发放", "金币兑换"},
                   false,
                   {}},
        LedgerCase{"goToBillVc",
                   "代金券",
                   "代金券明细",
                   "Sdkhome/getdjqlog",
                   "Sdkhome/paydjqlog",
                   {"后台代充", "金币兑换", "渠道代充"},
                   true,
                   {"游戏充值", "代理撤回"}}),
    [](const auto& info) { return std::string(info.param.opener).substr(4); });

// Both device profiles: the head card starts under the navigation bar, the
// list fills the page below it down to the home indicator's band, and each
// row's amount sits at the row's right edge, clear of its remark.
class BillProfileTest : public ZQSuBillVCTest, public ::testing::WithParamInterface<bool> {
protected:
    // With false the safe area is changed to 20 at the top and nothing at the bottom; with true
    // the profile is left as the base set it up, and the test expects 34 at the bottom. The screen
    // has to reload the profile before a page is opened, or the page would be laid out with the
    // old insets.
    void SetUp() override {
        ZQSuBillVCTest::SetUp();
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
};

TEST_P(BillProfileTest, TheListFillsThePageUnderTheHeadAndEachAmountSitsInItsRow) {
    auto page = openBills("goToBillVc");
    ASSERT_TRUE(page);
    const UIEdgeInsets insets = page->view()->window()->safeAreaInsets();
    // Checks the set-up itself first: with wrong insets the geometry below would prove nothing.
    ASSERT_EQ(insets.bottom, GetParam() ? 34 : 0);
    auto bar = page->navigationController()->navigationBar();
    // The bar lives outside the page's view, so its frame is converted before it is compared with
    // the page's own views.
    const CGFloat barBottom = CGRectGetMaxY(bar->convertRectToView(bar->bounds(), page->view().get()));
    // With the top inset of 20 this is 20 + 44 = 64.
    EXPECT_EQ(barBottom, insets.top + 44);
    EXPECT_GE(page->bgView()->frame().origin.y, barBottom);
    const CGRect table = page->tableView()->frame();
    EXPECT_EQ(table.origin.y, CGRectGetMaxY(page->bgView()->frame()) + 5);
    EXPECT_EQ(CGRectGetMaxY(table), page->view()->bounds().size.height - insets.bottom);
    // 16 are left free on both sides, 32 together.
    EXPECT_EQ(table.size.width, page->view()->bounds().size.width - 32);
    ASSERT_EQ(page->dataSource().size(), 5u);
    for (int64_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto row = cellAt(page, i);
        ASSERT_TRUE(row);
        // The cell must have taken the table's width, not the one it had in the nib, or the two
        // edge checks below would measure the wrong row.
        EXPECT_EQ(row->frame().size.width, table.size.width);
        // Converted to the row's coordinates, since the labels may sit in a view inside the cell.
        const CGRect amount = row->numL()->convertRectToView(row->numL()->bounds(), row.get());
        EXPECT_EQ(CGRectGetMaxX(amount), table.size.width - 12) << "the amount at the row's right edge";
        const CGRect remark = row->extL()->convertRectToView(row->extL()->bounds(), row.get());
        EXPECT_LE(CGRectGetMaxX(remark), amount.origin.x) << "the remark clear of the amount";
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, BillProfileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithBottomInset" : "WithoutBottomInset"; });

TEST_F(ZQSuBillVCTest, AFilterChoiceSendsItsNumberAndReplacesTheRows) {
    auto page = openBills("goToBillVc");
    ASSERT_TRUE(page);
    ASSERT_TRUE(driver().tap(page->menu()));
    advance(1);
    updateScreen();
    // The options can be tapped only while the menu is open, so this makes a failed opening
    // visible before the choice is tried.
    ASSERT_TRUE(page->menu()->isOpened());
    {
        auto tapped = driver().tapTitle("渠道代充");
        ASSERT_TRUE(tapped) << tapped.reason;
    }
    waitForLoads(2);
    // The third option has index 2 and goes out as "3", with the page number back at 1.
    EXPECT_EQ(listRequests().back().params, billParams("3", "1"));
    EXPECT_EQ(page->menu()->title().str(), "渠道代充");
    EXPECT_EQ(page->flag(), 3);
    ASSERT_EQ(page->dataSource().size(), 5u);
    // rfind from position 0 compared with 0 means "starts with": the first row's remark begins
    // with the chosen source.
    EXPECT_EQ(page->dataSource()[0]["remark"].str().str().rfind("渠道代充", 0), 0u);
    // The unfiltered ledger has 5 pages, so the total must have been taken anew from the filtered
    // reply.
    EXPECT_EQ(page->totalPage(), 2);
}

TEST_F(ZQSuBillVCTest, PagingRunsToTheEndAndAFailedPageIsAskedAgain) {
    auto page = openBills("goToBillVc");
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->showRefreshFooter());
    EXPECT_EQ(page->totalPage(), 5);
    EXPECT_FALSE(page->showRefreshHeader()) << "no pull-down";
    // The last argument limits the fault to one request; the next try for the same page gets a
    // normal answer.
    server->setFault("Sdkhome/getdjqlog", Fault::Status500, 1);
    page->tableViewDidTriggerFooterRefresh();
    waitForLoads(2);
    EXPECT_EQ(page->page(), 1) << "a failed page leaves the count";
    EXPECT_EQ(page->dataSource().size(), 5u);
    // The first page was load 1 and the failed try load 2, so page n comes with load n + 1: page 2
    // with the third, page 5 with the sixth.
    for (int next = 2; next <= 5; ++next) {
        page->tableViewDidTriggerFooterRefresh();
        waitForLoads(static_cast<size_t>(next + 1));
        // On the first pass this is "2" again, the page that failed before.
        EXPECT_EQ(listRequests().back().params.at("pagecode"), std::to_string(next));
        EXPECT_EQ(page->page(), next);
    }
    // Four full pages of 5 and a last one of 3.
    EXPECT_EQ(page->dataSource().size(), 23u);
    EXPECT_EQ(footerState(page), ZQRefreshStateNoMoreData);
    auto footer =
        std::dynamic_pointer_cast<ZQRefreshAutoNormalFooter>(UIScrollView_ZQRefresh::ZQ_footer(*page->tableView()));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->stateLabel()->text().str(), "已全部加载完毕");
    EXPECT_EQ(page->dataSource().back()["money"].str().str(), "1.5") << "the oldest record last";
}

TEST_F(ZQSuBillVCTest, ARefusedFirstPageShowsTheServersWordAndKeepsTheRows) {
    auto page = openBills("goToBillVc");
    ASSERT_TRUE(page);
    // Queued after the first page has loaded, so that the filter choice below is what meets the
    // refusal.
    server->enqueue("Sdkhome/getdjqlog", plainJson(R"({"a":0,"b":"查询太频繁"})"));
    ASSERT_TRUE(driver().tap(page->menu()));
    advance(1);
    ASSERT_TRUE(driver().tapTitle("金币兑换"));
    waitForLoads(2);
    waitForToast("查询太频繁");
    // The rows of the earlier load are still there, although a first page had been asked for.
    EXPECT_EQ(page->dataSource().size(), 5u);
}

// A bad first page on a page that shows rows (the income's five, then the
// spending tab asked for): a refusal or a failure keeps the rows, a good
// reply of the wrong shape empties the list, stray rows are skipped; the
// toast (if any) tells, and no row shows "(null)".
struct BillBadCase {
    const char* name;
    // Run after the income rows are shown and before the spending tab is tapped, so it hits the
    // second load alone.
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
    const char* toast;  // nullptr: none
    // The rows expected at the end: 5 means that the income rows were kept, and anything else that
    // the reply replaced them.
    size_t rows;
};

class BillBadReplyTest : public ZQSuBillVCTest, public ::testing::WithParamInterface<BillBadCase> {};

// Uses the platform coins, whose spending route is the one that the cases prepare.
TEST_P(BillBadReplyTest, TheListStaysSound) {
    auto page = openBills("goToPtbVc");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->dataSource().size(), 5u);
    GetParam().arrange(*server);
    auto spending = spendingTab(page);
    ASSERT_TRUE(spending);
    ASSERT_TRUE(driver().tap(spending));
    waitForRequests("Userexpand/payptblog");
    // The toast is looked for before the long wait below, since it may have vanished by the end of
    // it. Time moves on in half seconds between the looks.
    if (GetParam().toast) {
        waitFor(
            [&] {
                advance(0.5);
                return toastShown(GetParam().toast);
            },
            std::string("the toast ") + GetParam().toast);
    }
    // Waits past the time-out for all cases, so that the held reply is over too and the same
    // checks fit it.
    waitForCallsPastTheirTimeOut();
    drainMainRunLoop();
    advance(0.5);
    updateScreen();
    EXPECT_EQ(page->dataSource().size(), GetParam().rows);
    // The table must agree with the data, which shows that it was reloaded after the rows changed.
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), static_cast<int64_t>(GetParam().rows));
    for (size_t i = 0; i < page->dataSource().size(); ++i) {
        auto row = cellAt(page, static_cast<int64_t>(i));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->numL()->text().str().find("(null)"), std::string::npos);
        EXPECT_EQ(row->extL()->text().str().find("(null)"), std::string::npos);
    }
}

// Only the two refusals bring a toast. The status 500, the garbage and the held reply go through
// the failure path, which keeps the five rows without a word.
INSTANTIATE_TEST_SUITE_P(
    Replies, BillBadReplyTest,
    ::testing::Values(
        BillBadCase{"Refused",
                    [](auto& s) { s.enqueue("Userexpand/payptblog", plainJson(R"({"a":0,"b":"暂无记录"})")); },
                    "暂无记录", 5},
        BillBadCase{"RefusedWithoutAWord", [](auto& s) { s.enqueue("Userexpand/payptblog", plainJson(R"({"a":0})")); },
                    "服务器错误", 5},
        BillBadCase{"ServerError", [](auto& s) { s.setFault("Userexpand/payptblog", Fault::Status500); }, nullptr, 5},
        BillBadCase{"Garbage", [](auto& s) { s.setFault("Userexpand/payptblog", Fault::Garbage); }, nullptr, 5},
        BillBadCase{"Slow", [](auto& s) { s.setFault("Userexpand/payptblog", Fault::Slow); }, nullptr, 5},
        BillBadCase{"ListsAnObject",
                    [](auto& s) {
                        // The reply is accepted because "a" is 1, but an object is no list of
                        // rows, so the first page comes out empty.
                        s.enqueue("Userexpand/payptblog",
                                  plainJson(R"({"a":1,"c":{"lists":{"x":1},"now_page":1,"total_page":3}})"));
                    },
                    nullptr, 0},
        BillBadCase{"DataAText", [](auto& s) { s.enqueue("Userexpand/payptblog", plainJson(R"({"a":1,"c":"text"})")); },
                    nullptr, 0},
        BillBadCase{"NullsAndStrayRows",
                    [](auto& s) {
                        // Four entries, of which the text and the 7 are dropped. The record full
                        // of nulls stays as a row with empty labels, and with the last one that
                        // makes 2.
                        s.enqueue("Userexpand/payptblog",
                                  plainJson(R"({"a":1,"c":{"lists":[{"time":null,"remark":null,"money":null},)"
                                            R"("row",7,{"time":"t","money":2}],"now_page":null,"total_page":1}})"));
                    },
                    nullptr, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The plain client has no time-out of its own below the session's 60 s:
// at 10 s the load still waits; past 60 s it ends quietly.
TEST_F(ZQSuBillVCTest, AFirstPageHeldPastTheTimeOutEndsTheLoadQuietly) {
    // Set before the page opens, as the first load starts with its view. openBills is told not to
    // wait, because this answer does not come in time.
    server->setFault("Userexpand/getptblog", Fault::Slow);
    auto page = openBills("goToPtbVc", false);
    ASSERT_TRUE(page);
    waitForRequests("Userexpand/getptblog");
    advance(10);
    drainMainRunLoop();
    // openBills has already let 1 s pass after opening the page, which with these 10 makes 11.
    EXPECT_FALSE(callsDelivered()) << "still waiting at 11 s";
    // 11 + 51 = 62 s, just past the session's limit.
    advance(51);
    waitForCallsDelivered();
    EXPECT_TRUE(page->dataSource().empty());
    EXPECT_FALSE(page->showRefreshFooter()) << "no next page after a failed first one";
    // That text is the fallback for a refusal without a word; a call that fails must not show it.
    EXPECT_FALSE(toastShown("服务器错误"));
}

}  // namespace

}  // namespace ZQSuBillVC_test
