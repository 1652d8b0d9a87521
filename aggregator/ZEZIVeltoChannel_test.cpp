// The channel adapter against the recording channel entry: the blocks it hands
// the channel, the login-screen flag, the identity it keeps, payments, open
// URLs and the orientation answer the shell uses for two channel types.
#include "aggregator/ZEZIVeltoChannel.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/VeltoChannelHelper.h"
#include "aggregator/ZEZIVeltoChannelCooperater.h"
#include "aggregator/ZEZIVeltoChannelNotifyInfo.h"

namespace {

// What the adapter posts to the core, in order.
class AdapterReports {
public:
    // One list for all four notification names, so a test can check the order between, for
    // example, a login and a logout.
    std::vector<NSNotification> posted;
    // The nil object accepts any sender, and the null queue makes the block run during the post
    // itself, so a test can look at posted right after the call that reports. The block holds
    // this, so the object must stay where it is while the observers are registered.
    AdapterReports() {
        for (const char* name : {kZeziQCInitDidFinishedNotification, kZeziQCLoginNotification,
                                 kZeziQCLogoutNotification, kZeziQCRechargeResultNotification})
            tokens_.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                name, Value(), nullptr, [this](const NSNotification& n) { posted.push_back(n); }));
    }
    ~AdapterReports() {
        // The blocks write to posted through this; without the removal a later post would reach a
        // destroyed object.
        for (auto& t : tokens_) NSNotificationCenter::defaultCenter()->removeObserver(t.get());
    }

private:
    // Kept because removeObserver needs the token of each registration.
    std::vector<std::shared_ptr<NSNotificationToken>> tokens_;
};

class AdapterTest : public AggregatorTest {
protected:
    // The singletons are looked up at each use instead of being stored, because a test may call
    // resetAggregatorForTesting in the middle and would then hold the old instance.
    std::shared_ptr<ZEZIVeltoChannel> adapter() { return ZEZIVeltoChannel::defaultChannel(); }
    std::shared_ptr<VeltoChannelHelper> helper() { return VeltoChannelHelper::sharedInstance(); }
    // Built with the fixture, before the test body runs, so no report from the adapter's calls is
    // missed.
    AdapterReports reports;
};

TEST_F(AdapterTest, InitStartsTheChannelAndReportsAtOnce) {
    Value cfg = D({{"channel_type", "39"}, {"orientationPotrait", "1"}});
    // The call itself answers nil; the outcome is the notification, which is already posted when
    // the call returns.
    EXPECT_TRUE(adapter()->initWithDictionaryApplicationDidFinishLaunchingWithOptions(cfg, Value(), Value()).isNil());
    EXPECT_EQ(entry->count("didFinishLaunching"), 1u);
    ASSERT_EQ(reports.posted.size(), 1u);
    EXPECT_EQ(reports.posted[0].name, kZeziQCInitDidFinishedNotification);
    EXPECT_EQ(reports.posted[0].userInfo["error"].integerValue(), 0);
    EXPECT_EQ(reports.posted[0].userInfo["msg"].str(), "channel init success");
    // The code comes from the dictionary just passed in; no configuration file is written in this
    // test.
    EXPECT_EQ(adapter()->channelCode().str(), "39");
}

