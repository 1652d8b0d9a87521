// What the channel core's tests share: a fixture with the fake channel server
// (HTTP, or HTTPS trusted through the test CA), deployment settings (in the
// SDK bundle when the test bundle has one) and "ZQ.plist" written into the
// test bundle, fresh shared state, and recording
// doubles of the screens and the payment SDK installed through the seams.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channel/core/ShareVale.h"
#include "channel/core/ZQAmbrepayService.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/core/ZQScreens.h"
#include "channel/core/ZQSdkInitUtil.h"
#include "platform/dispatch/Testing.h"
#include "platform/net/SecTrust.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/channel/ChannelServer.h"

namespace channel_test {

// A key table with offsets over the whole range, so sums need five digits.
inline sandbox::channel::Key testKey() {
    sandbox::channel::Key key{};
    for (size_t i = 0; i < 64; ++i) key[i] = static_cast<uint16_t>((i * 7919 + 13) % 60000);
    return key;
}

inline Value keyValue(const sandbox::channel::Key& key) {
    Value list = Value::mutableArray();
    for (uint16_t k : key) list.add(Value(static_cast<int>(k)));
    return list;
}

class RecordingScreens : public ZQScreens {
public:
    int loginOpened = 0, payOpened = 0, helperHidden = 0, updateShown = 0;
    LoginSuccess loginSuccess;
    LoginFailed loginFailed;
    PaySuccess paySuccess;
    PayFailed payFailed;
    std::vector<Value> payArgs;
    dispatch_source_t timer;
    std::vector<std::string> events;

    void loadAlterLoginVCResultSuccessFailed(LoginSuccess s, LoginFailed f) override {
        ++loginOpened;
        events.push_back("login");
        loginSuccess = std::move(s);
        loginFailed = std::move(f);
    }
    void loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend,
        const Value& productName, const Value& productDesc, PaySuccess s, PayFailed f) override {
        ++payOpened;
        payArgs = {roleId, serviceId, money, cpExtend, productName, productDesc};
        paySuccess = std::move(s);
        payFailed = std::move(f);
    }
    void hideHelperBtn() override {
        ++helperHidden;
        events.push_back("hide");
    }
    dispatch_source_t helperBtnTimer() override { return timer; }
    void setHelperBtnTimer(dispatch_source_t t) override {
        events.push_back(t ? "timer set" : "timer cleared");
        timer = std::move(t);
    }
    void showUpdateView() override {
        ++updateShown;
        events.push_back("update");
    }
    bool acceptQuickLogin = false;  // whether a login screen asked the box app
    std::vector<std::pair<std::string, std::string>> quickLogins;
    bool quickLoginReturned(const Value& userName, const Value& password) override {
        if (!acceptQuickLogin) return false;
        quickLogins.emplace_back(userName.str(), password.str());
        return true;
    }
};

// The payment SDK as the plug meets it, keeping one payment as the SDK
// does: a new order tells the waiting one's callback it was replaced; a
// return URL is answered (to its standby) only while a payment waits, and
// ends it; a screen's leaving closes the waiting payment's "cashier" with the
// cancel result.
class RecordingPayment : public ZQAmbrepayService {
    RT_CLASS(RecordingPayment, ZQAmbrepayService)
    std::vector<std::string> orders, schemes, leftOrders;
    std::vector<Value> processedURLs;
    Value resultForURL = Value::dictionary({{"resultStatus", "9000"}, {"memo", "ok"}});
    Value resultInSdk;                // when set, payOrder answers it at once (a payment that ends in the SDK)
    std::vector<Callback> callbacks;  // each order's, in order
    Callback waiting;                 // the payment the "SDK" runs
    std::string waitingOrder;
    void payOrderFromSchemeCallback(const std::string& order, const std::string& scheme, Callback callback) override {
        orders.push_back(order);
        schemes.push_back(scheme);
        callbacks.push_back(callback);
        if (auto replaced = std::exchange(waiting, nullptr)) replaced(AmbrepaySDK::replacedResult());
        if (resultInSdk) {
            if (callback) callback(resultInSdk);
            return;
        }
        waiting = std::move(callback);
        waitingOrder = order;
    }
    void processOrderWithPaymentResultStandbyCallback(const Value& url, Callback callback) override {
        processedURLs.push_back(url);
        if (!std::exchange(waiting, nullptr)) return;  // nothing waits: ignored
        if (callback) callback(resultForURL);
    }
    void closeCashierForOrder(const std::string& order) override {
        leftOrders.push_back(order);
        if (!waiting || order != waitingOrder) return;
        std::exchange(waiting, nullptr)(Value::dictionary({{"resultStatus", "6001"}, {"memo", ""}, {"result", ""}}));
    }
};

class ChannelTest : public PlatformTest {
protected:
    virtual bool useTLS() const { return false; }

    void SetUp() override {
        PlatformTest::SetUp();
        sandbox::channel::ChannelServerOptions options;
        options.tls = useTLS();
        options.key = testKey();
        server = std::make_unique<sandbox::channel::ChannelServer>(options);
        ASSERT_TRUE(server->start());
        if (useTLS()) {
            ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(sandbox::TestCertificates::shared().caCertFile));
        }
        writeDeployment(Value::dictionary({{"apiBase", Value(server->apiBase())},
                                           {"refererHost", "pay.channel.test"},
                                           {"boxPage", Value(server->baseURL() + "/dazidid/welcome/box")},
                                           {"codingKey", keyValue(testKey())}}));
        writeBundlePlist("ZQ.plist", Value::dictionary({{"QUORIN_APPID", "1001"},
                                                        {"QUORIN_GAMEID", "77"},
                                                        {"QUORIN_APPKEY", "appkey"},
                                                        {"QUORIN_AGENT", "9"}}));
        ShareVale::distroyInstance();
        ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value());
        ZQPayPlug::sharedInstance()->cancelPendingPayment();
        ZQPayPlug::sharedInstance()->setPayWay(0);
        screens = std::make_shared<RecordingScreens>();
        ZQScreens::install(screens);
        payment = make<RecordingPayment>();
        ZQAmbrepayService::install(payment);
    }

    void TearDown() override {
        drainMainRunLoop();
        ZQScreens::install(nullptr);
        ZQAmbrepayService::install(nullptr);
        ShareVale::distroyInstance();
        server.reset();
        PlatformTest::TearDown();
    }

    // Into the SDK bundle when the test bundle has one (the route table reads it there), else the main bundle.
    void writeDeployment(const Value& settings) {
        const bool sdkBundle = std::filesystem::is_directory(bundlePath() + "/ZQSDK.bundle");
        writeBundlePlist(sdkBundle ? "ZQSDK.bundle/ZQDeploy.plist" : "ZQDeploy.plist", settings);
        ZQRouteTable::reloadDeployment();
    }

    // Runs the main run loop until `done` or 20 s of real time (TLS set-up
    // under sanitizers is slow); fails the test on time-out.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(runUntil(done, 20.0)); }

    std::unique_ptr<sandbox::channel::ChannelServer> server;
    std::shared_ptr<RecordingScreens> screens;
    std::shared_ptr<RecordingPayment> payment;
};

}  // namespace channel_test
