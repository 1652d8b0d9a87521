// The aggregator's core end to end against the fake aggregator: the init (once,
// when the network is there), the init report's refusals, the deferred login,
// the login check's three outcomes and the channel's reports.
#include "aggregator/SDKCooperater.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/NSString+Extend.h"
#include "aggregator/QMDevice.h"
#include "aggregator/QMNetWorkUtil.h"
#include "platform/foundation/NSUserDefaults.h"

using namespace sandbox;

namespace {

// Gives each test a written configuration and two registered plug-ins before anything starts. A
// test that needs other configuration values writes its own file first and calls startAggregator()
// afterwards, since the start-up works from what is written by then.
class CoreTest : public AggregatorTest {
protected:
    void SetUp() override {
        AggregatorTest::SetUp();
        writeConfig(plainConfig());
        writePlugins(A({D({{"name", "recorder"}, {"managerName", "RecordingPlugin"}}),
                        D({{"name", "prompt"}, {"managerName", "LoginDisablePrompt"}})}));
    }
    // Fetched afresh on each use instead of being kept in a member: some tests reset the
    // aggregator between rounds, and a kept pointer could go on showing the flags of the earlier
    // core.
    std::shared_ptr<SDKCooperater> core() { return SDKCooperater::shareCooperater(); }
    std::shared_ptr<ZEZIVeltoSDK> sdk() { return ZEZIVeltoSDK::defaultInstance(); }
};

// Follows one whole start-up: the adapter's init, the refreshed host list, the init report to the
// fetched host, the stored anti-addiction settings, and finally the proof that nothing of this
// runs a second time.
TEST_F(CoreTest, StartUpRefreshesTheListThenReportsAndFetchesTheAntiAddictionSettings) {
    std::string listed = fake->addHost();
    // The server list is a JSON array of host URLs. The fake's own host is put in it so that the
    // order of the two hosts can be checked further down.
    fake->setServerList(kCode, kChannel, "[\"" + listed + "\"]");
    fake->setAntiAddiction(kCode, kChannel, R"({"limit":90,"night":[22,8]})");
    startAggregator();

    // The channel init and its notification happened inside the init call.
    EXPECT_EQ(entry->count("didFinishLaunching"), 1u);
    EXPECT_EQ(recorder->count(kZeziQPInitDidFinishedNotification), 1u);
    EXPECT_EQ(recorder->lastOf(kZeziQPInitDidFinishedNotification)["error"].integerValue(), 0);
    EXPECT_EQ(recorder->lastOf(kZeziQPInitDidFinishedNotification)["msg"].str(), "init finish");
    EXPECT_TRUE(core()->isInitSuccess());
    // `initing` stays true after the init has succeeded. It marks an init that was begun, not one
    // still running.
    EXPECT_TRUE(core()->initing());

    // The init report went out after the refresh, to the fetched host, with the device facts.
    auto inits = fake->callsTo(kAggregatorInitPath);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_TRUE(inits[0].accepted) << inits[0].failure;
    EXPECT_EQ(inits[0].host, listed);
    EXPECT_EQ(inits[0].field("push_token"), "v2");
    EXPECT_EQ(inits[0].field("ismobiledevice"), "1");
    EXPECT_EQ(inits[0].field("os_language"), "zh");
    EXPECT_EQ(inits[0].field("country_code"), "CN");
    EXPECT_EQ(inits[0].field("mobileProviderCode"), "00");
    // The battery level is formatted with "%.0f", so it goes out as whole-number text without a
    // decimal point.
    EXPECT_EQ(inits[0].field("powerLast").find('.'), std::string::npos);
    // The fetched host goes in front and the default host stays behind it as the fallback.
    EXPECT_EQ(SDKNetworkManager::sharedInstance()->serveUrls(), (std::vector<std::string>{listed, api}));

    // The settings come from a request of their own, so their arrival is awaited separately from
    // the init report.
    ASSERT_TRUE(runUntil(
        [] { return NSUserDefaults::standardUserDefaults()->objectForKey(kAntiIndulgeDefaultsKey).isDictionary(); },
        kWait));
    restartApp();  // written out at once
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->objectForKey(kAntiIndulgeDefaultsKey)["limit"].integerValue(),
              90);

