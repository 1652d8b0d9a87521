// A fixture for the security SDK's tests: the RPC fixture (fresh device,
// fake gateway on HTTPS) with the gateway as the production setting and a
// plain-HTTP one as the test setting, and every process-wide object of the
// SDK and the identifier made afresh per test and per "restart".
// Test thread only.
#pragma once

#include "AMSecSecuritySDK/Sources/ASSCommon.h"
#include "AMSecSecuritySDK/Sources/ASSLogger.h"
#include "AMSecSecuritySDK/Sources/ASSSecurityManager.h"
#include "KDIDLib/KDDevice.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NSBundle.h"
#include "platform/net/SCNetworkReachability.h"
#include "platform/ui/UIPasteboard.h"
#include "rpc/RpcTestSupport.h"

class AMSecTest : public RpcGatewayTest {
protected:
    void SetUp() override {
        RpcGatewayTest::SetUp();
        ASSERT_TRUE(plainGateway.start());
        writeSettings(D({}));
        forgetSDK();
    }
    void TearDown() override {
        forgetSDK();
        EXPECT_TRUE(plainGateway.faults().empty()) << plainGateway.faults().front();
        plainGateway.stop();
        SCNetworkReachabilityInjectFlags(std::nullopt);
        RpcGatewayTest::TearDown();
    }
    // The Info.plist with the gateways and `extra` keys.
    void writeSettings(const Value& extra) {
        Value info = D({{"CFBundleIdentifier", "com.test.app"},
                        {"CFBundleShortVersionString", "1.0"},
                        {"ASSGatewayURLProduction", gateway.gatewayURL()},
                        {"ASSGatewayURLTest", plainGateway.gatewayURL()}})
                         .mutableCopy();
        for (const auto& [k, v] : extra.entries()) info.set(k, v);
        writeBundlePlist("Info.plist", info);
        NSBundle::setMainBundlePath(bundlePath());
    }
    // Waits for the SDK's queued work, then forgets its objects: a new process.
    static void forgetSDK() {
        ASSSecurityManager::discardSharedInstance();
        if (auto logger = ASSLogger::sharedInstance()) logger->queue()->waitUntilAllOperationsAreFinished();
        ASSLogger::discardSharedInstance();
        KDDevice::forgetProcessState();
        UIPasteboard::discardOpenPasteboards();
    }
    void restartSDK() {
        forgetSDK();
        restartApp();
    }

    sandbox::RpcGateway plainGateway{sandbox::RpcGateway::Options{false}};
};
