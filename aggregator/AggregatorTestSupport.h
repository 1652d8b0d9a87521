// What the aggregator's tests share: a recording channel entry (it keeps the
// blocks the adapter hands it, so a test fires them), an alert recorder that
// taps buttons, a notification recorder, a recording plug-in found by name,
// and a fixture that gives each test a fresh aggregator, a fake aggregator
// server on 127.0.0.1 and a reachable network.
//
// Test code only; main thread.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aggregator/AlertPresenter.h"
#include "aggregator/PlugManager.h"
#include "aggregator/QuorinSDKEntry.h"
#include "aggregator/SDKCooperater.h"
#include "aggregator/SDKNetworkManager.h"
#include "aggregator/VeltoSDKSettings.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/net/SCNetworkReachability.h"
#include "platform/runtime/StartupSequence.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/aggregator/FakeAggregator.h"

// The channel entry double: records every call and keeps the blocks.
class RecordingQuorinEntry : public QuorinSDKEntry {
public:
    struct Call {
        std::string operation;
        std::vector<Value> args;
    };
    std::vector<Call> calls;
    LoginSuccess loginSuccess;
    LoginFailure loginFailure;
    RoleResult roleBlock;
    PaySuccess paySuccess;
    PayFailure payFailure;
    int64_t orientation = 24;
    bool throwOnOpenURL = false;

    size_t count(const std::string& operation) const {
        size_t n = 0;
        for (auto& c : calls) n += c.operation == operation;
        return n;
    }
    const Call* last(const std::string& operation) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->operation == operation) return &*it;
        return nullptr;
    }

    void didFinishLaunching() override { calls.push_back({"didFinishLaunching", {}}); }
    void loadLoginViewResultSuccessFailed(LoginSuccess success, LoginFailure failed) override {
        calls.push_back({"loadLoginView", {}});
        loginSuccess = std::move(success);
        loginFailure = std::move(failed);
    }
    void LoginOut() override { calls.push_back({"LoginOut", {}}); }
    void SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(const Value& roleId, const Value& roleName,
                                                                             const Value& roleLevel,
                                                                             const Value& zoneId, const Value& zoneName,
                                                                             const Value& attach,
                                                                             RoleResult block) override {
        calls.push_back({"SetUserInfoData", {roleId, roleName, roleLevel, zoneId, zoneName, attach}});
        roleBlock = std::move(block);
    }
    void loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
        const Value& roleId, const Value& money, const Value& serverId, const Value& productName,
        const Value& productDesc, const Value& attach, PaySuccess success, PayFailure faild) override {
        calls.push_back({"loadToPayVC", {roleId, money, serverId, productName, productDesc, attach}});
        paySuccess = std::move(success);
        payFailure = std::move(faild);
    }
    void applicationHandleOpenURL(const Value& application, const Value& url) override {
        calls.push_back({"handleOpenURL", {application, url}});
        if (throwOnOpenURL) throw std::runtime_error("channel refused the URL");
    }
    void applicationOpenURLOptions(const Value& application, const Value& url, const Value& options) override {
        calls.push_back({"openURLOptions", {application, url, options}});
        if (throwOnOpenURL) throw std::runtime_error("channel refused the URL");
    }
    void applicationOpenURLSourceApplicationAnnotation(const Value& application, const Value& url,
                                                       const Value& sourceApplication,
                                                       const Value& annotation) override {
        calls.push_back({"openURLSourceApplication", {application, url, sourceApplication, annotation}});
    }
    int64_t applicationSupportedInterfaceOrientationsForWindow(const Value& application, const Value& window) override {
        calls.push_back({"supportedInterfaceOrientations", {application, window}});
        return orientation;
    }
};

// Records the alerts the aggregator presents and the exits their buttons ask for.
class AlertRecorder {
public:
    std::vector<VeltoSDKAlert> alerts;
    std::vector<int> exits;

    void install() {
        AlertPresenter::presentHook().install([this](const VeltoSDKAlert& a, const auto&) { alerts.push_back(a); });
        AlertPresenter::exitHook().install([this](int status, const auto&) { exits.push_back(status); });
    }
    static void uninstall() {
        AlertPresenter::presentHook().reset();
        AlertPresenter::exitHook().reset();
    }
    // Taps a button of the latest alert.
    void tap(int64_t index) {
        ASSERT_FALSE(alerts.empty());
        if (alerts.back().action) alerts.back().action(index);
    }
};

// Records the aggregator's notifications to the shell, in order.
class NotificationRecorder {
public:
    struct Posted {
        std::string name;
        Value userInfo;
    };
    std::vector<Posted> posted;

