#include "app/WalletAppStandIn.h"

#include "payment/AMPayRoute.h"
#include "platform/dispatch/Testing.h"
#include "platform/ui/UIApplicationDelegate.h"
#include "platform/ui/UITestSupport.h"

namespace WalletAppStandIn_test {

namespace {

using sandbox::payment::FakeWallet;

// Both lists grow by one entry per URL opened into the application, so the same index in each
// belongs to the same return.
class ReturnURLDelegate : public UIApplicationDelegate {
public:
    rt::Optional<bool> applicationOpenURLOptions(const std::shared_ptr<UIApplication>&, const Value& url,
                                                 const Value& options) override {
        received.push_back(url.absoluteString());
        sources.push_back(options[Value(UIApplicationOpenURLOptionsSourceApplicationKey)].str());
        return true;
    }
    std::vector<std::string> received, sources;
};

constexpr const char* kOrder = "order_id=ord1000&out_trade_no=\"ord1000\"&total_fee=\"6.50\"&sign=\"s\"";
constexpr const char* kScheme = "QuorinAmbrePayScheme77";

class WalletAppTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        router = UIInstalledAppsRouter::installDefault();
        wallet = WalletAppStandIn::install(router);
        app()->setDelegate(delegate);
    }
    // Opens a launch as the payment SDK does and lets the wallet react.
    bool launch(const std::string& walletScheme) {
        // Counted before opening, so a second launch in one test waits for its own entry: with one
        // launch already read, the wait ends at two.
        const size_t before = wallet->wallet().launches().size();
        const bool opened =
            app()->openURL(Value::url(AMPayRoute::walletURL(walletScheme, AMPayRoute::walletPayload(kOrder, kScheme))));
        if (opened) {
            // Waits only when the URL was opened; with no app to take it, no launch would ever be
            // read and the wait could not succeed.
            EXPECT_TRUE(runUntil([&] { return wallet->wallet().launches().size() > before; }))
                << "the wallet never read the launch";
        }
        // The wallet records a launch before its return reaches the delegate, so the main queue is
        // emptied before the caller looks at what was received.
        drainMainRunLoop();
        return opened;
    }

    std::shared_ptr<UIInstalledAppsRouter> router;
    // Owned by the fixture because the router's handler holds it weakly; without this pointer a
    // launch would reach no wallet.
    std::shared_ptr<WalletAppStandIn> wallet;
    std::shared_ptr<ReturnURLDelegate> delegate = std::make_shared<ReturnURLDelegate>();
};

TEST_F(WalletAppTest, ALaunchIsReadByTheFakeWalletAndItsReturnOpensIntoTheApplication) {
    for (const auto& scheme : WalletAppStandIn::schemes()) EXPECT_TRUE(app()->canOpenURL(Value::url(scheme + "://x")));
    ASSERT_TRUE(launch("ambrepaymatrixbwf0cml3"));
    auto launches = wallet->wallet().launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(launches[0].problems.empty()) << ::testing::PrintToString(launches[0].problems);
    // rfind from position 0 tests for a prefix: the data the wallet read must begin with the
    // order, and may go on after it.
    EXPECT_EQ(launches[0].dataString.rfind(kOrder, 0), 0u);
    EXPECT_EQ(launches[0].fromAppUrlScheme, kScheme);

    ASSERT_EQ(delegate->received.size(), 1u);
    EXPECT_EQ(delegate->received, wallet->returns());
    EXPECT_EQ(delegate->received[0].rfind(std::string(kScheme) + "://safepay?", 0), 0u) << delegate->received[0];
    // The answer travels percent-encoded in the return URL, so it is decoded before the search.
    EXPECT_NE(FakeWallet::percentDecode(delegate->received[0]).find("\"ResultStatus\":\"9000\""), std::string::npos);
    EXPECT_EQ(delegate->sources, std::vector<std::string>{"device.wallet"});
}

TEST_F(WalletAppTest, TheAnswerIsTheWalletsAndNoReturnMeansNothingComesBack) {
    // The Pairs form writes the status as resultStatus={6001}, where the default answer in the
    // test above has "ResultStatus":"9000".
    wallet->wallet().setAnswer(FakeWallet::Form::Pairs, "6001", "", "cancelled");
    ASSERT_TRUE(launch("ambminipayauth"));
    ASSERT_EQ(delegate->received.size(), 1u);
    EXPECT_NE(FakeWallet::percentDecode(delegate->received[0]).find("resultStatus={6001}"), std::string::npos);

    wallet->wallet().setMisbehaviour(FakeWallet::Misbehaviour::NoReturn);
    ASSERT_TRUE(launch("ambrepaymatrixbwf0cml3"));
    // Still the one return of the first launch, while the wallet has read two: the second was read
    // and got no answer.
    EXPECT_EQ(delegate->received.size(), 1u);
    EXPECT_EQ(wallet->wallet().launches().size(), 2u);
}

TEST_F(WalletAppTest, AnUninstalledWalletOpensNothing) {
    wallet->uninstall();
    EXPECT_FALSE(app()->canOpenURL(Value::url("ambrepaymatrixbwf0cml3://x")));
    // launch() gives back openURL's result, so false means the application found nothing to open
    // the URL with.
    EXPECT_FALSE(launch("ambrepaymatrixbwf0cml3"));
    EXPECT_TRUE(wallet->wallet().launches().empty());
    EXPECT_TRUE(delegate->received.empty());
}

}  // namespace

}  // namespace WalletAppStandIn_test
