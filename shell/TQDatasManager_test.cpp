#include "shell/TQDatasManager.h"

#include <gtest/gtest.h>

#include "platform/ui/UIAlertView.h"
#include "shell/ShellTestSupport.h"

using sandbox::ShellReply;

namespace {

class DatasManagerTest : public ShellAPITest {
protected:
    std::shared_ptr<TQDatasManager> state() { return TQDatasManager::manager(); }
    // Runs until `count` calls reached the fake and the main queue has delivered their replies.
    void settle(size_t count) {
        ASSERT_TRUE(waitForCalls(count));
        runUntil([] { return false; }, 0.3);
    }
    void TearDown() override {
        for (auto& alert : UIAlertView::visibleAlertViews()) alert->dismissWithClickedButtonIndexAnimated(0, false);
        ShellAPITest::TearDown();
    }
};

TEST_F(DatasManagerTest, AFreshStateHasTheInterceptionSwitchOn) {
    TQDatasManager::resetForTesting();
    auto fresh = TQDatasManager::manager();
    EXPECT_TRUE(fresh->httpIsOn());
    EXPECT_FALSE(fresh->webIsOn());
    EXPECT_FALSE(fresh->isFrist());
    EXPECT_TRUE(fresh->gameId().isNil());
    EXPECT_EQ(fresh, TQDatasManager::manager());
}

TEST_F(DatasManagerTest, DetailsSetTheStartURLWithTheIndexPage) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"https://game.test/play/", "https://game.test/play/indexapp.html"},
        {"https://game.test/play", "https://game.test/playindexapp.html"},
        {"https://game.test/play/?page=indexapp.html", "https://game.test/play/?page=indexapp.html"},
        {"https://game.test/INDEXAPP.HTML", "https://game.test/INDEXAPP.HTMLindexapp.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        api.setStartURL(c.given, "https://game.test/launch.png");
        bool succeeded = false;
        state()->getGameUrlsuccessFailure([&] { succeeded = true; }, [](const Value& m) { ADD_FAILURE() << m.str(); });
        ASSERT_TRUE(runUntil([&] { return succeeded; }, 15));
        EXPECT_EQ(state()->gameUrl().str(), c.kept);
        EXPECT_EQ(state()->launch_image().str(), "https://game.test/launch.png");
    }
    auto request = api.callsTo("GetGameDetailsById").front();
    EXPECT_EQ(request.base, "game");
    EXPECT_EQ(request.keys(), std::vector<std::string>{"gameId"});
    EXPECT_EQ(request.field("gameId"), "1001");
}

TEST_F(DatasManagerTest, DetailsFailuresGiveTheOneMessageAndKeepTheOldURL) {
    state()->setGameUrl(Value("https://kept/indexapp.html"));
    const struct {
        const char* name;
        ShellReply reply;
        bool answered;
    } cases[] = {
        {"code 0", ShellReply::envelope("0", "{\"start_url\":\"https://x/\"}"), true},
        {"code 1, data null", ShellReply::envelope("1", "null"), true},
        {"code 1, no data", ShellReply::envelope("1", ""), true},
        {"code 1, data a text", ShellReply::envelope("1", "\"https://x/\""), true},
        {"code -2", ShellReply::envelope("-2", "{}"), true},
        {"not JSON", ShellReply::raw(200, "text/html", "<p>down</p>"), true},
        {"HTTP 502", ShellReply::raw(502, "text/html", "bad gateway"), true},
        {"code 300", ShellReply::envelope("300", "{\"start_url\":\"https://x/\"}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.scriptReply("GetGameDetailsById", c.reply);
        size_t before = api.calls().size();
        Value message;
        bool succeeded = false;
        state()->getGameUrlsuccessFailure([&] { succeeded = true; }, [&](const Value& m) { message = m; });
        ASSERT_TRUE(runUntil([&] { return api.calls().size() > before; }, 15));
        runUntil([&] { return !message.isNil(); }, c.answered ? 15 : 0.5);
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(message.isNil() ? std::string("(none)") : std::string(message.str()),
                  c.answered ? TQDatasManager::kDetailsFailure : "(none)");
        EXPECT_EQ(state()->gameUrl().str(), "https://kept/indexapp.html");
    }
}

TEST_F(DatasManagerTest, LoginCheckGivesTheUserIdOnlyForCodeOneWithData) {
    api.scriptReply("login/verify/velto/1001", ShellReply::envelope("\"1\"", "{\"userId\":\"u-42\"}"));
    api.scriptReply("login/verify/velto/1001", ShellReply::envelope("1", ""));
    api.scriptReply("login/verify/velto/1001", ShellReply::envelope("0", "{\"userId\":\"u-43\"}"));
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        state()->verifyLoginSuccessFailure(
            D({{"token", "secret-token"}, {"uid", "c-9"}}), [&](const Value& id) { ids.push_back(id.str()); },
            [](const Value&) { ADD_FAILURE() << "failure is never called"; });
    settle(3);
    EXPECT_EQ(ids, std::vector<std::string>{"u-42"});
    auto calls = api.callsTo("login/verify/velto/1001");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].base, "game");
    EXPECT_EQ(calls[0].field("token"), "secret-token");
    EXPECT_EQ(calls[0].field("uid"), "c-9");
    EXPECT_FALSE(log().contains("secret-token"));
}

