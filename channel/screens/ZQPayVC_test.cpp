// The pay screen against the channel fake: opening and the pay-way list
// with its amounts, the subsidy switch, each pay way's request and outcome,
// Ambrepay through the pay plug (every outcome once, also after closing),
// the WeChat H5 hand-over and its poll on the virtual clock, coupons, and
// two screens open at once.
#include "channel/screens/ZQPayVC.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <utility>

#include "channel/core/QuorinSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQAmbrepayService.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQCouponsCell.h"
#include "channel/screens/ZQCouponsVC.h"
#include "channel/screens/ZQPayCell.h"
#include "channel/screens/ZQPayNoticeView.h"
#include "channel/screens/ZQWebPayVC.h"
#include "payment/AMPayH5WapViewToolbar.h"
#include "payment/AMPayNetwork.h"
#include "payment/AMPayRoute.h"
#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/APKKeychainBindings.h"
#include "payment/AmbrepaySDK.h"
#include "payment/MQPCrashHandler.h"
#include "payment/MQPTrackManager.h"
#include "payment/MQPWebService.h"
#include "payment/MQPWebVC.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIAlertController.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "sandbox/payment/FakeCashierSite.h"
#include "sandbox/payment/FakeGateway.h"
#include "sandbox/payment/FakeWallet.h"
#include "sandbox/payment/MerchantOrder.h"

namespace ZQPayVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::ChannelRequest;
using sandbox::channel::Fault;
using sandbox::channel::Json;
using screens_test::ScreensTest;

// Builds the wire form of a whole number. The Json kind matters in these tests, because the screen
// meets both numbers and strings for amounts, and dec() and str() cover the other forms.
Json num(long long n) { return Json::number(n); }
// Sets kind and text by hand so that the digits reach the reply exactly as written, as a JSON
// number that is not whole or not a string. dec("0.9") gives the number 0.9 and str("0.9") would
// give the quoted text; the amounts table uses both forms for the discount.
Json dec(const std::string& digits) {
    Json j;
    j.kind = Json::Number;
    j.text = digits;
    return j;
}
Json str(const std::string& s) { return Json::string(s); }
// One row of the pay-way list. z is the style number that payStyle() later returns for the chosen
// row, b is the label, and c tells whether the way supports the subsidy (1) or not (0, the
// default).
Json way(int z, const std::string& name, int c = 0) {
    return Json::object({{"z", num(z)}, {"b", str(name)}, {"c", num(c)}});
}

// The payment SDK as the plug meets it: records orders; answers inside the
// SDK only when the test says so; keeps one payment, as the SDK does (a new
// order tells the waiting one it was replaced).
class RecordingAmbrepay : public ZQAmbrepayService {
public:
    // Order texts in the order they were handed over. Tests count them to prove that an order did
    // or did not reach the SDK.
    std::vector<std::string> orders;
    Value answerInSdk;  // a result the SDK ends with at once, or nil
    // Callback of the order that is still without a result, or empty. It stays here when a test
    // gives the result straight to ZQPayPlug, so the next order still finds it and answers it as
    // replaced.
    Callback waiting;
    void payOrderFromSchemeCallback(const std::string& order, const std::string&, Callback callback) override {
        orders.push_back(order);
        // The exchange empties waiting before the old callback runs, so a callback that hands over
        // another order from inside finds no stale entry and cannot be called twice. The old order
        // is told first, before the new one is answered or stored.
        if (auto replaced = std::exchange(waiting, nullptr)) replaced(AmbrepaySDK::replacedResult());
        // With an answer prepared, the callback runs before this method returns and waiting stays
        // empty. The caller must therefore cope with a result that arrives while its own hand-over
        // call is still on the stack.
        if (answerInSdk) {
            callback(answerInSdk);
            return;
        }
        waiting = std::move(callback);
    }
};

// Arguments of one call of the success block, turned into text. money is the order's price as the
// game passed it, not the discounted amount that was paid.
struct Paid {
    std::string message, money;
};
// Arguments of one call of the failure block. The code is kept as text because the tests tell the
// sources apart by it: "0" and "3" for refusals by the server, "501" for a transport failure, "1"
// for a payment cancelled or failed.
struct Failed {
    std::string message, code, money;
};

class ZQPayVCTest : public ScreensTest {
protected:
    // The user names are set before a screen opens because the requests carry them: the list
    // request sends player01 as zz, and the WeChat poll sends it as z. The recorder goes in last;
    // the derived SDK fixture runs this first and then installs its own service over it.
    void SetUp() override {
        ScreensTest::SetUp();
        ShareVale::sharedInstance()->setUserName(Value("player01"));
        ShareVale::sharedInstance()->setSubUserName(Value("player01_x1"));
        ShareVale::sharedInstance()->setIsHideSuspend(true);
        ambrepay = std::make_shared<RecordingAmbrepay>();
        ZQAmbrepayService::install(ambrepay);
    }
    // The order matters. Open screens are closed first and get a second of the clock to go; then
    // the payment still pending in the shared plug is dropped, so that it cannot report into the
    // next test, and the recorder is taken out. The success and failure blocks hold this fixture's
    // address, so no screen may outlive it.
    void TearDown() override {
        for (auto& pay : ZQPayVC::openScreens()) pay->popAction();
        advance(1);
        ZQPayPlug::sharedInstance()->cancelPendingPayment();
        ZQAmbrepayService::install(nullptr);
        ScreensTest::TearDown();
    }

    // The pay-way reply of every test (built on the defaults below).
    void replyWays(std::vector<Json> ways, std::vector<std::pair<std::string, Json>> extra = {}) {
        // Defaults for a typical account: general discount 0.88, subsidy factor 0.95 but not
        // offered, and one balance for each balance way. Most expected amounts in the tests follow
        // from 0.88, for example 6 yuan becoming 5.28.
        Json reply = Json::object({{"code", num(1)},
                                   {"msg", str("ok")},
                                   {"data", Json::array(std::move(ways))},
                                   {"ttb", str("60")},
                                   {"djq", str("6")},
                                   {"starcoin", str("12.5")},
                                   {"wallet", str("3.25")},
                                   {"discount", str("0.88")},
                                   {"billion", Json::boolean_(false)},
                                   {"b_discount", str("0.95")},
                                   {"coupon", Json::boolean_(false)}});
        // Runs after the defaults are in place, so an entry of extra replaces the default with the
        // same key, and keys a test doesn't name keep their default.
        for (auto& [k, v] : extra) reply.set(k, v);
        // The handler answers every later list request as well, so a test can open several screens
        // after one call. It holds its own copy of the reply because it runs long after this
        // function has returned.
        server->handle("PayBillionv2/getPayWayios",
                       [reply](const ChannelRequest&) { return ChannelReply::coded(reply); });
    }

    // Opens a screen for the amount and waits until its list is applied.
    std::shared_ptr<ZQPayVC> open(const std::string& money = "6", bool waitForRows = true) {
        // Requests are counted over the whole test, so the number before opening is taken first
        // and the wait below asks for one more. Without it a second opening would be satisfied by
        // the first one's request.
        const size_t before = server->requestsTo("PayBillionv2/getPayWayios").size();
        ZQPayVC::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
            Value("role7"), Value("s1"), Value(money), Value("ext"), Value("60钻石"), Value("钻石礼包"),
            [this](const Value& m, const Value& amount) {
                paid.push_back({m.description(), amount.description()});
            },
            [this](const Value& m, const Value& code, const Value& amount) {
                failed.push_back({m.description(), code.description(), amount.description()});
            });
        // An amount that can't be read opens no screen, and the null result tells the caller so.
        // Otherwise the newest screen is the last in the list, which is what lets a test open a
        // second one above the first.
        auto screens = ZQPayVC::openScreens();
        if (screens.empty()) return nullptr;
        auto pay = screens.back();
        updateScreen();
        // Tests whose list is refused or broken pass false, since no row will be chosen there and
        // they wait for a toast instead.
        if (waitForRows) {
            waitForRequests("PayBillionv2/getPayWayios", before + 1);
            waitFor(
                [&] {
                    // Two ways to know that the reply was applied: a way has been chosen (payStyle
                    // is no longer 0), or the list is empty and the busy sign has gone. The HUD
                    // test is needed for the empty list, because before the reply the screen also
                    // has no rows and style 0.
                    return pay->payStyle() != 0 || (pay->dataSource().count() == 0 && hudOver(pay->view()) == nullptr);
                },
                "the pay ways");
            drainMainRunLoop();
            advance(0.5);
            updateScreen();
        }
        return pay;
    }

    static std::string text(const std::shared_ptr<UILabel>& label) { return label ? label->text().description() : ""; }
    // The row's cell, scrolled into view.
    std::shared_ptr<ZQPayCell> cell(const std::shared_ptr<ZQPayVC>& pay, int64_t row) {
        auto path = NSIndexPath::indexPathForRowInSection(row, 0);
        // A table keeps cells only for rows near the visible part, so a row further down has none
        // until it is scrolled in. The result is null for a row without a cell, or for one of
        // another class, and callers check it.
        pay->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(path, UITableViewScrollPositionNone, false);
        updateScreen();
        return std::dynamic_pointer_cast<ZQPayCell>(pay->tableView()->cellForRowAtIndexPath(path));
    }
    // Selects by a real tap on the cell, so hit testing and the table's own selection take part. A
    // fatal assertion here leaves only this helper: the test goes on, already marked as failed.
    void selectRow(const std::shared_ptr<ZQPayVC>& pay, int64_t row) {
        auto c = cell(pay, row);
        ASSERT_TRUE(c) << "no cell at row " << row;
        auto tapped = driver().tap(c);
        ASSERT_TRUE(tapped) << tapped.reason;
        updateScreen();
    }
    void tapPay(const std::shared_ptr<ZQPayVC>& pay) {
        auto tapped = tapOutlet(pay, "payBtn");
        ASSERT_TRUE(tapped) << tapped.reason;
    }
    // The screen has a notice view whether or not it is showing, so being in a window is what
    // counts as shown. Null means that the player sees no notice at this moment.
    std::shared_ptr<ZQPayNoticeView> shownNotice(const std::shared_ptr<ZQPayVC>& pay) {
        auto notice = pay->noticeView();
        return notice->window() ? notice : nullptr;
    }
    // Leaves the notice by its button, as the player would. For results shown on the notice, the
    // game's block runs because of this step, so tests check that paid and failed are empty before
    // it and filled after it.
    void closeNotice() {
        updateScreen();
        auto tapped = tapTitle("返回游戏");
        ASSERT_TRUE(tapped) << tapped.reason;
        advance(1);
    }

    std::shared_ptr<RecordingAmbrepay> ambrepay;
    std::vector<Paid> paid;
    std::vector<Failed> failed;
};

