// The platform-coin top-up page against the channel fake: the balance shown
// and refreshed, presets and the free amount with its checks, and both pay
// ways (Ambrepay through the pay plug, WeChat through the H5 page).
#include "channel/screens/ZQSuPtbVC.h"

#include <gtest/gtest.h>

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQAmbrepayService.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQWebPayVC.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIStoryboard.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::ChannelRequest;
using sandbox::channel::Json;
using screens_test::ScreensTest;

// Stands in for the wallet service. It counts the orders handed to it and drops the callback, so
// no result ever comes back through it: a payment started here stays open until the test delivers
// a result itself or TearDown cancels it.
class NoWallet : public ZQAmbrepayService {
public:
    int orders = 0;
    void payOrderFromSchemeCallback(const std::string&, const std::string&, Callback) override { ++orders; }
};

// Builds every test on a fresh page over the fake server. Tests change balance to set what the
// next balance request answers, and refreshed collects each value the page passes to its refresh
// block, in order.
class ZQSuPtbVCTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        ShareVale::sharedInstance()->setUserName(Value("player01"));
        ambrepay = std::make_shared<NoWallet>();
        ZQAmbrepayService::install(ambrepay);
        // The handler reads balance when a request arrives, not when it is installed, so a test
        // can assign a new figure midway and see it in the next reply.
        server->handle("Ttbpay/getTTB", [this](const ChannelRequest&) {
            return ChannelReply::coded(Json::object({{"z", Json::number(1)}, {"b", Json::string(balance)}}));
        });
    }
    // The page leaves the screen before the pointers to it are dropped. ZQPayPlug and the
    // installed service are process-wide, so a pending payment or this test's wallet would
    // otherwise carry over into the next test.
    void TearDown() override {
        if (navigation) navigation->dismissViewControllerAnimatedCompletion(false, nullptr);
        advance(1);
        navigation.reset();
        page.reset();
        ZQPayPlug::sharedInstance()->cancelPendingPayment();
        ZQAmbrepayService::install(nullptr);
        ScreensTest::TearDown();
    }

    // Opens the page in a navigation controller over the game and waits for the first refresh.
    void open() {
        auto storyboard = UIStoryboard::storyboardWithNameBundle("ZQPayVC", NSString_URLEncode::getSdkBundle());
        ASSERT_TRUE(storyboard);
        page = std::dynamic_pointer_cast<ZQSuPtbVC>(storyboard->instantiateViewControllerWithIdentifier("ZQSuPtbVC"));
        ASSERT_TRUE(page);
        // Both setters run before the page is presented, since the page reads them once it loads.
        // The 5 differs from the server's 120 so that the two checks below can tell the opener's
        // figure from the refreshed one.
        page->setDataDic(Value::dictionary({{"avatar", ""}, {"money", int64_t(5)}}));
        page->setDoRefreshBlock([this](const Value& b) { refreshed.push_back(b.description()); });
        navigation = make<UINavigationController>();
        navigation->initWithRootViewController(page);
        navigation->setModalPresentationStyle(UIModalPresentationFullScreen);
        gameWindow->rootViewController()->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
        updateScreen();
        EXPECT_EQ(page->ptbL()->text().description(), "5");
        waitFor([&] { return !refreshed.empty(); }, "the first refresh");
        EXPECT_EQ(page->ptbL()->text().description(), "120");
        advance(1);
        updateScreen();
    }
    // Finds a preset button by its tag under priceView. In these tests tag 11 stands for 30 and
    // tag 15 for 1000; the result is null when no button has the tag.
    std::shared_ptr<UIButton> preset(int64_t tag) {
        return std::dynamic_pointer_cast<UIButton>(page->priceView()->viewWithTag(tag));
    }
    // Types a free amount and puts the keyboard away by its return key.
    void typeAmount(const std::string& text) {
        auto typed = typeIntoOutlet(page, "priceF", text);
        ASSERT_TRUE(typed) << typed.reason;
        ASSERT_TRUE(driver().pressReturn());
        advance(1);
        updateScreen();
    }
    void pay() {
        auto tapped = tapTitle("立即充值");
        ASSERT_TRUE(tapped) << tapped.reason;
    }

    std::shared_ptr<NoWallet> ambrepay;
    std::shared_ptr<ZQSuPtbVC> page;
    std::shared_ptr<UINavigationController> navigation;
    std::vector<std::string> refreshed;
    std::string balance = "120";
};

// Both sides of a point need a digit, so ".5" and "5." fail, and a second decimal fails "12.35". A
// leading zero is accepted only directly before the point: "0.1" passes, "012" does not.
TEST(ZQSuPtbVCAmountTest, AFreeAmountIsADecimalAboveZeroWithOneDecimalAtMost) {
    for (const char* good : {"12.5", "100", "0.1", "1000.0"})
        EXPECT_TRUE(ZQSuPtbVC::isValidAmount(Value(good))) << good;
    for (const char* bad : {"", "0", "0.0", "12.35", "1.2.3", "abc", "12a", ".5", "5.", "-1", "012"})
        EXPECT_FALSE(ZQSuPtbVC::isValidAmount(Value(bad))) << bad;
    // A null Value, as opposed to an empty string, is refused too.
    EXPECT_FALSE(ZQSuPtbVC::isValidAmount(Value()));
}