    NotificationRecorder() {
        for (const char* name : {kZeziQPInitDidFinishedNotification, kZeziQPLoginNotification,
                                 kZeziQPLogoutNotification, kZeziQPRealAuthNotification, kZeziQPNotiRecharge,
                                 kZeziQPLeavedNotification, kZeziQPPauseOverNotification}) {
            tokens_.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                name, Value(), nullptr, [this](const NSNotification& n) {
                    posted.push_back({n.name, n.userInfo});
                }));
        }
    }
    ~NotificationRecorder() {
        for (auto& t : tokens_) NSNotificationCenter::defaultCenter()->removeObserver(t.get());
    }
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (auto& p : posted) n += p.name == name;
        return n;
    }
    Value lastOf(const std::string& name) const {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (it->name == name) return it->userInfo;
        return Value();
    }

private:
    std::vector<std::shared_ptr<NSNotificationToken>> tokens_;
};

// A notification's user info written through its struct and read back: the
// keys as written, in order, and the dictionary the read-back struct writes
// again (equal to `written` when reading kept every field).
struct UserInfoTrip {
    std::vector<std::string> keys;
    Value written;
    Value rewritten;
};

template <class Info>
UserInfoTrip userInfoTrip(const Value& written) {
    UserInfoTrip trip{{}, written, Info::read(written).dictionary()};
    for (const auto& [key, value] : written.entries()) trip.keys.push_back(key.str());
    return trip;
}

template <class Info>
UserInfoTrip userInfoTrip(const Info& info) {
    return userInfoTrip<Info>(info.dictionary());
}

// A table row: a trip and the key texts its receiver reads, in the order written.
struct UserInfoCase {
    const char* what;
    UserInfoTrip trip;
    std::vector<std::string> keys;
};

inline void expectUserInfoCases(const std::vector<UserInfoCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.trip.keys, c.keys);
        EXPECT_TRUE(c.trip.rewritten.isEqual(c.trip.written)) << c.trip.rewritten.description();
    }
}

// A plug-in found by name: records every event it gets, in order.
class RecordingPlugin : public NSObject {
    RT_CLASS(RecordingPlugin, NSObject)

public:
    struct Event {
        std::string name;
        Value list;
    };
    static std::vector<Event>& events() {
        static std::vector<Event> e;
        return e;
    }
    static std::shared_ptr<RecordingPlugin> sharedInstance(rt::ReceivingClass cls) {
        return rt::sharedInstance<RecordingPlugin>(cls);
    }
    static std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (auto& e : events()) names.push_back(e.name);
        return names;
    }
    static const Event* lastEvent(const std::string& name) {
        for (auto it = events().rbegin(); it != events().rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }
    void record(const char* name, const Value& list) { events().push_back({name, list}); }
    int64_t callPlugParams(const Value& list) {
        record("callPlugParams:", list);
        return 7;
    }
};

// A second plug-in that answers only one event (a plug-in may implement any subset).
class LoginOnlyPlugin : public NSObject {
    RT_CLASS(LoginOnlyPlugin, NSObject)

public:
    static std::shared_ptr<LoginOnlyPlugin> sharedInstance(rt::ReceivingClass cls) {
        return rt::sharedInstance<LoginOnlyPlugin>(cls);
    }
    void willLogin(const Value& list) { RecordingPlugin::events().push_back({"LoginOnlyPlugin willLogin:", list}); }
};

#define RECORDING_PLUGIN_EVENT_(sel)                                                              \
    RT_OP(sel, ::Operation([](NSObject* self, const std::vector<Value>& args) {                   \
              static_cast<RecordingPlugin*>(self)->record(sel, args.empty() ? Value() : args[0]); \
              return Value();                                                                     \
          }))

RT_REGISTER(RecordingPlugin, RT_CLASS_OP("sharedInstance", &RecordingPlugin::sharedInstance),
            RT_OP("callPlugParams:", &RecordingPlugin::callPlugParams), RECORDING_PLUGIN_EVENT_("willInit:"),
            RECORDING_PLUGIN_EVENT_("initDone:"), RECORDING_PLUGIN_EVENT_("willLogin:"),
            RECORDING_PLUGIN_EVENT_("loginDone:"), RECORDING_PLUGIN_EVENT_("willRecharge:"),
            RECORDING_PLUGIN_EVENT_("willRechargeOrdered:"), RECORDING_PLUGIN_EVENT_("rechargeOver:"),
            RECORDING_PLUGIN_EVENT_("createRoleInfo:"), RECORDING_PLUGIN_EVENT_("enterGameRoleInfo:"),
            RECORDING_PLUGIN_EVENT_("updateRoleInfo:"), RECORDING_PLUGIN_EVENT_("registeredPushToken:"),
            RECORDING_PLUGIN_EVENT_("checkLoginResult:"), RECORDING_PLUGIN_EVENT_("veltoGetOrderResult:"),
            RECORDING_PLUGIN_EVENT_("comfirmAbleCreatRoleWithResult:"), RECORDING_PLUGIN_EVENT_("showPayAntiIndulge:"));
