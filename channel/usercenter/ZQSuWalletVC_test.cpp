// The wallet top-up opened from the home page against the fake: the order
// request as the fake decoded it, the presets and the free amount with its
// table, both pay ways (Ambrepay through the pay plug and its three results,
// WeChat through the H5 page and back), and a refusal, a server error, a
// time-out at 10 s and wrong shapes.
#include "channel/usercenter/ZQSuWalletVC.h"

#include <gtest/gtest.h>

#include "channel/core/ZQAmbrepayService.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace ZQSuWalletVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;

// Stands in for the wallet app: it notes the order and never calls the callback, so a payment
// stays pending until a test supplies the result through ZQPayPlug.
class NoWalletApp : public ZQAmbrepayService {
public:
    std::vector<std::string> orders;
    void payOrderFromSchemeCallback(const std::string& order, const std::string&, Callback) override {
        orders.push_back(order);
    }
};

// The parse result is dereferenced unchecked, so the text has to be valid JSON.
ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }

TEST(ZQSuWalletVCAmountTest, AFreeAmountIsSentAsADecimalWithOnePlace) {
    // An empty second entry means refused: "12.35" has two places, "0" and "0.0" are nothing to
    // pay, "５" is a full-width digit and " 5" starts with a space. "99999999" has to keep its
    // digits; a 32-bit float would round it to 100000000.
    const std::pair<const char*, const char*> cases[] = {
        {"25", "25.0"}, {"12.5", "12.5"}, {"0.1", "0.1"}, {"99999999", "99999999.0"},
        {"12.35", ""},  {"0", ""},        {".", ""},      {"12a", ""},
        {"", ""},       {"0.0", ""},      {"1.2.3", ""},  {"-5", ""},
        {"５", ""},     {" 5", ""},
    };
    for (const auto& [typed, sent] : cases) EXPECT_EQ(ZQSuWalletVC::amountText(Value(typed)), sent) << typed;
    // A nil Value, as opposed to empty text, is refused in the same way.
    EXPECT_EQ(ZQSuWalletVC::amountText(Value()), "");
}

class ZQSuWalletVCTest : public UserCenterTest {
protected:
    void SetUp() override {
        // The base class goes first, as the account is added to the server it provides.
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        app = std::make_shared<NoWalletApp>();
        ZQAmbrepayService::install(app);
    }
    void TearDown() override {
        // The plug is shared by the whole process and NoWalletApp never answers, so a payment left
        // pending here would reach into the next test.
        ZQPayPlug::sharedInstance()->cancelPendingPayment();
        ZQAmbrepayService::install(nullptr);
        UserCenterTest::TearDown();
    }
    // Opens the centre, then the wallet as the home's control does.
    std::shared_ptr<ZQSuWalletVC> openWallet() {
        auto tabBar = openCentre();
        if (!tabBar) return nullptr;
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        // The request having arrived doesn't mean its answer is on screen, so the name label is
        // awaited too; only then does the home page have its summary to pass on.
        waitForRequests("sdkhomexiaov2/index");
        waitFor([&] { return home->nameL()->text().isString() && !home->nameL()->text().str().empty(); },
                "the summary");
        home->doShowWalletVC();
        // Lets the push finish before the top page is read. Should another page be on top, the
        // cast gives null, which the tests assert against.
        advance(1);
        updateScreen();
        return std::dynamic_pointer_cast<ZQSuWalletVC>(home->navigationController()->topViewController());
    }
    // The tag is a position, not an amount: 10 is the first preset and happens to pay "10", while
    // 13 pays "100" and 14 pays "500".
    std::shared_ptr<UIButton> preset(const std::shared_ptr<ZQSuWalletVC>& page, int64_t tag) {
        return std::dynamic_pointer_cast<UIButton>(page->priceView()->viewWithTag(tag));
    }
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. Pressing return runs the page's textFieldShouldReturn, which puts the keyboard
    // away.
    void typeAmount(const std::shared_ptr<ZQSuWalletVC>& page, const std::string& text) {
        auto typed = typeIntoOutlet(page, "priceF", text);
        ASSERT_TRUE(typed) << typed.reason;
        ASSERT_TRUE(driver().pressReturn());
        advance(1);
        updateScreen();
    }
    void pay(const std::shared_ptr<ZQSuWalletVC>&) { ASSERT_TRUE(driver().tapTitle("立即充值")); }
    // The grey that a preset's border has when it isn't chosen, compared as a colour value and not
    // by identity.
    static bool greyBorder(const std::shared_ptr<UIButton>& button) {
        return CGColorEqualToColor(
            button->layer()->borderColor(),
            UIColor::colorWithRedGreenBlueAlpha(220 / 255.0, 220 / 255.0, 220 / 255.0, 1)->CGColor());
    }

