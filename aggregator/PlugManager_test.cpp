// The plug-in manager: the list file's forms, plug-ins found by name, events
// in the order the aggregator's steps send them, and named calls.
#include "aggregator/PlugManager.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"

namespace {

class PlugInTest : public AggregatorTest {
protected:
    std::shared_ptr<PlugManager> manager() { return PlugManager::sharedInstance(); }
};

// One manager goes through three list files in turn, so each startManager call must also drop what
// the previous file left.
TEST_F(PlugInTest, TheListFilesForms) {
    // No file: nothing is configured and named calls still answer 0.
    manager()->startManager();
    EXPECT_EQ(manager()->pluginsInfo().count(), 0u);
    EXPECT_EQ(manager()->callPlugParams("x", A({})), 0);
    // A dictionary at the top: no plug-ins.
    writePlugins(D({{"managerName", "RecordingPlugin"}}));
    manager()->startManager();
    EXPECT_EQ(manager()->getAllConfigedPlugs().count(), 0u);

    // Five entries cover the lookup outcomes: "a" has both class forms and must use "managerName",
    // "b" names an unknown class, "c" uses the nested form, and "d" and "e" are explained beside
    // them.
    writePlugins(A({
        D({{"name", "a"}, {"managerName", "RecordingPlugin"}, {"eventManager", D({{"manager", "Missing"}})}}),
        D({{"name", "b"}, {"managerName", "NoSuchPluginClass"}}),
        D({{"name", "c"}, {"eventManager", D({{"manager", "LoginOnlyPlugin"}})}}),
        D({{"name", "d"}, {"managerName", "RecordingPlugin"}}),        // the same class twice
        D({{"name", "e"}, {"managerName", "ZEZIVeltoSDKShareInfo"}}),  // a class without a shared instance
    }));
    manager()->startManager();
    EXPECT_EQ(manager()->pluginsInfo().count(), 5u);
    Value plugs = manager()->getAllConfigedPlugs();
    // Entries "b" and "e" drop out, which leaves "a", "c" and "d" in list order.
    ASSERT_EQ(plugs.count(), 3u);
    EXPECT_EQ(plugs[0].obj()->className(), "RecordingPlugin");
    EXPECT_EQ(plugs[1].obj()->className(), "LoginOnlyPlugin");
    // Entries "a" and "d" resolve to one shared object, not to two instances of the class.
    EXPECT_TRUE(plugs[0].isIdenticalTo(plugs[2]));

    manager()->willLogin(PlugManager::eventList({D({{"cfg", 1}})}));
    manager()->initDone(PlugManager::eventList({D({{"cfg", 1}}), D({{"error", 0}})}));
    // willLogin: gives three records, from "a", "c" and "d". initDone: gives only two, because
    // LoginOnlyPlugin does not answer it and is passed over.
    EXPECT_EQ(
        RecordingPlugin::eventNames(),
        (std::vector<std::string>{"willLogin:", "LoginOnlyPlugin willLogin:", "willLogin:", "initDone:", "initDone:"}));

    RecordingPlugin::events().clear();
    // RecordingPlugin is also listed as "a", but the name "d" selects one entry, so exactly one
    // call is recorded.
    EXPECT_EQ(manager()->callPlugParams("d", A({Value("p")})), 0);
    EXPECT_EQ(RecordingPlugin::eventNames(), std::vector<std::string>{"callPlugParams:"});
    // The log line is the name, a comma and the printed array, which opens with a parenthesis.
    EXPECT_TRUE(log().contains("d,("));
    EXPECT_EQ(manager()->getPlugsOfName("zz").count(), 0u);
}

TEST_F(PlugInTest, AListEndsAtItsFirstAbsentValue) {
    // An absent value cuts the list, so the 3 after it is lost and the count is 1.
    EXPECT_EQ(PlugManager::eventList({Value(1), Value(), Value(3)}).count(), 1u);
    // An explicit null is a value like the others and does not end the list, so all three stay.
    EXPECT_EQ(PlugManager::eventList({Value(1), Value::null(), Value(3)}).count(), 3u);
    EXPECT_EQ(PlugManager::eventList({Value()}).count(), 0u);
}

TEST_F(PlugInTest, EventsFollowTheAggregatorsSteps) {
    writeConfig(plainConfig());
    writePlugins(A({D({{"name", "recorder"}, {"managerName", "RecordingPlugin"}})}));
    startAggregator();
    auto sdk = ZEZIVeltoSDK::defaultInstance();
    // The login must be complete before the role and order steps, since the expected order has the
    // login events ahead of them.
    channelLogin();
    ASSERT_TRUE(waitForNotification(kZeziQPLoginNotification));
    auto role = make<ZEZIVeltoSDKGameRoleInfo>();
    role->setGameRoleID("r1");
    sdk->updateRoleInfoWithIsCreate(role, true);
    auto order = ZEZIVeltoSDKPayOrderInfo::info();
    order->setAmount(6);
    sdk->payOrderInfoRoleInfo(order, role);
    // The test plays the payment channel: it waits until the success callback has been handed
    // over, then calls it itself to bring about rechargeOver:.
    ASSERT_TRUE(runUntil([&] { return entry->paySuccess != nullptr; }, kWait));
    entry->paySuccess(Value(), Value());
    sdk->applicationDidRegisterForRemoteNotificationsWithDeviceToken(Value(), Value::data("t", 1));
    // The comparison is exact, so a missing, repeated or reordered event fails it. The single role
    // update made with the create flag set accounts for three of the names, from createRoleInfo:
    // to updateRoleInfo:.
    EXPECT_EQ(RecordingPlugin::eventNames(),
              (std::vector<std::string>{
                  "willInit:", "initDone:", "willLogin:", "loginDone:", "checkLoginResult:", "createRoleInfo:",
                  "enterGameRoleInfo:", "updateRoleInfo:", "willRecharge:", "veltoGetOrderResult:",
                  "willRechargeOrdered:", "rechargeOver:", "registeredPushToken:"}));
    // Each list starts with the configuration.
    for (auto& e : RecordingPlugin::events()) EXPECT_EQ(e.list[0]["product_code"].str(), kCode) << e.name;
    // willInit: configuration, settings, then stops at the absent application.
    EXPECT_EQ(RecordingPlugin::lastEvent("willInit:")->list.count(), 2u);
    // The order id is the fourth value of this list; the next test shows the list one shorter when
    // the server sends no id.
    EXPECT_EQ(RecordingPlugin::lastEvent("willRechargeOrdered:")->list[3].str(), "VT-ORDER-1");
    EXPECT_EQ(RecordingPlugin::lastEvent("checkLoginResult:")->list[1]["data"]["uid"].str(), "880001");
}

TEST_F(PlugInTest, AnOrderReplyWithoutAnIdStillReachesThePlugIns) {
    writeConfig(plainConfig());
    writePlugins(A({D({{"managerName", "RecordingPlugin"}})}));
    // The reply reports success but carries no order id. It is set before the aggregator starts,
    // so it is in place when the order request goes out.
    fake->setDefaultReply(sandbox::kAggregatorOrderPath, R"({"result":true,"data":{}})");
    startAggregator();
    ZEZIVeltoSDK::defaultInstance()->payOrderInfoRoleInfo(ZEZIVeltoSDKPayOrderInfo::info(),
                                                          make<ZEZIVeltoSDKGameRoleInfo>());
    // The event follows the server's reply, so the test runs until it is recorded before looking
    // at its list.
    ASSERT_TRUE(runUntil([] { return RecordingPlugin::lastEvent("willRechargeOrdered:") != nullptr; }, kWait));
    EXPECT_EQ(RecordingPlugin::lastEvent("willRechargeOrdered:")->list.count(), 3u);  // ends at the absent order id
}

}  // namespace
