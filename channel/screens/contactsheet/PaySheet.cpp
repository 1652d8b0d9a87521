// The pay screens: the pay-way list (platform coins first, a voucher row
// chosen, the subsidy on for Ambrepay with coupons barred), a list that failed, the result notice in its
// three texts, the H5 pay page as the pay screen opens it for WeChat, the coupon list, and the
// platform-coin top-up page.
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/ZQCouponsVC.h"
#include "channel/screens/ZQPayNoticeView.h"
#include "channel/screens/ZQPayVC.h"
#include "channel/screens/ZQSuPtbVC.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/screens/contactsheet/ScreensContactSheet.h"
#include "platform/ui/UIStoryboard.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::ChannelRequest;
using sandbox::channel::Json;

// One row of the served list. The value of z is what payStyle() reports once the row is chosen: 5
// for Ambrepay, for example.
Json way(int z, const char* name, int c) {
    return Json::object({{"z", Json::number(z)}, {"b", Json::string(name)}, {"c", Json::number(c)}});
}

// Sets the answer the pay screen gets when it asks for its ways, so it has to run before openPay.
// Both lists hold the same six ways; with the subsidy on, Ambrepay moves from third place to
// first, and so becomes the way chosen at the start.
void serveWays(ScreensContactSheet& s, bool billion) {
    Json reply =
        Json::object({{"code", Json::number(1)},
                      {"msg", Json::string("ok")},
                      {"data", billion ? Json::array({way(5, "Ambrepay", 1), way(1, "平台币", 0), way(4, "代金券", 0),
                                                      way(6, "微信支付", 1), way(8, "钱包", 0), way(10, "星币", 0)})
                                       : Json::array({way(1, "平台币", 0), way(4, "代金券", 0), way(5, "Ambrepay", 1),
                                                      way(6, "微信支付", 1), way(8, "钱包", 0), way(10, "星币", 0)})},
                      {"ttb", Json::string("120")},
                      {"djq", Json::string("6")},
                      {"starcoin", Json::string("12.5")},
                      {"wallet", Json::string("30")},
                      {"discount", Json::string("0.88")},
                      {"billion", Json::boolean_(billion)},
                      {"b_discount", Json::string("0.8")},
                      {"coupon", Json::boolean_(false)}});
    // The reply is captured by copy, since the handler is called after this function has returned
    // and its local is gone.
    s.server->handle("PayBillionv2/getPayWayios",
                     [reply](const ChannelRequest&) { return ChannelReply::coded(reply); });
}

// Opens a pay screen for the given sum in yuan and returns it once a way is chosen, or null if no
// screen opened. The served list must already be in place.
std::shared_ptr<ZQPayVC> openPay(ScreensContactSheet& s, const char* money) {
    // Screens left by an earlier part are closed first, including those of a part that stopped
    // half way, so that the last one in the list below is the one opened here.
    for (auto& open : ZQPayVC::openScreens()) open->popAction();
    s.wait(1);
    s.freshScreen();
    ZQPayVC::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        Value("role7"), Value("s1"), Value(money), Value("ext"), Value("60钻石"), Value("钻石礼包"), nullptr, nullptr);
    auto screens = ZQPayVC::openScreens();
    if (screens.empty()) return nullptr;
    auto pay = screens.back();
    // The style is 0 until the list has come and its first way is chosen.
    s.waitFor([&] { return pay->payStyle() != 0; }, "the pay ways");
    s.wait(1);
    return pay;
}

void addPayList(ScreensContactSheet& s) {
    serveWays(s, false);
    // At the served discount of 0.88, 6.50 yuan comes to 5.72, a sum with a fraction; the voucher
    // row below goes by whole yuan instead.
    auto pay = openPay(s, "6.50");
    if (!pay) return;
    s.addScreen("ZQPayVC: platform coins, 0.88 off");
    // Two calls for one choice: the first runs the page's own handling of the row, and the second
    // moves the table's highlight. In UIKit, selecting a row from code does not call the delegate,
    // so neither call can stand in for the other. Row 1 is the vouchers, as rows count from 0.
    pay->tableViewDidSelectRowAtIndexPath(*pay->tableView(), NSIndexPath::indexPathForRowInSection(1, 0));
    pay->tableView()->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRowInSection(1, 0), false,
                                                                 UITableViewScrollPositionNone);
    s.addScreen("ZQPayVC: vouchers, whole yuan");

    // The subsidy goes on by itself when the first way takes it.
    serveWays(s, true);
    pay = openPay(s, "6.50");
    if (!pay) return;
    // No row was touched here: the 5 comes from Ambrepay being first in the list. These checks do
    // not stop the function, so the pictures are still drawn when one fails.
    EXPECT_EQ(pay->payStyle(), 5u);
    EXPECT_TRUE(pay->billionBtn() && pay->billionBtn()->isSelected());
    EXPECT_FALSE(pay->isShowCoupon());
    // The button's title says that coupons cannot be used.
    EXPECT_EQ(pay->couponBtn()->titleForState(UIControlStateNormal).description(), "不可使用");
    s.addScreen("ZQPayVC: subsidy on (Ambrepay), coupons barred");
    // Called directly, with no payment made, to bring up the success notice; noticeView() is read
    // only after it.
    pay->payWithFree();
    s.addScreen("ZQPayNoticeView: 支付成功 on the pay window");
    s.addView("ZQPayNoticeView", *pay->noticeView());
}

