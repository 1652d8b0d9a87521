// The pay flow end to end against the fake wallet and the fake gateway: the
// order check and its 2 s guard, the wallet schemes, the payload the wallet
// reads, the gateway road, return URLs and when they count, one result per
// payment, and the configuration refresh.
#include "payment/AmbrepaySDK.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "payment/AMPayRoute.h"
#include "payment/PaymentTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "sandbox/payment/FakeCashierSite.h"

namespace {

using paytest::PaymentTest;
using paytest::Results;
using sandbox::payment::FakeWallet;
using sandbox::payment::GatewayReply;

constexpr const char* kScheme = "QuorinAmbrePayScheme1001";
constexpr const char* kOrder = "partner=\"2088\"&out_trade_no=\"A1\"&total_fee=\"6.00\"&sign=\"s1\"";

class PayFlow : public PaymentTest {
protected:
    void SetUp() override {
        PaymentTest::SetUp();
        sdk = AmbrepaySDK::create();
    }
    void payWith(const std::string& order, Results& r) {
        sdk->payOrderFromSchemeCallback(Value(order), Value(kScheme), r.block());
    }
    // Delivers the wallet's return as the application's URL handler would.
    void deliverReturn(Results& standby) {
        auto url = wallet.takeReturnURL();
        ASSERT_TRUE(url.has_value());
        sdk->processOrderWithPaymentResultStandbyCallback(Value(*url), standby.block());
    }
    void settle() {
        runUntil([] { return false; }, 0.05);
    }
    std::shared_ptr<AmbrepaySDK> sdk;
};

TEST_F(PayFlow, RefusalsGoToTheCallsOwnBlockAndTheGuardLastsTwoSeconds) {
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    wallet.setMisbehaviour(FakeWallet::Misbehaviour::NoReturn);
    Results empty;
    payWith("", empty);
    ASSERT_EQ(empty.count(), 1u);
    EXPECT_EQ(empty.last().description(), D({{"memo", "订单缺失"}}).description());  // no type stored yet

    Results first, same, other, signOnly, later;
    payWith(kOrder, first);
    payWith(kOrder, same);
    payWith("partner=\"2088\"&out_trade_no=\"B2\"", other);
    ASSERT_EQ(same.count(), 1u);
    EXPECT_EQ(same.last()["resultStatus"].str(), "5000");
    EXPECT_EQ(same.last()["memo"].str(), "订单重复");
    EXPECT_EQ(same.last()["result"].str(), "");
    ASSERT_EQ(other.count(), 1u);
    EXPECT_EQ(other.last()["resultStatus"].str(), "4000");
    EXPECT_EQ(other.last()["memo"].str(), "重复请求(2S)");
    EXPECT_EQ(first.count(), 0u);
    EXPECT_EQ(wallet.launches().size(), 1u);

    advance(1.5);
    Results refusedAgain;
    payWith("x=1&ambrepay_exterface_invoke_assign_sign=B", refusedAgain);  // refused, does not restart the guard
    EXPECT_EQ(refusedAgain.last()["memo"].str(), "重复请求(2S)");
    advance(0.6);
    settle();
    payWith("x=2", later);  // accepted: the guard ended 2 s after the first
    EXPECT_EQ(later.count(), 0u);
    EXPECT_EQ(wallet.launches().size(), 2u);
}

TEST_F(PayFlow, OrdersDifferingOnlyInTheirSignAreTheSameOrder) {
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    Results a, b;
    payWith("x=1&ambrepay_exterface_invoke_assign_sign=AAA&y=2", a);
    payWith("x=1&ambrepay_exterface_invoke_assign_sign=BBB&y=2", b);
    ASSERT_EQ(b.count(), 1u);
    EXPECT_EQ(b.last()["resultStatus"].str(), "5000");
}

TEST_F(PayFlow, TheInstitutionChoosesTheWalletSchemesAndExpressSkipsThem) {
    struct Case {
        std::string order;
        std::vector<std::string> asked;
    } cases[] = {
        {"a=1&payment_inst=\"AmbrePayHK\"&b=2", {"ambrepayhkmatrixbwf0cml3", "ambrepayhk"}},
        {"a=1&payment_inst=ambrepayhk", {"ambrepayhkmatrixbwf0cml3", "ambrepayhk"}},
        {"a=1&payment_inst=\"ambrepaycn\"", {"ambrepaymatrixbwf0cml3", "ambminipayauth"}},
        {"a=1", {"ambrepaymatrixbwf0cml3", "ambminipayauth"}},
        {"a=1&paymethod=\"expressGateway\"", {}},
    };
    gateway.setReply("cashier.main", GatewayReply::command("js://exit"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        auto fresh = AmbrepaySDK::create();
        size_t before = router->asked().size();
        Results r;
        fresh->payOrderFromSchemeCallback(Value(c.order), Value(kScheme), r.block());
        auto asked = router->asked();
        EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<long>(before), asked.end()), c.asked);
        ASSERT_TRUE(runUntil([&] { return r.count() > 0; }, 15));  // the gateway road ends it
    }
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("amb_paymenttype").str(), "");
}

