// The security SDK's classes found by name (the RPC client decodes its
// results by class name; hosts reach the SDK by name) are there in a program
// that never names them in C++.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(AmsecClassesByName, FoundAndMadeByName) {
    const char* names[] = {"ASSSecureSdk",
                           "ASSSecurityManager",
                           "ASSTokenResult",
                           "ASSInputArgument",
                           "ASSStaticInfoCollector",
                           "ASSStorageModel",
                           "ASSLogger",
                           "ASSRPCUpdater",
                           "ASSLogUpdater",
                           "TSCENTERDeviceDataReportRequest",
                           "TSCENTERBaseResult",
                           "TSCENTERDeviceDataReportResult",
                           "TSCENTERAppListCmdRequest",
                           "TSCENTERDeviceDataReportService",
                           "TSCENTERBugTrackMessageService",
                           "TSCENTERAppListCmdService",
                           "AmbSecXKCKeychainQuery",
                           "AmbSecXReachabilityMXXTIY",
                           "internal_DeviceInfoMXXTIY",
                           "KDDevice"};
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
    }
    EXPECT_TRUE(NSClassFromString("TSCENTERDeviceDataReportRequest")->respondsToSelector("dataMapElementClass"));
    EXPECT_EQ(NSClassFromString("TSCENTERDeviceDataReportResult")->superclass, NSClassFromString("TSCENTERBaseResult"));
}

}  // namespace
