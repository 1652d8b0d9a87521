// The coupon centre opened from the home page against the fake, on both
// device profiles: the request as the fake decoded it and the rows, the
// layout around the table, claiming one and all (claimed rows fold away)
// and then my coupons, refused and failed claims, one request for repeated
// taps, the box banner, and list replies that are refused, broken, slow or
// of the wrong shape.
#include "channel/usercenter/ZQSuCouponVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/CouponTestSupport.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationItem.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

namespace ZQSuCouponVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using sandbox::channel::WelfareBoard;
using usercenter_test::CouponTest;
using Params = std::map<std::string, std::string>;

// In these tests the claim routes are answered coded and the list route plain. Both helpers
// dereference the parse result, so the text must be valid JSON; unreadable bodies are made with
// setFault instead.
ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

// Each test runs once per device profile, chosen by the bool parameter, so expected sizes that
// differ between the two are picked with hasBottomInset().
class ZQSuCouponVCTest : public CouponTest {
protected:
    std::shared_ptr<ZQSuCouponCell> cell(const std::shared_ptr<ZQSuCouponVC>& page, int64_t row) {
        return cellAt<ZQSuCouponCell>(page, row);
    }
    // Taps the row's coupon and waits for its claim's answer.
    void claimRow(const std::shared_ptr<ZQSuCouponVC>& page, int64_t row, size_t claimsBefore) {
        auto target = cell(page, row);
        // A failed ASSERT here returns from this helper alone; the calling test goes on and may
        // then fail at its next check as well.
        ASSERT_TRUE(target);
        auto tapped = driver().tap(target);
        ASSERT_TRUE(tapped) << tapped.reason;
        // claimsBefore is the number of claims already sent to this route. A second claim passes 1
        // and waits for the count to reach 2, so an earlier request cannot satisfy the wait.
        // settle then lets the answer be handled.
        waitForRequests("Sdkdetailxiaov2/getcoupon", claimsBefore + 1);
        settle();
    }
};