TEST_F(PayFlow, TheWalletReadsThePayloadAndItsJSONReturnReachesTheStandbyBlock) {
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    wallet.setAnswer(FakeWallet::Form::JSON, "9000", "success=\"true\"&trade_token=\"TT1\"", "paid");
    Results pay, standby;
    payWith(kOrder, pay);
    auto launches = wallet.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(launches[0].problems.empty()) << ::testing::PrintToString(launches[0].problems);
    EXPECT_EQ(launches[0].fromAppUrlScheme, kScheme);
    EXPECT_EQ(launches[0].dataString.rfind(std::string(kOrder) + "&bizcontext=\"{", 0), 0u);
    EXPECT_TRUE(sdk->awaitsWalletResult());

    deliverReturn(standby);
    ASSERT_EQ(standby.count(), 1u);
    EXPECT_EQ(pay.count(), 0u);
    Value result = standby.last();
    EXPECT_EQ(result["resultStatus"].str(), "9000");
    EXPECT_FALSE(result["ResultStatus"]);
    EXPECT_EQ(result["memo"].str(), "paid");
    EXPECT_EQ(sdk->fetchTradeToken().str(), "TT1");
    EXPECT_FALSE(sdk->awaitsWalletResult());
}

TEST_F(PayFlow, ThePairsFormOfTheReturnIsReadToo) {
    wallet.setInstalledSchemes({"ambminipayauth"});
    wallet.setAnswer(FakeWallet::Form::Pairs, "6001", "", "cancelled");
    Results pay, standby;
    payWith(kOrder, pay);
    deliverReturn(standby);
    ASSERT_EQ(standby.count(), 1u);
    EXPECT_EQ(standby.last()["resultStatus"].str(), "6001");
    EXPECT_EQ(standby.last()["memo"].str(), "cancelled");
}

TEST_F(PayFlow, AReturnAfterBecomingActiveStillCountsAndTheOrderMayBePaidAgain) {
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    Results pay, standby, again;
    payWith(kOrder, pay);
    settle();  // the observer is added on the main queue
    NSNotificationCenter::defaultCenter()->postNotificationName("UIApplicationDidBecomeActiveNotification");
    EXPECT_FALSE(sdk->executingOrderStr());
    deliverReturn(standby);
    ASSERT_EQ(standby.count(), 1u);
    EXPECT_EQ(standby.last()["resultStatus"].str(), "9000");
    advance(2.1);
    settle();
    payWith(kOrder, again);
    EXPECT_EQ(again.count(), 0u);  // accepted
}