    // Once per process: a second call and a later network report start nothing.
    EXPECT_EQ(sdk()->initWithConfigApplicationDidFinishLaunchingWithOptions(nullptr, Value(), Value()), 0);
    // Calls the core directly as well, so that the once-only rule is shown to hold in the core and
    // not just at the SDK's entry point.
    core()->beginVeltoSDKInit();
    // A condition that is never true makes this a plain wait of 0.2 seconds, time in which an
    // unwanted second report would show up in the counts below.
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(fake->callsTo(kAggregatorInitPath).size(), 1u);
    EXPECT_EQ(entry->count("didFinishLaunching"), 1u);
}

TEST_F(CoreTest, AntiAddictionDataTheDefaultsCannotKeepRemovesTheKey) {
    // An older value is stored first, so that finding nil later proves a removal and not merely
    // that nothing was ever written.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(D({{"old", 1}}), kAntiIndulgeDefaultsKey);
    fake->setAntiAddiction(kCode, kChannel, R"({"limit":null})");  // the null object is no property-list value
    startAggregator();
    ASSERT_TRUE(runUntil(
        [] { return NSUserDefaults::standardUserDefaults()->objectForKey(kAntiIndulgeDefaultsKey).isNil(); }, kWait));
    EXPECT_TRUE(log().contains("anti-addiction settings cannot be kept"));
}

TEST_F(CoreTest, WithoutANetworkTheInitWaitsForTheFirstReachableReport) {
    // The network is taken away before the start-up steps run, so the first thing they see is an
    // unreachable state.
    SCNetworkReachabilityInjectFlags(0);
    runStartupSteps();
    EXPECT_FALSE(QMNetWorkUtil::sharedInstance()->networkAvialable());
    EXPECT_TRUE(log().contains("VTLog:nethasnotwork"));
    // The init call still returns 0 while it is put off; the adapter's count below shows that
    // nothing has started yet.
    EXPECT_EQ(sdk()->initWithConfigApplicationDidFinishLaunchingWithOptions(nullptr, Value(), Value()), 0);
    EXPECT_EQ(entry->count("didFinishLaunching"), 0u);
    // A login before the init gives -20 but is remembered, which is why a login screen appears
    // below without a second call.
    EXPECT_EQ(sdk()->login(), -20);

    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
    ASSERT_TRUE(runUntil([&] { return entry->count("didFinishLaunching") == 1; }, kWait));
    EXPECT_TRUE(log().contains("VTLog:nethasworkformnotify"));
    // The login asked for before runs once the init succeeds.
    EXPECT_EQ(entry->count("loadLoginView"), 1u);
    // The remembered request is cleared once it has been served, so it cannot open another login
    // screen later.
    EXPECT_FALSE(core()->isCallLogin());
    ASSERT_TRUE(runUntil([&] { return !fake->callsTo(kAggregatorInitPath).empty(); }, kWait));
    // Losing the network and getting it back produces a second reachable report, which must not
    // start the init again.
    SCNetworkReachabilityInjectFlags(0);
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(entry->count("didFinishLaunching"), 1u);
}

// The SDK still refuses a login made inside the init notification, although that notification
// reports success. The request is kept and served when the post has returned, so no login screen
// opens while other observers are still being told.
TEST_F(CoreTest, ALoginFromAnInitObserverWaitsUntilThePostReturns) {
    int64_t fromObserver = 0;
    // 99 cannot be mistaken for a real count: if the observer never ran, the check for 0 below
    // would fail instead of passing by accident.
    size_t screensDuringPost = 99;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        kZeziQPInitDidFinishedNotification, Value(), nullptr, [&](const NSNotification&) {
            fromObserver = ZEZIVeltoSDK::defaultInstance()->login();
            screensDuringPost = entry->count("loadLoginView");
        });
    startAggregator(false);
    // The block holds references to this test's local variables, so it has to be removed before
    // they go out of scope.
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
    EXPECT_EQ(fromObserver, -20);
    EXPECT_EQ(screensDuringPost, 0u);
    EXPECT_EQ(entry->count("loadLoginView"), 1u);  // right after the observer returned
}