TEST_P(ZQSuCouponVCTest, TheGamesCouponsFillTheTableBetweenTheHeadAndTheBanner) {
    auto page = openCoupons();
    ASSERT_TRUE(page);
    // The whole map is compared, so a parameter too many fails as surely as one missing. Numbers
    // appear here as their text.
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/couponlists").at(0).params,
              (Params{{"username", "u100"}, {"type", "ios"}, {"cpsId", "9"}, {"gid", "77"}, {"xiaohao_id", "5"}}));
    EXPECT_EQ(textOf(page->navTitleL()), "抵扣券领取");
    auto item = page->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    EXPECT_EQ(item->customView()->subviews().at(0), page->navBtn());
    EXPECT_EQ(page->navBtn()->titleForState(UIControlStateNormal).str(), "我的抵扣券");
    EXPECT_EQ(page->navBtn()->bounds().size, CGSizeMake(80, 25));

    ASSERT_EQ(page->dataSource().size(), 3u);
    auto first = cell(page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(textOf(first->moneyL()), "10");
    EXPECT_EQ(textOf(first->manL()), "满100元可用");
    EXPECT_EQ(textOf(first->showL()), "适用于《星辰之旅》");
    EXPECT_EQ(textOf(first->timeL()), "2026-12-01至2027-01-31");
    EXPECT_EQ(textOf(first->leftL()), "充值满100元可用");
    EXPECT_EQ(textOf(first->numberL()), "剩余数量:10");
    ASSERT_TRUE(first->bgPic()->image());
    // The left 36 and right 179 points keep their shape while the strip between them stretches to
    // the cell's width.
    EXPECT_EQ(first->bgPic()->image()->capInsets(), UIEdgeInsetsMake(0, 36, 0, 179));
    EXPECT_EQ(first->bgPic()->image()->resizingMode(), UIImageResizingModeStretch);
    for (int64_t row = 0; row < 3; ++row) EXPECT_EQ(rowHeight(page, row), ZQSuCouponVC::kRowHeight);

    // The head under the navigation bar, the table under the head, the
    // banner under the table above the home indicator.
    page->view()->layoutIfNeeded();
    const CGFloat bar = CGRectGetMaxY(page->navigationController()->navigationBar()->frame());
    EXPECT_EQ(bar, hasBottomInset() ? 91 : 64);
    const CGFloat top = bar + 67, bottom = hasBottomInset() ? 106 : 72;
    const CGRect table = page->tableView()->frame();
    EXPECT_EQ(table.origin.y, top);
    EXPECT_EQ(table.size.width, page->view()->bounds().size.width);
    // Below the table lie the banner, 72 high, and on the profile with a home indicator its inset
    // of 34 as well: 72 + 34 = 106.
    EXPECT_EQ(page->view()->bounds().size.height - CGRectGetMaxY(table), bottom);
    EXPECT_EQ(CGRectGetMaxY(page->headView()->frame()), top);
    EXPECT_EQ(page->footView()->frame().origin.y, CGRectGetMaxY(table));
    EXPECT_FALSE(page->showRefreshHeader());
    auto footer = UIScrollView_ZQRefresh::ZQ_footer(*page->tableView());
    ASSERT_TRUE(footer);
    // The page hands its list over as page 1 of 1, which leaves the footer with nothing more to
    // load.
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData) << "one page only";
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQSuCouponVCTest, ClaimedCouponsFoldAwayAndShowInMyCoupons) {
    auto page = openCoupons();
    ASSERT_TRUE(page);
    // Row 1 is the second coupon, the one whose cid is "2"; rows count from 0.
    claimRow(page, 1, 0);
    EXPECT_TRUE(toastShown("领取成功"));
    const auto one = server->requestsTo("Sdkdetailxiaov2/getcoupon").at(0);
    EXPECT_TRUE(one.coded);
    EXPECT_EQ(one.params, (Params{{"cid", "2"}, {"username", "u100"}, {"xiaohao_id", "5"}}));
    EXPECT_TRUE(one.numbers.count("xiaohao_id")) << "the sub-account goes as the number it is";
    // One request from opening the page and one from the successful claim.
    EXPECT_EQ(requests("Sdkdetailxiaov2/couponlists"), 2u) << "reloaded after the yes";
    EXPECT_EQ(rowHeight(page, 1), 0);
    // A row of height 0 may have no cell at all, so either no cell or a hidden one is right.
    EXPECT_TRUE(cell(page, 1) == nullptr || cell(page, 1)->isHidden());
    EXPECT_EQ(rowHeight(page, 0), ZQSuCouponVC::kRowHeight);
    EXPECT_EQ(textOf(cell(page, 2)->numberL()), "剩余数量:10");

    letToastsGo();
    ASSERT_TRUE(driver().tap(page->allBtn()));
    waitForRequests("Sdkdetailxiaov2/getcouponall");
    // The third list request: the opening made the first, the single claim the second. Waiting for
    // it makes sure that the heights below come from the new list.
    waitForRequests("Sdkdetailxiaov2/couponlists", 3);
    settle();
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/getcouponall").at(0).params,
              (Params{{"gid", "77"}, {"username", "u100"}, {"xiaohao_id", "5"}}));
    // Folding changes the height of a row, not the data source, so the count stays at 3 even with
    // no coupon left to claim.
    ASSERT_EQ(page->dataSource().size(), 3u) << "claimed coupons keep their rows";
    for (int64_t row = 0; row < 3; ++row) EXPECT_EQ(rowHeight(page, row), 0) << row;

    auto mine = openMine(page);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->dataSource().size(), 3u);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQSuCouponVCTest, RefusedAndFailedClaimsSayWhyAndLeaveTheRows) {
    // Queued replies are used up by the requests they answer. This one serves the first claim,
    // which leaves the next claim free to meet the fault set below.
    server->enqueue("Sdkdetailxiaov2/getcoupon", codedJson(R"({"a":0,"b":"抵扣券已领完"})"));
    auto page = openCoupons();
    ASSERT_TRUE(page);
    claimRow(page, 0, 0);
    EXPECT_TRUE(toastShown("抵扣券已领完"));
    EXPECT_EQ(requests("Sdkdetailxiaov2/couponlists"), 1u) << "no reload after a refusal";
    EXPECT_EQ(rowHeight(page, 0), ZQSuCouponVC::kRowHeight);

    // The old toast must be gone first, or a later check could find a message left from the step
    // before.
    letToastsGo();
    // The count of 1 limits the fault to a single request, so the claim at the end of the test
    // gets its queued reply.
    server->setFault("Sdkdetailxiaov2/getcoupon", Fault::Status500, 1);
    claimRow(page, 0, 1);
    EXPECT_TRUE(toastShown("服务器错误"));

    letToastsGo();
    // Valid JSON of the wrong shape: it reaches the success callback and is stopped by the
    // dictionary test, before "a" is read.
    server->enqueue("Sdkdetailxiaov2/getcouponall", codedJson(R"([1,2])"));
    ASSERT_TRUE(driver().tap(page->allBtn()));
    waitForRequests("Sdkdetailxiaov2/getcouponall");
    settle();
    EXPECT_TRUE(toastShown("服务器错误")) << "a reply that is no dictionary";
    // Still the one request from opening: a refusal, a server error and a misshapen reply have all
    // passed without a reload.
    EXPECT_EQ(requests("Sdkdetailxiaov2/couponlists"), 1u);
    // Both kinds of in-flight mark must be lifted after a failure too, or the button and the row
    // would ignore later taps.
    EXPECT_FALSE(page->isClaimingAll());
    EXPECT_FALSE(page->isClaiming("1"));

    letToastsGo();
    server->enqueue("Sdkdetailxiaov2/getcoupon", codedJson(R"({"a":0})"));
    claimRow(page, 0, 2);
    EXPECT_TRUE(toastShown("服务器错误")) << "a refusal that says nothing is not silent";
}

