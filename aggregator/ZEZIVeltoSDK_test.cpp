// The facade: configuration precedence, the role rule, order normalisation and
// its server round, the probed and required adapter calls, capability queries.
#include "aggregator/ZEZIVeltoSDK.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/QMDevice.h"
#include "aggregator/ZEZIVeltoChannelCooperater.h"
#include "platform/foundation/NSUserDefaults.h"

using namespace sandbox;

namespace {

// An adapter that answers the optional operations the shipped one lacks.
class RichAdapter : public ZEZIVeltoChannel {
    RT_CLASS(RichAdapter, ZEZIVeltoChannel)

public:
    // Static, so tests can read the calls without holding the adapter instance. Nothing here
    // empties it between tests; a test that compares the whole list clears it first.
    static inline std::vector<std::string> seen;
    // The result that lifecycle() and realAuth() give back, set by the test to see how the facade
    // translates it.
    static inline int64_t answer = 0;
    int64_t lifecycle(const Value&) {
        seen.push_back("lifecycle");
        return answer;
    }
    int64_t showToolBar(int64_t place) {
        seen.push_back("showToolBar:" + std::to_string(place));
        return 0;
    }
    int64_t hideToolBar() {
        seen.push_back("hideToolBar");
        return 0;
    }
    int64_t userType() const { return 16; }
    int64_t realAuth() const { return answer; }
    Value cpsChannelId() const { return Value("cps-1"); }
    // There is deliberately no "other" entry, so a test can tell whether the facade fills gaps in
    // an adapter's answer.
    Value realNameInfoRich() const { return D({{"age", 18}, {"realName", true}, {"realResumeGame", false}}); }
    Value getPaayParams() const { return Value("pay=1"); }
    // Packs both inputs into one number: type 2 with two arguments gives 2 * 10 + 2 = 22, so a
    // lost argument or a wrong type shows.
    int64_t callFunctionArgs(int64_t type, const Value& args) { return type * 10 + static_cast<int64_t>(args.count()); }
};

}  // namespace

// The names are what the facade probes for, so they matter more than the method names. Both
// lifecycle operations share one method, and "enterUserCenter" shares hideToolBar(), so calling it
// would also record "hideToolBar".
RT_REGISTER(RichAdapter, RT_OP("applicationWillResignActive:", &RichAdapter::lifecycle),
            RT_OP("applicationDidBecomeActive:", &RichAdapter::lifecycle),
            RT_OP("showToolBar:", &RichAdapter::showToolBar), RT_OP("hideToolBar", &RichAdapter::hideToolBar),
            RT_OP("userType", &RichAdapter::userType), RT_OP("realAuth", &RichAdapter::realAuth),
            RT_OP("cpsChannelId", &RichAdapter::cpsChannelId), RT_OP("realNameInfo", &RichAdapter::realNameInfoRich),
            RT_OP("getPaayParams", &RichAdapter::getPaayParams), RT_OP("enterUserCenter", &RichAdapter::hideToolBar),
            RT_OP("callFunction:args:", &RichAdapter::callFunctionArgs));

namespace {

// Every test starts from a plain configuration and one recording plug-in. A test that needs other
// files overwrites them before it starts the aggregator or makes its first lookup.
class FacadeTest : public AggregatorTest {
protected:
    void SetUp() override {
        AggregatorTest::SetUp();
        writeConfig(plainConfig());
        writePlugins(A({D({{"name", "recorder"}, {"managerName", "RecordingPlugin"}})}));
    }
    // Asks for the instance on each call, so a test that resets the aggregator midway does not go
    // on using a pointer from before the reset.
    std::shared_ptr<ZEZIVeltoSDK> sdk() { return ZEZIVeltoSDK::defaultInstance(); }