TEST_F(CoreTest, InitReportRefusals) {
    // Id 30001 disables login but leaves the init successful, so login() gives -5. Id 10001 takes
    // the success back, so login() gives -20. The other id, 20002, changes neither flag and
    // login() gives 0. The id comes as a number in the first reply and as text in the others; both
    // forms have to be understood.
    struct Case {
        std::string reply;
        bool loginDisabled;
        bool initSuccess;
        std::string title, message, button;
        int64_t login;
    } cases[] = {
        {R"({"result":false,"error":{"id":30001,"message":"停服维护"}})", true, true, "提示", "停服维护", "确定", -5},
        {R"({"result":false,"error":{"id":"10001","message":"bad"}})", false, false, "初始化失败",
         "VeltoSDK初始化接口传递的productCode参数错误", "确认", -20},
        {R"({"result":false,"error":{"id":"20002","message":"other"}})", false, true, "", "", "", 0},
    };
    for (const Case& c : cases) {
        // Each round needs a new core, because the flags set by one refusal would otherwise still
        // hold in the next round.
        ZEZIVeltoSDK::resetAggregatorForTesting();
        alerts.alerts.clear();
        // Scripted before the start, since the init report goes out as part of the start-up.
        fake->scriptReply(kAggregatorInitPath, c.reply);
        startAggregator();
        // The adapter's init has already succeeded when the reply comes in, so the first two cases
        // wait for a flag to change: isloginDisabled to true, or isInitSuccess back to false.
        ASSERT_TRUE(runUntil(
            [&] { return core()->isloginDisabled() == c.loginDisabled && core()->isInitSuccess() == c.initSuccess; },
            kWait))
            << c.reply;
        if (c.title.empty()) {
            EXPECT_TRUE(alerts.alerts.empty());
        } else {
            ASSERT_EQ(alerts.alerts.size(), 1u) << c.reply;
            EXPECT_EQ(alerts.alerts[0].title.str(), c.title);
            EXPECT_EQ(alerts.alerts[0].message.str(), c.message);
            EXPECT_EQ(alerts.alerts[0].buttonTitles, std::vector<std::string>{c.button});
        }
        EXPECT_EQ(recorder->count(kZeziQPInitDidFinishedNotification), 1u);  // nothing more is posted
        EXPECT_EQ(sdk()->login(), c.login) << c.reply;
        // The refused login shows an alert of its own on top of the one from the init reply, hence
        // the look at the last alert.
        if (c.login == -5) {
            EXPECT_EQ(alerts.alerts.back().message.str(), "渠道禁止登录");
        }
        // A new recorder starts the next round's notification counts at zero.
        recorder = std::make_unique<NotificationRecorder>();
    }
}

TEST_F(CoreTest, AnInitRefusalForThePlaceholderCodeNamesTheConfigurationFile) {
    writeConfig(plainConfig({{"product_code", "游戏产品code"}}));
    // The fake has to know the same product code as the configuration, so that the request matches
    // a product and the scripted 10001 is what comes back.
    fake->setProduct("游戏产品code", kKey);
    fake->scriptReply(kAggregatorInitPath, R"({"result":false,"error":{"id":"10001","message":"bad"}})");
    startAggregator();
    ASSERT_TRUE(runUntil([&] { return !alerts.alerts.empty(); }, kWait));
    EXPECT_EQ(alerts.alerts[0].message.str(),
              "请检查SDK配置文件veltoChannel.cfg中的参数product_code和product_key是否配置正确");
}

