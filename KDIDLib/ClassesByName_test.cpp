// The device identifier's classes found by name (the security SDK calls
// "kdid" on "KDDevice") are there in a program that never names them in C++.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(KdidClassesByName, FoundAndMadeByName) {
    const char* names[] = {"KDDevice",
                           "KDIDFreeUDID",
                           "KDIDMain",
                           "KDIDHelper",
                           "KDIDPersistentConf",
                           "KDIDPersistentFile",
                           "KDIDKeychainItemWrapper",
                           "AidManager",
                           "AidRequester",
                           "AidStorage"};
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
    }
    EXPECT_TRUE(NSClassFromString("KDDevice")->respondsToSelector("kdid"));
    EXPECT_TRUE(NSClassFromString("KDDevice")->respondsToSelector("aid:token:"));
}

}  // namespace