// A coupon row without "cid" is a coupon of its own, not the claim of all:
// its claim in flight neither ends the claim of all nor outlives its answer.
TEST_P(ZQSuCouponVCTest, ACouponWithoutAnIdIsClaimedApartFromTheClaimOfAll) {
    // The row has no "cid", so its key in claiming_ is the empty string.
    server->enqueue("Sdkdetailxiaov2/couponlists",
                    plainJson(R"({"a":1,"b":"","c":{"data":[{"gamename":"星辰之旅","time":"长期有效",)"
                              R"("coupon_money":"5","pay_money":"50","is_get":"0","condition":"",)"
                              R"("remain_counts":3}]}})"));
    auto one = codedJson(R"({"a":0,"b":"这张稍后再领"})");
    // The two delays set the order of the answers: the coupon's comes at about 300 ms, while the
    // claim of all is held until 1500 ms. The checks between the two toasts rely on that gap.
    one.delay = std::chrono::milliseconds(300);
    server->enqueue("Sdkdetailxiaov2/getcoupon", one);
    auto all = codedJson(R"({"a":0,"b":"全部稍后再领"})");
    all.delay = std::chrono::milliseconds(1500);
    server->enqueue("Sdkdetailxiaov2/getcouponall", all);
    auto page = openCoupons();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->dataSource().size(), 1u);
    auto row = cell(page, 0);
    ASSERT_TRUE(row);
    ASSERT_TRUE(driver().tap(row));
    ASSERT_TRUE(driver().tap(page->allBtn()));
    EXPECT_TRUE(page->isClaimingAll());
    waitForToast("这张稍后再领");
    EXPECT_TRUE(page->isClaimingAll()) << "the coupon's answer does not end the claim of all";
    // This tap falls between the two answers. Had the coupon's answer lifted the wrong mark, it
    // would send a second claim of all, which the count below would show.
    ASSERT_TRUE(driver().tap(page->allBtn()));
    waitForToast("全部稍后再领");
    settle();
    EXPECT_EQ(requests("Sdkdetailxiaov2/getcouponall"), 1u) << "no second claim of all while the first was out";
    EXPECT_FALSE(page->isClaimingAll());
    // The empty string is looked up as a key like any other, so this shows that the mark of the
    // row without a cid was removed.
    EXPECT_FALSE(page->isClaiming(""));

    // Answered, the coupon can be asked for again.
    claimRow(page, 0, 1);
    EXPECT_EQ(requests("Sdkdetailxiaov2/getcoupon"), 2u);
    // The key is sent with an empty value rather than left out.
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/getcoupon").at(0).params.at("cid"), "");
}