TEST_F(PayFlow, ReturnsThatDoNotBelongToAWaitingHandOverAreIgnored) {
    NSUserDefaults::standardUserDefaults()->setObjectForKey("pay", "amb_type");
    std::string jsonReturn =
        std::string(kScheme) + "://safepay?" +
        FakeWallet::percentEncode("{\"memo\":{\"ResultStatus\":\"9000\",\"result\":\"q=secret\"}}");
    Results nothingPending;
    sdk->processOrderWithPaymentResultStandbyCallback(Value(jsonReturn), nothingPending.block());
    EXPECT_EQ(nothingPending.count(), 0u);
    EXPECT_FALSE(log().contains("secret"));

    struct Case {
        const char* what;
        FakeWallet::Misbehaviour misbehaviour;
    } cases[] = {
        {"another scheme", FakeWallet::Misbehaviour::WrongScheme},
        {"another host", FakeWallet::Misbehaviour::WrongHost},
        {"memo not an object", FakeWallet::Misbehaviour::MemoNotObject},
    };
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = AmbrepaySDK::create();
        wallet.setMisbehaviour(c.misbehaviour);
        Results pay, standby;
        fresh->payOrderFromSchemeCallback(Value(std::string(kOrder) + c.what), Value(kScheme), pay.block());
        auto url = wallet.takeReturnURL();
        ASSERT_TRUE(url.has_value());
        fresh->processOrderWithPaymentResultStandbyCallback(Value(*url), standby.block());
        EXPECT_EQ(standby.count(), 0u);
        EXPECT_TRUE(fresh->awaitsWalletResult());  // still waiting for the real return
        advance(2.1);
        settle();
    }

    // After a restart nothing of this process awaits a return.
    wallet.setMisbehaviour(FakeWallet::Misbehaviour::None);
    Results pay, standby;
    payWith(kOrder, pay);
    auto url = wallet.takeReturnURL();
    restart();
    auto restarted = AmbrepaySDK::create();
    restarted->processOrderWithPaymentResultStandbyCallback(Value(*url), standby.block());
    EXPECT_EQ(standby.count(), 0u);
}

TEST_F(PayFlow, AJSONReturnWithoutAMemoGivesTheBlockNothing) {
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    wallet.setMisbehaviour(FakeWallet::Misbehaviour::NoReturn);
    Results pay, standby;
    payWith(kOrder, pay);
    ASSERT_TRUE(sdk->awaitsWalletResult());
    std::string url = std::string(kScheme) + "://safepay?" + FakeWallet::percentEncode("{\"result\":\"q=1\"}");
    sdk->processOrderWithPaymentResultStandbyCallback(Value(url), standby.block());
    ASSERT_EQ(standby.count(), 1u);
    EXPECT_TRUE(standby.last().isNil());
    EXPECT_FALSE(sdk->awaitsWalletResult());
}

// The tid is fetched on the main thread while another thread waits for it:
// the wait must end when the tid arrives, not at its 15 s deadline.
TEST_F(PayFlow, AWaitForTheTidEndsWhenTheTidArrives) {
    GatewayReply tid;
    tid.form = GatewayReply::Form::PlainJSON;
    tid.paramJSON = "{\"tid\":\"TID-7\",\"client_key\":\"0123456789\",\"form\":{\"onload\":{\"name\":\"js://exit\"}}}";
    gateway.enqueueReply("cashier.gentid", tid);
    std::atomic<bool> done{false}, stalled{false};
    std::string got;
    std::thread asker([&] {
        got = sdk->queryTidFactor(2);
        done = true;
    });
    // Breaks a stall (the finisher stuck behind the waiter) by moving the clock past the deadline.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done) return;
        stalled = true;
        PlatformClock::advance(16);
    });
    // The request starts 5 ms after the ask, on the main queue.
    for (int i = 0; i < 100 && gateway.requestsFor("cashier.gentid").empty(); ++i) {
        advance(0.01);
        runUntil([] { return false; }, 0.02);
    }
    EXPECT_TRUE(runUntil([&] { return done.load(); }, 30));
    asker.join();
    watchdog.join();
    EXPECT_FALSE(stalled);
    EXPECT_EQ(got, "TID-7");
}

