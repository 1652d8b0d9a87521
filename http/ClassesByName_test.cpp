// The classes of the HTTP library (both copies) that code finds by name (plug-ins, nibs, the
// system's own "does the class exist" checks) are there in a program that
// never names them in C++: the library is linked whole. Each is found by its
// name and, where it has a factory, makes an instance of itself.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(HttpClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "CRHTTPSessionManager",
        "SDPHTTPSessionManager",
        "CRURLSessionManager",
        "SDPURLSessionManager",
        "CRURLSessionManagerTaskDelegate",
        "SDPURLSessionManagerTaskDelegate",
        "CRHTTPRequestSerializer",
        "SDPHTTPRequestSerializer",
        "CRJSONRequestSerializer",
        "SDPJSONRequestSerializer",
        "CRPropertyListRequestSerializer",
        "SDPPropertyListRequestSerializer",
        "CRHTTPResponseSerializer",
        "SDPHTTPResponseSerializer",
        "CRJSONResponseSerializer",
        "SDPJSONResponseSerializer",
        "CRXMLParserResponseSerializer",
        "SDPXMLParserResponseSerializer",
        "CRPropertyListResponseSerializer",
        "SDPPropertyListResponseSerializer",
        "CRImageResponseSerializer",
        "SDPImageResponseSerializer",
        "CRCompoundResponseSerializer",
        "SDPCompoundResponseSerializer",
        "CRSecurityPolicy",
        "SDPSecurityPolicy",
        "CRNetworkReachabilityManager",
        "SDPNetworkReachabilityManager",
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

}  // namespace