TEST_F(ZQPayVCTest, ListsThePayWaysWithBalancesIconsAndAmounts) {
    replyWays({way(1, "平台币"), way(4, "代金券"), way(5, "Ambrepay"), way(6, "微信"), way(8, "钱包"), way(10, "星币"),
               way(31, "Ambrepay2"), way(32, "微信2"), way(2, "旧方式"), way(99, "未知")});
    auto pay = open("6");
    ASSERT_TRUE(pay);
    // One opening makes one list request. It carries the main account as zz, with z and b as the
    // two fixed ids of the test setup.
    auto sent = server->requestsTo("PayBillionv2/getPayWayios");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params.at("zz"), "player01");
    EXPECT_EQ(sent[0].params.at("z"), "1001");
    EXPECT_EQ(sent[0].params.at("b"), "77");

    EXPECT_EQ(pay->tableView()->numberOfRowsInSection(0), 10);
    // Ten rows need more than the panel: the list fills the panel and scrolls.
    updateScreen();
    // The table's height follows its rows only up to the panel's height. With ten rows it equals
    // the panel and the content is taller than the table, so the rest is reached by scrolling.
    EXPECT_EQ(pay->tableView()->frame().size.height, pay->tableView()->superview()->bounds().size.height);
    EXPECT_GT(pay->tableView()->contentSize().height, pay->tableView()->bounds().size.height);
    EXPECT_EQ(pay->billionViewH()->constant(), 0);
    EXPECT_EQ(text(pay->productNameL()), "60钻石");
    // Platform coins first: 6 yuan at 0.88 is 5.28, 53 coins; the price 60 coins struck through.
    EXPECT_EQ(pay->payStyle(), 1u);
    EXPECT_EQ(text(pay->realMoneyL()), "53平台币");
    auto struck = pay->moneyL()->attributedText();
    ASSERT_TRUE(struck);
    EXPECT_EQ(struck->string(), "60平台币");
    EXPECT_EQ(struck->attributeAtIndexEffectiveRange(NSStrikethroughStyleAttributeName, 0).integerValue(), 1);
    // The factor is shown in tenths with one decimal: 0.88 becomes 8.8. A factor of 1 shows no
    // text at all, which the table of amounts in the next test covers.
    EXPECT_EQ(text(pay->discountL()), "（8.8折）");
    EXPECT_TRUE(cell(pay, 0)->statusBtn()->isSelected());

    struct Row {
        int64_t index;
        const char* balance;  // nullptr: hidden
        const char* icon;
    };
    // Index is the row's place in the list, not its z. The balances come from the defaults of
    // replyWays: starcoin arrives as 12.5 and is shown as 12.50, while the others show as they
    // came. Rows 8 and 9 are the styles 2 and 99, which are listed but have neither balance nor
    // icon.
    for (const Row& r :
         {Row{0, "（余额:60平台币）", "quo_pay_ptbIcon.png"}, Row{1, "（余额:6元）", "quo_pay_djqIcon.png"},
          Row{2, nullptr, "quo_pay_ambrepayIcon.png"}, Row{4, "（余额:3.25元）", "quo_pay_walletIcon.png"},
          Row{5, "（余额:12.50元）", "zq_tabbar_xin.png"}, Row{8, nullptr, ""}, Row{9, nullptr, ""}}) {
        auto c = cell(pay, r.index);
        ASSERT_TRUE(c) << r.index;
        EXPECT_EQ(c->moneyL()->isHidden(), r.balance == nullptr) << r.index;
        if (r.balance) {
            EXPECT_EQ(text(c->moneyL()), r.balance) << r.index;
        }
        EXPECT_EQ(c->iconView()->image() != nullptr, *r.icon != 0) << r.index;
        EXPECT_EQ(ZQPayCell::iconNameFor(c->dic()["z"].integerValue()), r.icon);
        // The separator is hidden on the last row only, here index 9 of ten.
        EXPECT_EQ(c->line()->isHidden(), r.index == 9) << r.index;
    }

    // Vouchers: whole yuan rounded up; Ambrepay: the amount as it stands.
    selectRow(pay, 1);
    EXPECT_EQ(pay->payStyle(), 4u);
    EXPECT_EQ(text(pay->realMoneyL()), "6元");
    EXPECT_EQ(pay->moneyL()->attributedText()->string(), "6元");
    selectRow(pay, 2);
    EXPECT_EQ(text(pay->realMoneyL()), "5.28元");
    // Choosing a row moves the mark: row 0 was selected by default when the list arrived and has
    // to lose it once row 2 is chosen.
    EXPECT_FALSE(cell(pay, 0)->statusBtn()->isSelected());
    EXPECT_TRUE(cell(pay, 2)->statusBtn()->isSelected());
}

TEST_F(ZQPayVCTest, AmountsAndFactorsOfTheTable) {
    // One opening with its expected texts. real is the amount to pay after the discount, line is
    // the struck-through price before it, both in the unit of the chosen way: coins for row 0 and
    // yuan for the others.
    struct Case {
        const char* money;
        Json discount;
        int row;
        const char* real;
        const char* line;
        const char* discountText;
    };
    // Coins are ten to the yuan and rounded up: 6553.75 yuan is 65537.5 and becomes 65538 even at
    // factor 1. A factor that is null, not a number or 0 falls back to the full price, so 6 stays
    // 6 and no discount text shows. A JSON number works like a string: 10 at 0.9 is 9.
    const std::vector<Case> cases = {
        {"6", str("0.88"), 0, "53平台币", "60平台币", "（8.8折）"},
        {"6553.75", str("1"), 0, "65538平台币", "65538平台币", ""},
        {"6", Json::null(), 1, "6元", "6元", ""},  // absent: full price
        {"6", str("abc"), 2, "6元", "6元", ""},    // not a number
        {"6", dec("0"), 2, "6元", "6元", ""},      // out of range
        {"10", dec("0.9"), 2, "9元", "10元", "（9.0折）"},
    };
    for (const auto& c : cases) {
        replyWays({way(1, "平台币"), way(4, "代金券"), way(5, "Ambrepay")}, {{"discount", c.discount}});
        auto pay = open(c.money);
        ASSERT_TRUE(pay);
        // Row 0 is already chosen when the list arrives, so it needs no tap; the other rows are
        // selected the way a player does it.
        if (c.row) selectRow(pay, c.row);
        EXPECT_EQ(text(pay->realMoneyL()), c.real) << c.money;
        EXPECT_EQ(pay->moneyL()->attributedText()->string(), c.line) << c.money;
        EXPECT_EQ(text(pay->discountL()), c.discountText) << c.money;
        pay->popAction();
        advance(1);
    }
}

TEST_F(ZQPayVCTest, AnAmountThatIsNoNumberOpensNothing) {
    for (const char* money : {"1.2.3", "abc", ""}) {
        // The rows are not waited for because no request goes out: the amount is checked before a
        // screen exists. Neither block is called either, so the toast is the only sign the player
        // gets.
        open(money, false);
        EXPECT_TRUE(ZQPayVC::openScreens().empty()) << money;
        waitForToast("金额格式异常");
        advance(3);
    }
    EXPECT_TRUE(server->requestsTo("PayBillionv2/getPayWayios").empty());
    EXPECT_TRUE(paid.empty() && failed.empty());
}

TEST_F(ZQPayVCTest, RefusedAndBrokenListsLeaveOnlyClosing) {
    // Three ways for the list to fail, each with its own text: a refusal (code 0) shows the
    // server's msg, a reply of code 1 whose data is not an array shows a format error, and an HTTP
    // 500 shows a server error. None of them calls the game's blocks.
    server->enqueue("PayBillionv2/getPayWayios",
                    ChannelReply::coded(Json::object({{"code", num(0)}, {"msg", str("暂无支付方式")}})));
    auto pay = open("6", false);
    waitForToast("暂无支付方式");
    pay->popAction();
    advance(1);
    server->enqueue("PayBillionv2/getPayWayios",
                    ChannelReply::coded(Json::object({{"code", num(1)}, {"data", str("x")}})));
    pay = open("6", false);
    waitForToast("数据格式错误");
    // Paying is tried by code while no way is chosen. The style stays 0, and the last line of the
    // test shows that neither success nor failure was reported.
    pay->doPay();
    EXPECT_EQ(pay->payStyle(), 0u);
    pay->popAction();
    advance(1);
    server->setFault("PayBillionv2/getPayWayios", Fault::Status500);
    pay = open("6", false);
    waitForToast("服务器错误");
    EXPECT_TRUE(paid.empty() && failed.empty());
}

TEST_F(ZQPayVCTest, TheSubsidySwitch) {
    // The first and third way support the subsidy and the second does not, so the test can walk
    // from a supporting way to one without and back.
    replyWays({way(5, "Ambrepay", 1), way(1, "平台币", 0), way(6, "微信", 1)},
              {{"billion", Json::boolean_(true)}, {"coupon", Json::boolean_(false)}});
    auto pay = open("6");
    ASSERT_TRUE(pay);
    // The first way supports the subsidy: it is switched on at once.
    EXPECT_EQ(pay->billionViewH()->constant(), ZQPayVC::kBillionBarHeight);
    EXPECT_EQ(text(pay->billionShowL()), "优惠5%");
    EXPECT_TRUE(pay->billionBtn()->isSelected());
    // The subsidy's factor takes the place of the general discount and is not multiplied with it:
    // 6 at 0.95 is 5.7, where both together would give 5.016. The label above it shows the same
    // factor as a saving, 1 - 0.95 = 5%.
    EXPECT_EQ(text(pay->realMoneyL()), "5.7元");
    EXPECT_EQ(text(pay->discountL()), "（9.5折）");
    // Subsidy and coupon exclude each other. While the switch is on the coupon button says so and
    // a tap brings only a toast; once the switch goes off the button offers the choice again.
    EXPECT_EQ(pay->couponBtn()->titleForState(UIControlStateNormal).description(), "不可使用");
    EXPECT_FALSE(pay->isShowCoupon());
    ASSERT_TRUE(tapOutlet(pay, "couponBtn").ok);
    waitForToast("百亿补贴不支持抵扣券");

    // A way without it switches it off.
    selectRow(pay, 1);
    waitForToast("该支付不支持百亿补贴");
    EXPECT_FALSE(pay->billionBtn()->isSelected());
    EXPECT_EQ(text(pay->realMoneyL()), "53平台币");
    EXPECT_EQ(pay->couponBtn()->titleForState(UIControlStateNormal).description(), "选择抵扣券");
    advance(3);
    {
        // The current way has c = 0, so this tap is refused with a toast and the switch stays off.
        // The text differs from the one shown when choosing a way turns the switch off, which
        // tells the two paths apart.
        auto t = tapOutlet(pay, "billionBtn");
        ASSERT_TRUE(t.ok) << t.reason;
    }
    waitForToast("当前支付不支持百亿补贴");
    EXPECT_FALSE(pay->billionBtn()->isSelected());

    // Back on a way with it: the switch turns it on and off.
    selectRow(pay, 2);
    {
        // Coming back to a supporting way did not turn the subsidy on by itself, so one tap is
        // enough to turn it on. Only the arrival of the list did that unasked.
        auto t = tapOutlet(pay, "billionBtn");
        ASSERT_TRUE(t.ok) << t.reason;
    }
    EXPECT_TRUE(pay->billionBtn()->isSelected());
    EXPECT_EQ(text(pay->realMoneyL()), "5.7元");
    {
        auto t = tapOutlet(pay, "billionBtn");
        ASSERT_TRUE(t.ok) << t.reason;
    }
    // With the switch off the general discount applies again: 6 at 0.88 is 5.28.
    EXPECT_EQ(text(pay->realMoneyL()), "5.28元");
}