TEST_F(AdapterTest, OneLoginScreenAtATimeUntilALoginALogoutOrAnUpdateEndsIt) {
    EXPECT_EQ(adapter()->login(), 0);
    // The second call also answers 0, so the answer does not tell whether a screen opened; the
    // call count below does.
    EXPECT_EQ(adapter()->login(), 0);
    EXPECT_EQ(entry->count("loadLoginView"), 1u);  // the second opened nothing

    // Refused logins ("-1" and others) leave the card up: still one screen, nothing reported.
    for (int64_t code : {-1, -8, 1}) {
        entry->loginFailure(code, Value("refused"));
        EXPECT_TRUE(helper()->hasShowLogin()) << code;
        // Each round asks for a login again while the flag is set, and the count stays at 1
        // because that flag stops a second screen.
        adapter()->login();
        EXPECT_EQ(entry->count("loadLoginView"), 1u) << code;
    }
    EXPECT_TRUE(reports.posted.empty());

    // A refusal (a forced update) ends the screen's turn but reports nothing.
    entry->loginFailure(-10, Value("SDK需要更新"));
    EXPECT_FALSE(helper()->hasShowLogin());
    EXPECT_TRUE(reports.posted.empty());
    adapter()->login();
    // The refusal cleared the flag, so this login opens the second screen.
    EXPECT_EQ(entry->count("loadLoginView"), 2u);

    // The second argument becomes both user id and nick, the third the session id. The fourth,
    // "2", leads to realName true and age 10 below.
    entry->loginSuccess(Value("1700000000"), Value("player-1"), Value("sign-1"), Value("2"));
    EXPECT_FALSE(helper()->hasShowLogin());
    ASSERT_EQ(reports.posted.size(), 1u);
    EXPECT_EQ(reports.posted[0].name, kZeziQCLoginNotification);
    EXPECT_EQ(reports.posted[0].userInfo["userId"].str(), "player-1");
    EXPECT_EQ(reports.posted[0].userInfo["sessionId"].str(), "sign-1");
    EXPECT_EQ(adapter()->userId().str(), "player-1");
    EXPECT_EQ(adapter()->userNick().str(), "player-1");
    EXPECT_EQ(adapter()->sessionId().str(), "sign-1");
    EXPECT_TRUE(ZEZIVeltoChannelCooperater::defaultCooperater()->isLogin());
    Value real = adapter()->realNameInfo();
    EXPECT_EQ(real["realName"].boolValue(), true);
    EXPECT_EQ(real["age"].integerValue(), 10);

    // A logout in the channel's user centre (-9).
    adapter()->login();
    // Code -9 does more than end the screen: it posts a logout, clears the user id and sets the
    // status back to "0", after which the age reads -1.
    entry->loginFailure(-9, Value("logout"));
    ASSERT_EQ(reports.posted.size(), 2u);
    EXPECT_EQ(reports.posted[1].name, kZeziQCLogoutNotification);
    EXPECT_EQ(reports.posted[1].userInfo["msg"].str(), "logout");
    EXPECT_EQ(adapter()->userId().str(), "");
    EXPECT_FALSE(ZEZIVeltoChannelCooperater::defaultCooperater()->isLogin());
    EXPECT_EQ(helper()->rzStatus().str(), "0");
    EXPECT_EQ(adapter()->realNameInfo()["age"].integerValue(), -1);
}

TEST_F(AdapterTest, EmptyIdentitiesAreLeftOutOfTheLoginReport) {
    adapter()->login();
    // A login without identities is still reported as a success with error 0; the two keys are
    // simply absent. The last argument "0" makes realName false.
    entry->loginSuccess(Value(), Value(""), Value(""), Value("0"));
    ASSERT_EQ(reports.posted.size(), 1u);
    EXPECT_EQ(reports.posted[0].userInfo["error"].integerValue(), 0);
    EXPECT_TRUE(reports.posted[0].userInfo["userId"].isNil());
    EXPECT_TRUE(reports.posted[0].userInfo["sessionId"].isNil());
    EXPECT_EQ(adapter()->realNameInfo()["realName"].boolValue(), false);
}

TEST_F(AdapterTest, LogoutAndIdentityUpdates) {
    adapter()->login();
    entry->loginSuccess(Value(), Value("p"), Value("s"), Value("1"));
    adapter()->updateUserId(Value(""));  // empty texts and non-values are not taken
    // The earlier "p" stays for both id and nick, since neither an empty text nor an array
    // replaces a stored identity.
    adapter()->updateUserNick(Value::array({Value("x")}));
    EXPECT_EQ(adapter()->userId().str(), "p");
    EXPECT_EQ(adapter()->userNick().str(), "p");
    adapter()->updateUserId(Value("server-uid"));
    EXPECT_EQ(adapter()->userId().str(), "server-uid");
    // Numbers from the server's reply are kept as their decimal text.
    adapter()->updateUserId(Value::integer(880001));
    adapter()->updateUserNick(Value(5));
    EXPECT_EQ(adapter()->userId().description(), "880001");
    // A number would print the same digits through description(), so the type is checked
    // separately.
    EXPECT_TRUE(adapter()->userId().isString());
    EXPECT_EQ(adapter()->userNick().str(), "5");
    EXPECT_EQ(adapter()->logout(), 0);
    EXPECT_EQ(entry->count("LoginOut"), 1u);
    EXPECT_EQ(reports.posted.back().name, kZeziQCLogoutNotification);
    EXPECT_EQ(adapter()->userId().str(), "");
    // Starts as true so that the test fails if the block is not called at all.
    bool loggedIn = true;
    adapter()->isLogined([&](bool b) { loggedIn = b; });
    EXPECT_FALSE(loggedIn);
}

