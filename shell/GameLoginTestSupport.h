// Test support for the login identity chain: on top of the application
// fixture (fake shell API, page host, fresh application), the fake aggregator
// server with its settings and configuration file, a channel double that
// keeps the login screen's blocks (so a test completes the login), the
// aggregator's start-up steps, and a launch that waits for the game page and
// the aggregator's init report.
//
// Test code only; main thread.
#pragma once

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "shell/AppDelegate.h"
#include "shell/ShellAppTestSupport.h"
#include "shell/TQUserInfo.h"
#include "shell/ViewController.h"

class GameLoginTest : public ShellAppTest {
protected:
    static constexpr const char* kCode = "pc-1001";
    static constexpr const char* kKey = "product-key-1001";

    void SetUp() override {
        ShellAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        aggregator = std::make_unique<sandbox::FakeAggregator>(sandbox::FakeAggregatorOptions{kCode, kKey});
        const std::string host = aggregator->addHost();
        ASSERT_FALSE(host.empty());
        VeltoSDKSettings settings;
        settings.apiHost = host;
        settings.reportHost = host;
        settings.serverListBase = host + "/";
        settings.watchedHostName = "127.0.0.1";
        VeltoSDKSettings::setCurrent(settings);
        writeBundlePlist("veltoChannel.cfg", Value::mutableDictionary({{"product_code", kCode},
                                                                       {"product_key", kKey},
                                                                       {"channel_type", "977"},
                                                                       {"bundleID", "com.test.app"}}));
        entry = std::make_shared<RecordingQuorinEntry>();
        QuorinSDKEntry::installEntry(entry);
        StartupSequence sequence;
        ZEZIVeltoSDK::addStartupSteps(sequence);
        sequence.run();
    }
    void TearDown() override {
        runUntil([] { return false; }, 0.05);  // requests in flight end first
        delegate.reset();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        QuorinSDKEntry::installEntry(nullptr);
        VeltoSDKSettings::setCurrent(std::nullopt);
        aggregator.reset();
        ShellAppTest::TearDown();
    }
    Value infoDictionary() const override {
        Value info = ShellAppTest::infoDictionary().mutableCopy();
        info.set(Value("game_id"), Value("1001"));
        info.set(Value("provider_id"), Value("77"));
        info.set(Value("productKey"), Value(kKey));
        info.set(Value("productCode"), Value(kCode));
        return info;
    }

    // Real-time bound of a wait on the fakes: a launch makes several TLS round
    // trips, which take many seconds in a sanitizer build on a loaded machine.
    static constexpr double kWait = 60;

    // Launches the application; waits (real time, up to `bound` seconds) for
    // the aggregator's init report and the loaded game page.
    std::shared_ptr<TQWebView> launchToThePage(double bound = kWait) {
        delegate = make<AppDelegate>();
        UIApplication::sharedApplication()->setDelegate(delegate);
        EXPECT_TRUE(UIApplication::sharedApplication()->launch());
        auto controller = std::dynamic_pointer_cast<ViewController>(delegate->window()->rootViewController());
        EXPECT_TRUE(controller);
        if (!controller) return nullptr;
        EXPECT_TRUE(runUntil([&] { return !aggregator->callsTo(sandbox::kAggregatorInitPath).empty(); }, bound));
        EXPECT_TRUE(runUntil(
            [&] {
                auto web = controller->webview();
                return web && !web->URL().isNil() && !web->loading();
            },
            bound));
        return controller->webview();
    }
    // The channel double completes the login its screen was opened for.
    void completeChannelLogin(const std::string& user, const std::string& sign) {
        ASSERT_TRUE(entry->loginSuccess);
        entry->loginSuccess(Value("1700000000"), Value(user), Value(sign), Value("1"));
    }

    std::unique_ptr<sandbox::FakeAggregator> aggregator;
    std::shared_ptr<RecordingQuorinEntry> entry;
    std::shared_ptr<AppDelegate> delegate;
};