    // Creation time, VIP level, balance and party fields stay unset, so what is reported for them
    // are the record's defaults.
    std::shared_ptr<ZEZIVeltoSDKGameRoleInfo> role(const Value& id) {
        auto r = make<ZEZIVeltoSDKGameRoleInfo>();
        r->setGameRoleID(id);
        r->setGameRoleName("name-" + id.description());
        r->setServerId("s1");
        r->setServerName("S One");
        r->setGameUserLevel(30);
        return r;
    }
    size_t countEvents(const std::string& name) {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (auto& e : RecordingPlugin::events()) n += e.name == name;
        return n;
    }
};

// The file's code and key are taken as a pair: with a code but no key in the file, the key becomes
// "" and "shell-key" is dropped, so a code is never combined with a key from the other source. The
// start is done step by step here because the test needs its own configuration object.
TEST_F(FacadeTest, TheFilesProductCodeWinsAndAMissingKeyStaysEmpty) {
    writeConfig(D({{"product_code", "file-code"}, {"channel_type", kChannel}}));
    // The fake server must know this code with an empty key, or it could not accept the init
    // request checked at the end.
    fake->setProduct("file-code", "");
    runStartupSteps();
    auto config = make<ZEZIVeltoSDKInitConfigure>();
    config->setProductCode("shell-code");
    config->setProductKey("shell-key");
    sdk()->initWithConfigApplicationDidFinishLaunchingWithOptions(config, Value(), Value());
    // The overrides are written into the caller's own object, so the shell sees them too.
    EXPECT_EQ(config->productCode().str(), "file-code");
    EXPECT_EQ(config->productKey().str(), "");
    EXPECT_TRUE(log().contains("has product_code without product_key"));
    // The requests are signed and enciphered with the empty key (an all-zero DES key).
    ASSERT_TRUE(runUntil([&] { return !fake->callsTo(kAggregatorInitPath).empty(); }, kWait));
    EXPECT_TRUE(fake->callsTo(kAggregatorInitPath)[0].accepted) << fake->callsTo(kAggregatorInitPath)[0].failure;
}

// A file that lacks "product_code" leaves the shell's code in force, and the server accepts the
// init made with it.
TEST_F(FacadeTest, WithoutAFileCodeTheShellsSettingsStay) {
    writeConfig(D({{"channel_type", kChannel}, {"bundleID", "x"}}));
    startAggregator();
    EXPECT_EQ(SDKCooperater::shareCooperater()->platformCfg()->productCode().str(), kCode);
    EXPECT_TRUE(fake->callsTo(kAggregatorInitPath)[0].accepted);
}

TEST_F(FacadeTest, LookupsBeforeTheInitReadTheFileThemselves) {
    writeConfig(D({{"bundleID", "com.test.app"}, {"channel_type", "39"}}));
    EXPECT_EQ(sdk()->getConfigValue("channel_type").str(), "39");
    EXPECT_TRUE(log().contains("VTLog:getConfigValue:channel_type"));
    // Drops what the first lookup loaded, so the next one has to read the rewritten file.
    ZEZIVeltoSDK::resetAggregatorForTesting();
    // Without "bundleID" or "version" a plain file does not count as plain here.
    writeConfig(D({{"channel_type", "39"}}));
    EXPECT_TRUE(sdk()->getConfigValue("channel_type").isNil());
    EXPECT_TRUE(log().contains("VTLog:参数配置文件读取失败"));
}

TEST_F(FacadeTest, AMissingFileIsLoggedAndTheShellsSettingsAreUsed) {
    // Removes the file SetUp() wrote; the check for 0 proves it was there, so the test cannot pass
    // on a wrong path.
    ASSERT_EQ(std::remove((bundlePath() + "/veltoChannel.cfg").c_str()), 0);
    startAggregator();
    EXPECT_TRUE(log().contains("VTLog:没有找到渠道配置文件veltoChannel.cfg"));
    EXPECT_EQ(sdk()->channelType(), 977);
    EXPECT_TRUE(fake->callsTo(kAggregatorInitPath)[0].accepted);
}

// Only the last role id is remembered. The ids arrive as A, B, A, A: the first three differ from
// the one before and send an enter, the fourth does not, giving 3. Going back to A after B counts
// as new again, while the update event goes out on all four.
TEST_F(FacadeTest, TheRoleRuleSendsEnterOnlyForANewRoleId) {
    startAggregator();
    sdk()->updateRoleInfoWithIsCreate(role("A"), true);
    sdk()->updateRoleInfoWithIsCreate(role("B"), false);
    sdk()->updateRoleInfoWithIsCreate(role("A"), false);
    sdk()->updateRoleInfoWithIsCreate(role("A"), false);
    EXPECT_EQ(countEvents("createRoleInfo:"), 1u);
    EXPECT_EQ(countEvents("enterGameRoleInfo:"), 3u);
    EXPECT_EQ(countEvents("updateRoleInfo:"), 4u);
    sdk()->updateRole(role("C"));  // the plain report: no enter rule
    EXPECT_EQ(countEvents("enterGameRoleInfo:"), 3u);
    EXPECT_EQ(countEvents("updateRoleInfo:"), 5u);

    // Each report reaches the channel and the server.
    ASSERT_EQ(entry->count("SetUserInfoData"), 5u);
    // The last call belongs to role C, so the plain report reaches the channel with the same
    // arguments as the others. The unset field at index 5 arrives as "", not as "(null)".
    auto* call = entry->last("SetUserInfoData");
    EXPECT_EQ(call->args[0].str(), "C");
    EXPECT_EQ(call->args[2].str(), "30");
    EXPECT_EQ(call->args[3].str(), "s1");
    EXPECT_EQ(call->args[5].str(), "");
    entry->roleBlock(2);
    EXPECT_TRUE(log().contains("VTLog:渠道上传角色信息：信息不全"));
    // The server requests finish later than the calls that cause them, so the test waits for all
    // five before judging each.
    ASSERT_TRUE(runUntil([&] { return fake->callsTo(kAggregatorRolePath).size() == 5; }, kWait));
    for (auto& c : fake->callsTo(kAggregatorRolePath)) EXPECT_TRUE(c.accepted) << c.failure;
}

// With a stop time set, plug-ins are asked for the created role and also for the plainly updated
// one. Role A's creation time, 1700000600, lies after the stop time, 1700000500; role B has none
// and is passed as "0". The facade hands over both times, and the plug-ins can compare them.
TEST_F(FacadeTest, AStopTimeAsksThePlugInsAboutEveryRole) {
    startAggregator();
    SDKCooperater::shareCooperater()->setStopCreateRole(true);
    SDKCooperater::shareCooperater()->setStopCreateTime("1700000500");
    auto r = role("A");
    r->setCreatTime("1700000600");
    sdk()->updateRoleInfoWithIsCreate(r, true);
    sdk()->updateRoleInfoWith(role("B"));
    auto events = RecordingPlugin::events();
    std::vector<Value> lists;
    for (auto& e : events)
        if (e.name == "comfirmAbleCreatRoleWithResult:") lists.push_back(e.list);
    ASSERT_EQ(lists.size(), 2u);
    // The stop time travels in the shape of a server reply, under "data" and "created_at", with
    // the role's own creation time as the next argument.
    EXPECT_EQ(lists[0][1]["data"]["created_at"].str(), "1700000500");
    EXPECT_EQ(lists[0][2].str(), "1700000600");
    EXPECT_EQ(lists[1][2].str(), "0");
}

// Rows trace the filling of gaps. A count of 0 becomes 1, and a price of 0 becomes amount / count:
// 6 / 1 = 6, then 6 / 3 = 2. A given price of 0.1 stays. A missing, null or empty description
// becomes the product name, led by the count when it is above 1, as in "3Gem"; "own" is kept.
TEST_F(FacadeTest, OrdersAreNormalisedCreatedAndHandedToTheChannel) {
    startAggregator();
    channelLogin("u-5", "s-5");
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    struct Case {
        double price, amount;
        uint64_t count;
        Value desc;
        double wantPrice;
        uint64_t wantCount;
        std::string wantDesc, money;
    } cases[] = {
        {0, 6, 0, Value(), 6, 1, "Gem", "6.00"},
        {0, 6, 3, Value::null(), 2, 3, "3Gem", "6.00"},
        {0.1, 0.5, 5, Value(""), 0.1, 5, "5Gem", "0.50"},
        {1, 1, 1, Value("own"), 1, 1, "own", "1.00"},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        auto order = ZEZIVeltoSDKPayOrderInfo::info();
        order->setPrice(c.price);
        order->setAmount(c.amount);
        order->setCount(c.count);
        order->setProductDesc(c.desc);
        order->setProductName("Gem");
        // Uses n before it is raised, so game order ids run from cp-0 while the server's order
        // numbers run from 1: the last pair is cp-3 and VT-ORDER-4.
        order->setCpOrderID("cp-" + std::to_string(n));
        order->setGoodsID("g");
        // The 0 says only that the order was taken on; the pay screen opens after the server has
        // created the order, hence the wait below.
        EXPECT_EQ(sdk()->payOrderInfoRoleInfo(order, role("A")), 0);
        ++n;
        ASSERT_TRUE(runUntil([&] { return entry->count("loadToPayVC") == n; }, kWait));
        // The facade fills the gaps in the caller's own order object, so the shell can read the
        // final values from it.
        EXPECT_EQ(order->price(), c.wantPrice);
        EXPECT_EQ(order->count(), c.wantCount);
        EXPECT_EQ(order->productDesc().str(), c.wantDesc);
        auto* pay = entry->last("loadToPayVC");
        EXPECT_EQ(pay->args[0].str(), "A");
        EXPECT_EQ(pay->args[1].str(), c.money);
        EXPECT_EQ(pay->args[2].str(), "s1");
        EXPECT_EQ(pay->args[3].str(), "Gem");
        EXPECT_EQ(pay->args[4].str(), c.wantDesc);
        // The channel gets the server's order id, not the game's, which lets its answer be matched
        // to the order afterwards.
        EXPECT_EQ(pay->args[5].str(), "VT-ORDER-" + std::to_string(n));  // the aggregator's order id as attach
        auto calls = fake->callsTo(kAggregatorOrderPath);
        ASSERT_EQ(calls.size(), n);
        EXPECT_TRUE(calls.back().accepted) << calls.back().failure;
        EXPECT_EQ(calls.back().json->find("price")->numberValue(), c.wantPrice);
        // The server is sent the aggregator's user id, not the "u-5" of the channel login.
        EXPECT_EQ(calls.back().field("uid"), "880001");
        EXPECT_EQ(calls.back().field("goods_desc"), c.wantDesc);
    }
    // The channel's answer comes back as the recharge notification.
    entry->paySuccess(Value("ok"), Value("1.00"));
    Value ok = recorder->lastOf(kZeziQPNotiRecharge);
    EXPECT_EQ(ok["error"].integerValue(), 0);
    EXPECT_EQ(ok["orderId"].str(), "VT-ORDER-4");
    EXPECT_EQ(ok["cpOrderId"].str(), "cp-3");
    EXPECT_EQ(ok["sdkOrderId"].str(), "");
    // The channel's own text "no" and code 7 do not reach the shell; every failure checked in
    // these tests is reported as -400 with "Pay failed".
    entry->payFailure(Value("no"), 7, Value("1.00"));
    EXPECT_EQ(recorder->lastOf(kZeziQPNotiRecharge)["error"].integerValue(), -400);
    EXPECT_EQ(recorder->lastOf(kZeziQPNotiRecharge)["msg"].str(), "Pay failed");
    EXPECT_EQ(countEvents("willRecharge:"), 4u);
    EXPECT_EQ(countEvents("willRechargeOrdered:"), 4u);
    // Two answers came in but only the successful one tells the plug-ins that a recharge is over.
    EXPECT_EQ(countEvents("rechargeOver:"), 1u);
}

TEST_F(FacadeTest, ARefusedOrUnansweredOrderOpensNoPayScreenAndIsPosted) {
    startAggregator();
    // The refusal is scripted before the order is placed, as the request may go out at once.
    fake->scriptReply(kAggregatorOrderPath, R"({"result":false,"error":{"id":1000,"message":"商品已下架"}})");
    auto order = ZEZIVeltoSDKPayOrderInfo::info();
    order->setAmount(6);
    order->setProductName("Gem");
    order->setCpOrderID("cp-refused");
    sdk()->payOrderInfoRoleInfo(order, role("A"));
    ASSERT_TRUE(waitForNotification(kZeziQPNotiRecharge));
    Value r = recorder->lastOf(kZeziQPNotiRecharge);
    EXPECT_EQ(r["error"].integerValue(), -400);
    EXPECT_EQ(r["msg"].str(), "Pay failed");
    EXPECT_EQ(r["cpOrderId"].str(), "cp-refused");
    // The server's reason goes to the log only; the notification carries the fixed text.
    EXPECT_TRUE(log().contains("VTLog:下单失败，商品已下架"));

    // From here the only server address is a closed host, so the second order fails for lack of
    // any answer instead of by a refusal.
    SDKNetworkManager::sharedInstance()->setServeUrls({fake->addHost(AggregatorHostBehaviour::Closed)});
    // The order object is reused, so the new game order id is what tells this failure's
    // notification from the first one.
    order->setCpOrderID("cp-lost");
    sdk()->payOrderInfoRoleInfo(order, role("A"));
    ASSERT_TRUE(waitForNotification(kZeziQPNotiRecharge, 2));
    EXPECT_EQ(recorder->lastOf(kZeziQPNotiRecharge)["cpOrderId"].str(), "cp-lost");
    EXPECT_TRUE(log().contains("VTLog:下单失败，网络故障"));
    // Counted over both orders: without a server order there is no id to hand to the channel, so
    // its pay screen stays shut.
    EXPECT_EQ(entry->count("loadToPayVC"), 0u);
}

// The shipped adapter lacks many optional operations. Those that return a status then give -100,
// while queries fall back to a usable value: 0, "UNKNOWN", an empty dictionary or true.
TEST_F(FacadeTest, TheShippedAdapterAnswersWhatItHasAndTheFacadeFallsBack) {
    startAggregator();
    EXPECT_EQ(sdk()->applicationWillResignActive(Value()), -100);
    EXPECT_EQ(sdk()->applicationDidBecomeActive(Value()), -100);
    EXPECT_EQ(sdk()->enterUserCenter(), -100);
    EXPECT_EQ(sdk()->showToolBar(1), -100);
    EXPECT_EQ(sdk()->realAuth(), -100);
    EXPECT_EQ(sdk()->callFunction(1, {}), -100);
    EXPECT_EQ(sdk()->userType(), 0);
    EXPECT_EQ(sdk()->cpsChannelId().str(), "UNKNOWN");
    EXPECT_EQ(sdk()->getChannelUserExtInfo().count(), 0u);
    EXPECT_TRUE(sdk()->applicationContinueUserActivityRestorationHandler(Value(), Value(), Value()));
    Value url = Value::url("QuorinAmbrePayScheme1001://safepay/?x=1");
    // The three ways of opening a URL each reach their own channel entry, and the counts of 1
    // below show that none is forwarded twice.
    EXPECT_EQ(sdk()->openURLApplication(url, Value()), 0);
    EXPECT_EQ(sdk()->openURLApplicationOptions(url, Value(), D({})), 0);
    EXPECT_EQ(sdk()->openURLSourceApplicationApplicationAnnotation(url, Value("app"), Value(), Value()), 0);
    EXPECT_EQ(entry->count("handleOpenURL"), 1u);
    EXPECT_EQ(entry->count("openURLOptions"), 1u);
    EXPECT_EQ(entry->count("openURLSourceApplication"), 1u);
    // Real-name information before any login.
    Value info = sdk()->realNameInfo();
    EXPECT_EQ(info["realName"].boolValue(), false);
    // Before a login nothing is known about the player: the age is -1, the real-name flag is
    // false, and the game may still resume.
    EXPECT_EQ(info["age"].integerValue(), -1);
    EXPECT_EQ(info["resumeGame"].boolValue(), true);
    EXPECT_EQ(info["other"].str(), "");

    EXPECT_TRUE(sdk()->isFunctionSupported("payOrderInfo:roleInfo:"));
    EXPECT_TRUE(sdk()->isFunctionSupported("setChannelOrientation:"));
    EXPECT_FALSE(sdk()->isFunctionSupported("pausedGame"));
    EXPECT_FALSE(sdk()->isFunctionSupported("enterUserCenter"));
    EXPECT_FALSE(sdk()->isFunctionSupported("unknown:"));
    // Covers the numbers 0 to 8 and a negative one, so an unlisted type is answered with false as
    // well.
    for (int64_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, -1}) EXPECT_FALSE(sdk()->isFunctionTypeSupported(type)) << type;
    EXPECT_EQ(sdk()->channelName().str(), "Tarvolo_iOS");
    EXPECT_EQ(sdk()->channelVersion().str(), "3.4");
    EXPECT_EQ(sdk()->SDKVersion(), "2.5.4");
}