TEST_F(AdapterTest, PaymentsReportThroughTheRechargeRecord) {
    auto product = make<ZEZIVeltoProductInfo>();
    product->setAmount(0.5);
    product->setProductName("Gem");
    product->setProductDesc("desc");
    auto role = make<ZEZIVeltoRoleInfo>();
    role->setGameRoleID("r1");
    // The role's setter stores the null object as its default, here the empty text, so no null
    // travels on to the channel.
    role->setServerId(Value::null());
    EXPECT_EQ(adapter()->buyOrderIdProductInfoRoleInfo(Value("VT-1"), product, role), 0);
    auto* pay = entry->last("loadToPayVC");
    // ASSERT stops the test here, since the next lines dereference the pointer.
    ASSERT_NE(pay, nullptr);
    // The amount 0.5 is handed over as money text with two decimals, hence "0.50".
    EXPECT_EQ(pay->args[1].str(), "0.50");
    EXPECT_EQ(pay->args[2].str(), "");
    EXPECT_EQ(pay->args[5].str(), "VT-1");
    entry->payFailure(Value("x"), -5, Value("0.50"));
    Value failed = reports.posted.back().userInfo;
    // The channel's own code -5 is not passed on. The record reports -31, the code for a state
    // that is neither 1 nor 2.
    EXPECT_EQ(failed["error"].integerValue(), -31);
    EXPECT_EQ(failed["orderId"].str(), "VT-1");
    EXPECT_TRUE(failed["cpOrderId"].isNil());  // the product had no order id
    // Compare with the line above: the product's nil order id replaced the record's empty default
    // and lost its key, while the untouched sdkOrderId is still "".
    EXPECT_EQ(failed["sdkOrderId"].str(), "");
    EXPECT_EQ(failed["msg"].str(), "recharge message");
    EXPECT_EQ(ZEZIVeltoChannelCooperater::defaultCooperater()->orderId().str(), "VT-1");
}

TEST_F(AdapterTest, OpenURLsReachTheChannelAndItsFailuresAreCaught) {
    Value url = Value::url("QuorinAmbrePayScheme1001://safepay/?r=1");
    // Makes the entry throw on open-URL calls. The adapter has to catch it, log it and still
    // answer 0, so that the exception does not reach the app.
    entry->throwOnOpenURL = true;
    EXPECT_EQ(adapter()->openURLApplication(url, Value()), 0);
    EXPECT_EQ(adapter()->openURLApplicationOptions(url, Value(), D({})), 0);
    EXPECT_TRUE(log().contains("-[ZEZIVeltoChannel(URL) openURL:application:],channel refused the URL"));
    EXPECT_EQ(adapter()->openURLSourceApplicationApplicationAnnotation(url, Value("src"), Value(), Value()), 0);
    // The calls that threw are counted too, so all three forms of the URL call did reach the
    // entry.
    ASSERT_EQ(entry->calls.size(), 3u);
    EXPECT_TRUE(entry->calls[0].args[1].isEqual(url));
    EXPECT_EQ(entry->calls[2].args[2].str(), "src");
}

TEST_F(AdapterTest, TheOrientationAnswerIsTheChannelsForTheTwoChannelTypes) {
    // The shell's rule: for channel types 39 and 1803 the aggregator's answer, else landscape.
    auto shellRule = [] {
        // Goes through ZEZIVeltoSDK, which asks the adapter by selector text, so this covers the
        // forwarding as well as the adapter's answer checked directly below.
        auto sdk = ZEZIVeltoSDK::defaultInstance();
        int64_t type = sdk->channelType();
        int64_t answer = sdk->applicationSupportedInterfaceOrientationsForWindow(Value(), Value());
        return type == 39 || type == 1803 ? answer : 24;
    };
    // The masks are UIKit's bits: 2 portrait, 8 and 16 the two landscapes. So 26 is portrait plus
    // both landscapes and 24 is landscape alone. Type 977 with mask 2 is shown as 24 because the
    // rule ignores the channel for that type.
    struct Case {
        const char* channelType;
        int64_t channelMask;
        int64_t shown;
    } cases[] = {{"39", 2, 2}, {"1803", 26, 26}, {"977", 2, 24}, {"40", 26, 24}};
    for (const Case& c : cases) {
        // Clears the singletons left by the previous case. It must come before setChannelCfgDic,
        // because the cooperater that holds the dictionary is one of those reset.
        ZEZIVeltoSDK::resetAggregatorForTesting();
        ZEZIVeltoChannelCooperater::defaultCooperater()->setChannelCfgDic(D({{"channel_type", c.channelType}}));
        entry->orientation = c.channelMask;
        EXPECT_EQ(adapter()->applicationSupportedInterfaceOrientationsForWindow(Value(), Value()), c.channelMask);
        EXPECT_EQ(shellRule(), c.shown) << c.channelType;
    }
    // With no channel entry installed the answer is landscape.
    QuorinSDKEntry::installEntry(nullptr);
    EXPECT_EQ(adapter()->applicationSupportedInterfaceOrientationsForWindow(Value(), Value()), 24);
    adapter()->login();
    EXPECT_TRUE(log().contains("VTLog:no channel entry installed, +[QuorinSDK loadLoginViewResultSuccess:failed:]"));
    // A flag left set here would block each later login, although no screen is there to end its
    // turn.
    EXPECT_FALSE(helper()->hasShowLogin()) << "no card opened: a later login may open one";
}