// No subsidy offered: the player meets no subsidy bar (neither its text nor
// its switch can be reached) and the order goes out without the subsidy.
TEST_F(ZQPayVCTest, NoSubsidyOfferedShowsNoBarAndSendsNone) {
    // The way supports the subsidy and a factor is given, but the reply's billion flag is false.
    // That flag alone has to keep the bar away and the factor out of the price.
    replyWays({way(5, "Ambrepay", 1)}, {{"billion", Json::boolean_(false)}, {"b_discount", str("0.9")}});
    auto pay = open("6");
    ASSERT_TRUE(pay);
    updateScreen();
    EXPECT_EQ(text(pay->billionShowL()), "优惠10%");  // set, but not for the player's eyes
    EXPECT_FALSE(tapTitle("优惠10%").ok) << "the subsidy's text shows";
    EXPECT_FALSE(tapOutlet(pay, "billionBtn").ok) << "the subsidy's switch can be tapped";
    EXPECT_FALSE(pay->billionBtn()->isSelected());
    EXPECT_EQ(text(pay->realMoneyL()), "5.28元");
    tapPay(pay);
    waitForRequests("AmbrepayappBillion/apppay");
    // sb carries the state of the switch and b the amount to pay. 5.28 is the general discount of
    // 0.88; with the subsidy's 0.9 it would have been 5.4.
    EXPECT_EQ(server->requestsTo("AmbrepayappBillion/apppay")[0].params.at("sb"), "0");
    EXPECT_EQ(server->requestsTo("AmbrepayappBillion/apppay")[0].params.at("b"), "5.28");
    // The order's reply is still under way when the assertions are done. Waiting for its delivery
    // keeps it from arriving during the teardown.
    waitForCallsDelivered();
}

TEST_F(ZQPayVCTest, AnEmptyListHasNoSubsidyStepAndPaysNothing) {
    // The subsidy is offered but there is no first way that could support it, so the automatic
    // switch-on has nothing to work with and must not show its toast.
    replyWays({}, {{"billion", Json::boolean_(true)}});
    auto pay = open("6");
    ASSERT_TRUE(pay);
    advance(3);
    EXPECT_FALSE(toastShown("当前支付不支持百亿补贴"));
    {
        auto t = tapOutlet(pay, "billionBtn");
        ASSERT_TRUE(t.ok) << t.reason;
    }
    // The bar itself is there, since billion is true, and a tap on the switch is answered. With no
    // way chosen it is treated like a way without the subsidy.
    waitForToast("当前支付不支持百亿补贴");
    tapPay(pay);
    drainMainRunLoop();
    // Tapping pay without a way starts nothing: the screen isn't busy, the button stays usable,
    // and the only request of the whole test is the one for the list.
    EXPECT_FALSE(pay->isPaying());
    EXPECT_TRUE(pay->payBtn()->isEnabled());
    EXPECT_EQ(server->requestCount(), 1u);
}

TEST_F(ZQPayVCTest, BalanceWaysSendTheirAmountsAndReport) {
    replyWays({way(1, "平台币"), way(4, "代金券"), way(10, "星币"), way(8, "钱包")});
    // p is the order's price and b the amount to take, both in the unit of the way. For 6 yuan at
    // 0.88, platform coins send 60.00 and 53, vouchers send 6 and 6 (5.28 rounded up to whole
    // yuan), star coins and the wallet send 6 and 5.28.
    struct Case {
        int row;
        const char* route;
        const char* p;
        const char* b;
    };
    for (const Case& c :
         {Case{0, "TtbpayBillion/ttbnew", "60.00", "53"}, Case{1, "TtbpayBillion/djqpay", "6", "6"},
          Case{2, "TtbpayBillion/starcoinpay", "6", "5.28"}, Case{3, "TtbpayBillionv2/wallet", "6", "5.28"}}) {
        paid.clear();
        auto pay = open("6");
        ASSERT_TRUE(pay);
        if (c.row) selectRow(pay, c.row);
        tapPay(pay);
        // The button is disabled within the tap itself, before a reply can be in. This is what
        // keeps one order from being sent twice.
        EXPECT_FALSE(pay->payBtn()->isEnabled());
        // A second tap while the call is in flight is ignored (sent straight to
        // the button: the answer may already be closing the screen).
        if (paid.empty()) pay->payBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        // Waits for either outcome, so that an unexpected refusal ends the wait at once instead of
        // running into its timeout. The fake's own complaints about the request are listed next,
        // before the assertion that would stop the test.
        waitFor([&] { return !paid.empty() || !failed.empty(); }, std::string("the outcome of ") + c.route);
        for (auto& f : server->checkFailures()) ADD_FAILURE() << f;
        ASSERT_FALSE(paid.empty()) << c.route;
        auto sent = server->requestsTo(c.route);
        ASSERT_EQ(sent.size(), 1u) << c.route;
        EXPECT_EQ(sent[0].params.at("p"), c.p) << c.route;
        EXPECT_EQ(sent[0].params.at("b"), c.b) << c.route;
        EXPECT_EQ(sent[0].params.at("xx"), "0.88") << c.route;
        // Without a chosen coupon the parameter is left out altogether, not sent with some empty
        // value.
        EXPECT_EQ(sent[0].params.count("cid"), 0u) << c.route;
        EXPECT_EQ(paid[0].message, "支付成功");
        // The game gets back the price it asked for, 6, even though less was taken. It can thus
        // match the report to its own order.
        EXPECT_EQ(paid[0].money, "6");
        advance(1);
        // A successful balance payment closes the screen without a notice. The screen has to be
        // gone before the next pass, whose open() takes the newest one.
        EXPECT_TRUE(ZQPayVC::openScreens().empty()) << c.route;
    }
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQPayVCTest, BalanceRefusalsKeepTheScreenOpen) {
    replyWays({way(1, "平台币"), way(8, "钱包")});
    auto pay = open("6");
    ASSERT_TRUE(pay);
    // A single refusal from the server's side. The player sees the text c as a toast, the game
    // gets code 0 and the price, and the button comes back for another try.
    server->enqueue("TtbpayBillion/ttbnew", ChannelReply::coded(Json::object({{"z", num(0)}, {"c", str("余额不足")}})));
    tapPay(pay);
    waitFor([&] { return failed.size() == 1; }, "the refusal");
    waitForToast("余额不足");
    EXPECT_EQ(failed[0].code, "0");
    EXPECT_EQ(failed[0].money, "6");
    EXPECT_TRUE(pay->payBtn()->isEnabled());

    // A failed call, as opposed to a refusal that the server spoke. The game then gets the text
    // for a server error and code 501.
    server->setFault("TtbpayBillion/ttbnew", Fault::Status500, 1);
    tapPay(pay);
    waitFor([&] { return failed.size() == 2; }, "the transport failure");
    EXPECT_EQ(failed[1].message, "服务器错误");
    EXPECT_EQ(failed[1].code, "501");

    selectRow(pay, 1);
    // The wallet's refusal has the same reply form as the coins' one but reaches the game with
    // code 3 instead of 0.
    server->enqueue("TtbpayBillionv2/wallet",
                    ChannelReply::coded(Json::object({{"z", num(0)}, {"c", str("钱包余额不足")}})));
    tapPay(pay);
    waitFor([&] { return failed.size() == 3; }, "the wallet's refusal");
    EXPECT_EQ(failed[2].code, "3");
    // One opening can fail and then succeed.
    tapPay(pay);
    waitFor([&] { return paid.size() == 1; }, "the success");
    // Three failures and one success came from the same opening: a failed try doesn't use up the
    // blocks, and a later success still reaches the game.
    EXPECT_EQ(failed.size(), 3u);
}

TEST_F(ZQPayVCTest, StarCoinsBeyondTheBalanceAreRefusedByTheServer) {
    // The third balance is the star coins. The server holds 5 while the list reply still says
    // 12.5, so the screen has no reason to refuse by itself: the request for 5.28 goes out and the
    // server's refusal decides.
    server->setBalances({"1000", "50", "5", "50"});
    replyWays({way(10, "星币")});
    auto pay = open("6");
    ASSERT_TRUE(pay);
    tapPay(pay);
    waitFor([&] { return failed.size() == 1; }, "the refusal");
    waitForToast("余额不足");
    EXPECT_EQ(failed[0].code, "0");
    EXPECT_EQ(failed[0].money, "6");
    EXPECT_TRUE(pay->payBtn()->isEnabled());
    // A refused payment leaves the balance as it was.
    EXPECT_EQ(server->balances().starCoins, "5");
    ASSERT_EQ(server->requestsTo("TtbpayBillion/starcoinpay").size(), 1u);
    EXPECT_EQ(server->requestsTo("TtbpayBillion/starcoinpay")[0].params.at("b"), "5.28");

    // Topped up, the same screen pays; the fake takes the amount off.
    server->setBalances({"1000", "50", "12.5", "50"});
    tapPay(pay);
    waitFor([&] { return paid.size() == 1; }, "the payment");
    // The discounted amount is taken, not the price: 12.5 - 5.28 = 7.22.
    EXPECT_EQ(server->balances().starCoins, "7.22");
    // GoogleTest evaluates the streamed message only when the assertion fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(server->checkFailures().empty()) << server->checkFailures().front();
}