TEST_P(ZQSuCouponVCTest, WithoutASubAccountTheKeyIsLeftOutAndTheServerRefuses) {
    // Cleared before the page opens, because opening it already sends the first list request.
    ShareVale::sharedInstance()->setXiaohao_id(Value());
    auto page = openCoupons();
    ASSERT_TRUE(page);
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/couponlists").at(0).params.count("xiaohao_id"), 0u);
    claimRow(page, 0, 0);
    // The missing sub-account does not stop the claim on the page: it is sent without the key, and
    // the refusal comes from the fake server.
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/getcoupon").at(0).params,
              (Params{{"cid", "1"}, {"username", "u100"}}));
    EXPECT_TRUE(toastShown("请先选择小号"));
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQSuCouponVCTest, TapsWhileAClaimIsInFlightSendNothing) {
    auto held = codedJson(R"({"a":0,"b":"稍后再试"})");
    // Held for half a second so that the repeated taps land while the first request is still out.
    // Without the delay an answer could arrive between taps and a second request would be correct.
    held.delay = std::chrono::milliseconds(500);
    server->enqueue("Sdkdetailxiaov2/getcoupon", held);
    auto heldAll = codedJson(R"({"a":0,"b":"稍后再试"})");
    heldAll.delay = std::chrono::milliseconds(500);
    server->enqueue("Sdkdetailxiaov2/getcouponall", heldAll);
    auto page = openCoupons();
    ASSERT_TRUE(page);
    auto target = cell(page, 2);
    ASSERT_TRUE(target);
    // The first tap sets the mark and sends; the other two find the mark and return before
    // anything is sent.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver().tap(target));
    EXPECT_TRUE(page->isClaiming("3"));
    // The claim of all goes out although coupon "3" is still being claimed, since the two marks
    // are separate.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver().tap(page->allBtn()));
    waitForToast("稍后再试");
    // Both held replies carry the same text, so the toast wait can end at the first of them.
    // settle gives the other time to arrive before the marks are checked.
    settle();
    EXPECT_EQ(requests("Sdkdetailxiaov2/getcoupon"), 1u);
    EXPECT_EQ(requests("Sdkdetailxiaov2/getcouponall"), 1u);
    EXPECT_FALSE(page->isClaiming("3"));
    EXPECT_FALSE(page->isClaimingAll());
    // Once answered, the coupon can be asked for again.
    claimRow(page, 2, 1);
    EXPECT_EQ(requests("Sdkdetailxiaov2/getcoupon"), 2u);
}

TEST_P(ZQSuCouponVCTest, TheBannerOpensTheBoxPageOnlyWhenItIsAWebAddress) {
    auto page = openCoupons();
    ASSERT_TRUE(page);
    // Set after the page is open: goToBox reads the address when it is called, so the new value
    // applies at once.
    ShareVale::sharedInstance()->setIosWapBoxUrl(Value(server->boxPageURL() + "?ag=9"));
    ASSERT_TRUE(tapTitle("前往盒子"));
    ASSERT_EQ(router->opened().size(), 1u);
    EXPECT_EQ(router->opened()[0].description(), server->boxPageURL() + "?ag=9");
    ShareVale::sharedInstance()->setIosWapBoxUrl(Value("file:///etc/passwd"));
    // Called directly instead of through the banner. The count stays at 1, so the file address was
    // not opened.
    page->goToBox();
    EXPECT_EQ(router->opened().size(), 1u);
}

// One way for a list reload to go wrong. rows tells the two outcomes apart: 3 means that the old
// rows were kept, 0 that the reply was taken as a list without coupons.
struct ListCase {
    const char* name;
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
    const char* toast;  // null: none
    size_t rows;        // after the reload (3 before)
};