TEST_F(FacadeTest, ProbedOperationsOfARicherAdapter) {
    // The adapter class has to be chosen before the start, since the default channel is then
    // already this one when the aggregator asks for it.
    ASSERT_EQ(ZEZIVeltoChannel::defaultChannel(RichAdapter::staticClass())->className(), "RichAdapter");
    RichAdapter::seen.clear();
    startAggregator();
    RichAdapter::answer = 0;
    EXPECT_EQ(sdk()->applicationWillResignActive(Value()), 0);
    RichAdapter::answer = 3;
    // An adapter's non-zero answer is folded into -1, here from 3. That keeps it apart from -100,
    // which means the adapter lacks the operation.
    EXPECT_EQ(sdk()->applicationDidBecomeActive(Value()), -1);
    EXPECT_EQ(sdk()->realAuth(), -1);
    EXPECT_EQ(sdk()->userType(), 16);
    EXPECT_EQ(sdk()->getChannelUserLoginType(), 16);
    EXPECT_EQ(sdk()->cpsChannelId().str(), "cps-1");
    EXPECT_EQ(sdk()->callFunction(2, {Value(1), Value(2)}), 22);
    EXPECT_TRUE(sdk()->isFunctionSupported("hideToolBar"));
    EXPECT_TRUE(sdk()->isFunctionSupported("cpsChannelId"));
    // Support by type follows from what the adapter registers: types 0 and 2 are answered here,
    // type 4 is not.
    EXPECT_TRUE(sdk()->isFunctionTypeSupported(0));
    EXPECT_TRUE(sdk()->isFunctionTypeSupported(2));
    EXPECT_FALSE(sdk()->isFunctionTypeSupported(4));
    // The adapter's dictionary replaces the fallback as a whole and is not merged with it, so
    // callers must cope with absent entries.
    Value info = sdk()->realNameInfo();
    EXPECT_EQ(info["age"].integerValue(), 18);
    EXPECT_EQ(info["resumeGame"].boolValue(), false);
    EXPECT_TRUE(info["other"].isNil());  // the adapter's dictionary lacks it

    // A verified login shows the tool bar; a logout report hides it; orders carry the pay parameters.
    channelLogin();
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    sdk()->logout();
    // The full sequence is compared: two lifecycle calls from above, the tool bar shown at place 1
    // after the verified login, then hidden by the logout. An extra or repeated call would fail
    // too.
    EXPECT_EQ(RichAdapter::seen, (std::vector<std::string>{"lifecycle", "lifecycle", "showToolBar:1", "hideToolBar"}));
    auto order = ZEZIVeltoSDKPayOrderInfo::info();
    order->setAmount(1);
    sdk()->payOrderInfoRoleInfo(order, role("A"));
    ASSERT_TRUE(runUntil([&] { return !fake->callsTo(kAggregatorOrderPath).empty(); }, kWait));
    EXPECT_EQ(fake->callsTo(kAggregatorOrderPath)[0].field("pay_params"), "pay=1");
}

