// My coupons, opened from the coupon centre against the fake, on both
// device profiles: the usable tab's first page as the fake decoded it, the
// tab bar and the rows' tickets, the other tabs' statuses, paging to the
// last page, the answer of a tab left since, and broken replies.
#include "channel/usercenter/ZQSuMyCouponVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/CouponTestSupport.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

namespace ZQSuMyCouponVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using sandbox::channel::WelfareBoard;
using usercenter_test::CouponTest;
using Params = std::map<std::string, std::string>;

// The text must be valid JSON, since the parse result is dereferenced at once.
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

class ZQSuMyCouponVCTest : public CouponTest {
protected:
    // The player's coupons: `cids` claimed by the chosen sub-account.
    std::shared_ptr<ZQSuMyCouponVC> openWith(std::vector<long long> cids, long long perPage = 10) {
        // The board is filled before any page opens, because opening the coupon page already
        // requests its first page. User "u100" and sub-account "5" are the same ones listParams
        // expects.
        server->withWelfare([&](WelfareBoard& board) {
            for (long long cid : cids) board.markClaimed("u100", "5", cid);
            board.myCouponsPerPage = perPage;
        });
        centre = openCoupons();
        return openMine(centre);
    }
    // Finds the button by tag, as the page does; null if the tag belongs to no button.
    static std::shared_ptr<UIButton> tab(const std::shared_ptr<ZQSuMyCouponVC>& page, int64_t index) {
        return std::dynamic_pointer_cast<UIButton>(page->topView()->viewWithTag(10 + index));
    }
    std::shared_ptr<ZQSuMyCouponCell> cell(const std::shared_ptr<ZQSuMyCouponVC>& page, int64_t row) {
        return cellAt<ZQSuMyCouponCell>(page, row);
    }
    // Taps a tab and waits for its first page.
    void choose(const std::shared_ptr<ZQSuMyCouponVC>& page, int64_t index) {
        // Counted before the tap, so the wait is for a new request and isn't satisfied by earlier
        // ones.
        const size_t before = requests("Sdkhomexiao/mycoupon");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(driver().tap(tab(page, index)));
        waitForRequests("Sdkhomexiao/mycoupon", before + 1);
        settle();
    }
    // The complete parameter set. Tests compare whole maps, so an extra key fails as surely as a
    // missing or wrong one.
    static Params listParams(const std::string& status, const std::string& page) {
        return {{"username", "u100"}, {"gid", "77"},       {"cpsId", "9"},    {"appid", "1001"},
                {"status", status},   {"xiaohao_id", "5"}, {"pagecode", page}};
    }
    // Holds the coupon centre for the whole test, as the page under test is opened from it.
    std::shared_ptr<ZQSuCouponVC> centre;
};

