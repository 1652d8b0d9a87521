// Test support for the shell: a fixture that runs the fake shell API (both
// bases, HTTPS with the test CA), points the bundle's configuration at it and
// gives each test a fresh shell state and user.
#pragma once

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/net/SecTrust.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/shell/FakeShellAPI.h"
#include "shell/TQDatasManager.h"
#include "shell/TQNetworkRequst.h"

class ShellAPITest : public PlatformTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(api.start());
        PlatformTest::SetUp();
        ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(sandbox::TestCertificates::shared().caCertFile));
        TQDatasManager::resetForTesting();
        TQUserInfo::resetSharedUserForTesting();
        TQDatasManager::manager()->setGameId(Value("1001"));
        TQDatasManager::manager()->setProviderId(Value("77"));
    }
    void TearDown() override {
        api.releaseStalled();
        PlatformTest::TearDown();
        SecTrustSetExtraAnchors({});
        TQDatasManager::resetForTesting();
        TQUserInfo::resetSharedUserForTesting();
    }
    Value infoDictionary() const override {
        Value info = PlatformTest::infoDictionary().mutableCopy();
        info.set(Value("ShellGameServiceBaseURL"), Value(api.gameServiceBase()));
        info.set(Value("ShellDataBaseURL"), Value(api.dataBase()));
        info.set(Value("platform"), Value("ios"));
        return info;
    }
    // Waits (real time, driving the main run loop) for `count` calls to reach the fake.
    bool waitForCalls(size_t count) {
        return runUntil([&] { return api.calls().size() >= count; }, 15);
    }
    sandbox::ShellAPICall onlyCall(const std::string& path) {
        auto calls = api.callsTo(path);
        EXPECT_EQ(calls.size(), 1u) << path;
        return calls.empty() ? sandbox::ShellAPICall{} : calls.front();
    }

    sandbox::FakeShellAPI api;
};
