// The login identity chain in one piece: the page asks for the login, the
// aggregator opens the channel's login screen, the channel double completes
// it, the aggregator checks it with its fake server and announces the login,
// the shell checks the aggregator's token with the shell API and hands the
// shell's user id to the page; a logout reloads the page. Headless engine,
// virtual clock, the fake aggregator and the fake shell API on loopback.
#include "shell/GameLoginTestSupport.h"

namespace {

class HeadlessGameLoginTest : public GameLoginTest {
protected:
    void post(const std::string& name) {
        ASSERT_TRUE(engine->lastPage()->postMessage(name, Value())) << name;
        runUntil([] { return false; }, 0.05);
    }
    std::vector<std::string> pageCalls() {
        std::vector<std::string> out;
        for (auto& script : engine->lastPage()->scripts())
            if (script.rfind("receive", 0) == 0) out.push_back(script);
        return out;
    }
};

TEST_F(HeadlessGameLoginTest, TheAggregatorsLoginReachesThePageAsTheShellsUserIdAndALogoutReloads) {
    api.scriptReply("login/verify/velto/1001",
                    sandbox::ShellReply::envelope("1", R"({"userId":"u-42","token":"shell-token"})"));
    auto web = launchToThePage();
    ASSERT_TRUE(web);

    // Before any login the page is told there is no user.
    post("appLogin");
    ASSERT_FALSE(pageCalls().empty());
    EXPECT_EQ(pageCalls().back(), "receiveUserInfo('')");

    // "isSimulator": the SDK type goes back and the login reaches the channel's screen.
    post("isSimulator");
    ASSERT_TRUE(runUntil([&] { return entry->count("loadLoginView") == 1; }, kWait));
    EXPECT_EQ(pageCalls().back(), "receiveGameSdkType('GameSdk')");

    // The player logs in on the channel's screen.
    completeChannelLogin("ch-user-7", "ch-sign-7");
    ASSERT_TRUE(runUntil([&] { return !api.callsTo("gameAccount").empty(); }, kWait));

    // The aggregator checked the channel's identity with its server ...
    auto checks = aggregator->callsTo(sandbox::kAggregatorCheckLoginPath);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].field("uid"), "ch-user-7");
    EXPECT_EQ(checks[0].field("token"), "ch-sign-7");
    // ... the shell checked the aggregator's token and user with the shell API ...
    auto verify = api.callsTo("login/verify/velto/1001");
    ASSERT_EQ(verify.size(), 1u);
    EXPECT_EQ(verify[0].failure, "");
    EXPECT_EQ(verify[0].field("token"), "vt-token-880001");
    EXPECT_EQ(verify[0].field("uid"), "880001");
    EXPECT_FALSE(log().contains("vt-token-880001"));  // the token never reaches the log in the clear
    // ... and keeps the shell's own user id, which it reports as the game account.
    EXPECT_EQ(TQUserInfo::sharedUser()->userId().str(), "u-42");
    auto account = api.callsTo("gameAccount");
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(account[0].field("userId"), "u-42");
    EXPECT_EQ(account[0].field("gameId"), "1001");

    // The page's "appLogin" now gets the user id.
    post("appLogin");
    EXPECT_EQ(pageCalls().back(), "receiveUserInfo('u-42')");

    // A logout reloads the game page.
    const size_t loads = pages.requestCount();
    EXPECT_EQ(ZEZIVeltoSDK::defaultInstance()->logout(), 0);
    EXPECT_TRUE(runUntil([&] { return pages.requestCount() > loads; }, kWait));
    EXPECT_EQ(entry->count("LoginOut"), 1u);
}

TEST_F(HeadlessGameLoginTest, ALoginTheShellAPIRefusesLeavesThePageWithoutAUser) {
    api.scriptReply("login/verify/velto/1001", sandbox::ShellReply::envelope("0", "null", "token expired"));
    auto web = launchToThePage();
    ASSERT_TRUE(web);
    post("isSimulator");
    ASSERT_TRUE(runUntil([&] { return entry->count("loadLoginView") == 1; }, kWait));
    completeChannelLogin("ch-user-8", "ch-sign-8");
    ASSERT_TRUE(runUntil([&] { return !api.callsTo("login/verify/velto/1001").empty(); }, kWait));
    runUntil([] { return false; }, 0.2);

    EXPECT_TRUE(TQUserInfo::sharedUser()->userId().isNilOrNull());
    EXPECT_TRUE(api.callsTo("gameAccount").empty());
    post("appLogin");
    EXPECT_EQ(pageCalls().back(), "receiveUserInfo('')");
}

}  // namespace
