// The aggregator drives the channel SDK through its channel-entry seam, each
// side against its own fake server: the start-up steps as the application
// registers them (the channel's entry first, then the aggregator's), the init
// report and the channel's start-up, a login the channel's screen completes
// and the aggregator server verifies, a role report that reaches both servers,
// an order the channel's pay screen refuses, the logout and the orientation.
// The test stands in for the channel's login and pay screens only.
#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "app/QuorinSDKForwarder.h"
#include "channel/core/ChannelTestSupport.h"
#include "channel/core/QuorinSDK.h"

using namespace channel_test;

namespace {

class AggregatorDrivesChannelTest : public ChannelTest {
protected:
    static constexpr const char* kCode = "pc-2002";
    static constexpr const char* kKey = "e2e-product-key";
    static constexpr double kWait = 30;

    Value infoDictionary() const override {
        Value info = PlatformTest::infoDictionary().mutableCopy();
        info.set("UISupportedInterfaceOrientations", Value::array({Value("UIInterfaceOrientationPortrait")}));
        return info;
    }

    void SetUp() override {
        ChannelTest::SetUp();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        QuorinSDKEntry::installEntry(nullptr);
        SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
        aggregator = std::make_unique<sandbox::FakeAggregator>(sandbox::FakeAggregatorOptions{kCode, kKey});
        std::string api = aggregator->addHost();
        ASSERT_FALSE(api.empty());
        VeltoSDKSettings settings;
        settings.apiHost = api;
        settings.reportHost = api;
        settings.serverListBase = api + "/";
        settings.watchedHostName = "127.0.0.1";
        VeltoSDKSettings::setCurrent(settings);
        writeBundlePlist("veltoChannel.cfg", Value::dictionary({{"product_code", kCode},
                                                                {"product_key", kKey},
                                                                {"channel_type", "1803"},
                                                                {"bundleID", "com.test.app"}}));
        notifications = std::make_unique<NotificationRecorder>();
    }

    void TearDown() override {
        runUntil([] { return false; }, 0.05);
        notifications.reset();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        QuorinSDKEntry::installEntry(nullptr);
        VeltoSDKSettings::setCurrent(std::nullopt);
        SCNetworkReachabilityInjectFlags(std::nullopt);
        aggregator.reset();
        ChannelTest::TearDown();
    }

    bool waitForNotification(const char* name, size_t count = 1) {
        return runUntil([&] { return notifications->count(name) >= count; }, kWait);
    }

