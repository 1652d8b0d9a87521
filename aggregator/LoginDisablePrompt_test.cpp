// The prompt plug-in: which replies stop the game with an alert, which only
// inform, and which show nothing.
#include "aggregator/LoginDisablePrompt.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/AlertTool.h"

namespace {

class PromptTest : public AggregatorTest {
protected:
    std::shared_ptr<LoginDisablePrompt> plug() {
        return LoginDisablePrompt::sharedInstance(LoginDisablePrompt::staticClass());
    }
    Value reply(const Value& id, const Value& message) {
        return D({{"result", false}, {"error", D({{"id", id}, {"message", message}})}});
    }
};

TEST_F(PromptTest, ADisabledLoginStopsTheGame) {
    struct Case {
        Value id;
        bool shown;
    } cases[] = {
        {Value(30001), true}, {Value("30001"), true}, {Value(10001), false}, {Value(), false}, {Value::null(), false}};
    for (const Case& c : cases) {
        alerts.alerts.clear();
        alerts.exits.clear();
        plug()->checkLoginResult(A({D({}), reply(c.id, "x")}));
        ASSERT_EQ(alerts.alerts.size(), c.shown ? 1u : 0u) << c.id.description();
        if (!c.shown) continue;
        EXPECT_EQ(alerts.alerts[0].title.str(), "提示");
        EXPECT_EQ(alerts.alerts[0].message.str(), "x");
        EXPECT_EQ(alerts.alerts[0].buttonTitles, std::vector<std::string>{"确定"});
        EXPECT_EQ(alerts.alerts[0].window, VeltoSDKAlert::Window::FirstWindow);
        alerts.tap(0);
        EXPECT_EQ(alerts.exits, std::vector<int>{0});
    }
    plug()->checkLoginResult(A({D({})}));                                      // too short
    plug()->checkLoginResult(A({D({}), D({{"error", D({{"id", 30001}})}})}));  // no message: an alert without text
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(alerts.alerts[0].message.isNil());
}

TEST_F(PromptTest, ARefusedOrderOnlyInforms) {
    plug()->veltoGetOrderResult(A({D({}), reply(1000, "商品已下架")}));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message.str(), "商品已下架");
    alerts.tap(0);
    EXPECT_TRUE(alerts.exits.empty());
    plug()->veltoGetOrderResult(A({D({}), reply(30001, "no")}));
    EXPECT_EQ(alerts.alerts.size(), 1u);
}

TEST_F(PromptTest, ARoleCreatedAtOrAfterTheStopTimeStopsTheGame) {
    struct Case {
        Value created;
        Value stop;
        bool shown;
    } cases[] = {
        {Value("1700000500"), Value("1700000500"), true}, {Value("1700000499"), Value("1700000500"), false},
        {Value("1700000600"), Value(1700000500), true},   {Value("0"), Value("1700000500"), false},
        {Value("1700000600"), Value("0"), false},         {Value("1700000600"), Value("(null)"), false},
    };
    for (const Case& c : cases) {
        alerts.alerts.clear();
        plug()->comfirmAbleCreatRoleWithResult(A({D({}), D({{"data", D({{"created_at", c.stop}})}}), c.created}));
        EXPECT_EQ(alerts.alerts.size(), c.shown ? 1u : 0u) << c.created.description() << " " << c.stop.description();
    }
    alerts.alerts.clear();
    plug()->comfirmAbleCreatRoleWithResult(A({D({}), D({{"data", D({{"created_at", "1"}})}}), Value("2")}));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message.str(), "由于游戏运营调整,新角色暂时无法进行游戏,给您带来不便敬请见谅。");
    alerts.tap(0);
    EXPECT_EQ(alerts.exits, std::vector<int>{0});
    plug()->comfirmAbleCreatRoleWithResult(
        A({D({}), D({{"data", D({{"created_at", "1"}})}, {"error", D({{"message", "停止建角"}})}}), Value("2")}));
    EXPECT_EQ(alerts.alerts.back().message.str(), "停止建角");
}

TEST_F(PromptTest, WithoutTheUILayerTheAlertIsOnlyLogged) {
    AlertRecorder::uninstall();
    plug()->checkLoginResult(A({D({}), reply(30001, "x")}));
    EXPECT_TRUE(log().contains("VTLog:no window to show the alert \"提示\" on: x"));
}

TEST(AlertToolCodes, TextsForCodes) {
    EXPECT_EQ(AlertTool::showAlertStringWihtCode(D({{"code", -1}})).str(), "密码错误");
    EXPECT_EQ(AlertTool::showAlertStringWihtCode(D({{"code", "-1102"}})).str(),
              "该信息(手机号、微信、微博、QQ)已绑定其他账号");
    EXPECT_EQ(AlertTool::showAlertStringWihtCode(D({{"code", 5}, {"message", "m"}})).str(), "m");
}

}  // namespace