RT_REGISTER(LoginOnlyPlugin, RT_CLASS_OP("sharedInstance", &LoginOnlyPlugin::sharedInstance),
            RT_OP("willLogin:", &LoginOnlyPlugin::willLogin));

// A fresh aggregator per test, with the fake server, a reachable network, the
// recording entry and the alert recorder installed.
class AggregatorTest : public PlatformTest {
protected:
    static constexpr const char* kCode = "pc-1001";
    static constexpr const char* kKey = "product-key-0123456789";  // longer than 8 bytes: cut to 8
    static constexpr const char* kChannel = "977";
    // Real-time limit of each wait (TLS and sanitizer builds are slow under a full parallel run).
    static constexpr double kWait = 30;

    void SetUp() override {
        PlatformTest::SetUp();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        RecordingPlugin::events().clear();
        SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
        fake = std::make_unique<sandbox::FakeAggregator>(sandbox::FakeAggregatorOptions{kCode, kKey});
        api = fake->addHost();
        ASSERT_FALSE(api.empty());
        VeltoSDKSettings settings;
        settings.apiHost = api;
        settings.reportHost = api;
        settings.serverListBase = api + "/";
        settings.watchedHostName = "127.0.0.1";
        VeltoSDKSettings::setCurrent(settings);
        entry = std::make_shared<RecordingQuorinEntry>();
        QuorinSDKEntry::installEntry(entry);
        alerts.install();
        recorder = std::make_unique<NotificationRecorder>();
    }

    void TearDown() override {
        // Let requests in flight end before the aggregator's objects go.
        runUntil([] { return false; }, 0.05);
        recorder.reset();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        QuorinSDKEntry::installEntry(nullptr);
        AlertRecorder::uninstall();
        VeltoSDKSettings::setCurrent(std::nullopt);
        SCNetworkReachabilityInjectFlags(std::nullopt);
        fake.reset();
        PlatformTest::TearDown();
    }

    // A plain configuration file with the product and the channel.
    Value plainConfig(std::initializer_list<std::pair<Value, Value>> extra = {}) const {
        Value cfg = Value::mutableDictionary(
            {{"product_code", kCode}, {"product_key", kKey}, {"channel_type", kChannel}, {"bundleID", "com.test.app"}});
        for (auto& [k, v] : extra) cfg.set(k, v);
        return cfg;
    }
    void writeConfig(const Value& cfg) { writeBundlePlist("veltoChannel.cfg", cfg); }
    void writePlugins(const Value& list) { writeBundlePlist("veltoPlugins.cfg", list); }

    // The start-up steps, as the application runs them before its loop.
    void runStartupSteps() {
        StartupSequence sequence;
        ZEZIVeltoSDK::addStartupSteps(sequence);
        sequence.run();
    }

    // Start-up steps, then the shell's init call; waits until the init report was answered.
    void startAggregator(bool waitForInitReport = true) {
        runStartupSteps();
        auto config = make<ZEZIVeltoSDKInitConfigure>();
        config->setProductCode(kCode);
        config->setProductKey(kKey);
        EXPECT_EQ(ZEZIVeltoSDK::defaultInstance()->initWithConfigApplicationDidFinishLaunchingWithOptions(
                      config, Value(), Value()),
                  0);
        if (waitForInitReport) {
            ASSERT_TRUE(runUntil([&] { return !fake->callsTo(sandbox::kAggregatorInitPath).empty(); }, kWait));
            runUntil([] { return false; }, 0.05);
        }
    }

    // A channel login that the user completes on the channel's screen.
    void channelLogin(const std::string& user = "u-100", const std::string& sign = "sign-abc",
                      const std::string& rz = "1") {
        ASSERT_EQ(ZEZIVeltoSDK::defaultInstance()->login(), 0);
        ASSERT_TRUE(entry->loginSuccess);
        entry->loginSuccess(Value("1700000000"), Value(user), Value(sign), Value(rz));
    }

    bool waitForNotification(const std::string& name, size_t count = 1) {
        return runUntil([&] { return recorder->count(name) >= count; }, kWait);
    }

    std::unique_ptr<sandbox::FakeAggregator> fake;
    std::string api;
    std::shared_ptr<RecordingQuorinEntry> entry;
    AlertRecorder alerts;
    std::unique_ptr<NotificationRecorder> recorder;
};