// WeChat chosen and paid on the pay screen: the page it pushes, loading and loaded.
void addWechatPage(ScreensContactSheet& s) {
    serveWays(s, false);
    auto pay = openPay(s, "6.50");
    if (!pay) return;
    // Counting from 0, the rows are platform coins, vouchers, Ambrepay and then WeChat at 3. A
    // change to the order in serveWays has to be followed here.
    pay->tableViewDidSelectRowAtIndexPath(*pay->tableView(), NSIndexPath::indexPathForRowInSection(3, 0));
    // A real touch on the pay button this time; if it does not land, there is no page to wait for
    // and the part ends.
    if (!s.driver().tap(pay->payBtn())) return;
    std::shared_ptr<ZQWebPayVC> page;
    s.waitFor(
        [&] {
            // Until the push, the top page is the pay screen itself, so the cast gives null and
            // the wait goes on. The variable is captured by reference and keeps the page for the
            // steps below.
            page = std::dynamic_pointer_cast<ZQWebPayVC>(pay->navigationController()->topViewController());
            return page != nullptr;
        },
        "the pay page");
    if (!page) return;
    s.wait(1);
    // This picture has to come before the next wait, which ends only when the spinner has stopped.
    s.addScreen("ZQWebPayVC loading (spinner)");
    s.waitFor([&] { return !page->avi()->isAnimating(); }, "the page");
    s.waitForWebPicture([&] { return page->webView(); });
    s.addScreen("ZQWebPayVC: the WeChat H5 page loaded");
    pay->popAction();
    s.wait(1);
}

// Shows the coupon list, then the pay screen with a coupon applied. The two steps are separate:
// the list is cancelled, and the coupon is handed to the pay screen directly instead of being
// picked from a row.
void addCoupons(ScreensContactSheet& s) {
    serveWays(s, false);
    s.server->handle("payxiao/getcoupons", [](const ChannelRequest&) {
        // The money taken off comes before the least spend in these arguments, the other way round
        // from the fields below. So c1 takes 3 off from 10 yuan, c2 takes 5 off from 30, and c3
        // takes 10 off from 100.
        auto coupon = [](const char* cid, const char* money, const char* least, const char* av, const char* gid) {
            return Json::object({{"cid", Json::string(cid)},
                                 {"coupon_name", Json::string("新人满减券")},
                                 {"pay_money", Json::string(least)},
                                 {"coupon_money", Json::string(money)},
                                 {"av_time", Json::string("2027-01-31")},
                                 {"av", Json::string(av)},
                                 {"gid", Json::string(gid)}});
        };
        return ChannelReply::coded(
            Json::object({{"code", Json::number(1)},
                          {"data", Json::array({coupon("c1", "3", "10", "1", "0"), coupon("c2", "5", "30", "1", "77"),
                                                coupon("c3", "10", "100", "0", "0")})}}));
    });
    // Ten yuan just reaches the least spend of c1, the coupon applied below.
    auto pay = openPay(s, "10");
    if (!pay) return;
    pay->goToCoupons(Value());
    auto list = std::dynamic_pointer_cast<ZQCouponsVC>(pay->presentedViewController());
    if (!list) return;
    // The count must match the three coupons served above.
    s.waitFor([&] { return list->dataSource().size() == 3; }, "the coupons");
    s.wait(1);
    s.addScreen("ZQCouponsVC: three coupons, one not usable yet");
    list->doCancel(Value());
    s.wait(1);
    // What a chosen coupon of 3 does to 10 yuan at 0.88.
    auto chosen = ZQCouponsModel::initWithDictionary(
        Value::dictionary({{"cid", "c1"}, {"pay_money", "10"}, {"coupon_money", "3"}}));
    // The list is closed by now, so the picture shows the pay screen with its new sum.
    pay->chooseCoupon(chosen);
    s.addScreen("ZQPayVC: coupon 满10减3 chosen");
    pay->popAction();
    s.wait(1);
}

void addPtbPage(ScreensContactSheet& s) {
    s.freshScreen();
    // Set before the page opens, so that its question about the balance finds this answer.
    s.server->handle("Ttbpay/getTTB", [](const ChannelRequest&) {
        return ChannelReply::coded(Json::object({{"z", Json::number(1)}, {"b", Json::string("120")}}));
    });
    auto storyboard = UIStoryboard::storyboardWithNameBundle("ZQPayVC", NSString_URLEncode::getSdkBundle());
    auto page =
        storyboard
            ? std::dynamic_pointer_cast<ZQSuPtbVC>(storyboard->instantiateViewControllerWithIdentifier("ZQSuPtbVC"))
            : nullptr;
    if (!page) return;
    // Given before the page is presented, because presenting loads its view, and the data should
    // be there by then.
    page->setDataDic(Value::dictionary({{"avatar", ""}, {"money", "100"}}));
    auto navigation = make<UINavigationController>();
    navigation->initWithRootViewController(page);
    navigation->setModalPresentationStyle(UIModalPresentationFullScreen);
    s.gameWindow->rootViewController()->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
    // The label must read exactly the balance served above, so the two 120s have to change
    // together.
    s.waitFor([&] { return page->ptbL()->text().description() == "120"; }, "the balance");
    s.wait(1);
    s.addScreen("ZQSuPtbVC: 10 yuan by Ambrepay");
    // Taken down without animation, so that the window's root page is free to present again.
    navigation->dismissViewControllerAnimatedCompletion(false, nullptr);
    s.wait(1);
}

}  // namespace

// The account names are set before any pay screen opens.
void addPayScreens(ScreensContactSheet& s) {
    ShareVale::sharedInstance()->setUserName(Value("player01"));
    ShareVale::sharedInstance()->setSubUserName(Value("player01_x1"));
    ShareVale::sharedInstance()->setIsHideSuspend(true);
    addPayList(s);
    addWechatPage(s);
    addCoupons(s);
    addPtbPage(s);
    // Closes whatever is still open, as a part that stopped early leaves its pay screen behind.
    for (auto& open : ZQPayVC::openScreens()) open->popAction();
    s.wait(1);
}