    // The test keeps its own reference to read the orders after the hand-over; the service gets
    // the same object.
    std::shared_ptr<NoWalletApp> app;
    std::shared_ptr<ZQSuUserVC> home;
};

// Pays without touching anything first, so it checks the choices made on loading as well as the
// path from order to plug.
TEST_F(ZQSuWalletVCTest, OpeningChoosesTenAndAmbrepayAndPaysThroughThePlug) {
    auto page = openWallet();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title().str(), "钱包充值");
    EXPECT_EQ(page->nameL()->text().str(), "u100");
    EXPECT_EQ(page->money().str(), "10");
    EXPECT_EQ(page->priceBtn(), preset(page, 10));
    EXPECT_EQ(page->nowBtn(), page->ambrepayBtn());
    EXPECT_TRUE(page->ptbL()->text().isNil() || page->ptbL()->text().str().empty()) << "never written";
    EXPECT_EQ(page->moneyView()->layer()->cornerRadius(), 5);
    pay(page);
    // The order is answered asynchronously; the pending payment is the sign that the answer has
    // come and been passed on, so the checks below wait for it.
    waitFor([&] { return ZQPayPlug::sharedInstance()->isPaymentPending(); }, "the hand-over");
    const auto sent = server->requestsTo("Wallet/pay");
    ASSERT_EQ(sent.size(), 1u);
    // The whole map is compared, so an additional parameter fails as much as a wrong one. "b" is
    // "10" and not "10.0", because a preset is sent as listed.
    EXPECT_EQ(sent[0].params,
              (std::map<std::string, std::string>{{"z", "amb"},
                                                  {"b", "10"},
                                                  {"c", "u100"},
                                                  {"os", "ios"},
                                                  {"h", DeviceProfile::shared()->advertisingIdentifier()},
                                                  {"j", "77"},
                                                  {"k", "9"}}));
    ASSERT_EQ(app->orders.size(), 1u);
    EXPECT_NE(app->orders[0].find("out_trade_no=\"ord"), std::string::npos) << app->orders[0];
    // The HUD covers the order call only; it is gone although the payment itself is still pending.
    EXPECT_FALSE(hudOver(page->view()));
    // The three results of the wallet app, each for its own payment.
    const std::pair<const char*, const char*> results[] = {
        {"9000", "充值成功"}, {"6001", "取消充值"}, {"4000", "充值失败"}};
    for (const auto& [status, toast] : results) {
        // The first result answers the payment started above. A result ends its payment, so the
        // second and third rounds have to pay again before they can be given theirs.
        if (!ZQPayPlug::sharedInstance()->isPaymentPending()) {
            advance(1);
            pay(page);
            waitFor([&] { return ZQPayPlug::sharedInstance()->isPaymentPending(); }, "the next hand-over");
        }
        ZQPayPlug::sharedInstance()->setAmbrepayResultDic(Value::dictionary({{"resultStatus", status}}));
        waitForToast(toast);
    }
    EXPECT_TRUE(server->checkFailures().empty());
}

