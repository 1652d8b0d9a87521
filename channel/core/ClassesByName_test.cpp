// The channel core's classes that code finds by name (the response models
// through "responseWithDic:", row models and element classes through the
// mapping kit, the entry, the shared state and the pay plug through their
// class operations) are there in a program that never names them in C++:
// the library is linked whole. Each is found by its name and makes an
// instance of itself.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(ChannelCoreClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "QuorinSDK",      "ShareVale",      "ZQPayPlug",
        "ZQSdkInitUtil",  "ZQBaseResponse", "LoginResult",
        "RegisterResult", "rzResult",       "GetMyPtbResult",
        "GetNotice",      "LoginOut",       "PtbPay",
        "PayWay",         "HelpQQAndTel",   "QuickPay",
        "OrderRecords",   "GameDetail",     "NotifyServer",
        "WeiXinInfo",     "DiscountPayWay", "GetMyDiscountResult",
        "AmbrepayInfo",   "ZQSubViewModel", "ZQCouponsModel",
        "ZQProperty",     "ZQPropertyType", "ZQPropertyKey",
    };
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
        ASSERT_TRUE(cls->factory) << name;
        std::shared_ptr<NSObject> instance = cls->createInstance();
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_EQ(instance->getClass(), cls) << name;
    }
    // The operations called by name answer.
    EXPECT_TRUE(NSClassFromString("LoginResult")->respondsToSelector("responseWithDic:"));
    EXPECT_TRUE(NSClassFromString("ZQSubViewModel")->respondsToSelector("kv_replacedKeyFromPropertyName"));
    EXPECT_TRUE(NSClassFromString("QuorinSDK")->respondsToSelector("application:openURL:options:"));
}

}  // namespace
