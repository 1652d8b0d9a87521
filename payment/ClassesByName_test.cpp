// The payment SDK's classes that code finds by name (the tracking manager
// finds the payment interface so; keyed archives name the tracking record)
// are present in a program that never names them in C++.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(PaymentClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "AmbrepaySDK",
        "AMPayProcessor",
        "AMPayRoute",
        "AMPaySecurity",
        "AMPayNetwork",
        "APURLConnectionOperation",
        "APHTTPRequestOperation",
        "APJSONRequestOperation",
        "MQPTrackModel",
        "MQPErrorTrack",
        "MQPTrackManager",
        "APKKeychainBindings",
        "APKKeychainBindingsController",
        "BizContext",
        "APConfig",
        "MQPWebService",
        "AMPayAlertView",
        "AMPayAuthInfo",
    };
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_NE(cls->createInstance(), nullptr) << name;
    }
}

TEST(PaymentClassesByName, ThePaymentInterfaceAnswersWhatTheTrackingManagerAsks) {
    Class cls = NSClassFromString("AmbrepaySDK");
    ASSERT_TRUE(cls && cls->respondsToSelector("defaultService"));
    Value service = cls->performClassSelector("defaultService");
    ASSERT_TRUE(service.obj());
    EXPECT_TRUE(service.obj()->respondsToSelector("processor"));
    EXPECT_EQ(service.obj()->performSelector("processor").obj()->className(), "AMPayProcessor");
}

}  // namespace