    std::unique_ptr<sandbox::FakeAggregator> aggregator;
    std::unique_ptr<NotificationRecorder> notifications;
};

TEST_F(AggregatorDrivesChannelTest, StartUpLoginRoleOrderLogoutAndOrientation) {
    // The application's start-up steps, in its order.
    StartupSequence startup;
    QuorinSDKForwarder::addStartupStep(startup);
    ZEZIVeltoSDK::addStartupSteps(startup);
    startup.run();
    auto sdk = ZEZIVeltoSDK::defaultInstance();

    // Init: the aggregator reports to its server; the adapter starts the
    // channel, which asks the channel server for the SDK information.
    auto config = make<ZEZIVeltoSDKInitConfigure>();
    EXPECT_EQ(sdk->initWithConfigApplicationDidFinishLaunchingWithOptions(config, Value(), Value()), 0);
    ASSERT_TRUE(waitForNotification(kZeziQPInitDidFinishedNotification));
    EXPECT_EQ(notifications->lastOf(kZeziQPInitDidFinishedNotification)["error"].integerValue(), 0);
    waitFor([&] { return server->requestsTo("Service/getkefu").size() == 1; });
    ASSERT_TRUE(runUntil([&] { return !aggregator->callsTo(sandbox::kAggregatorInitPath).empty(); }, kWait));
    EXPECT_TRUE(aggregator->callsTo(sandbox::kAggregatorInitPath)[0].accepted);
    EXPECT_FALSE(log().contains("no channel entry installed"));

    // Login: the channel opens its login screen; the screen reports the
    // chosen account, which the aggregator server verifies.
    EXPECT_EQ(sdk->login(), 0);
    ASSERT_EQ(screens->loginOpened, 1);
    screens->loginSuccess(Value("1700000000"), Value("sub_5"), Value("subsign5"), Value("1"));
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    Value login = notifications->lastOf(kZeziQPLoginNotification);
    EXPECT_EQ(login["error"].integerValue(), 0);
    auto checks = aggregator->callsTo(sandbox::kAggregatorCheckLoginPath);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_TRUE(checks[0].accepted) << checks[0].failure;
    EXPECT_EQ(checks[0].field("uid"), "sub_5");
    EXPECT_EQ(checks[0].field("token"), "subsign5");
    EXPECT_EQ(sdk->realNameInfo()["realName"].boolValue(), true);

    // Role report: the aggregator server and the channel server both get it.
    auto role = make<ZEZIVeltoSDKGameRoleInfo>();
    role->setGameRoleID("r1");
    role->setGameRoleName("勇者");
    role->setGameUserLevel(12);
    role->setServerId("s1");
    role->setServerName("一区");
    sdk->updateRoleInfoWithIsCreate(role, true);
    waitFor([&] { return server->requestsTo("User/setRole").size() == 1; });
    ASSERT_TRUE(runUntil([&] { return !aggregator->callsTo(sandbox::kAggregatorRolePath).empty(); }, kWait));
    EXPECT_TRUE(aggregator->callsTo(sandbox::kAggregatorRolePath)[0].accepted);
    auto channelRole = server->requestsTo("User/setRole")[0].params;
    EXPECT_EQ(channelRole.at("d"), "勇者");
    EXPECT_EQ(channelRole.at("x"), "一区");
    EXPECT_TRUE(runUntil([&] { return log().contains("VTLog:渠道上传角色信息：提交成功"); }, kWait));

    // Order: the aggregator server creates it; the channel opens its pay
    // screen for it; the screen's refusal becomes the shell's recharge failure.
    auto order = ZEZIVeltoSDKPayOrderInfo::info();
    order->setAmount(6);
    order->setCount(1);
    order->setProductName("Gem");
    order->setCpOrderID("cp-1");
    order->setGoodsID("g1");
    EXPECT_EQ(sdk->payOrderInfoRoleInfo(order, role), 0);
    ASSERT_TRUE(runUntil([&] { return screens->payOpened == 1; }, kWait));
    ASSERT_EQ(screens->payArgs.size(), 6u);
    EXPECT_EQ(screens->payArgs[0].str(), "r1");  // role id
    EXPECT_EQ(screens->payArgs[1].str(), "s1");  // server id
    EXPECT_EQ(screens->payArgs[2].str(), "6.00");
    EXPECT_EQ(screens->payArgs[3].str(), "VT-ORDER-1");  // the aggregator's order id travels as the extension
    EXPECT_EQ(screens->payArgs[4].str(), "Gem");
    screens->payFailed(Value("取消"), Value("3"), Value("6.00"));
    ASSERT_TRUE(waitForNotification(kZeziQPNotiRecharge));
    Value recharge = notifications->lastOf(kZeziQPNotiRecharge);
    EXPECT_NE(recharge["error"].integerValue(), 0);
    EXPECT_EQ(recharge["cpOrderId"].str(), "cp-1");

    // Logout: the channel hides its helper and tells its server.
    EXPECT_EQ(sdk->logout(), 0);
    EXPECT_EQ(screens->helperHidden, 1);
    waitFor([&] { return server->requestsTo("login/logout").size() == 1; });
    ASSERT_TRUE(waitForNotification(kZeziQPLogoutNotification));

    // Orientation: the channel's answer from the Info.plist list (portrait only).
    EXPECT_EQ(sdk->applicationSupportedInterfaceOrientationsForWindow(Value(), Value()), 2);

    EXPECT_TRUE(server->checkFailures().empty());
    for (const auto& call : aggregator->calls()) EXPECT_TRUE(call.accepted) << call.path << ": " << call.failure;
}

// The application's forwarder hands each entry call to the channel SDK.
class ForwarderTest : public ChannelTest {};

TEST_F(ForwarderTest, TheAggregatorsEntrySeamForwardsToTheChannel) {
    StartupSequence sequence;
    QuorinSDKForwarder::addStartupStep(sequence);
    sequence.run();
    auto entry = QuorinSDKEntry::installed();
    EXPECT_EQ(entry->applicationSupportedInterfaceOrientationsForWindow(Value(), Value()), 24);
    std::vector<int64_t> codes;
    entry->loadLoginViewResultSuccessFailed(nullptr, [&](int64_t c, const Value&) { codes.push_back(c); });
    ASSERT_EQ(screens->loginOpened, 1);
    screens->loginFailed(Value("注销"), Value("-9"));
    entry->SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        Value(""), Value("n"), Value("1"), Value("z"), Value("zn"), Value(), [&](int64_t r) { codes.push_back(r); });
    EXPECT_EQ(codes, (std::vector<int64_t>{-9, 2}));
    QuorinSDKEntry::installEntry(nullptr);
}

}  // namespace