// Follows one preset from tap to new balance: the page starts at 10, tag 11 makes it 30, and that
// same 30 must reach the server as "b".
TEST_F(ZQSuPtbVCTest, PresetsAndAmbrepay) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(page->money().description(), "10");
    ASSERT_TRUE(driver().tap(preset(11)));
    EXPECT_EQ(page->priceBtn(), preset(11));
    EXPECT_EQ(page->money().description(), "30");
    pay();
    // The order call is asynchronous, so the result may only be delivered once the plug reports a
    // pending payment.
    waitFor([&] { return ZQPayPlug::sharedInstance()->isPaymentPending(); }, "the hand-over");
    auto sent = server->requestsTo("Ambrepay/ambrepay");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params.at("b"), "30");
    EXPECT_EQ(sent[0].params.at("z"), "amb");
    // Set before the result is delivered, because the success makes the page ask for the balance
    // again.
    balance = "420";
    // Plays the wallet's answer by hand, as NoWallet never calls its callback.
    ZQPayPlug::sharedInstance()->setAmbrepayResultDic(Value::dictionary({{"resultStatus", "9000"}}));
    waitForToast("充值成功");
    waitFor([&] { return refreshed.size() == 2; }, "the refresh");
    EXPECT_EQ(refreshed.back(), "420");
    EXPECT_EQ(page->ptbL()->text().description(), "420");
}

TEST_F(ZQSuPtbVCTest, FreeAmountsAreCheckedAndSentAsTyped) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(typeAmount("12.35"));
    // Typing a free amount deselects the preset, so the 12.35 is what gets checked and not the 10
    // chosen at the start.
    EXPECT_FALSE(page->priceBtn());
    pay();
    waitForToast("请输入有效金额");
    EXPECT_TRUE(server->requestsTo("Ambrepay/ambrepay").empty());
    // Empties the field first, so that the next amount is 12.5 alone.
    page->priceF()->setText(Value(""));
    ASSERT_NO_FATAL_FAILURE(typeAmount("12.5"));
    // WeChat this time.
    ASSERT_TRUE(tapTitle("微信支付"));
    EXPECT_EQ(page->nowBtn()->titleForState(UIControlStateNormal).description(), "微信支付");
    pay();
    std::shared_ptr<ZQWebPayVC> web;
    waitFor(
        [&] {
            web = std::dynamic_pointer_cast<ZQWebPayVC>(navigation->topViewController());
            return web != nullptr;
        },
        "the pay page");
    ASSERT_TRUE(web);
    auto sent = server->requestsTo("Wxh5ptb/wxpay");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params.at("b"), "12.5");
    advance(1);
    updateScreen();
    // Titled before it was pushed: the title shows on its bar.
    auto title = std::dynamic_pointer_cast<UILabel>(web->navigationItem()->titleView());
    ASSERT_TRUE(title) << "the page shows no title";
    EXPECT_EQ(title->text().description(), "微信支付");
    // A title view can be set without being shown; sharing the navigation controller's window
    // proves that it is on screen.
    EXPECT_EQ(title->window(), navigation->view()->window());
    balance = "245";
    web->popAction();  // the player comes back: the page goes, the balance is asked for
    advance(1);
    EXPECT_EQ(navigation->topViewController(), page);
    // Two entries are the one from open and the one after the return: the refused 12.35 caused no
    // refresh.
    waitFor([&] { return refreshed.size() == 2; }, "the refresh");
    EXPECT_EQ(refreshed.back(), "245");

    // A preset clears the free amount and pays itself.
    ASSERT_NO_FATAL_FAILURE(typeAmount("7"));
    ASSERT_TRUE(driver().tap(preset(15)));
    EXPECT_EQ(page->priceF()->text().description(), "");
    EXPECT_EQ(page->money().description(), "1000");
}

TEST_F(ZQSuPtbVCTest, RefusedOrdersToastTheServersText) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Must be queued before the tap, as it is the answer to the coming order call. A "z" of 0
    // marks the refusal and "b" carries the text to toast.
    server->enqueue("Ambrepay/ambrepay",
                    ChannelReply::coded(Json::object({{"z", Json::number(0)}, {"b", Json::string("充值通道维护中")}})));
    pay();
    waitForToast("充值通道维护中");
    // The refusal frees the pay button again, and the zero below shows that the order stopped
    // before the wallet.
    EXPECT_FALSE(page->isPaying());
    EXPECT_EQ(ambrepay->orders, 0);
}

}  // namespace