// Two threads wait for the tid at once: the first tid that arrives ends both
// waits, not only the later one's (which left the first its whole 15 s).
TEST_F(PayFlow, EveryWaitForTheTidEndsWhenTheTidArrives) {
    GatewayReply tid;
    tid.form = GatewayReply::Form::PlainJSON;
    tid.paramJSON = "{\"tid\":\"TID-8\",\"client_key\":\"0123456789\",\"form\":{\"onload\":{\"name\":\"js://exit\"}}}";
    gateway.enqueueReply("cashier.gentid", tid);
    gateway.enqueueReply("cashier.gentid", tid);
    std::atomic<int> done{0};
    std::string got[2];
    std::vector<std::thread> askers;
    for (int i = 0; i < 2; ++i)
        askers.emplace_back([&, i] {
            got[i] = sdk->queryTidFactor(2);
            ++done;
        });
    // Each ask starts its request 5 ms later on the main queue; three seconds
    // of the clock in all, far short of the waits' deadline.
    for (int i = 0; i < 300 && done < 2; ++i) {
        advance(0.01);
        runUntil([&] { return done.load() == 2; }, 0.02);
    }
    EXPECT_EQ(done.load(), 2) << "a wait went on after the tid arrived";
    PlatformClock::advance(16);  // ends a wait left behind
    for (auto& asker : askers) asker.join();
    EXPECT_EQ(got[0], "TID-8");
    EXPECT_EQ(got[1], "TID-8");
}

TEST_F(PayFlow, EachPaymentGetsOneResultAndAReplayedReturnIsIgnored) {
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    Results pay, standby, replay;
    payWith(kOrder, pay);
    deliverReturn(standby);
    wallet.setMisbehaviour(FakeWallet::Misbehaviour::Replay);
    wallet.open(AMPayRoute::walletURL("ambrepaymatrixbwf0cml3", AMPayRoute::walletPayload("o", kScheme)));
    deliverReturn(replay);
    EXPECT_EQ(standby.count(), 1u);
    EXPECT_EQ(replay.count(), 0u);
    EXPECT_EQ(pay.count(), 0u);
}

// One payment at a time: a pay start while a payment waits ends that one with
// "replaced", once; its cashier goes at once, and what it would still send
// reaches nobody. The new payment's own result reaches its own block.
TEST_F(PayFlow, ANewPaymentReplacesTheWaitingOneAndItsCashier) {
    gateway.setReply("cashier.main", GatewayReply::command("loc:openweb('https://cashier.test/h5','Pay')"));
    Results first, second;
    payWith(kOrder, first);
    ASSERT_TRUE(runUntil([&] { return cashier->opens.size() == 1; }, 15));
    auto service = sdk->route()->webService();
    EXPECT_TRUE(service->isOpen());
    advance(2.1);
    settle();
    payWith("partner=\"2088\"&out_trade_no=\"B2\"&total_fee=\"10.00\"&sign=\"s2\"", second);
    ASSERT_EQ(first.count(), 1u);
    EXPECT_TRUE(first.last().isEqual(AmbrepaySDK::replacedResult())) << first.last().description();
    EXPECT_FALSE(service->isOpen()) << "the replaced payment's cashier went with it";
    ASSERT_TRUE(runUntil([&] { return cashier->opens.size() == 2; }, 15));
    cashier->close(D({{"resultStatus", "9000"}, {"result", "out_trade_no%3D%22B2%22"}}));
    ASSERT_EQ(second.count(), 1u);
    EXPECT_EQ(second.last()["resultStatus"].str(), "9000");
    EXPECT_EQ(first.count(), 1u);

    // A wallet hand-over whose player came back without a return is replaced too.
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    wallet.setMisbehaviour(FakeWallet::Misbehaviour::NoReturn);
    advance(2.1);
    settle();
    Results third, fourth;
    payWith("out_trade_no=\"C3\"", third);
    settle();
    NSNotificationCenter::defaultCenter()->postNotificationName("UIApplicationDidBecomeActiveNotification");
    advance(2.1);
    settle();
    payWith("out_trade_no=\"D4\"", fourth);
    ASSERT_EQ(third.count(), 1u);
    EXPECT_EQ(third.last()["memo"].str(), AmbrepaySDK::kReplacedMemo);
    EXPECT_EQ(fourth.count(), 0u);
}