TEST_F(AdapterTest, TheChannelCodeFallsBackToTheFileThenTo977) {
    EXPECT_EQ(adapter()->channelCode().str(), "977");  // no file
    writeConfig(D({{"channel_type", 1803}}));
    EXPECT_EQ(adapter()->channelCode().str(), "1803");
    // The lookup falls through per key, not per dictionary: one is set in memory, but without
    // "channel_type", so the file's 1803 still counts.
    ZEZIVeltoChannelCooperater::defaultCooperater()->setChannelCfgDic(D({{"bundleID", "x"}}));
    EXPECT_EQ(adapter()->channelCode().str(), "1803");
    writeConfig(D({{"bundleID", "x"}}));
    EXPECT_EQ(adapter()->channelCode().str(), "977");
}

TEST_F(AdapterTest, RecordsAndSmallHelpers) {
    auto init = ZEZIVeltochannelInitNotifyInfo::info();
    // The factory gives a success record, so the state is changed to get the failure pair.
    init->setState(0);
    EXPECT_EQ(init->getNotifyDic()["error"].integerValue(), -1);
    EXPECT_EQ(init->getNotifyDic()["msg"].str(), "channel init fail");
    auto recharge = ZEZIVeltoChannelRechargeNotiInfo::info();
    recharge->setState(2);
    EXPECT_EQ(recharge->getNotifyDic()["error"].integerValue(), -32);
    EXPECT_EQ(ZEZIVeltoChanneLoginNotifyInfo::zhuxiaoInfo()->getNotifyName(), kZeziQCLogoutNotification);

    // Expected values are sums of orientation bits. Four "0" flags choose nothing and give all
    // four directions, 2+4+8+16 = 30; portrait with home right is 2+8 = 10; home left alone is 16.
    struct Mask {
        Value cfg;
        int64_t mask;
    } masks[] = {
        {D({{"orientationPotrait", "0"},
            {"orientationPotraitDown", "0"},
            {"orientationHomeLeft", "0"},
            {"orientationHomeRight", "0"}}),
         30},
        {D({{"orientationPotrait", "1"}, {"orientationHomeRight", "1"}}), 10},
        {D({{"orientationHomeLeft", "1"}}), 16},
    };
    for (const Mask& m : masks)
        EXPECT_EQ(ZEZIVeltoChannelCooperater::intValueToInterfaceOrientationMask(m.cfg), m.mask);
    // A mask bit is 1 shifted by the orientation's number, so 2 maps to 1 and 4 to 2. For 26,
    // which holds 2, 8 and 16, the answer is 3, the orientation of bit 8, not portrait.
    EXPECT_EQ(ZEZIVeltoChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(2), 1);
    EXPECT_EQ(ZEZIVeltoChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(4), 2);
    EXPECT_EQ(ZEZIVeltoChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(26), 3);
    // 30 is 2+4+8+16, so four directions are counted.
    EXPECT_EQ(ZEZIVeltoChannelCooperater::countOfUIinterfaceOrientationMask(30), 4);

    // For "b=x=y" the text after the last equals sign is kept, and "c" without an equals sign
    // gives no entry.
    Value params = adapter()->praramsDicFromAtEqualStr(Value("a=1&b=x=y&c"));
    EXPECT_EQ(params["a"].str(), "1");
    EXPECT_EQ(params["b"].str(), "y");
    EXPECT_TRUE(params["c"].isNil());
    EXPECT_TRUE(adapter()->praramsDicFromAtEqualStr(Value()).isNil());
    EXPECT_EQ(adapter()->loginCheckLevel(), 1);
    EXPECT_EQ(adapter()->frameworkVersion().str(), "v1");
}

}  // namespace