TEST_F(FacadeTest, UserTypesMapToLoginTypes) {
    ASSERT_EQ(ZEZIVeltoChannel::defaultChannel(RichAdapter::staticClass())->className(), "RichAdapter");
    // Asked without starting the aggregator: the adapter's own 16 comes through as the login type.
    EXPECT_EQ(sdk()->getChannelUserLoginType(), 16);
}

TEST_F(FacadeTest, PushTokensAndDeviceIds) {
    startAggregator();
    Bytes token = {0xde, 0xad, 0xbe, 0xef};
    // The adapter does not take push tokens, hence -100, yet the token is still stored and passed
    // to the plug-ins.
    EXPECT_EQ(sdk()->applicationDidRegisterForRemoteNotificationsWithDeviceToken(Value(), Value::data(token)), -100);
    // The stored form is Base64: the bytes de ad be give "3q2+" and the single byte ef gives
    // "7w==". Plug-ins get the raw bytes instead.
    EXPECT_EQ(QMDevice::sharedInstance()->device_pushToken(), "3q2+7w==");
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(kQMPushTokenDefaultsKey).str(), "3q2+7w==");
    ASSERT_NE(RecordingPlugin::lastEvent("registeredPushToken:"), nullptr);
    EXPECT_EQ(RecordingPlugin::lastEvent("registeredPushToken:")->list[1].bytes(), token);

    std::string id = sdk()->getDeviceID();
    EXPECT_EQ(id, QMDevice::sharedInstance()->deviceID());
    sdk()->resetDeviceID();
    std::string fresh = sdk()->getDeviceID();
    EXPECT_FALSE(fresh.empty());
    // The keychain item must match the id handed out after the reset, or a later start could read
    // a different one.
    EXPECT_EQ(QMDevice::getDataWithIdentifier(kQMDeviceIdKeychainItem).str(), fresh);
}

TEST_F(FacadeTest, NamedPlugInCalls) {
    // Replaces the list from SetUp() before the start, because this call finds its plug-in by the
    // configured name.
    writePlugins(A({D({{"name", "CustomerServiceIOS"}, {"managerName", "RecordingPlugin"}})}));
    startAggregator();
    // The start itself sends events to the plug-in, so they are cleared to make the count of 1
    // below exact.
    RecordingPlugin::events().clear();
    EXPECT_EQ(sdk()->enterYunKeFuCenter(Value("ticket")), 0);
    ASSERT_EQ(RecordingPlugin::events().size(), 1u);
    Value list = RecordingPlugin::events()[0].list;
    ASSERT_EQ(list.count(), 3u);
    EXPECT_TRUE(list[0].isDictionary());  // the configuration first
    EXPECT_EQ(list[1].str(), "1");
    EXPECT_EQ(list[2].str(), "ticket");
    // A name no plug-in has still answers 0 and reaches nobody, so the return value does not tell
    // whether the call was delivered.
    EXPECT_EQ(sdk()->callPlugParams("nobody", {Value(1)}), 0);
    EXPECT_EQ(RecordingPlugin::events().size(), 1u);
}

}  // namespace