// A return that names an order other than the waiting one (an old return
// replayed, an order nobody pays) is not its answer: ignored, and the
// payment goes on waiting for its own, which then counts.
TEST_F(PayFlow, AReturnNamingAnotherOrderLeavesThePaymentWaitingForItsOwn) {
    wallet.setInstalledSchemes({"ambrepaymatrixbwf0cml3"});
    wallet.setAnswer(FakeWallet::Form::JSON, "9000",
                     std::string("out_trade_no=\"") + FakeWallet::kPaidOrder + "\"&success=\"true\"", "paid");
    Results pay, standby;
    payWith(kOrder, pay);
    auto oldReturn = wallet.takeReturnURL();
    ASSERT_TRUE(oldReturn.has_value());
    sdk->processOrderWithPaymentResultStandbyCallback(Value(*oldReturn), standby.block());
    ASSERT_EQ(standby.count(), 1u);
    advance(2.1);
    settle();

    Results next, nextStandby;
    payWith("partner=\"2088\"&out_trade_no=\"B2\"&total_fee=\"10.00\"&sign=\"s2\"", next);
    auto ownReturn = wallet.takeReturnURL();
    ASSERT_TRUE(ownReturn.has_value());
    const std::string nobodys =
        std::string(kScheme) + "://safepay?" +
        FakeWallet::percentEncode(
            "{\"memo\":{\"ResultStatus\":\"9000\",\"result\":\"out_trade_no=\\\"Z9\\\"&success=\\\"true\\\"\"}}");
    for (const std::string& other : {*oldReturn, nobodys}) {
        sdk->processOrderWithPaymentResultStandbyCallback(Value(other), nextStandby.block());
        EXPECT_EQ(nextStandby.count(), 0u);
        EXPECT_TRUE(sdk->awaitsWalletResult()) << "still waiting for its own answer";
    }
    EXPECT_TRUE(log().contains("it names another order"));
    sdk->processOrderWithPaymentResultStandbyCallback(Value(*ownReturn), nextStandby.block());
    ASSERT_EQ(nextStandby.count(), 1u);
    EXPECT_EQ(nextStandby.last()["resultStatus"].str(), "9000");
    EXPECT_NE(nextStandby.last()["result"].str().str().find("B2"), std::string::npos);
    EXPECT_EQ(standby.count(), 1u);
}

// The cashier of one order that closes with a result naming another order
// reports the close without a result; its screen going away closes it as
// the player's close does.
TEST_F(PayFlow, ACashierEndsWithItsOwnOrdersResultOrAsClosed) {
    gateway.setReply("cashier.main", GatewayReply::command("loc:openweb('https://cashier.test/h5','Pay')"));
    Results pay;
    payWith(kOrder, pay);
    ASSERT_TRUE(runUntil([&] { return cashier->opens.size() == 1; }, 15));
    cashier->close(D({{"resultStatus", "9000"}, {"result", "out_trade_no%3D%22Z9%22%26success%3D%22true%22"}}));
    ASSERT_EQ(pay.count(), 1u);
    EXPECT_TRUE(pay.last().isEqual(D({{"result", ""}, {"memo", ""}, {"resultStatus", "6001"}})))
        << pay.last().description();

    advance(2.1);
    settle();
    Results left;
    const std::string order = "partner=\"2088\"&out_trade_no=\"B2\"&total_fee=\"10.00\"&sign=\"s2\"";
    payWith(order, left);
    ASSERT_TRUE(runUntil([&] { return cashier->opens.size() == 2; }, 15));
    sdk->closeCashierForOrder(Value(kOrder));  // another order's screen
    EXPECT_EQ(left.count(), 0u);
    sdk->closeCashierForOrder(Value(order));
    ASSERT_EQ(left.count(), 1u);
    EXPECT_EQ(left.last()["resultStatus"].str(), "6001");
}