// Goes from preset to typed amount to preset again, to show that the choice made last is the one
// that counts.
TEST_F(ZQSuWalletVCTest, ATypedAmountReplacesThePresetAndWechatOpensThePayPage) {
    auto page = openWallet();
    ASSERT_TRUE(page);
    ASSERT_TRUE(driver().tap(preset(page, 13)));
    EXPECT_EQ(page->money().str(), "100");
    ASSERT_NO_FATAL_FAILURE(typeAmount(page, "25"));
    // Only the button is dropped at this point; the amount becomes "25.0" when the pay button is
    // tapped, which the request below shows.
    EXPECT_FALSE(page->priceBtn()) << "typing drops the preset";
    EXPECT_TRUE(greyBorder(preset(page, 13)));
    ASSERT_TRUE(driver().tapTitle("微信支付"));
    EXPECT_EQ(page->wxIcon()->image(), UIImage_ZQColor::sdkImageNamed("quo_pay_btnSelectedBg.png"));
    EXPECT_EQ(page->ambrepayIcon()->image(), UIImage_ZQColor::sdkImageNamed("quo_pay_btnNormalBg.png"));
    pay(page);
    std::shared_ptr<ZQWebPayVC> web;
    waitFor(
        [&] {
            // The cast stays null while the wallet page is still on top, so the wait ends once the
            // pay page has been pushed.
            web = std::dynamic_pointer_cast<ZQWebPayVC>(page->navigationController()->topViewController());
            return web != nullptr;
        },
        "the pay page");
    const auto sent = server->requestsTo("Wallet/pay");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params.at("b"), "25.0");
    EXPECT_EQ(sent[0].params.at("z"), "wx");
    EXPECT_EQ(web->navigationItem()->title().description(), "微信支付");
    EXPECT_TRUE(web->isGFWXH5());
    // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
    // order number is left open.
    EXPECT_EQ(web->url().str().rfind(server->baseURL() + "/wxpay?order=ord", 0), 0u) << web->url().str();
    // WeChat's way goes through the web page alone and leaves the plug untouched.
    EXPECT_FALSE(ZQPayPlug::sharedInstance()->isPaymentPending());
    // The push has to finish before the page is left, and the pop before the top page is compared.
    advance(1);
    web->popAction();  // the player comes back
    advance(1);
    EXPECT_EQ(page->navigationController()->topViewController(), page);

    // A preset after typing clears the field and pays itself.
    ASSERT_NO_FATAL_FAILURE(typeAmount(page, "7"));
    ASSERT_TRUE(driver().tap(preset(page, 14)));
    EXPECT_EQ(page->priceF()->text().str(), "");
    // A preset sets the amount on the tap itself, without waiting for the pay button.
    EXPECT_EQ(page->money().str(), "500");
    // Tapping the chosen preset and pay way again changes nothing.
    ASSERT_TRUE(driver().tap(preset(page, 14)));
    EXPECT_EQ(page->priceBtn(), preset(page, 14));
    // WeChat is still chosen from the first half of the test, so the next tap hits the button that
    // is already selected.
    auto chosen = page->nowBtn();
    ASSERT_TRUE(driver().tapTitle("微信支付"));
    EXPECT_EQ(page->nowBtn(), chosen);
    EXPECT_TRUE(chosen->isSelected());
}