TEST_F(CoreTest, AVerifiedLoginPostsTheServersIdentity) {
    startAggregator();
    // The uid and stopCreateTime are numbers in the reply, yet both are expected as text below:
    // 880001 becomes "880001". stopCreateRole comes as 1 and is read as true.
    fake->scriptReply(
        kAggregatorCheckLoginPath,
        R"({"result":true,"data":{"uid":880001,"user_name":"vp","user_token":"tok-1",)"
        R"("veltoonly":true,"veltoOnlyPluginName":"only","stopCreateRole":1,"stopCreateTime":1700000500}})");
    channelLogin("u-100", "sign-abc");
    // The report has been taken in but the server's answer is still on its way. In that time both
    // login() and logout() are refused with -4, so a second flow cannot cross the running check.
    EXPECT_TRUE(core()->isCheckLogining());
    EXPECT_EQ(sdk()->login(), -4);
    EXPECT_EQ(sdk()->logout(), -4);
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    Value result = recorder->lastOf(kZeziQPLoginNotification);
    EXPECT_EQ(result["error"].integerValue(), 0);
    EXPECT_EQ(result["msg"].str(), "login success");
    EXPECT_EQ(result["uid"].str(), "880001");
    EXPECT_EQ(result["user_name"].str(), "vp");
    EXPECT_EQ(result["user_token"].str(), "tok-1");
    EXPECT_FALSE(core()->isCheckLogining());
    EXPECT_EQ(sdk()->userToken().str(), "tok-1");
    EXPECT_TRUE(core()->veltoOnlyFlag());
    EXPECT_EQ(core()->veltoOnlyName().str(), "only");
    EXPECT_TRUE(core()->stopCreateRole());
    EXPECT_EQ(core()->stopCreateTime().str(), "1700000500");
    EXPECT_EQ(sdk()->userId().str(), "880001");  // the adapter took the server's identity
    EXPECT_EQ(sdk()->userNick().str(), "vp");

    auto checks = fake->callsTo(kAggregatorCheckLoginPath);
    ASSERT_EQ(checks.size(), 1u);
    // The request carries the channel's identity, "u-100", while the result above carries the
    // server's, "880001". The channel's sign travels in the field "token".
    EXPECT_EQ(checks[0].field("uid"), "u-100");
    EXPECT_EQ(checks[0].field("user_name"), "u-100");
    EXPECT_EQ(checks[0].field("token"), "sign-abc");
}

TEST_F(CoreTest, ExtInfoOfTheChannelReportGoesOverTheResult) {
    startAggregator();
    // The "uid" in extInfo replaces the one from the check, and "vip", which the result struct
    // does not know, is added as a new key.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        kZeziQCLoginNotification, Value(), D({{"error", 0}, {"extInfo", D({{"uid", "ext-uid"}, {"vip", 3}})}}));
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    Value result = recorder->lastOf(kZeziQPLoginNotification);
    EXPECT_EQ(result["uid"].str(), "ext-uid");
    EXPECT_EQ(result["vip"].integerValue(), 3);
}

TEST_F(CoreTest, ARefusedLoginFailsAndLogsTheChannelOutUnlessLoginIsDisabled) {
    writeConfig(plainConfig({{"checkkey", "ck-secret"}}));  // a check key does not turn a refusal into a success
    startAggregator();
    // A refusal always gives -3, and the error id decides what else happens: 40001 logs the
    // channel out, 30001 shows a prompt and keeps the channel logged in, and a reply without an id
    // does neither.
    struct Case {
        std::string reply;
        bool loggedOut;
        bool prompt;
    } cases[] = {
        {R"({"result":false,"error":{"id":40001,"message":"token expired"}})", true, false},
        {R"({"result":false,"error":{"id":"30001","message":"登录已关闭"}})", false, true},
        {R"({"result":false})", false, false},
    };
    for (const Case& c : cases) {
        recorder = std::make_unique<NotificationRecorder>();
        alerts.alerts.clear();
        // The adapter's count runs on through all three rounds, so the check compares against the
        // count taken here.
        size_t logouts = entry->count("LoginOut");
        fake->scriptReply(kAggregatorCheckLoginPath, c.reply);
        channelLogin();
        ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification)) << c.reply;
        Value result = recorder->lastOf(kZeziQPLoginNotification);
        EXPECT_EQ(result["error"].integerValue(), -3) << c.reply;
        EXPECT_EQ(result["msg"].str(), "login fail");
        // The user_token key is absent and not empty, because a nil field is left out of the
        // dictionary.
        EXPECT_TRUE(result["user_token"].isNil());
        EXPECT_EQ(entry->count("LoginOut"), logouts + (c.loggedOut ? 1 : 0)) << c.reply;
        EXPECT_EQ(recorder->count(kZeziQPLogoutNotification), c.loggedOut ? 1u : 0u) << c.reply;
        EXPECT_EQ(alerts.alerts.size(), c.prompt ? 1u : 0u) << c.reply;
        if (c.prompt) {
            EXPECT_EQ(alerts.alerts[0].message.str(), "登录已关闭");
            // Tapping the prompt's button asks for an exit with code 0, which the alert double
            // records.
            alerts.tap(0);
            EXPECT_EQ(alerts.exits, std::vector<int>{0});
        }
    }
}