TEST_F(ZQPayVCTest, TheCouponListsMarginFollowsTheScreen) {
    const Value notch = Value::dictionary({{"top", 47.0}, {"left", 0.0}, {"bottom", 34.0}, {"right", 0.0}});
    const Value none = Value::dictionary({{"top", 0.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}});
    struct Case {
        const char* name;
        Value insets;
        bool landscape;
        // Expected distance of the coupon panel from the left edge. 40 needs both landscape and a
        // notch; with either of them missing it is 10.
        CGFloat margin;
    } cases[] = {{"landscape with a notch", notch, true, 40},
                 {"portrait with a notch", notch, false, 10},
                 {"landscape without insets", none, true, 10}};
    replyWays({way(5, "Ambrepay")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of these steps matters: the insets go into the device profile, the screen
        // reads the profile again, then it is turned, and only then does the window take its
        // bounds. A window sized earlier would keep the measures of the pass before.
        DeviceProfile::shared()->setValue("safeAreaInsets", c.insets);
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIScreen::mainScreen()->setInterfaceOrientation(c.landscape ? UIInterfaceOrientationLandscapeRight
                                                                    : UIInterfaceOrientationPortrait);
        gameWindow->setFrame(UIScreen::mainScreen()->bounds());
        updateScreen();
        auto pay = open("10");
        ASSERT_TRUE(pay);
        ASSERT_TRUE(tapOutlet(pay, "couponBtn"));
        advance(1);
        auto list = std::dynamic_pointer_cast<ZQCouponsVC>(pay->presentedViewController());
        ASSERT_TRUE(list);
        ASSERT_TRUE(list->left());
        EXPECT_EQ(list->left()->constant(), c.margin);
        // Where the player sees the panel: at its margin from the screen's
        // edge, and never inside the notch's strip.
        updateScreen();
        auto panel = list->couponsView();
        ASSERT_TRUE(panel && panel->window());
        const CGRect shown = panel->convertRectToView(panel->bounds(), nullptr);
        const UIEdgeInsets safe = panel->window()->safeAreaInsets();
        // The constraint and the place on the screen can differ. The panel starts at the margin or
        // at the safe area's left inset, whichever is larger: margin 10 with inset 0 gives 10,
        // while an inset wider than the margin pushes the panel in.
        EXPECT_EQ(shown.origin.x, std::max(c.margin, safe.left));
        EXPECT_GE(shown.origin.x, safe.left);
        EXPECT_LE(CGRectGetMaxX(shown), panel->window()->bounds().size.width);
        EXPECT_EQ(list->tableView()->contentInset().bottom, 50);
        EXPECT_EQ(list->tableView()->rowHeight(), 100);
        // The coupon list has sent its own request on opening. Its reply is let in before the
        // screen closes, so that it doesn't fall into the next case.
        waitForCallsDelivered();
        pay->popAction();
        advance(1);
    }
}

TEST_F(ZQPayVCTest, AmbrepayOutcomesReachTheNoticeOnce) {
    replyWays({way(5, "Ambrepay"), way(31, "Ambrepay2")});
    // inSdk tells where the result comes from: true lets the recorder answer inside the hand-over
    // call, false has the test give the result to the plug later, as when the player comes back
    // from the wallet. Row 31 differs from row 5 only in the route that makes its order.
    struct Case {
        int row;
        const char* route;
        Value result;
        bool inSdk;
        const char* shown;
        bool success;
    };
    // Status 9000 is a success, 6001 a cancellation and 4000 a failure. The memo that comes with
    // 4000 is not shown: the notice has its own text for each outcome.
    const std::vector<Case> cases = {
        {0, "AmbrepayappBillion/apppay", Value::dictionary({{"resultStatus", "9000"}}), false, "充值成功", true},
        {1, "AmbrepayappotherBillion/apppay", Value::dictionary({{"resultStatus", "6001"}}), false, "取消充值", false},
        {0, "AmbrepayappBillion/apppay", Value::dictionary({{"resultStatus", "4000"}, {"memo", "x"}}), true, "充值失败",
         false},
        {0, "AmbrepayappBillion/apppay", Value::dictionary({{"resultStatus", "9000"}}), true, "充值成功", true},
    };
    for (const auto& c : cases) {
        paid.clear();
        failed.clear();
        // A nil value leaves the recorder waiting; anything else makes it answer at once. It is
        // set again for each row because the recorder is shared by all of them.
        ambrepay->answerInSdk = c.inSdk ? c.result : Value();
        auto pay = open("6");
        ASSERT_TRUE(pay);
        if (c.row) selectRow(pay, c.row);
        // In rows two and three the recorder still holds the callback of the row before, whose
        // result went to the plug directly. This order makes it answer that old callback with the
        // replaced result, which must add no report and not disturb the new order.
        tapPay(pay);
        // A payment answered inside the SDK may never be seen as pending, since its notice is up
        // as soon as the hand-over returns. The wait therefore accepts either state.
        waitFor([&] { return ZQPayPlug::sharedInstance()->isPaymentPending() || pay->noticeView()->window(); },
                "the hand-over");
        EXPECT_FALSE(pay->payBtn()->isEnabled());
        if (!c.inSdk) ZQPayPlug::sharedInstance()->setAmbrepayResultDic(c.result);
        ZQPayPlug::sharedInstance()->setAmbrepayResultDic(c.result);  // a replay changes nothing
        ASSERT_TRUE(shownNotice(pay)) << c.route;
        EXPECT_EQ(text(pay->noticeView()->statusL()), c.shown);
        // The result is known and shown, but the game hears of it only when the player closes the
        // notice.
        EXPECT_TRUE(paid.empty() && failed.empty());
        closeNotice();
        EXPECT_EQ(paid.size() + failed.size(), 1u) << c.route;
        if (c.success) {
            EXPECT_EQ(paid.at(0).message, c.shown);
        } else {
            EXPECT_EQ(failed.at(0).code, "1");
        }
        EXPECT_TRUE(ZQPayVC::openScreens().empty());
        // The same route serves several rows and its requests add up, so the last one belongs to
        // this row.
        EXPECT_EQ(server->requestsTo(c.route).back().params.at("b"), "5.28");
    }
    EXPECT_EQ(ambrepay->orders.size(), cases.size());
}

TEST_F(ZQPayVCTest, AmbrepayAfterTheScreenClosedIsReportedOnce) {
    replyWays({way(5, "Ambrepay")});
    // Here the player leaves while the payment is still running. Closing alone reports nothing,
    // because the outcome isn't known yet.
    auto pay = open("6");
    tapPay(pay);
    waitFor([&] { return ZQPayPlug::sharedInstance()->isPaymentPending(); }, "the hand-over");
    pay->popAction();  // the back item: no block
    advance(1);
    EXPECT_TRUE(paid.empty() && failed.empty());
    ZQPayPlug::sharedInstance()->setAmbrepayResultDic(Value::dictionary({{"resultStatus", "9000"}}));
    ZQPayPlug::sharedInstance()->setAmbrepayResultDic(Value::dictionary({{"resultStatus", "9000"}}));
    // With the screen gone there is no notice to close, so the success block runs as soon as the
    // result arrives. The second, equal result finds no pending payment and adds nothing.
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].message, "充值成功");
    EXPECT_EQ(paid[0].money, "6");
}

// The screen is busy from the hand-over until the result, and an order that
// comes back after the player closed the screen is not handed over at all.
TEST_F(ZQPayVCTest, BusyUntilTheResultAndNoHandOverAfterClosing) {
    replyWays({way(5, "Ambrepay")});
    auto pay = open("6");
    ASSERT_TRUE(pay);
    tapPay(pay);
    waitFor([&] { return ZQPayPlug::sharedInstance()->isPaymentPending(); }, "the hand-over");
    EXPECT_TRUE(hudOver(pay->view())) << "busy while the payment runs";
    // A cancellation ends the busy state just like a success. The notice then stands on a screen
    // that is no longer covered by the HUD.
    ZQPayPlug::sharedInstance()->setAmbrepayResultDic(Value::dictionary({{"resultStatus", "6001"}}));
    waitForNoHUD(pay->view());  // the result ends the busy state
    ASSERT_TRUE(shownNotice(pay));
    closeNotice();
    ASSERT_EQ(failed.size(), 1u);

    // The fake holds the order until the screen has closed.
    auto letGo = std::make_shared<std::promise<void>>();
    // A shared future can be copied into the handler, which has to be copyable, and can be waited
    // on by more than one call. A plain future could do neither.
    std::shared_future<void> mayAnswer = letGo->get_future().share();
    server->handle("AmbrepayappBillion/apppay", [mayAnswer](const ChannelRequest&) {
        // The wait has an upper limit, so a test that stops early doesn't hold the server's reply
        // forever.
        mayAnswer.wait_for(std::chrono::seconds(20));
        return ChannelReply::coded(Json::object({{"z", num(1)}, {"c", str("out_trade_no=\"late\"&sign=\"s\"")}}));
    });
    pay = open("6");
    ASSERT_TRUE(pay);
    tapPay(pay);
    // The second request on this route, as the first half of the test made one. Once it has
    // arrived the order is held in the fake, and the screen can be closed with the reply certainly
    // still outstanding.
    waitForRequests("AmbrepayappBillion/apppay", 2);
    pay->popAction();
    advance(1);
    letGo->set_value();
    waitForCallsDelivered();
    drainMainRunLoop();
    // The one order is from the first half. Since nothing was handed over for the late reply, no
    // payment is pending and the game gets no further report.
    EXPECT_EQ(ambrepay->orders.size(), 1u) << "the late order went to the payment SDK";
    EXPECT_FALSE(ZQPayPlug::sharedInstance()->isPaymentPending());
    EXPECT_EQ(failed.size(), 1u);
    EXPECT_TRUE(paid.empty());
}

TEST_F(ZQPayVCTest, HandOverRefusalsAndFreeOrders) {
    replyWays({way(5, "Ambrepay"), way(6, "微信")});
    auto pay = open("6");
    // Two texts for one refusal: the player's toast shows the server's b, while the game gets a
    // fixed text and code 3.
    server->enqueue("AmbrepayappBillion/apppay",
                    ChannelReply::coded(Json::object({{"z", num(0)}, {"b", str("下单失败")}})));
    tapPay(pay);
    waitFor([&] { return failed.size() == 1; }, "the refusal");
    waitForToast("下单失败");
    EXPECT_EQ(failed[0].message, "无法通知服务器");
    EXPECT_EQ(failed[0].code, "3");
    EXPECT_TRUE(pay->payBtn()->isEnabled());

    selectRow(pay, 1);
    // Code 11 stands for an order that costs nothing. No pay page opens and no poll is needed: the
    // notice shows success at once, and the game is told when it closes.
    server->enqueue("Wxh5Billion/h5pay", ChannelReply::coded(Json::object({{"code", num(11)}, {"msg", str("免单")}})));
    tapPay(pay);
    waitFor([&] { return shownNotice(pay) != nullptr; }, "the notice of a free order");
    EXPECT_EQ(text(pay->noticeView()->statusL()), "支付成功");
    closeNotice();
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].message, "支付成功");
    EXPECT_EQ(failed.size(), 1u);
}

class ZQPayVCWechatTest : public ZQPayVCTest {
protected:
    // Pays by WeChat H5 and leaves the pay page by its back item.
    std::shared_ptr<ZQPayVC> payAndLeave() {
        // The only way in the list is WeChat, so it is chosen without a tap. The price of 6.5
        // checks that a broken amount comes back to the game unchanged.
        replyWays({way(6, "微信")});
        auto pay = open("6.5");
        if (!pay) return nullptr;
        tapPay(pay);
        std::shared_ptr<ZQWebPayVC> page;
        waitFor(
            [&] {
                // The pay page is pushed on the screen's own navigation stack once the order is
                // back, so it shows up as the top controller. The cast stays null while the pay
                // screen itself is still on top.
                page = std::dynamic_pointer_cast<ZQWebPayVC>(pay->navigationController()->topViewController());
                return page != nullptr;
            },
            "the pay page");
        // The wait has already recorded the failure. The screen is still returned, so that the
        // test goes on to its own assertions instead of using a page that isn't there.
        if (!page) return pay;
        EXPECT_TRUE(page->isGFWXH5());
        EXPECT_NE(page->url().description().find("/wxpay?order="), std::string::npos);
        advance(1);
        page->popAction();
        page->popAction();  // the callback runs once per hand-over
        advance(1);
        return pay;
    }
};

TEST_F(ZQPayVCWechatTest, ConfirmedOnTheThirdPoll) {
    auto pay = payAndLeave();
    ASSERT_TRUE(pay);
    // Leaving the page says nothing about the payment, so the notice shows "in progress" and the
    // server is asked until it confirms. The pay button is already free again meanwhile.
    ASSERT_TRUE(shownNotice(pay));
    EXPECT_EQ(text(pay->noticeView()->statusL()), "支付中...");
    EXPECT_TRUE(pay->payBtn()->isEnabled());
    // Each pass waits for the request, lets its reply be handled, and only then moves the clock to
    // the next poll. The order keeps the virtual clock from running ahead of replies that come in
    // real time. After the third poll the clock stays, as that reply confirms.
    for (int poll = 1; poll <= 3; ++poll) {
        waitForRequests("Pay/getUserSuccess", poll);
        drainMainRunLoop();
        if (poll < 3) advance(ZQPayVC::kPollInterval);
    }
    waitFor([&] { return text(pay->noticeView()->statusL()) == "支付成功"; }, "the confirmation");
    EXPECT_FALSE(pay->isPolling());
    EXPECT_EQ(server->requestsTo("Pay/getUserSuccess")[0].params.at("z"), "player01");
    // Ten seconds would be enough for five more polls at two seconds each. The count staying at
    // three proves that the confirmation stopped the timer.
    advance(10);
    EXPECT_EQ(server->requestsTo("Pay/getUserSuccess").size(), 3u);
    closeNotice();
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].message, "支付成功");
    EXPECT_EQ(paid[0].money, "6.5");
}