// Both device profiles: the cards start under the navigation bar, the pay
// button stays above the bottom inset, and a tap on it pays.
class WalletProfileTest : public ZQSuWalletVCTest, public ::testing::WithParamInterface<bool> {
protected:
    // With the parameter true the profile keeps its own insets, whose bottom is checked to be 34
    // below; with false they become 20 at the top and 0 at the bottom. The screen is reloaded
    // after that change, so that it takes up the new values.
    void SetUp() override {
        ZQSuWalletVCTest::SetUp();
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
    // A null target means window coordinates, which makes views with different parents comparable.
    static CGRect onScreen(const std::shared_ptr<UIView>& view) {
        return view->convertRectToView(view->bounds(), nullptr);
    }
};

TEST_P(WalletProfileTest, TheCardsSitUnderTheBarAndThePayButtonAboveTheInset) {
    auto page = openWallet();
    ASSERT_TRUE(page);
    const UIEdgeInsets insets = page->view()->window()->safeAreaInsets();
    ASSERT_EQ(insets.bottom, GetParam() ? 34 : 0);
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const CGFloat barBottom = CGRectGetMaxY(onScreen(page->navigationController()->navigationBar()));
    // The bar is 44 high and starts below the top inset: with an inset of 20 it ends at 64.
    EXPECT_EQ(barBottom, insets.top + 44);
    EXPECT_GE(onScreen(page->moneyView()).origin.y, barBottom);
    // Carries the lower edge of the previous card down the page: if one ends at 200, the next may
    // start at 200 but not at 199.
    CGFloat above = barBottom;
    for (const auto& card : {page->moneyView(), page->priceView(), std::shared_ptr<UIView>(page->priceF()),
                             page->ambView(), page->wxView()}) {
        const CGRect frame = onScreen(card);
        EXPECT_GE(frame.origin.y, above) << "in order, without overlap";
        EXPECT_TRUE(CGRectContainsRect(screen, frame));
        above = CGRectGetMaxY(frame);
    }
    // Relies on the pay button being the last subview of the scroll view; the title check below
    // confirms that it is the right one.
    auto button = std::dynamic_pointer_cast<UIButton>(page->scrollView()->subviews().back());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(UIControlStateNormal).description(), "立即充值");
    const CGRect payFrame = onScreen(button);
    EXPECT_GE(payFrame.origin.y, above);
    EXPECT_LE(CGRectGetMaxY(payFrame), screen.size.height - insets.bottom);
    // Taps the button itself and not its title, so something lying over it in either profile would
    // show up here.
    ASSERT_TRUE(driver().tap(button)) << driver().lastFailure();
    waitFor([&] { return ZQPayPlug::sharedInstance()->isPaymentPending(); }, "the hand-over");
    EXPECT_EQ(server->requestsTo("Wallet/pay").size(), 1u);
}