// The pay screen goes while the gateway's answer is on its way: the payment
// ends at once as a left cashier does, and the answer opens no cashier over
// the game.
TEST_F(PayFlow, AScreenThatGoesBeforeTheGatewayAnswersEndsThePaymentAndNoCashierOpens) {
    gateway.setReply("cashier.main", GatewayReply::command("loc:openweb('https://cashier.test/h5','Pay')"));
    Results pay;
    payWith(kOrder, pay);
    // Nothing of the gateway's answer reaches the main queue before the loop runs.
    sdk->closeCashierForOrder(Value(kOrder));
    ASSERT_EQ(pay.count(), 1u);
    EXPECT_EQ(pay.last()["resultStatus"].str(), "6001");
    ASSERT_TRUE(runUntil([&] { return !gateway.requestsFor("cashier.main").empty(); }, 15));
    settle();
    advance(1);
    settle();
    EXPECT_TRUE(cashier->opens.empty());
    EXPECT_FALSE(sdk->route()->webService()->isOpen());
    EXPECT_EQ(pay.count(), 1u);
}

TEST_F(PayFlow, TheGatewayRoadOpensTheCashierAndItsCloseIsTheResult) {
    gateway.setReply("cashier.main",
                     GatewayReply::command("loc:openweb('https://cashier.test/h5','Pay')", "\"end_code\":\"8000\""));
    Results pay;
    payWith(kOrder, pay);
    ASSERT_TRUE(runUntil([&] { return !cashier->opens.empty(); }, 15));
    EXPECT_EQ(cashier->opens[0].url, "https://cashier.test/h5");
    EXPECT_EQ(cashier->opens[0].title.str(), "Pay");
    EXPECT_EQ(cashier->opens[0].h5mode, 1);
    // The gateway got the order with its context; the route the order as given.
    EXPECT_NE(gateway.requestsFor("cashier.main")[0].fields.at("external_info").find("bizcontext"), std::string::npos);
    cashier->close(D({{"end_code", "9000"}, {"resultStatus", "4000"}, {"result", "a%3Db"}, {"memo", "done"}}));
    ASSERT_EQ(pay.count(), 1u);
    EXPECT_EQ(pay.last()["resultStatus"].str(), "9000");
    EXPECT_EQ(pay.last()["result"].str(), "a=b");
    cashier->close(D({{"end_code", "9000"}}));  // a second close is ignored
    EXPECT_EQ(pay.count(), 1u);
    // The configuration is refreshed after the result.
    ASSERT_TRUE(runUntil([&] { return !gateway.requestsFor("sdkConfig.obtain").empty(); }, 15));
    ASSERT_TRUE(runUntil(
        [] { return NSUserDefaults::standardUserDefaults()->stringForKey("amb_stop_fetch_config_time").str() == "10"; },
        15));
}

// The gateway road with the SDK's own web cashier on the headless engine
// against the fake cashier site: no double stands in for any piece.
class CashierRoad : public PayFlow {
protected:
    void SetUp() override {
        PayFlow::SetUp();
        engine = std::make_shared<HeadlessWebEngine>();
        WebEngine::setShared(engine);
        AMPayServices::setCashierPresenter(nullptr);
        ASSERT_TRUE(site.start());
    }
    void TearDown() override {
        PayFlow::TearDown();
        WebEngine::resetShared();
    }
    // The cashier page the user sees goes to `url` (a link or the page's script).
    void pageGoesTo(const std::string& url) {
        const size_t before = site.server().requestCount();
        engine->lastPage()->followLink(url);
        EXPECT_TRUE(runUntil([&] { return site.server().requestCount() > before; }, 15)) << url;
        // The reply (a redirect the cashier judges) comes back on the main queue.
        runUntil([] { return false; }, 0.3);
    }
    std::shared_ptr<HeadlessWebEngine> engine;
    sandbox::payment::FakeCashierSite site{"m.cashier.test"};
};