// Covers the opening state from request to pixels: parameters, bar and table geometry, the chosen
// tab's look, the first row's texts, and the taps that must not cause a request.
TEST_P(ZQSuMyCouponVCTest, OpeningShowsTheUsableCouponsOnColouredTickets) {
    auto page = openWith({1, 2});
    ASSERT_TRUE(page);
    EXPECT_EQ(server->requestsTo("Sdkhomexiao/mycoupon").at(0).params, listParams("1", "1"));
    EXPECT_EQ(textOf(page->navTitleL()), "我的抵扣券");
    EXPECT_EQ(page->status(), "1");

    // The tab bar under the navigation bar, the table under it down to the home indicator's band.
    page->view()->layoutIfNeeded();
    const CGRect bar = page->topView()->frame();
    EXPECT_EQ(bar, CGRectMake(0, CGRectGetMaxY(page->navigationController()->navigationBar()->frame()),
                              page->view()->bounds().size.width, 45));
    // The navigation bar ends lower on the profile with a bottom inset, so the expected y depends
    // on the device.
    EXPECT_EQ(bar.origin.y, hasBottomInset() ? 91 : 64);
    EXPECT_EQ(page->tableView()->frame().origin.y, CGRectGetMaxY(bar));
    EXPECT_EQ(CGRectGetMaxY(page->tableView()->frame()),
              page->view()->bounds().size.height - page->view()->window()->safeAreaInsets().bottom);
    const std::vector<std::string> titles = {"可用", "已使用", "不可用"};
    for (int64_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(tab(page, i));
        EXPECT_EQ(tab(page, i)->titleForState(UIControlStateNormal).str(), titles[static_cast<size_t>(i)]);
        // All three tabs share the width equally, whatever the device.
        EXPECT_EQ(tab(page, i)->frame().size.width, bar.size.width / 3);
    }
    EXPECT_EQ(page->nowBtn(), tab(page, 0));
    // The chosen tab is the disabled one; the others stay tappable.
    EXPECT_FALSE(tab(page, 0)->isEnabled());
    EXPECT_TRUE(tab(page, 1)->isEnabled());
    EXPECT_EQ(tab(page, 0)->titleLabel()->font()->pointSize(), 16);
    EXPECT_EQ(tab(page, 1)->titleLabel()->font()->pointSize(), 15);
    EXPECT_EQ(page->indicator()->frame().size, CGSizeMake(40, 3));
    // Bar height 45 less the line's own 3.
    EXPECT_EQ(page->indicator()->frame().origin.y, 42);
    EXPECT_EQ(page->indicator()->center().x, tab(page, 0)->center().x);

    ASSERT_EQ(page->dataSource().size(), 2u);
    auto first = cell(page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bgPic()->image(), first->image1());
    // Needed beside the comparison above, which two null pictures would also pass.
    ASSERT_TRUE(first->image1());
    EXPECT_EQ(first->image1()->capInsets(), UIEdgeInsetsMake(0, 226, 0, 18));
    auto money = first->moneyL()->attributedText();
    ASSERT_TRUE(money);
    EXPECT_EQ(money->string(), "¥10");
    // Index 0 is the currency sign, the only character expected in the 20 point font here.
    auto sign = money->attributeAtIndexEffectiveRange(NSFontAttributeName, 0);
    ASSERT_TRUE(sign.as<UIFont>());
    EXPECT_EQ(sign.as<UIFont>()->pointSize(), 20);
    // Coupon 1 takes 10 off a payment of 100; the next line shows both numbers in one rule.
    EXPECT_EQ(textOf(first->manL()), "满100可用");
    EXPECT_EQ(textOf(first->showL()), "满100减10");
    EXPECT_EQ(textOf(first->nameL()), "星辰之旅可用");
    EXPECT_EQ(textOf(first->timeL()), "2027-01-31到期");
    EXPECT_EQ(rowHeight(page, 1), ZQSuMyCouponVC::kRowHeight);

    // A row does nothing; the chosen tab does nothing.
    ASSERT_TRUE(driver().tap(first));
    ASSERT_TRUE(driver().tap(tab(page, 0)));
    settle();
    // The single request is the one made on opening, so neither tap reloaded the list.
    EXPECT_EQ(requests("Sdkhomexiao/mycoupon"), 1u);
    // Tapping the row pushed no other page.
    EXPECT_EQ(page->navigationController()->topViewController(), page);
    EXPECT_TRUE(server->checkFailures().empty());
}