std::shared_ptr<TQPayResult> order(const Value& json) { return TQPayResult::withDictionary(json); }

// Ids arrive as numbers too: an Info.plist integer, a login check's JSON. Each
// goes on as its decimal text, in bodies, the login check's path and the header.
TEST_F(DatasManagerTest, NumericIdsGoAsTheirDecimalText) {
    state()->setGameId(Value::integer(1001));
    state()->setProviderId(Value::integer(77));
    api.scriptReply("login/verify/velto/1001", ShellReply::envelope("1", "{\"userId\":42}"));
    Value user;
    state()->verifyLoginSuccessFailure(
        D({{"token", "t"}}), [&](const Value& id) { user = id; }, nullptr);
    ASSERT_TRUE(runUntil([&] { return !user.isNil(); }, 15));
    state()->login(user);
    TQUserInfo::sharedUser()->setUserId(user);
    state()->paySuccessFailure(order(D({{"gameId", Value::integer(7)}, {"Money", "1"}})), nullptr, nullptr);
    bool loaded = false;
    state()->getGameUrlsuccessFailure([&] { loaded = true; }, nullptr);
    ASSERT_TRUE(runUntil([&] { return loaded; }, 15));
    settle(4);
    EXPECT_EQ(onlyCall("login/verify/velto/1001").header("providerId"), "77");
    EXPECT_EQ(onlyCall("GetGameDetailsById").field("gameId"), "1001");
    auto account = onlyCall("gameAccount");
    EXPECT_EQ(account.field("userId"), "42");
    EXPECT_EQ(account.field("gameId"), "1001");
    auto order = onlyCall("gameOrder");
    EXPECT_EQ(order.field("userId"), "42");
    EXPECT_EQ(order.field("gameId"), "7");
}

TEST_F(DatasManagerTest, StartAndAccountReports) {
    state()->getTXTDatas();
    state()->login(Value("u-42"));
    settle(2);
    EXPECT_TRUE(state()->txtArray().isArray());
    auto start = onlyCall("gameStart");
    EXPECT_EQ(start.base, "data");
    EXPECT_EQ(start.keys(), std::vector<std::string>{"gameId"});
    EXPECT_EQ(start.field("gameId"), "1001");
    auto account = onlyCall("gameAccount");
    EXPECT_EQ(account.field("userId"), "u-42");
    EXPECT_EQ(account.field("gameId"), "1001");
}

TEST_F(DatasManagerTest, OrderBodyFromThePayRecord) {
    TQUserInfo::sharedUser()->setUserId(Value("u-42"));
    auto record = order(D({{"gameId", "g-7"},
                           {"account", "acc"},
                           {"ServerId", "old-server"},
                           {"xinServerId", "s-3"},
                           {"ServerName", "North"},
                           {"RoleId", "r-1"},
                           {"RoleName", "Hero"},
                           {"RoleLevel", Value::integer(35)},
                           {"payWayId", "9"},
                           {"ProductId", "p-6"},
                           {"ProductName", "Gems"},
                           {"Money", Value::real(6.5)}}));
    Value number;
    state()->paySuccessFailure(
        record, [&](const Value& n) { number = n; }, nullptr);
    ASSERT_TRUE(runUntil([&] { return !number.isNil(); }, 15));
    EXPECT_EQ(number.str(), "order-0001");
    auto request = onlyCall("gameOrder");
    EXPECT_EQ(request.base, "data");
    // The form serializer writes the keys in ascending order.
    EXPECT_EQ(request.keys(), (std::vector<std::string>{"currencyId", "gameAccount", "gameId", "money", "newServerId",
                                                        "payWayId", "productId", "productName", "roleId", "roleLevel",
                                                        "roleName", "serverId", "serverName", "userId"}));
    const std::pair<const char*, const char*> expected[] = {
        {"userId", "u-42"},      {"gameId", "g-7"},      {"gameAccount", "acc"},  {"serverId", "s-3"},
        {"serverName", "North"}, {"roleId", "r-1"},      {"roleName", "Hero"},    {"roleLevel", "35"},
        {"payWayId", "3"},       {"productId", "p-6"},   {"productName", "Gems"}, {"money", "6.5"},
        {"currencyId", "p-6"},   {"newServerId", "s-3"},
    };
    for (auto [key, value] : expected) EXPECT_EQ(request.field(key), value) << key;
}