TEST_F(CoreTest, NoReplyGivesTheLocalTokenOnlyWithACheckKey) {
    for (bool withKey : {true, false}) {
        ZEZIVeltoSDK::resetAggregatorForTesting();
        recorder = std::make_unique<NotificationRecorder>();
        writeConfig(withKey ? plainConfig({{"checkkey", "ck-secret"}}) : plainConfig());
        startAggregator();
        // The list is replaced after the start-up, so the init could still reach a host while the
        // login check finds a single closed one and ends with no reply.
        SDKNetworkManager::sharedInstance()->setServeUrls({fake->addHost(AggregatorHostBehaviour::Closed)});
        channelLogin("u-7", "sess-7");
        ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
        Value result = recorder->lastOf(kZeziQPLoginNotification);
        if (withKey) {
            EXPECT_EQ(result["error"].integerValue(), 0);
            EXPECT_EQ(result["msg"].str(), "login success");
            EXPECT_EQ(result["uid"].str(), "u-7");
            EXPECT_EQ(result["user_name"].str(), "u-7");
            // Seven parts joined by "|||": product code, channel code, device id, uid, a digest,
            // user name and the channel's sign. The digest is the MD5 of the uid with the check
            // key straight after it, here "u-7ck-secret".
            std::string expected = std::string(kCode) + "|||977|||" + QMDevice::sharedInstance()->deviceID() +
                                   "|||u-7|||" + NSString_Extend::md5Stringg("u-7ck-secret") + "|||u-7|||sess-7";
            EXPECT_EQ(result["user_token"].str(), expected);
            EXPECT_TRUE(sdk()->userToken().isNil());  // the local road keeps no token
        } else {
            EXPECT_EQ(result["error"].integerValue(), -3);
            EXPECT_EQ(entry->count("LoginOut"), 0u);  // no server id: no logout
        }
    }
}

TEST_F(CoreTest, ChannelReportsBecomeTheShellsNotifications) {
    startAggregator();
    auto center = NSNotificationCenter::defaultCenter();
    // A channel login failure: the mapped code and "login fail".
    center->postNotificationName(kZeziQCLoginNotification, Value(), D({{"error", -22}}));
    EXPECT_EQ(recorder->lastOf(kZeziQPLoginNotification)["error"].integerValue(), -302);
    EXPECT_EQ(recorder->lastOf(kZeziQPLoginNotification)["msg"].str(), "login fail");

    center->postNotificationName(kZeziQCLogoutNotification, Value(), D({{"error", 0}, {"msg", "logout"}}));
    EXPECT_TRUE(core()->isLogout());
    EXPECT_EQ(recorder->lastOf(kZeziQPLogoutNotification)["msg"].str(), "logout");

    // Only -32 counts as a cancel and gives -401. The other failures share -400, and -30 differs
    // from them just in its message. A positive code such as 5 is a failure too.
    struct Pay {
        int64_t channel;
        int64_t error;
        const char* msg;
    } pays[] = {{0, 0, "Pay success"},
                {-30, -400, "Pay params error"},
                {-32, -401, "Pay cancel"},
                {-31, -400, "Pay failed"},
                {5, -400, "Pay failed"}};
    for (const Pay& p : pays) {
        center->postNotificationName(kZeziQCRechargeResultNotification, Value(),
                                     D({{"error", p.channel}, {"orderId", "o1"}, {"extraParams", "x"}}));
        Value r = recorder->lastOf(kZeziQPNotiRecharge);
        EXPECT_EQ(r["error"].integerValue(), p.error) << p.channel;
        EXPECT_EQ(r["msg"].str(), p.msg);
        EXPECT_EQ(r["orderId"].str(), "o1");
        EXPECT_EQ(r["extraParams"].str(), "x");
        EXPECT_TRUE(r["cpOrderId"].isNil());  // the report had none
    }
    // The channel's key "realResumeGame" reaches the shell as "resumeGame"; "other" stays absent
    // because the report has none.
    center->postNotificationName(kZeziQCRealAuthNotification, Value(),
                                 D({{"age", 20}, {"realName", true}, {"realResumeGame", true}}));
    Value real = recorder->lastOf(kZeziQPRealAuthNotification);
    EXPECT_EQ(real["resumeGame"].boolValue(), true);
    EXPECT_TRUE(real["other"].isNil());
    center->postNotificationName(kZeziQCPauseDidExitNotification, Value(), D({{"k", "v"}}));
    EXPECT_EQ(recorder->lastOf(kZeziQPPauseOverNotification)["k"].str(), "v");
    center->postNotificationName(kZeziQCLeavedNotification, Value(), D({{"k", "w"}}));
    EXPECT_EQ(recorder->lastOf(kZeziQPLeavedNotification)["k"].str(), "w");
}