// Walks through all the tabs and back, checking the status sent, the tab's look and the ticket
// picture each time. Only coupon 1 is claimed here; the used and unusable rows come from the
// fake's own data.
TEST_P(ZQSuMyCouponVCTest, TheOtherTabsSendTheirStatusAndShowGreyTickets) {
    auto page = openWith({1});
    ASSERT_TRUE(page);
    choose(page, 1);
    EXPECT_EQ(server->requestsTo("Sdkhomexiao/mycoupon").back().params, listParams("2", "1"));
    EXPECT_EQ(page->nowBtn(), tab(page, 1));
    EXPECT_FALSE(tab(page, 1)->isEnabled());
    // The tab left behind must become tappable again, and its font must shrink back to 15.
    EXPECT_TRUE(tab(page, 0)->isEnabled());
    EXPECT_EQ(tab(page, 1)->titleLabel()->font()->pointSize(), 16);
    EXPECT_EQ(tab(page, 0)->titleLabel()->font()->pointSize(), 15);
    EXPECT_EQ(page->indicator()->center().x, tab(page, 1)->center().x);
    ASSERT_EQ(page->dataSource().size(), 1u);
    EXPECT_EQ(cell(page, 0)->bgPic()->image(), cell(page, 0)->image0());
    EXPECT_EQ(textOf(cell(page, 0)->showL()), "满50减8");

    choose(page, 2);
    // The third tab sends "0", not "3": the status comes from the page's list, not from the tab's
    // position.
    EXPECT_EQ(server->requestsTo("Sdkhomexiao/mycoupon").back().params, listParams("0", "1"));
    ASSERT_EQ(page->dataSource().size(), 2u);
    for (int64_t row = 0; row < 2; ++row) EXPECT_EQ(cell(page, row)->bgPic()->image(), cell(page, row)->image0());

    // Returning to the first tab shows that the ticket is set again on each reuse, not just when a
    // cell is created.
    choose(page, 0);
    ASSERT_EQ(page->dataSource().size(), 1u);
    EXPECT_EQ(cell(page, 0)->bgPic()->image(), cell(page, 0)->image1()) << "a reused cell takes the tab's ticket";
}

// Three coupons at two per page make two pages: the first load brings 2 rows, the footer adds 1,
// and the footer then reports that nothing is left.
TEST_P(ZQSuMyCouponVCTest, TheFooterLoadsTheNextPagesUntilTheLast) {
    auto page = openWith({1, 2, 3}, 2);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->dataSource().size(), 2u);
    EXPECT_EQ(page->totalPage(), 2);
    auto footer =
        std::dynamic_pointer_cast<ZQRefreshAutoNormalFooter>(UIScrollView_ZQRefresh::ZQ_footer(*page->tableView()));
    ASSERT_TRUE(footer);
    // With page 1 of 2 loaded, the footer must still offer more.
    EXPECT_NE(footer->state(), ZQRefreshStateNoMoreData);
    // Calls the footer's handler directly, so the test doesn't depend on scrolling.
    page->tableViewDidTriggerFooterRefresh();
    waitForRequests("Sdkhomexiao/mycoupon", 2);
    settle();
    // The status stays "1" while the page code moves on to "2".
    EXPECT_EQ(server->requestsTo("Sdkhomexiao/mycoupon").back().params, listParams("1", "2"));
    // The second page is appended: 2 + 1 rows, not a replacement.
    EXPECT_EQ(page->dataSource().size(), 3u);
    EXPECT_EQ(page->page(), 2);
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
    EXPECT_EQ(footer->stateLabel()->text().str(), "已全部加载完毕");
}

// Leaves the used tab while its answer is still on the way. The late answer must neither replace
// nor extend the rows of the tab chosen afterwards.
TEST_P(ZQSuMyCouponVCTest, TheAnswerOfATabLeftSinceIsDropped) {
    auto page = openWith({1});
    ASSERT_TRUE(page);
    auto late = plainJson(R"({"lists":[{"cid":99,"coupon_money":"1"}],"now_page":1,"total_page":1})");
    // The delay keeps this answer back while the next tab is tapped.
    late.delay = std::chrono::milliseconds(500);
    server->enqueue("Sdkhomexiao/mycoupon", late);
    ASSERT_TRUE(driver().tap(tab(page, 1)));
    // Waits until the used tab's request has arrived, so that it takes the queued reply and the
    // third request gets the board's own data.
    waitForRequests("Sdkhomexiao/mycoupon", 2);
    ASSERT_TRUE(driver().tap(tab(page, 2)));
    waitForRequests("Sdkhomexiao/mycoupon", 3);
    settle();
    EXPECT_EQ(page->status(), "0");
    ASSERT_EQ(page->dataSource().size(), 2u) << "the unusable ones, not the late used one";
    // The late row has no minimum payment, so its label would read "满可用"; finding that text would
    // mean the row got in.
    for (size_t row = 0; row < 2; ++row) EXPECT_NE(textOf(cell(page, static_cast<int64_t>(row))->manL()), "满可用");
}