// Each case reloads a list of three.
TEST_P(ZQSuCouponVCTest, BrokenListRepliesKeepThePageSound) {
    // The refusal and the transport faults must keep the three rows. Replies with "a" equal to 1
    // but no usable data empty the list, and the mixed one keeps its single dictionary.
    const std::vector<ListCase> cases = {
        {"refused", [](auto& s) { s.enqueue("Sdkdetailxiaov2/couponlists", plainJson(R"({"a":0,"b":"暂无抵扣券"})")); },
         "暂无抵扣券", 3},
        {"500", [](auto& s) { s.setFault("Sdkdetailxiaov2/couponlists", Fault::Status500, 1); }, nullptr, 3},
        {"garbage", [](auto& s) { s.setFault("Sdkdetailxiaov2/couponlists", Fault::Garbage, 1); }, nullptr, 3},
        {"empty 200", [](auto& s) { s.setFault("Sdkdetailxiaov2/couponlists", Fault::Empty200, 1); }, nullptr, 3},
        {"closed", [](auto& s) { s.setFault("Sdkdetailxiaov2/couponlists", Fault::Closed); }, nullptr, 3},
        {"data no list",
         [](auto& s) { s.enqueue("Sdkdetailxiaov2/couponlists", plainJson(R"({"a":1,"c":{"data":{"cid":1}}})")); },
         nullptr, 0},
        {"no c", [](auto& s) { s.enqueue("Sdkdetailxiaov2/couponlists", plainJson(R"({"a":1})")); }, nullptr, 0},
        {"empty list",
         [](auto& s) { s.enqueue("Sdkdetailxiaov2/couponlists", plainJson(R"({"a":1,"c":{"data":[]}})")); }, nullptr,
         0},
        {"stray rows and nulls",
         [](auto& s) {
             // Three stray entries and one real row. Its nulls test the labels, and pay_money and
             // is_get come as numbers where other rows have text.
             s.enqueue("Sdkdetailxiaov2/couponlists",
                       plainJson(R"({"a":1,"c":{"data":[1,"x",null,{"cid":7,"coupon_money":null,"gamename":null,)"
                                 R"("time":null,"condition":null,"remain_counts":null,"pay_money":5,"is_get":0}]}})"));
         },
         nullptr, 1},
    };
    auto page = openCoupons();
    ASSERT_TRUE(page);
    for (const auto& c : cases) {
        // Back to the fake's three coupons.
        const size_t good = requests("Sdkdetailxiaov2/couponlists");
        // A case may leave 0 or 1 rows behind. Going back to three first is what gives "rows kept"
        // a meaning in the next case.
        page->tableViewDidTriggerHeaderRefresh();
        waitForRequests("Sdkdetailxiaov2/couponlists", good + 1);
        settle();
        ASSERT_EQ(page->dataSource().size(), 3u) << c.name;
        // Counted after the reset, so the wait below is for the request this case is about.
        const size_t before = requests("Sdkdetailxiaov2/couponlists");
        c.arrange(*server);
        page->tableViewDidTriggerHeaderRefresh();
        waitForRequests("Sdkdetailxiaov2/couponlists", before + 1);
        // A case without a toast skips the wait; it does not check that nothing was shown.
        if (c.toast) waitForToast(c.toast);
        settle();
        // The closed fault is set without a count, so it would otherwise last into the next case
        // and break its reset to three rows.
        server->clearFault("Sdkdetailxiaov2/couponlists");
        EXPECT_EQ(page->dataSource().size(), c.rows) << c.name;
        for (int64_t row = 0; row < static_cast<int64_t>(page->dataSource().size()); ++row) {
            auto shown = cell(page, row);
            ASSERT_TRUE(shown) << c.name;
            for (auto label :
                 {shown->moneyL(), shown->manL(), shown->showL(), shown->timeL(), shown->leftL(), shown->numberL()})
                EXPECT_EQ(textOf(label).find("null"), std::string::npos) << c.name << ": " << textOf(label);
        }
        // The numeric 5 gives "满5元可用", and the null name leaves the title marks empty instead of
        // printing "null".
        if (std::string(c.name) == "stray rows and nulls") {
            EXPECT_EQ(textOf(cell(page, 0)->manL()), "满5元可用");
            EXPECT_EQ(textOf(cell(page, 0)->showL()), "适用于《》");
            EXPECT_EQ(rowHeight(page, 0), ZQSuCouponVC::kRowHeight) << "is_get 0";
        }
        letToastsGo();
    }
}

// The plain client waits the platform's default minute; the rows stay.
TEST_P(ZQSuCouponVCTest, AListHeldPastItsTimeOutEndsTheLoadQuietly) {
    auto page = openCoupons();
    ASSERT_TRUE(page);
    // Set once the page has loaded, so the three rows to be kept are already there.
    server->setFault("Sdkdetailxiaov2/couponlists", Fault::Slow);
    page->tableViewDidTriggerHeaderRefresh();
    waitForRequests("Sdkdetailxiaov2/couponlists", 2);
    // Moves the test's clock instead of really waiting. At 59 s the minute is not over; the
    // further 1.5 s make 60.5 and pass it.
    advance(59);
    drainMainRunLoop();
    EXPECT_FALSE(callsDelivered()) << "still waiting at 59 s";
    advance(1.5);
    waitForCallsDelivered();
    settle();
    EXPECT_EQ(page->dataSource().size(), 3u);
    // A list failure ends the load without a message, unlike a failed claim, which does show this
    // text.
    EXPECT_FALSE(toastShown("服务器错误"));
}

// testing::Bool() supplies false and true, so each test is listed twice, with the device name as
// its suffix.
INSTANTIATE_TEST_SUITE_P(Devices, ZQSuCouponVCTest, testing::Bool(), usercenter_test::couponDeviceName);

}  // namespace

}  // namespace ZQSuCouponVC_test