TEST_F(CashierRoad, TheGatewaysCashierPageEndsThePaymentOnce) {
    gateway.setReply(
        "cashier.main",
        GatewayReply::command("loc:openweb('" + site.url("/cashier?title=Road") + "','Pay')", "\"end_code\":\"8000\""));
    Results pay;
    payWith(kOrder, pay);
    ASSERT_TRUE(runUntil(
        [&] {
            auto page = engine->lastPage();
            return page && !page->isLoading() && page->title() == "Road";
        },
        60));
    advance(0.3);  // the cashier slides up

    // A foreign site's redirect may not end it, even while the cashier's page is still shown.
    pageGoesTo(site.foreignURL("/end?result=forged&resultStatus=9000"));
    advance(0.3);
    settle();
    EXPECT_EQ(pay.count(), 0u);

    pageGoesTo(site.url("/end?result=paid%3D1&resultStatus=9000"));
    advance(0.3);  // the cashier slides down; its result follows
    ASSERT_TRUE(runUntil([&] { return pay.count() > 0; }, 15));
    settle();
    ASSERT_EQ(pay.count(), 1u) << pay.last().description();
    EXPECT_EQ(pay.last()["resultStatus"].str(), "9000");
    EXPECT_EQ(pay.last()["result"].str(), "paid=1");
    // The configuration refresh that follows a result has ended before the test does.
    ASSERT_TRUE(runUntil([&] { return !gateway.requestsFor("sdkConfig.obtain").empty(); }, 15));
}

TEST_F(PayFlow, ACashierClosedWithoutAResultReportsTheStoredEndCode) {
    gateway.setReply(
        "cashier.main",
        GatewayReply::command("js://wappay('https://cashier.test/old','https://ret.test/')", "\"end_code\":\"8000\""));
    Results pay;
    payWith(kOrder, pay);
    ASSERT_TRUE(runUntil([&] { return !cashier->opens.empty(); }, 15));
    cashier->close(Value());
    ASSERT_EQ(pay.count(), 1u);
    EXPECT_EQ(pay.last()["resultStatus"].str(), "8000");
}

TEST_F(PayFlow, ANativeRouteWaitsForTheWalletsReturn) {
    wallet.setInstalledSchemes({"safepay"});
    Results pay;
    sdk->setSchemeStr(Value(kScheme));
    sdk->route()->callWithInfoSchemeConfigExternInfoResult(Value(kOrder), Value(kScheme), 2, Value(), pay.block());
    ASSERT_EQ(wallet.launches().size(), 1u);
    EXPECT_EQ(wallet.launches()[0].walletScheme, "safepay");
    EXPECT_EQ(pay.count(), 0u);
    EXPECT_TRUE(sdk->awaitsWalletResult());

    wallet.setInstalledSchemes({});
    Results missing;
    sdk->route()->callWithInfoSchemeConfigExternInfoResult(Value(kOrder), Value(kScheme), 1, Value(), missing.block());
    ASSERT_EQ(missing.count(), 1u);
    EXPECT_EQ(missing.last()["memo"].str(), "未装钱包客户端");
    EXPECT_EQ(router->others().back(), AMPayRoute::storePageURL("ambminipayauth"));
    Results unknown;
    sdk->route()->callWithInfoSchemeConfigExternInfoResult(Value(kOrder), Value(kScheme), 3, Value(), unknown.block());
    EXPECT_EQ(unknown.last()["memo"].str(), "未知支付错误");
}