// Runs each bad answer against a page that already shows two rows. A failed load or a reply that
// is no dictionary keeps them (2), a dictionary without a list empties the table (0), and a list
// with one stray entry keeps just its dictionary row (1).
TEST_P(ZQSuMyCouponVCTest, BrokenRepliesEndTheLoadSoundly) {
    struct Case {
        const char* name;
        std::function<void(sandbox::channel::ChannelServer&)> arrange;
        // The number of rows expected after the bad answer, not the number it contains.
        size_t rows;
    };
    const std::vector<Case> cases = {
        {"500", [](auto& s) { s.setFault("Sdkhomexiao/mycoupon", Fault::Status500, 1); }, 2},
        {"closed", [](auto& s) { s.setFault("Sdkhomexiao/mycoupon", Fault::Closed); }, 2},
        {"a bare list", [](auto& s) { s.enqueue("Sdkhomexiao/mycoupon", plainJson(R"([{"cid":1}])")); }, 2},
        {"no lists", [](auto& s) { s.enqueue("Sdkhomexiao/mycoupon", plainJson(R"({"a":0,"b":"x"})")); }, 0},
        {"stray rows and nulls",
         [](auto& s) {
             // The 7 is no row at all; the second entry is a row whose fields are all null, which
             // must show as empty text.
             s.enqueue("Sdkhomexiao/mycoupon",
                       plainJson(R"({"lists":[7,{"coupon_money":null,"pay_money":null,"gamename":null,)"
                                 R"("end_time":null}],"now_page":1,"total_page":1})"));
         },
         1},
    };
    auto page = openWith({1, 2});
    ASSERT_TRUE(page);
    for (const auto& c : cases) {
        // Each round begins with a good load, so that every case starts from two rows whatever the
        // one before it left behind.
        const size_t good = requests("Sdkhomexiao/mycoupon");
        page->tableViewDidTriggerHeaderRefresh();
        waitForRequests("Sdkhomexiao/mycoupon", good + 1);
        settle();
        ASSERT_EQ(page->dataSource().size(), 2u) << c.name;
        // Counted again after the good load, so the wait below is for the broken request.
        const size_t before = requests("Sdkhomexiao/mycoupon");
        c.arrange(*server);
        page->tableViewDidTriggerHeaderRefresh();
        waitForRequests("Sdkhomexiao/mycoupon", before + 1);
        settle();
        // Removes a fault that may still be set, which would otherwise spoil the next round's good
        // load.
        server->clearFault("Sdkhomexiao/mycoupon");
        EXPECT_EQ(page->dataSource().size(), c.rows) << c.name;
        for (int64_t row = 0; row < static_cast<int64_t>(page->dataSource().size()); ++row) {
            auto shown = cell(page, row);
            ASSERT_TRUE(shown) << c.name;
            // A null field must not reach the screen as the word "null". The check also runs over
            // the rows kept from the good load.
            for (auto label : {shown->manL(), shown->showL(), shown->nameL(), shown->timeL()})
                EXPECT_EQ(textOf(label).find("null"), std::string::npos) << c.name << ": " << textOf(label);
        }
    }
}

// The Bool parameter selects the device profile, so the five tests above make ten runs.
INSTANTIATE_TEST_SUITE_P(Devices, ZQSuMyCouponVCTest, testing::Bool(), usercenter_test::couponDeviceName);

}  // namespace

}  // namespace ZQSuMyCouponVC_test