// Bool() runs the suite with false and with true; the lambda turns each into a readable test name.
INSTANTIATE_TEST_SUITE_P(Devices, WalletProfileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithBottomInset" : "WithoutBottomInset"; });

TEST_F(ZQSuWalletVCTest, AnInvalidAmountIsRefusedBeforeAnyRequest) {
    auto page = openWallet();
    ASSERT_TRUE(page);
    // One case for each kind of refusal: too many places, a letter, and zero.
    for (const char* typed : {"12.35", "12a", "0"}) {
        SCOPED_TRACE(typed);
        // Empties the field so that each round starts from the same state.
        page->priceF()->setText(Value(""));
        ASSERT_NO_FATAL_FAILURE(typeAmount(page, typed));
        pay(page);
        waitForToast("请输入有效金额");
        EXPECT_FALSE(hudOver(page->view()));
        // Each round expects the same text, so the old toast has to be gone or it would satisfy
        // the next wait.
        advance(3);  // the toast goes
    }
    page->priceF()->setText(Value(""));
    pay(page);  // an empty field without a preset
    waitForToast("请输入有效金额");
    // Gives a request sent by mistake the time to arrive; without this the empty list would prove
    // little.
    waitForCallsDelivered();
    EXPECT_TRUE(server->requestsTo("Wallet/pay").empty());
}

// A bad answer: the HUD goes, the toast tells, nothing is handed over.
struct WalletBadCase {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    // Prepares the fake's answer; it runs once the page is open and before the pay button is
    // tapped.
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
    const char* toast;
};

class WalletBadReplyTest : public ZQSuWalletVCTest, public ::testing::WithParamInterface<WalletBadCase> {};

TEST_P(WalletBadReplyTest, TheToastTellsAndNothingIsHandedOver) {
    auto page = openWallet();
    ASSERT_TRUE(page);
    GetParam().arrange(*server);
    pay(page);
    waitForRequests("Wallet/pay");
    waitFor(
        [&] {
            advance(0.5);  // a slow reply runs into the client's time-out on the clock
            return toastShown(GetParam().toast);
        },
        std::string("the toast ") + GetParam().toast);
    // Checked after the remaining calls have been delivered, so a late second answer that hands
    // something over would be caught too.
    waitForCallsDelivered();
    waitForNoHUD(page->view());
    EXPECT_FALSE(page->isPaying());
    EXPECT_TRUE(app->orders.empty());
    EXPECT_EQ(page->navigationController()->topViewController(), page);
}

// Two kinds of failure: a refusal that brings its own text shows that text, while a broken answer
// or a refusal with null text shows the page's fixed one. "StatusAsText" has a "z" that is no
// number; it counts as a refusal, and its text is still shown.
INSTANTIATE_TEST_SUITE_P(
    Replies, WalletBadReplyTest,
    ::testing::Values(
        WalletBadCase{"Refused", [](auto& s) { s.enqueue("Wallet/pay", codedJson(R"({"z":0,"b":"充值通道维护中"})")); },
                      "充值通道维护中"},
        WalletBadCase{"ServerError", [](auto& s) { s.setFault("Wallet/pay", Fault::Status500); }, "服务器错误"},
        WalletBadCase{"Garbage", [](auto& s) { s.setFault("Wallet/pay", Fault::Garbage); }, "服务器错误"},
        WalletBadCase{"Closed", [](auto& s) { s.setFault("Wallet/pay", Fault::Closed); }, "服务器错误"},
        WalletBadCase{"RefusedWithoutText", [](auto& s) { s.enqueue("Wallet/pay", codedJson(R"({"z":0,"b":null})")); },
                      "服务器错误"},
        WalletBadCase{"StatusAsText",
                      [](auto& s) { s.enqueue("Wallet/pay", codedJson(R"({"z":"x","b":"稍后再试"})")); }, "稍后再试"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZQSuWalletVCTest, AnOrderHeldPastTenSecondsEndsInTheServerError) {
    auto page = openWallet();
    ASSERT_TRUE(page);
    server->setFault("Wallet/pay", Fault::Slow);
    pay(page);
    waitForRequests("Wallet/pay");
    // Stays below the limit of 10 s: the HUD is still up and there is no toast. The 2.5 s further
    // down bring the total to 10.5 s, just past it.
    advance(8);
    drainMainRunLoop();
    EXPECT_FALSE(toastShown("服务器错误")) << "still waiting at 8 s";
    EXPECT_TRUE(hudOver(page->view()));
    advance(2.5);
    waitForToast("服务器错误");
    waitForCallsDelivered();
    EXPECT_FALSE(page->isPaying());
}

TEST_F(ZQSuWalletVCTest, AWechatAddressThatIsNoWebAddressIsNotOpened) {
    auto page = openWallet();
    ASSERT_TRUE(page);
    // A successful answer whose address has a colon but no "://". The raw string needs the
    // delimiter J because the text itself contains )" and would end there otherwise.
    server->enqueue("Wallet/pay", codedJson(R"J({"z":1,"c":"javascript:void(0)"})J"));
    // WeChat has to be chosen, as only that way reads the answer as an address; Ambrepay would
    // pass it to the plug as an order.
    ASSERT_TRUE(driver().tapTitle("微信支付"));
    pay(page);
    waitForToast("服务器错误");
    waitForCallsDelivered();
    EXPECT_EQ(page->navigationController()->topViewController(), page);
}

}  // namespace

}  // namespace ZQSuWalletVC_test