TEST_F(ZQPayVCWechatTest, NeverConfirmedStopsAfterThirtyOnePolls) {
    // Every poll is answered as not paid, so only the limit on the number of polls can end it.
    server->handle("Pay/getUserSuccess", [](const ChannelRequest&) {
        return ChannelReply::coded(Json::object({{"z", num(0)}}));
    });
    auto pay = payAndLeave();
    ASSERT_TRUE(pay);
    // 31 polls two seconds apart. The advance after the last one brings the tick at 62 seconds,
    // which ends the poll without a request, and the ten seconds below show that no further one
    // follows.
    for (int poll = 1; poll <= 31; ++poll) {
        waitForRequests("Pay/getUserSuccess", poll);
        drainMainRunLoop();
        advance(ZQPayVC::kPollInterval);
    }
    drainMainRunLoop();
    advance(10);
    drainMainRunLoop();
    EXPECT_EQ(server->requestsTo("Pay/getUserSuccess").size(), 31u);
    EXPECT_FALSE(pay->isPolling());
    // Running out of polls doesn't change the notice by itself. The payment counts as failed only
    // when the player closes it, and the game then gets code 1.
    EXPECT_EQ(text(pay->noticeView()->statusL()), "支付中...");
    closeNotice();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message, "支付失败");
    EXPECT_EQ(failed[0].code, "1");
}

// The 31st poll's reply comes only after the tick that ends the poll (62 s):
// the payment it confirms is still reported paid.
TEST_F(ZQPayVCWechatTest, TheLastPollsLateReplyStillConfirms) {
    // The fake holds its last reply until the test lets it go (bounded, so a
    // broken test cannot hang the server).
    auto letGo = std::make_shared<std::promise<void>>();
    std::shared_future<void> lastMayAnswer = letGo->get_future().share();
    // The count is atomic because the fake runs its handlers away from the test's thread. It lives
    // in a shared pointer, as does the promise, so that the handler can be copied and still see
    // the same state.
    auto polls = std::make_shared<std::atomic<int>>(0);
    server->handle("Pay/getUserSuccess", [lastMayAnswer, polls](const ChannelRequest&) {
        // Polls 1 to 30 are answered at once as not paid. The 31st waits for the promise and then
        // confirms, which places its reply after the end of polling.
        if (++*polls < 31) return ChannelReply::coded(Json::object({{"z", num(0)}}));
        lastMayAnswer.wait_for(std::chrono::seconds(20));
        return ChannelReply::coded(Json::object({{"z", num(1)}}));
    });
    auto pay = payAndLeave();
    ASSERT_TRUE(pay);
    for (int poll = 1; poll <= 31; ++poll) {
        waitForRequests("Pay/getUserSuccess", poll);
        // The last reply is still being held, so there is nothing to take in before the clock
        // moves on to the tick that ends the poll.
        if (poll < 31) drainMainRunLoop();
        advance(ZQPayVC::kPollInterval);
    }
    drainMainRunLoop();
    EXPECT_FALSE(pay->isPolling()) << "the 62 s tick ended the poll";
    EXPECT_EQ(text(pay->noticeView()->statusL()), "支付中...");
    letGo->set_value();
    waitFor([&] { return text(pay->noticeView()->statusL()) == "支付成功"; }, "the late confirmation");
    // The late reply was the answer to the 31st request; the confirmation was not fetched by an
    // additional one.
    EXPECT_EQ(server->requestsTo("Pay/getUserSuccess").size(), 31u);
    closeNotice();
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].message, "支付成功");
    EXPECT_TRUE(failed.empty());
}

TEST_F(ZQPayVCWechatTest, ClosingTheScreenStopsThePoll) {
    server->handle("Pay/getUserSuccess", [](const ChannelRequest&) {
        return ChannelReply::coded(Json::object({{"z", num(0)}}));
    });
    auto pay = payAndLeave();
    ASSERT_TRUE(pay);
    waitForRequests("Pay/getUserSuccess", 1);
    drainMainRunLoop();
    // Closing comes after the first reply has been handled, so the timer for the second poll is
    // already running and has to be stopped. Ten seconds later there is still one request, and the
    // game has been told nothing, since the notice was never answered.
    pay->popAction();
    advance(10);
    drainMainRunLoop();
    EXPECT_EQ(server->requestsTo("Pay/getUserSuccess").size(), 1u);
    EXPECT_FALSE(pay->isPolling());
    EXPECT_TRUE(paid.empty() && failed.empty());
}

TEST_F(ZQPayVCTest, CouponsChosenFromTheList) {
    replyWays({way(5, "Ambrepay"), way(1, "平台币"), way(4, "代金券")}, {{"discount", str("0.9")}});
    // Four coupons, three of which can be listed: cx has an amount that is no number and is
    // dropped, leaving c3, c12 and c1 as rows 0, 1 and 2. The amount of c12 is a JSON number and
    // the others are strings, and both are read.
    server->handle("payxiao/getcoupons", [](const ChannelRequest&) {
        // least is the order amount from which the coupon counts, av whether it can be used now
        // ("1") and gid whom it is for: "0" shows as a general coupon, another id as a special
        // one.
        auto coupon = [](const char* cid, Json money, const char* least, const char* av, const char* gid) {
            return Json::object({{"cid", str(cid)},
                                 {"coupon_name", str("满减券")},
                                 {"pay_money", str(least)},
                                 {"coupon_money", money},
                                 {"av_time", str("2027-01-01")},
                                 {"av", str(av)},
                                 {"gid", str(gid)},
                                 {"gamename", str("游戏")}});
        };
        return ChannelReply::coded(Json::object(
            {{"code", num(1)},
             {"data",
              Json::array({coupon("c3", str("3"), "10", "1", "0"), coupon("c12", num(12), "10", "1", "77"),
                           coupon("cx", str("abc"), "10", "1", "0"), coupon("c1", str("1"), "50", "0", "0")})}}));
    });
    auto pay = open("10");
    ASSERT_TRUE(pay);
    EXPECT_EQ(text(pay->realMoneyL()), "9元");
    ASSERT_TRUE(tapOutlet(pay, "couponBtn"));
    advance(1);
    auto list = std::dynamic_pointer_cast<ZQCouponsVC>(pay->presentedViewController());
    ASSERT_TRUE(list);
    waitFor([&] { return list->dataSource().size() == 3; }, "the coupons");
    // The request for coupons carries the order's price before any discount, 10 and not the 9 that
    // is shown.
    EXPECT_EQ(server->requestsTo("payxiao/getcoupons")[0].params.at("mm"), "10");
    updateScreen();
    auto first = std::dynamic_pointer_cast<ZQCouponsCell>(
        list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    auto unusable = std::dynamic_pointer_cast<ZQCouponsCell>(
        list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(2, 0)));
    ASSERT_TRUE(first && unusable);
    EXPECT_EQ(text(first->couponsL()), "3元");
    EXPECT_EQ(text(first->moneyL()), "满10元可用");
    EXPECT_EQ(text(first->showL()), "通用券");
    // Row 2 is c1 with av "0": it is listed, but its button can't be used.
    EXPECT_FALSE(unusable->btn()->isEnabled());
    ASSERT_TRUE(driver().tap(first->btn()));
    advance(1);
    EXPECT_FALSE(pay->presentedViewController());
    EXPECT_EQ(pay->couponBtn()->titleForState(UIControlStateNormal).description(), "满10减3");
    // The coupon comes off the price first and the discount applies to the rest: 10 - 3 = 7, then
    // 7 at 0.9 is 6.3. Taking the coupon off after the discount would give 6.
    EXPECT_EQ(pay->order().couponMoney, "7");
    EXPECT_EQ(text(pay->realMoneyL()), "6.3元");
    selectRow(pay, 1);
    // The reduced price is worked out again for each way: 6.3 yuan are 63 coins, and for vouchers
    // 6.3 is rounded up to 7.
    EXPECT_EQ(text(pay->realMoneyL()), "63平台币");
    selectRow(pay, 2);
    EXPECT_EQ(text(pay->realMoneyL()), "7元");

    // A second choice replaces the first; one worth more than the order makes it 0.
    ASSERT_TRUE(tapOutlet(pay, "couponBtn"));
    advance(1);
    // Opening the chooser again makes a new list with its own request, so the earlier pointers to
    // it and its cells are of no use any more and are fetched afresh.
    list = std::dynamic_pointer_cast<ZQCouponsVC>(pay->presentedViewController());
    ASSERT_TRUE(list);
    waitFor([&] { return list->dataSource().size() == 3; }, "the coupons again");
    updateScreen();
    auto big = std::dynamic_pointer_cast<ZQCouponsCell>(
        list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)));
    ASSERT_TRUE(big);
    EXPECT_EQ(text(big->showL()), "专用券");
    ASSERT_TRUE(driver().tap(big->btn()));
    advance(1);
    // The 12 yuan are taken off the original 10, not off the 7 left by the first coupon, and the
    // result stops at 0 instead of going negative.
    EXPECT_EQ(text(pay->realMoneyL()), "0元");
    EXPECT_EQ(pay->order().cid.description(), "c12");

    tapPay(pay);
    waitFor([&] { return !paid.empty(); }, "the payment");
    auto sent = server->requestsTo("TtbpayBillion/djqpay");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params.at("cid"), "c12");
    // An order of 0 is still sent to the voucher route with its coupon, because the server has to
    // use the coupon up and record the order.
    EXPECT_EQ(sent[0].params.at("b"), "0");
}