TEST_F(PayFlow, GatewayFailuresEndThePayment) {
    struct Case {
        GatewayReply reply;
        const char* status;
        const char* memo;  // short: never the error page the gateway sent
    } cases[] = {
        {GatewayReply::failing(GatewayReply::Fault::Status503), "6002", "Expected status code in (200-299), got 503"},
        {GatewayReply::failing(GatewayReply::Fault::Zeros), "4000", "系统繁忙，请稍后再试"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto fresh = AmbrepaySDK::create();
        gateway.enqueueReply("cashier.main", c.reply);
        Results pay;
        fresh->payOrderFromSchemeCallback(Value(kOrder), Value(kScheme), pay.block());
        ASSERT_TRUE(runUntil([&] { return pay.count() > 0; }, 15));
        settle();
        ASSERT_EQ(pay.count(), 1u);
        EXPECT_EQ(pay.last()["resultStatus"].str(), c.status);
        EXPECT_EQ(pay.last()["result"].str(), "");
        EXPECT_EQ(pay.last()["memo"].str(), c.memo);
    }
}

TEST_F(PayFlow, WithoutAUsableGatewayKeyNothingIsSent) {
    for (const char* key : {"", "not a key"}) {
        SCOPED_TRACE(key);
        AMPaySettings::override(D({{"GatewayPublicKey", key}}));
        auto fresh = AmbrepaySDK::create();
        const size_t before = gateway.requests().size();
        Results pay;
        fresh->payOrderFromSchemeCallback(Value(kOrder), Value(kScheme), pay.block());
        ASSERT_TRUE(runUntil([&] { return pay.count() > 0; }, 15));
        settle();
        ASSERT_EQ(pay.count(), 1u);
        EXPECT_EQ(pay.last()["resultStatus"].str(), "4000");
        EXPECT_EQ(pay.last()["memo"].str(), "系统繁忙，请稍后再试");
        EXPECT_EQ(gateway.requests().size(), before);
        EXPECT_EQ(window->shows, window->dismissals);
    }
}

TEST_F(PayFlow, AConfirmationIsReportedAtOnceAndItsAlertAnsweredLater) {
    gateway.setReply("cashier.main", GatewayReply::command("js://confirm('Get the wallet','Install it?','Yes','No',"
                                                           "'js://download(https://store.test/wallet)','js://exit')"));
    Results pay;
    payWith(kOrder, pay);
    ASSERT_TRUE(runUntil([&] { return pay.count() > 0; }, 15));
    EXPECT_EQ(pay.last()["memo"].str(), "需要下载钱包");
    EXPECT_EQ(pay.last()["resultStatus"].str(), "4000");
    ASSERT_TRUE(runUntil([&] { return window->shownAlert() != nullptr; }));
    auto alert = window->shownAlert();
    EXPECT_EQ(alert->title().str(), "Get the wallet");
    EXPECT_EQ(alert->message().str(), "Install it?");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title().str(), "No");
    EXPECT_EQ(alert->actions()[0]->style(), UIAlertActionStyleCancel);
    EXPECT_EQ(alert->actions()[1]->title().str(), "Yes");
    advance(1);                             // shown
    alert->tapAction(alert->actions()[1]);  // after the result's clean-up
    advance(1);                             // dismissed; the handler runs
    ASSERT_TRUE(runUntil([&] { return !router->others().empty(); }));
    EXPECT_EQ(router->others().back(), "https://store.test/wallet");

    gateway.setReply(
        "cashier.main",
        GatewayReply::command("js://confirm('T','M','Y','N','js://download(file:///etc/passwd)','js://exit')"));
    advance(2.1);
    settle();
    Results second;
    payWith("o=2", second);
    ASSERT_TRUE(runUntil([&] { return second.count() > 0; }, 15));
    size_t opened = router->others().size();
    std::shared_ptr<UIAlertController> next;
    ASSERT_TRUE(runUntil([&] {
        next = window->shownAlert();
        return next && next != alert;
    }));
    advance(1);
    next->tapAction(next->actions()[1]);
    advance(1);
    settle();
    EXPECT_EQ(router->others().size(), opened);  // only web addresses are opened
}

TEST(PayResults, TradeTokensAndResultModels) {
    EXPECT_TRUE(AmbrepaySDK::isNewModelResult("a=\"1\"&b=\"2\""));
    EXPECT_FALSE(AmbrepaySDK::isNewModelResult("a=1&b=2"));
    EXPECT_FALSE(AmbrepaySDK::isNewModelResult("a="));
    EXPECT_EQ(
        AmbrepaySDK::valueFromResultWithKeyIsNewModel("x=\"1\"&trade_token=\"T2\"&y=\"3\"", "trade_token", true).str(),
        "T2");
    EXPECT_EQ(AmbrepaySDK::valueFromResultWithKeyIsNewModel("x=1&trade_token=T3&y=3", "trade_token", false).str(),
              "T3");
    EXPECT_FALSE(AmbrepaySDK::valueFromResultWithKeyIsNewModel("x=1", "trade_token", false));
    EXPECT_EQ(AmbrepaySDK::routeTypeWithConfig(D({{"command", "ambminipayauth"}})), 1);
    EXPECT_EQ(AmbrepaySDK::routeTypeWithConfig(D({{"command", "safepay"}})), 2);
    EXPECT_EQ(AmbrepaySDK::routeTypeWithConfig(D({})), 4);
}

}  // namespace