TEST_F(DatasManagerTest, OrderWithoutProductOrServerSendsEmptyTexts) {
    state()->paySuccessFailure(order(D({{"Money", "6.50"}})), nullptr, nullptr);
    settle(1);
    auto request = onlyCall("gameOrder");
    EXPECT_EQ(request.failure, "");
    for (const char* key : {"productId", "currencyId", "newServerId", "userId", "roleName"}) {
        EXPECT_TRUE(request.hasField(key)) << key;
        EXPECT_EQ(request.field(key), "") << key;
    }
    EXPECT_EQ(request.field("money"), "6.50");
}

TEST_F(DatasManagerTest, ARefusedOrderShowsTheAlertAndCallsNeither) {
    const ShellReply refusals[] = {ShellReply::envelope("1", "null"), ShellReply::envelope("0", "{}")};
    for (const auto& refusal : refusals) {
        api.scriptReply("gameOrder", refusal);
        bool called = false;
        state()->paySuccessFailure(
            order(D({{"Money", "1"}})), [&](const Value&) { called = true; }, [&](const Value&) { called = true; });
        ASSERT_TRUE(runUntil([] { return !UIAlertView::visibleAlertViews().empty(); }, 15));
        auto alert = UIAlertView::visibleAlertViews().back();
        EXPECT_TRUE(alert->title().isNil());
        EXPECT_EQ(alert->message().str(), TQDatasManager::kOrderFailure);
        EXPECT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0).str(), TQDatasManager::kOrderFailureButton);
        EXPECT_FALSE(called);
        alert->dismissWithClickedButtonIndexAnimated(0, false);
        runUntil([] { return UIAlertView::visibleAlertViews().empty(); }, 5);
    }
}

TEST_F(DatasManagerTest, OrderTransportFailureAndReLogin) {
    api.scriptReply("gameOrder", ShellReply::raw(500, "text/html", "down"));
    api.scriptReply("gameOrder", ShellReply::envelope("-2", "{}"));
    std::vector<Value> failures;
    for (int i = 0; i < 2; ++i)
        state()->paySuccessFailure(order(D({{"Money", "1"}})), nullptr,
                                   [&](const Value& f) { failures.push_back(f.isNil() ? Value("(nil)") : f); });
    ASSERT_TRUE(runUntil([&] { return failures.size() == 2; }, 15));
    int nils = 0;
    for (auto& f : failures) {
        ASSERT_TRUE(f.isString());
        if (f.str() == "(nil)") ++nils;
    }
    EXPECT_EQ(nils, 1);  // -2 fails with nothing, the HTTP failure with its user info's text
}

TEST_F(DatasManagerTest, RoleAndPlayTimeReports) {
    TQUserInfo::sharedUser()->setUserId(Value("u-42"));
    auto role = TQRoleResult::withDictionary(D({{"account", "acc"},
                                                {"ServerName", "North"},
                                                {"RoleId", "r-1"},
                                                {"RoleName", "Hero"},
                                                {"RoleLevel", Value::integer(35)},
                                                {"gameId", "g-role"}}));
    role->setXinServerId(Value("s-3"));
    state()->setRoleRes(role);
    state()->uploadRole(role);
    state()->uploadTimer();
    settle(2);
    auto roleCall = onlyCall("gameRole");
    EXPECT_EQ(roleCall.keys(), (std::vector<std::string>{"gameAccount", "gameId", "roleId", "roleLevel", "roleName",
                                                         "serverId", "serverName", "userId"}));
    EXPECT_EQ(roleCall.field("gameId"), "1001");
    EXPECT_EQ(roleCall.field("serverId"), "s-3");
    EXPECT_EQ(roleCall.field("roleLevel"), "35");
    auto timeCall = onlyCall("gameTime");
    EXPECT_EQ(timeCall.keys(), (std::vector<std::string>{"gameAccount", "gameId", "playTime", "roleId", "roleName",
                                                         "serverId", "serverName", "userId"}));
    EXPECT_EQ(timeCall.field("gameId"), "g-role");
    EXPECT_EQ(timeCall.field("userId"), "u-42");
    EXPECT_EQ(timeCall.field("playTime"), "180");
    EXPECT_TRUE(log().contains("=====") && log().contains("++++++"));
}

TEST_F(DatasManagerTest, PlayTimeBeforeAnyRoleStillSendsEveryKey) {
    state()->uploadTimer();
    settle(1);
    auto call = onlyCall("gameTime");
    EXPECT_EQ(call.failure, "");
    EXPECT_EQ(call.keys().size(), 8u);
    EXPECT_EQ(call.field("roleId"), "");
}

}  // namespace