// What the coupon reply leaves out is neither shown nor sent as "(null)": a
// coupon without an id cannot be chosen; one without a name or validity
// shows blanks and is sent by its id.
TEST_F(ZQPayVCTest, ACouponsMissingMembersAreNeverShownOrSentAsNull) {
    // A factor of 1 leaves the discount out of the sums, so the amounts further down show the
    // coupon's effect alone.
    replyWays({way(4, "代金券")}, {{"discount", str("1")}});
    server->handle("payxiao/getcoupons", [](const ChannelRequest&) {
        return ChannelReply::coded(Json::object({{"code", num(1)},
                                                 {"data", Json::array({Json::object({{"coupon_name", str("无编号")},
                                                                                     {"pay_money", str("5")},
                                                                                     {"coupon_money", str("2")},
                                                                                     {"av_time", str("2027-01-01")},
                                                                                     {"av", str("1")},
                                                                                     {"gid", str("0")}}),
                                                                       Json::object({{"cid", num(55)},
                                                                                     {"pay_money", str("5")},
                                                                                     {"coupon_money", str("1")},
                                                                                     {"av", str("1")},
                                                                                     {"gid", Json()}})})}}));
    });
    auto pay = open("10");
    ASSERT_TRUE(pay);
    ASSERT_TRUE(tapOutlet(pay, "couponBtn"));
    advance(1);
    auto list = std::dynamic_pointer_cast<ZQCouponsVC>(pay->presentedViewController());
    ASSERT_TRUE(list);
    waitFor([&] { return list->dataSource().size() == 2; }, "the coupons");
    updateScreen();
    auto cell = [&](int64_t row) {
        return std::dynamic_pointer_cast<ZQCouponsCell>(
            list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    };
    // noId has everything but its id; bare has an id, given as a number, but neither name nor
    // validity, and its gid is an explicit null. Both stay in the list, as their amounts can be
    // read.
    auto noId = cell(0), bare = cell(1);
    ASSERT_TRUE(noId && bare);
    for (auto& c : {noId, bare})
        for (auto& label : {c->nameL(), c->couponsL(), c->moneyL(), c->timeL(), c->showL()})
            EXPECT_EQ(text(label).find("null"), std::string::npos) << text(label);
    EXPECT_EQ(text(bare->nameL()), "");
    EXPECT_EQ(text(bare->timeL()), "");
    EXPECT_EQ(text(bare->couponsL()), "1元");
    EXPECT_FALSE(noId->btn()->isEnabled()) << "a coupon without an id cannot be sent";
    EXPECT_TRUE(bare->btn()->isEnabled());
    ASSERT_TRUE(driver().tap(bare->btn()));
    advance(1);
    EXPECT_EQ(pay->couponBtn()->titleForState(UIControlStateNormal).description(), "满5减1");
    // 10 - 1 = 9 at full price. The coupon's threshold of 5 is met and plays no part in the sum.
    EXPECT_EQ(text(pay->realMoneyL()), "9元");
    tapPay(pay);
    waitFor([&] { return !paid.empty() || !failed.empty(); }, "the payment");
    auto sent = server->requestsTo("TtbpayBillion/djqpay");
    ASSERT_EQ(sent.size(), 1u);
    // The id came as the number 55 and is sent as plain digits.
    EXPECT_EQ(sent[0].params.at("cid"), "55");
    EXPECT_EQ(sent[0].params.at("b"), "9");
}

TEST_F(ZQPayVCTest, EachScreenKeepsItsOwnOrder) {
    replyWays({way(1, "平台币")});
    // Both screens share the fixture's blocks and the one list reply, so only the order each one
    // keeps can tell their payments apart.
    auto first = open("6");
    auto second = open("10");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(ZQPayVC::openScreens().size(), 2u);
    first->doPay();  // the second screen covers the first
    waitFor([&] { return !paid.empty(); }, "the first screen's payment");
    ASSERT_EQ(paid.size(), 1u);
    // The report and the request carry the first screen's 6 yuan, although the newer screen with
    // 10 was opened after it.
    EXPECT_EQ(paid[0].money, "6");
    EXPECT_EQ(server->requestsTo("TtbpayBillion/ttbnew")[0].params.at("p"), "60.00");
    advance(1);
    ASSERT_EQ(ZQPayVC::openScreens().size(), 1u);
    // The second screen is untouched by the first one's payment and closing: 10 at 0.88 is 8.8
    // yuan, which is 88 coins.
    EXPECT_EQ(text(second->realMoneyL()), "88平台币");
}

// --- through the payment SDK ------------------------------------------------------------

// The payment SDK itself behind the plug's seam, forwarded to as the seam's
// own default forwards, but a fresh instance per test (as a new process has
// one), so no test meets another's running payment or 2 s guard.
class FreshPaymentSDK : public ZQAmbrepayService {
public:
    // Public and replaceable: the test that plays many orders puts a new instance here before each
    // row, and the lambdas that reach the SDK through it follow the change.
    std::shared_ptr<AmbrepaySDK> sdk = AmbrepaySDK::create();
    void payOrderFromSchemeCallback(const std::string& order, const std::string& scheme, Callback callback) override {
        sdk->payOrderFromSchemeCallback(Value(order), Value(scheme), std::move(callback));
    }
    // The way back: a return URL that the application receives is offered to the same SDK instance
    // that took the order, since only that one knows what is waiting.
    void processOrderWithPaymentResultStandbyCallback(const Value& url, Callback callback) override {
        sdk->processOrderWithPaymentResultStandbyCallback(url, std::move(callback));
    }
    void closeCashierForOrder(const std::string& order) override { sdk->closeCashierForOrder(Value(order)); }
};

// The device's apps as the SDK's opener sees them: the fake wallet for its
// schemes; web pages (a store page) open in the browser and are recorded.
class WalletOpener : public AMPayURLOpener {
public:
    // Keeps a reference only, so the wallet has to outlive this opener. The fixture sees to that
    // by declaring the wallet first and by taking the opener out of AMPayServices in TearDown.
    explicit WalletOpener(sandbox::payment::FakeWallet& wallet) : wallet_(wallet) {}
    std::vector<std::string> webPages;
    bool canOpenURL(const std::string& url) override { return wallet_.canOpen(url) || isWebPage(url); }
    // The wallet is asked first and gets the URLs of its installed schemes. Other https addresses
    // count as opened in a browser and are noted, and the rest is refused with false, as on a
    // phone without a fitting app.
    bool openURL(const std::string& url) override {
        if (wallet_.canOpen(url)) return wallet_.open(url);
        if (!isWebPage(url)) return false;
        webPages.push_back(url);
        return true;
    }

private:
    // rfind with position 0 can match only at the very start, so this is a prefix test that
    // doesn't search the rest of the URL.
    static bool isWebPage(const std::string& url) { return url.rfind("https://", 0) == 0; }
    sandbox::payment::FakeWallet& wallet_;
};

// Fixed values for the two identifiers the SDK asks of the device, so its requests don't depend on
// where the tests run.
class Identity : public AMPayDeviceIdentity {
public:
    std::string kdid() override { return "kdidAAAAAAAAAAAAAAAAAAAA"; }
    std::string tokenKeyId() override { return "vkey;id(1)"; }
};

// The pay screen with the payment SDK, the fake wallet, the fake gateway and
// the fake cashier site; the return URL comes back through the channel
// entry's open-URL handler as the application passes it on.
class ZQPayVCThroughTheSDKTest : public ZQPayVCTest {
protected:
    // The scheme by which the SDK finds the wallet. Tests clear the wallet's list of installed
    // schemes to send an order down the cashier road instead.
    static constexpr const char* kWalletScheme = "ambrepaymatrixbwf0cml3";

    void SetUp() override {
        ZQPayVCTest::SetUp();
        // The game holds the screen in landscape; the application has chosen it, so
        // the SDK's pages asking for the interface orientation see it as the game shows it.
        app()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
        // Takes the place of the recorder that the base SetUp has just installed. From here on
        // orders run through the real SDK code, and the ambrepay member gets none of them.
        ZQAmbrepayService::install(payment);
        ASSERT_TRUE(gateway.start());
        // The gateway has to be running first, because its address is known only then. Its public
        // key goes into the settings along with the addresses, so that the SDK works with the
        // fake's key and not its built-in one.
        AMPaySettings::override(Value::dictionary({{"GatewayURL", Value(gateway.gatewayURL())},
                                                   {"LogURL", Value(gateway.logURL())},
                                                   {"GatewayPublicKey", Value(gateway.publicKeyBase64())}}));
        // The keychain bindings are shared by the whole process, so values stored by an earlier
        // test are dropped before the SDK reads them.
        APKKeychainBindingsController::sharedKeychainBindingsController()->forgetValues();
        AMPayServices::setURLOpener(opener);
        AMPayServices::setDeviceIdentity(std::make_shared<Identity>());
        AMPayServices::setCashierPresenter(nullptr);  // the SDK's own web cashier
        engine = std::make_shared<HeadlessWebEngine>();
        WebEngine::setShared(engine);
        ASSERT_TRUE(site.start());
        wallet.setInstalledSchemes({kWalletScheme});
    }
    void TearDown() override {
        for (auto& pay : ZQPayVC::openScreens()) pay->popAction();
        advance(1);
        // The gateway's requests and the log uploads end before the test does.
        runUntil(
            [] {
                // Both queues belong to shared objects and their work talks to this fixture's
                // servers. Waiting until they are empty keeps a late request from meeting a server
                // that has gone, and the limit of ten seconds keeps a stuck one from hanging the
                // run.
                return AMPayNetwork::defaultClient()->operationQueue()->operationCount() == 0 &&
                       MQPTrackManager::shared()->uploadTasks().empty();
            },
            10);
        MQPCrashHandler::stopTrack();
        // The opener refers to the wallet in this fixture, so the shared services must let go of
        // it before the members are destroyed. The base TearDown comes last, because it takes out
        // the payment service too.
        AMPayServices::setURLOpener(nullptr);
        AMPayServices::setDeviceIdentity(nullptr);
        AMPaySettings::reset();
        ZQPayVCTest::TearDown();
    }

    // Taps pay on the screen and waits until the SDK has the order.
    void payOn(const std::shared_ptr<ZQPayVC>& pay) {
        tapPay(pay);
        // handOver() turns non-zero once the order has gone to the SDK. An order settled there at
        // once shows its notice instead, so either one ends the wait.
        waitFor([&] { return pay->handOver() != 0 || shownNotice(pay); }, "the hand-over");
    }
    // The wallet switches back: its return URL goes to the channel entry.
    void walletReturns() {
        // Taking removes the URL from the wallet, so each answer is delivered once unless a test
        // keeps it and replays it on purpose.
        auto url = wallet.takeReturnURL();
        ASSERT_TRUE(url.has_value()) << "the wallet gave no return";
        QuorinSDK::applicationOpenURLOptions(Value(), Value::url(*url), Value());
        drainMainRunLoop();
    }
    // The alert the SDK shows, once it is on screen (in any shown window).
    static std::shared_ptr<UIAlertController> shownAlert() {
        for (auto& window : UIApplication::sharedApplication()->windows()) {
            // Several windows can exist at once, because each pay screen has its own. An alert
            // that is still being presented isn't returned either, so a tap on its buttons finds
            // them in place.
            if (!window || window->isHidden()) continue;
            auto root = window->rootViewController();
            auto alert = root ? std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController()) : nullptr;
            if (alert && !alert->isBeingPresented()) return alert;
        }
        return nullptr;
    }
    std::string launchedOrder(size_t index) {
        auto launches = wallet.launches();
        // An index past the end gives an empty text instead of reading outside the vector. The
        // signature check then fails with a readable message.
        return index < launches.size() ? launches[index].dataString : std::string();
    }

    std::shared_ptr<FreshPaymentSDK> payment = std::make_shared<FreshPaymentSDK>();
    sandbox::payment::FakeGateway gateway;
    sandbox::payment::FakeWallet wallet;
    // Members are built in the order of their declaration, and this one takes the wallet by
    // reference, so it has to stay below it.
    std::shared_ptr<WalletOpener> opener = std::make_shared<WalletOpener>(wallet);
    std::shared_ptr<HeadlessWebEngine> engine;
    sandbox::payment::FakeCashierSite site{"m.cashier.test"};
};

// The wallet's answers, each reported once with the notice's text, the
// order it paid signed as the channel's server signs it.
TEST_F(ZQPayVCThroughTheSDKTest, TheWalletsAnswersReachTheNoticeOnce) {
    replyWays({way(5, "Ambrepay")});
    struct Case {
        const char* status;
        const char* shown;
        bool success;
    } cases[] = {{"9000", "充值成功", true}, {"6001", "取消充值", false}, {"4000", "充值失败", false}};
    // The wallet keeps its launches over all rows, so the expected count runs on with them, and
    // the newest launch is at launches - 1.
    size_t launches = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        paid.clear();
        failed.clear();
        wallet.setAnswer(sandbox::payment::FakeWallet::Form::JSON, c.status, "", "memo");
        auto pay = open("6");
        ASSERT_TRUE(pay);
        payOn(pay);
        ASSERT_EQ(wallet.launches().size(), ++launches) << "the wallet took the order";
        // The order passes the channel's server, the screen, the plug and the SDK before the
        // wallet gets it. A change anywhere on that way would break the signature, so this one
        // check covers them all.
        EXPECT_TRUE(sandbox::payment::orderSignatureValid(launchedOrder(launches - 1))) << launchedOrder(launches - 1);
        EXPECT_TRUE(hudOver(pay->view())) << "busy while the wallet pays";
        walletReturns();
        ASSERT_TRUE(shownNotice(pay));
        EXPECT_EQ(text(pay->noticeView()->statusL()), c.shown);
        EXPECT_TRUE(paid.empty() && failed.empty()) << "reported when the notice closes";
        closeNotice();
        ASSERT_EQ(paid.size() + failed.size(), 1u);
        if (c.success) {
            EXPECT_EQ(paid[0].message, c.shown);
            EXPECT_EQ(paid[0].money, "6");
        } else {
            EXPECT_EQ(failed[0].message, c.shown);
            EXPECT_EQ(failed[0].code, "1");
        }
        EXPECT_FALSE(ZQPayPlug::sharedInstance()->isPaymentPending());
        advance(3);  // past the SDK's 2 s guard
    }
    EXPECT_TRUE(gateway.requestsFor("cashier.main").empty()) << "the wallet road asks no gateway";
}