TEST(CoreCodes, TheCodeMapping) {
    // -20 passes through unchanged, while -5 and 7 both come out as -1. The function is static, so
    // no aggregator has to be started for this.
    const std::pair<int64_t, int64_t> table[] = {{0, 0},      {-3, -2},    {-4, -10}, {-20, -20},
                                                 {-21, -301}, {-22, -302}, {-5, -1},  {7, -1}};
    for (auto [in, out] : table) EXPECT_EQ(SDKCooperater::errorCode(in), out) << in;
}

TEST_F(CoreTest, NoSecretReachesTheLogs) {
    writeConfig(plainConfig({{"checkkey", "ck-secret-key"}}));
    // The token is given a conspicuous text of its own, so that a match in a log line can come
    // from nothing else.
    fake->setDefaultReply(kAggregatorCheckLoginPath,
                          R"({"result":true,"data":{"uid":"9","user_name":"n","user_token":"server-token-XYZ"}})");
    startAggregator();
    channelLogin("u-secret", "session-sign-123");
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    // The local road too.
    SDKNetworkManager::sharedInstance()->setServeUrls({fake->addHost(AggregatorHostBehaviour::Closed)});
    channelLogin("u-secret", "session-sign-123");
    // Waits for the second login notification, as the recorder still holds the one from the
    // verified login.
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification, 2));
    std::string composed = recorder->lastOf(kZeziQPLoginNotification)["user_token"].str();

    // Covers what went in (sign, keys), what came back (server token) and what was made on the
    // device (composed token, device id, session id).
    std::vector<std::string> secrets = {"server-token-XYZ",
                                        "session-sign-123",
                                        composed,
                                        kKey,
                                        "ck-secret-key",
                                        QMDevice::sharedInstance()->deviceID(),
                                        SDKNetworkManager::sharedInstance()->session_id()};
    // Each recorded request adds its own sign, so this has to run after both logins.
    for (const auto& c : fake->calls()) secrets.push_back(c.sign);
    for (const std::string& line : log().lines())
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << "secret in log line: " << line;
    // Shows that the login check's reply was logged at all; without this line, an empty log would
    // pass the search above.
    EXPECT_TRUE(log().contains("登录校验接口返回数据:"));
}

TEST(ShellUserInfo, EachNotificationReadsBackEveryFieldUnderTheKeysTheShellReads) {
    const Value extra = D({{"server", "s1"}});
    // Each row holds a label, the struct written to a dictionary and read back, and the exact keys
    // expected. The rows with unset fields show that a nil value leaves its key out: the refused
    // order has a cpOrderId but no orderId.
    expectUserInfoCases({
        {"init", userInfoTrip(ZeziQPInitUserInfo{-21, "init finish"}), {"error", "msg"}},
        {"login, every field",
         userInfoTrip(ZeziQPLoginUserInfo{0, "login success", "42", "n", "tok"}),
         {"error", "msg", "uid", "user_name", "user_token"}},
        {"failed login", userInfoTrip(ZeziQPLoginUserInfo{-3, "login fail"}), {"error", "msg"}},
        {"logout", userInfoTrip(ZeziQPLogoutUserInfo{0, "logout"}), {"error", "msg"}},
        {"recharge, every field",
         userInfoTrip(ZeziQPRechargeUserInfo{-401, "Pay cancel", "o-1", "cp-1", "sdk-1", extra}),
         {"error", "msg", "orderId", "cpOrderId", "sdkOrderId", "extraParams"}},
        {"refused order",
         userInfoTrip(ZeziQPRechargeUserInfo{-400, "Pay failed", {}, "cp-2"}),
         {"error", "msg", "cpOrderId"}},
    });
}

}  // namespace
