// The aggregator's classes that code finds by name (the adapter, the plug-ins
// of the plug-in list, and the shared objects and records plug-ins reach by
// name and read by key) are
// there in a program that never names them in C++: the library is linked
// whole. Each is found by its name and, where it has a factory, makes an
// instance of itself; the by-name class operations answer.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(AggregatorClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "ZEZIVeltoChannel",
        "LoginDisablePrompt",
        "AlertTool",
        "ZEZIVeltoSDK",
        "SDKCooperater",
        "PlugManager",
        "ZEZIVeltoChannelCooperater",
        "ZEZIVeltoSDKInitConfigure",
        "ZEZIVeltoSDKGameRoleInfo",
        "ZEZIVeltoSDKPayOrderInfo",
        "ZEZIVeltoSDKShareInfo",
        "ZEZIVeltoRoleInfo",
        "ZEZIVeltoProductInfo",
        "ZEZIVeltochannelInitNotifyInfo",
        "ZEZIVeltoChanneLoginNotifyInfo",
        "ZEZIVeltoChannelRechargeNotiInfo",
    };
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
        EXPECT_TRUE(cls->isSubclassOfClass(NSClassFromString("NSObject"))) << name;
        if (!cls->factory) continue;
        std::shared_ptr<NSObject> instance = cls->createInstance();
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_EQ(instance->getClass(), cls) << name;
    }
}

TEST(AggregatorClassesByName, ThePlugInAndTheAdapterAnswerTheirOperationsByName) {
    Class prompt = NSClassFromString("LoginDisablePrompt");
    ASSERT_TRUE(prompt->respondsToSelector("sharedInstance"));
    Value plug = prompt->performClassSelector("sharedInstance");
    ASSERT_TRUE(plug.isObject());
    EXPECT_TRUE(plug.isIdenticalTo(prompt->performClassSelector("sharedInstance")));
    for (const char* event : {"checkLoginResult:", "veltoGetOrderResult:", "comfirmAbleCreatRoleWithResult:"})
        EXPECT_TRUE(plug.obj()->respondsToSelector(event)) << event;
    EXPECT_FALSE(plug.obj()->respondsToSelector("willInit:"));

    Class adapterClass = NSClassFromString("ZEZIVeltoChannel");
    Value adapter = adapterClass->performClassSelector("defaultChannel");
    ASSERT_TRUE(adapter.isObject());
    for (const char* op : {"login", "logout", "userId", "realNameInfo",
                           "updateRoleInfoWith:isCreate:", "buyOrderId:productInfo:roleInfo:", "openURL:application:",
                           "application:supportedInterfaceOrientationsForWindow:", "updatePayDict:"})
        EXPECT_TRUE(adapter.obj()->respondsToSelector(op)) << op;
    for (const char* absent : {"showToolBar:", "hideToolBar", "pause", "enterUserCenter", "userType", "getPaayParams",
                               "cpsChannelId", "realAuth", "callSDKShare:"})
        EXPECT_FALSE(adapter.obj()->respondsToSelector(absent)) << absent;
    EXPECT_EQ(adapter.obj()->performSelector("channelName").str(), "Tarvolo_iOS");
}

}  // namespace