// Refused inside the SDK: no usable gateway key (no wallet app, so the
// gateway would be asked) and an order text that is empty. Each is one
// failure "充值失败" on the notice.
TEST_F(ZQPayVCThroughTheSDKTest, RefusalsInsideTheSDKReachTheNoticeOnce) {
    replyWays({way(5, "Ambrepay")});
    // Without the wallet the SDK can't hand the order to an app and turns to the gateway, which is
    // where an unusable key matters.
    wallet.setInstalledSchemes({});
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"no usable gateway key",
         [&] {
             // The addresses are given again because the override sets the whole dictionary. Only
             // the key differs from the one set up for every test.
             AMPaySettings::override(Value::dictionary({{"GatewayURL", Value(gateway.gatewayURL())},
                                                        {"LogURL", Value(gateway.logURL())},
                                                        {"GatewayPublicKey", "not a key"}}));
         }},
        {"an empty order text",
         [&] {
             server->enqueue("AmbrepayappBillion/apppay",
                             ChannelReply::coded(Json::object({{"z", num(1)}, {"c", str("")}, {"b", str("ok")}})));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        paid.clear();
        failed.clear();
        c.arrange();
        auto pay = open("6");
        ASSERT_TRUE(pay);
        tapPay(pay);
        waitFor([&] { return shownNotice(pay) != nullptr; }, "the notice");
        EXPECT_EQ(text(pay->noticeView()->statusL()), "充值失败");
        waitForNoHUD(pay->view());
        closeNotice();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].message, "充值失败");
        EXPECT_TRUE(paid.empty());
        advance(3);
    }
    // Both refusals fall before the SDK sends anything: the gateway has seen no cashier request
    // from either row.
    EXPECT_TRUE(gateway.requestsFor("cashier.main").empty());
}

// Without the wallet the gateway sends the order to the H5 cashier: it opens
// above the pay screen (the window the player sees), the screen is busy
// meanwhile, and the page's script ends it paid.
TEST_F(ZQPayVCThroughTheSDKTest, TheCashierOpensAboveThePayScreenAndItsPageEndsIt) {
    replyWays({way(5, "Ambrepay")});
    wallet.setInstalledSchemes({});
    gateway.setReply("cashier.main",
                     sandbox::payment::GatewayReply::command(
                         "loc:openweb('" + site.url("/cashier?title=Cashier") + "','Pay')", "\"end_code\":\"8000\""));
    auto pay = open("6");
    ASSERT_TRUE(pay);
    tapPay(pay);
    waitFor(
        [&] {
            // The engine's last page may still be loading or may not be the cashier's, so its
            // title is checked as well as its state.
            auto page = engine->lastPage();
            return page && !page->isLoading() && page->title() == "Cashier";
        },
        "the cashier's page");
    advance(0.3);  // the cashier slides up
    auto cashier = payment->sdk->route()->webService()->naviVC();
    ASSERT_TRUE(cashier);
    EXPECT_EQ(cashier->view()->window(), pay->keyWindow()) << "on the pay screen's window, above the pay screen";
    // The cashier covers the whole window, which leaves no strip of the pay screen where a tap
    // could start something else.
    EXPECT_TRUE(CGRectEqualToRect(cashier->view()->frame(), pay->keyWindow()->bounds()));
    EXPECT_TRUE(hudOver(pay->view())) << "the pay screen is busy under the cashier";
    auto requests = gateway.requestsFor("cashier.main");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].orderSigned) << "the gateway got the order as the channel's server signed it";
    // The player reaches the cashier by tapping where it lies.
    updateScreen();
    const CGPoint middle =
        CGPointMake(pay->keyWindow()->bounds().size.width / 2, pay->keyWindow()->bounds().size.height / 2);
    auto hit = pay->keyWindow()->hitTestWithEvent(middle, nullptr);
    ASSERT_TRUE(hit);
    // Being above in the view tree isn't enough: a view on top could still take the touches. Hit
    // testing in the middle of the window shows who gets them.
    EXPECT_TRUE(hit->isDescendantOfView(cashier->view().get())) << "a tap lands in the cashier";

    // Taken before the link is followed, so that the wait below notices the end page's request and
    // not the earlier one for the cashier.
    const size_t before = site.server().requestCount();
    engine->lastPage()->followLink(site.url("/end?result=paid%3D1&resultStatus=9000"));
    waitFor([&] { return site.server().requestCount() > before; }, "the page's end");
    waitFor(
        [&] {
            // This wait moves the virtual clock itself, because the cashier has to slide away
            // before the notice shows, and nothing else would let that time pass.
            advance(0.1);
            return shownNotice(pay) != nullptr;
        },
        "the notice");
    EXPECT_EQ(text(pay->noticeView()->statusL()), "充值成功");
    EXPECT_FALSE(payment->sdk->route()->webService()->naviVC()) << "the cashier has gone";
    waitForNoHUD(pay->view());
    closeNotice();
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].message, "充值成功");
    EXPECT_TRUE(failed.empty());
}

// What the game hears of each order, through the payment SDK: one result per
// order, with its own amount ("<amount> paid|failed <message>"), or
// "<amount> replaced" for an order whose payment a newer one took the place
// of in the SDK (its notice says so). The SDK runs one payment at a time;
// returns and cashier pages that are not the waiting order's never report
// for it, and a player always has a way to answer or leave what is shown.
TEST_F(ZQPayVCThroughTheSDKTest, EachOrderHearsItsOwnResultOnce) {
    replyWays({way(5, "Ambrepay")});
    using sandbox::payment::FakeWallet;
    using sandbox::payment::GatewayReply;
    // The result text names its order through FakeWallet's marker for the order it paid, so one
    // setAnswer serves two different orders, each answer carrying its own number. With that number
    // the SDK can tell whose answer it is.
    const std::string paysItsOrder = std::string("out_trade_no=\"") + FakeWallet::kPaidOrder + "\"&success=\"true\"";
    std::map<std::string, std::string> noticeInfo;  // by amount: the ErrorInfo of the notice closed
    // Closes the notice of the frontmost screen by its button, noting whether it told of a replacement.
    auto closeTopNotice = [&](const std::shared_ptr<ZQPayVC>& pay) {
        ASSERT_TRUE(shownNotice(pay)) << "no notice on the screen of " << pay->order().ambrePayMoney.description();
        // Read before the notice closes, while the error is still the one on show. It is filed
        // under the order's amount, which is why rows with two orders use 6 and 10: the amount is
        // what links the notice to the later report.
        Value error = pay->noticeView()->payError();
        noticeInfo[pay->order().ambrePayMoney.description()] = error ? error.userInfo()["ErrorInfo"].description() : "";
        closeNotice();
    };
    // Builds a wallet return by hand for any order number and status. The result is a JSON string
    // inside JSON, so its inner quotes need one more level of escaping, and the whole is
    // percent-encoded after the question mark.
    auto returnNaming = [&](const std::string& number, const std::string& status) {
        return std::string("QuorinAmbrePayScheme77://safepay?") +
               FakeWallet::percentEncode("{\"memo\":{\"ResultStatus\":\"" + status +
                                         "\",\"result\":\"out_trade_no=\\\"" + number + "\\\"\"}}");
    };
    auto deliver = [&](const std::string& url) {
        QuorinSDK::applicationOpenURLOptions(Value(), Value::url(url), Value());
        drainMainRunLoop();
    };
    // The cashier page the SDK opened (the engine's newest), once loaded.
    auto cashierPage = [&](const std::shared_ptr<HeadlessWebPage>& notThis = nullptr) {
        // notThis is a page already seen. With two cashiers in a row the engine's newest page is
        // still the first one for a moment, and it is loaded, so without this check the wait would
        // end with the wrong page.
        std::shared_ptr<HeadlessWebPage> page;
        waitFor(
            [&] {
                page = engine->lastPage();
                return page && page != notThis && !page->isLoading() && page->URL().isURL();
            },
            "the cashier's page");
        advance(0.3);  // the cashier slides up
        updateScreen();
        return page;
    };
    // Looks the controller up on every call instead of keeping it, as it is null when no cashier
    // is open and the SDK instance changes from row to row.
    auto cashier = [&] { return payment->sdk->route()->webService()->naviVC(); };
    const std::string endPaid = site.url("/end?result=x&resultStatus=9000");
    // The player leaves the cashier's page by the toolbar's close button, on
    // the phone as held: the button is shown and reached, and the toolbar
    // lies below the page, not over it (a tap just above it lands in the page).
    auto leaveByTheToolbar = [&](const std::shared_ptr<ZQPayVC>& pay) {
        ASSERT_TRUE(cashier());
        // With the navigation bar hidden there is no back item, so the toolbar's button is what
        // the player has to leave by.
        EXPECT_TRUE(cashier()->isNavigationBarHidden());
        auto page = std::dynamic_pointer_cast<MQPWebVC>(cashier()->topViewController());
        ASSERT_TRUE(page && page->toolbar());
        auto web = page->webView();
        auto bar = page->toolbar();
        landscape_test::LandscapeChecks checks(driver());
        EXPECT_TRUE(checks.reachable(bar->shutDownButton()));
        EXPECT_TRUE(checks.clear(web)) << "the page keeps inside the safe area, as the toolbar's buttons do";
        const CGRect webOnScreen = landscape_test::onScreen(web), barOnScreen = landscape_test::onScreen(bar);
        // Half a point is allowed for rounding in the layout; anything more would mean that the
        // page's lower edge lies under the toolbar.
        EXPECT_LE(CGRectGetMaxY(webOnScreen), CGRectGetMinY(barOnScreen) + 0.5)
            << "the page " << landscape_test::rectText(webOnScreen) << " runs under the toolbar "
            << landscape_test::rectText(barOnScreen);
        // Two points above the toolbar in its middle: a spot that belongs to the page if the two
        // only touch.
        const CGPoint aboveTheBar = CGPointMake(CGRectGetMidX(barOnScreen), CGRectGetMinY(barOnScreen) - 2);
        auto hit = pay->keyWindow()->hitTestWithEvent(aboveTheBar, nullptr);
        EXPECT_TRUE(hit && hit->isDescendantOfView(web.get()))
            << "a tap just above the toolbar lands on " << landscape_test::describe(hit);
        auto tapped = driver().tap(bar->shutDownButton());
        ASSERT_TRUE(tapped) << tapped.reason;
        waitFor(
            [&] {
                advance(0.1);
                return shownNotice(pay) != nullptr;
            },
            "the notice");
        EXPECT_FALSE(cashier());
        closeTopNotice(pay);
    };

    // play performs the whole story of a row, and hears lists the reports expected from it. The
    // order within hears doesn't matter, as both sides are sorted before they are compared.
    struct Row {
        const char* name;
        std::function<void()> play;
        std::vector<std::string> hears;
    };
    const Row rows[] = {
        {"two wallet hand-overs, the answer naming the first, then the second's own",
         [&] {
             wallet.setAnswer(FakeWallet::Form::JSON, "9000", paysItsOrder);
             auto first = open("6");
             payOn(first);
             // Taken out now and kept, so that the later walletReturns() delivers the second
             // order's answer and not this one.
             auto firstsAnswer = wallet.takeReturnURL();
             ASSERT_TRUE(firstsAnswer);
             // Passes the SDK's guard of two seconds after a hand-over; a second order within that
             // time would not be taken like a fresh one.
             advance(3);
             auto second = open("10");
             payOn(second);
             ASSERT_TRUE(shownNotice(first)) << "replaced as the second was handed over";
             deliver(*firstsAnswer);
             EXPECT_FALSE(shownNotice(second)) << "the first's answer is not the second's";
             walletReturns();
             // The second screen lies above the first, so its notice is closed first: the button
             // that is tapped has to be the frontmost.
             closeTopNotice(second);
             closeTopNotice(first);
         },
         {"10 paid 充值成功", "6 replaced"}},
        {"two wallet hand-overs, the answer naming the latest",
         [&] {
             wallet.setAnswer(FakeWallet::Form::JSON, "9000", paysItsOrder);
             auto first = open("6");
             payOn(first);
             advance(3);
             auto second = open("10");
             payOn(second);
             // The first order's answer is left in the wallet's past and only the newest is
             // delivered. The first has its notice already, from being replaced.
             walletReturns();
             closeTopNotice(second);
             closeTopNotice(first);
         },
         {"10 paid 充值成功", "6 replaced"}},
        {"an old return replayed before the waiting order's answer",
         [&] {
             wallet.setAnswer(FakeWallet::Form::JSON, "9000", paysItsOrder);
             auto first = open("6");
             payOn(first);
             auto old = wallet.takeReturnURL();
             ASSERT_TRUE(old);
             deliver(*old);
             closeTopNotice(first);
             advance(3);
             auto second = open("10");
             payOn(second);
             // The old answer says 9000, so taking it for the waiting order would report 10 as
             // paid before the wallet had answered for it.
             deliver(*old);
             EXPECT_FALSE(shownNotice(second));
             walletReturns();
             closeTopNotice(second);
         },
         {"6 paid 充值成功", "10 paid 充值成功"}},
        {"a return naming an order nobody waits for",
         [&] {
             wallet.setAnswer(FakeWallet::Form::JSON, "9000", paysItsOrder);
             auto first = open("6");
             payOn(first);
             // The status is a cancellation on purpose. If this return were counted for the
             // waiting order, the row would hear a failure instead of the payment that follows.
             deliver(returnNaming("nobodys-order", "6001"));
             EXPECT_FALSE(shownNotice(first));
             walletReturns();
             closeTopNotice(first);
         },
         {"6 paid 充值成功"}},
        {"two screens on the cashier road, the first page paying",
         [&] {
             wallet.setInstalledSchemes({});
             gateway.setReply("cashier.main",
                              GatewayReply::command("loc:openweb('" + site.url("/cashier?title=Cashier") + "','Pay')"));
             auto first = open("6");
             tapPay(first);
             auto firstPage = cashierPage();
             ASSERT_TRUE(cashier());
             EXPECT_EQ(cashier()->view()->window(), first->keyWindow());
             advance(3);
             auto second = open("10");
             tapPay(second);
             auto secondPage = cashierPage(firstPage);
             ASSERT_TRUE(cashier());
             EXPECT_EQ(cashier()->view()->window(), second->keyWindow()) << "above the second screen, not under it";
             // The first cashier was taken down before the second came up. A stack of two would
             // leave the replaced order's page within reach behind the new one.
             EXPECT_EQ(cashier()->viewControllers().size(), 1u) << "no cashier stacked on another";
             EXPECT_TRUE(CGRectEqualToRect(cashier()->view()->frame(), second->keyWindow()->bounds()));
             // The end link of the replaced page says paid. It must not settle the second order,
             // which is why the second's notice is still expected to be absent before its own page
             // is used.
             firstPage->followLink(endPaid);  // the replaced order's page, if it were still there
             drainMainRunLoop();
             advance(0.3);
             EXPECT_FALSE(shownNotice(second));
             secondPage->followLink(endPaid);
             waitFor(
                 [&] {
                     advance(0.1);
                     return shownNotice(second) != nullptr;
                 },
                 "the second's notice");
             closeTopNotice(second);
             closeTopNotice(first);
         },
         {"10 paid 充值成功", "6 replaced"}},
        {"the confirm route, its alert answered",
         [&] {
             wallet.setInstalledSchemes({});
             // The gateway offers a choice instead of a page: the first button leads to a store
             // address, the second exits. Neither can pay, so the order is failed already and its
             // notice is up behind the alert.
             gateway.setReply("cashier.main", GatewayReply::command("js://confirm('需要下载钱包','请先安装钱包',"
                                                                    "'下载','取消','js://download(https://"
                                                                    "store.test/wallet)','js://exit')"));
             // Each answer gets its own order. Both end as failed, so the only difference is the
             // web page that the opener recorded for the download.
             for (const char* answer : {"取消", "下载"}) {
                 SCOPED_TRACE(answer);
                 // Pages pile up over the passes, so the count before the tap is kept and the
                 // check afterwards is for one more or none.
                 const size_t opened = opener->webPages.size();
                 auto pay = open("6");
                 tapPay(pay);
                 waitFor([&] { return shownNotice(pay) != nullptr; }, "the notice");
                 waitFor(
                     [&] {
                         advance(0.1);
                         updateScreen();
                         return shownAlert() != nullptr;
                     },
                     "the alert");
                 auto tapped = driver().tapTitle(answer);
                 ASSERT_TRUE(tapped) << tapped.reason;
                 advance(1);
                 drainMainRunLoop();
                 EXPECT_FALSE(shownAlert()) << "the alert has gone";
                 if (std::string(answer) == "下载") {
                     ASSERT_EQ(opener->webPages.size(), opened + 1) << "the store page opens";
                     EXPECT_EQ(opener->webPages.back(), "https://store.test/wallet");
                 } else {
                     EXPECT_EQ(opener->webPages.size(), opened);
                 }
                 closeTopNotice(pay);
                 advance(3);
             }
         },
         {"6 failed 充值失败", "6 failed 充值失败"}},
        {"a cashier page answering 404, closed by the player",
         [&] {
             wallet.setInstalledSchemes({});
             // The page can't be loaded, yet the cashier stays open with its toolbar. The order
             // waits until the player leaves, and that counts as cancelled, not as failed.
             gateway.setReply("cashier.main",
                              GatewayReply::command("loc:openweb('" + site.url("/no-such-page") + "','Pay')"));
             auto pay = open("6");
             tapPay(pay);
             cashierPage();
             leaveByTheToolbar(pay);
         },
         {"6 failed 取消充值"}},
        // Pages with no way out of their own: an "order expired" page that
        // answers 200, and the page a link on the checkout page leads to.
        {"a cashier page without a link of its own, closed by the player on both phones",
         [&] {
             wallet.setInstalledSchemes({});
             gateway.setReply("cashier.main",
                              GatewayReply::command("loc:openweb('" + site.url("/cashier?title=Expired") + "','Pay')"));
             // The same order is played on each phone profile, as the toolbar's place depends on
             // the safe area. The rows that follow expect the plain phone, so it is put back after
             // the loop.
             for (auto profile : landscape_test::kProfiles) {
                 SCOPED_TRACE(landscape_test::nameOf(profile));
                 landscape_test::holdInLandscape(profile);
                 auto pay = open("6");
                 tapPay(pay);
                 cashierPage();
                 leaveByTheToolbar(pay);
                 advance(3);
             }
             landscape_test::holdInLandscape(landscape_test::Profile::Plain);
         },
         {"6 failed 取消充值", "6 failed 取消充值"}},
        {"a link followed from the checkout page to a page without one, closed by the player on both phones",
         [&] {
             wallet.setInstalledSchemes({});
             gateway.setReply(
                 "cashier.main",
                 GatewayReply::command("loc:openweb('" +
                                       site.url("/checkout?title=Cashier&result=x&resultStatus=9000") + "','Pay')"));
             for (auto profile : landscape_test::kProfiles) {
                 SCOPED_TRACE(landscape_test::nameOf(profile));
                 landscape_test::holdInLandscape(profile);
                 auto pay = open("6");
                 tapPay(pay);
                 auto checkout = cashierPage();
                 const std::string help = site.url("/cashier?title=Help");
                 // The checkout page carries a paid result in its address, and the player moves on
                 // from it without paying. Closing the page the link leads to must count as
                 // cancelled: the result named by the page before is not taken.
                 checkout->followLink(help);
                 waitFor([&] { return !checkout->isLoading() && NSURL::absoluteString(checkout->URL()) == help; },
                         "the page the link leads to");
                 advance(0.3);
                 updateScreen();
                 leaveByTheToolbar(pay);
                 advance(3);
             }
             landscape_test::holdInLandscape(landscape_test::Profile::Plain);
         },
         {"6 failed 取消充值", "6 failed 取消充值"}},
        {"a cashier whose pay screen goes away",
         [&] {
             wallet.setInstalledSchemes({});
             gateway.setReply("cashier.main",
                              GatewayReply::command("loc:openweb('" + site.url("/cashier?title=Cashier") + "','Pay')"));
             auto pay = open("6");
             tapPay(pay);
             cashierPage();
             ASSERT_TRUE(cashier());
             // No notice can be closed here because its screen goes away, so the wait looks at the
             // report itself. The payment ends as cancelled and the cashier is taken down along
             // with the screen.
             pay->popAction();  // by code
             waitFor(
                 [&] {
                     advance(0.1);
                     return !failed.empty();
                 },
                 "the report");
             EXPECT_FALSE(cashier()) << "the cashier went with its screen";
         },
         {"6 failed 取消充值"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        payment->sdk = AmbrepaySDK::create();  // as a new process has it
        // Many rows clear the wallet's schemes or change the lists, so each one starts again with
        // the wallet installed and with nothing heard.
        wallet.setInstalledSchemes({kWalletScheme});
        paid.clear();
        failed.clear();
        noticeInfo.clear();
        row.play();
        advance(1);
        std::vector<std::string> heard;
        for (const auto& p : paid) heard.push_back(p.money + " paid " + p.message);
        // Being replaced reaches the game as a failure, and only the notice's ErrorInfo tells it
        // apart. A screen that closed without a notice has no entry, so the lookup gives an empty
        // text and the report counts as an ordinary failure. A code other than 1 is added to the
        // line and would break the comparison.
        for (const auto& f : failed)
            heard.push_back(noticeInfo[f.money] == ZQPayPlug::kReplacedInfo
                                ? f.money + " replaced"
                                : f.money + " failed " + f.message + (f.code == "1" ? "" : " code " + f.code));
        std::vector<std::string> expected = row.hears;
        // Successes and failures come from two lists, so the order between them is lost and both
        // sides are sorted. Repeated lines are kept, so an order reported twice still shows up as
        // a difference.
        std::sort(heard.begin(), heard.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(heard, expected);
        EXPECT_TRUE(UIInterfaceOrientationIsLandscape(app()->statusBarOrientation()));
        // Closes what a row that stopped early may have left open and empties the shared plug, so
        // that a failure in one row doesn't spread to the next.
        for (auto& pay : ZQPayVC::openScreens()) pay->popAction();
        advance(3);
        ZQPayPlug::sharedInstance()->cancelPendingPayment();
    }
}

}  // namespace

}  // namespace ZQPayVC_test
