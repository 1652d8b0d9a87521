// What the payment SDK's tests share: a fixture on the platform's test
// fixture with the fake gateway (HTTPS, its key configured as the gateway's
// key, its certificate authority trusted), the fake wallet behind the SDK's
// URL opener, recording doubles for the device-identity and cashier seams, a
// shown key window that counts the loading overlays put on it (the alert and
// the overlay are real views), and helpers to wait for the main queue's
// deliveries.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "payment/AMPayAlertView.h"
#include "payment/AMPayLoadView.h"
#include "payment/AMPayNetwork.h"
#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/APKKeychainBindings.h"
#include "payment/MQPCrashHandler.h"
#include "payment/MQPTrackManager.h"
#include "payment/MQPWebService.h"
#include "platform/net/SecTrust.h"
#include "platform/testing/PlatformTest.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/payment/FakeGateway.h"
#include "sandbox/payment/FakeWallet.h"

namespace paytest {

class RecordingIdentity : public AMPayDeviceIdentity {
public:
    std::string kdidValue = "kdidAAAAAAAAAAAAAAAAAAAA";
    std::string keyId = "vkey;id(1)";
    std::mutex mutex;
    std::vector<Value> tokenRequests;
    bool kdidIsFailureText = false;
    std::string kdid() override { return kdidValue; }
    bool isFailureText(const std::string& text) override { return kdidIsFailureText && text == kdidValue; }
    void initToken(int mode, const Value& parameters) override {
        std::lock_guard lock(mutex);
        EXPECT_EQ(mode, 0);
        tokenRequests.push_back(parameters);
    }
    std::string tokenKeyId() override { return keyId; }
};

// The application's URL router: the fake wallet for its schemes, a record of
// every other URL (store pages, web pages), which "open" when `othersOpen`.
class WalletRouter : public AMPayURLOpener {
public:
    explicit WalletRouter(sandbox::payment::FakeWallet& wallet) : wallet_(wallet) {}
    bool othersOpen = true;
    bool canOpenURL(const std::string& url) override {
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(url.substr(0, url.find("://")));
        }
        return wallet_.canOpen(url) || (othersOpen && url.find("ambrepayclient") == std::string::npos);
    }
    bool openURL(const std::string& url) override {
        if (wallet_.canOpen(url)) return wallet_.open(url);
        std::lock_guard lock(mutex_);
        others_.push_back(url);
        return othersOpen;
    }
    std::vector<std::string> others() {
        std::lock_guard lock(mutex_);
        return others_;
    }
    // The schemes asked about, in order.
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    sandbox::payment::FakeWallet& wallet_;
    std::mutex mutex_;
    std::vector<std::string> others_, asked_;
};

// The key window: counts the loading overlays added to it and taken off it.
class RecordingWindow : public UIWindow {
    RT_CLASS(RecordingWindow, UIWindow)
public:
    int shows = 0, dismissals = 0;
    void didAddSubview(const std::shared_ptr<UIView>& view) override {
        UIWindow::didAddSubview(view);
        shows += std::dynamic_pointer_cast<AMPayLoadView>(view) != nullptr;
    }
    void willRemoveSubview(const std::shared_ptr<UIView>& view) override {
        dismissals += std::dynamic_pointer_cast<AMPayLoadView>(view) != nullptr;
        UIWindow::willRemoveSubview(view);
    }
    // The alert controller shown in any shown window (the SDK's alerts come
    // in a window of their own, above this one).
    std::shared_ptr<UIAlertController> shownAlert() const {
        for (auto& window : UIApplication::sharedApplication()->windows()) {
            if (!window || window->isHidden()) continue;
            for (auto& sub : window->subviews())
                if (auto vc = sub->viewController())
                    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(vc->presentedViewController()))
                        return alert;
        }
        return nullptr;
    }
};

// Shows the cashier by recording it; the test closes it with a result.
class RecordingCashier : public AMPayCashierPresenter {
public:
    struct Open {
        std::string url;
        Value method, title;
        int h5mode;
    };
    std::vector<Open> opens;
    std::weak_ptr<MQPWebService> service;
    bool open(MQPWebService& s, const std::string& url, const Value& method, const Value& title, int h5mode) override {
        opens.push_back({url, method, title, h5mode});
        service = std::static_pointer_cast<MQPWebService>(s.shared_from_this());
        return true;
    }
    void close(const Value& result) {
        if (auto s = service.lock()) s->closeWithResult(result);
    }
};

class PaymentTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        const auto& certs = sandbox::TestCertificates::shared();
        ASSERT_TRUE(certs.ok);
        SecTrustSetExtraAnchorsFromPEMFile(certs.caCertFile);
        ASSERT_TRUE(gateway.start());
        AMPaySettings::override(D({{"GatewayURL", Value(gateway.gatewayURL())},
                                   {"LogURL", Value(gateway.logURL())},
                                   {"GatewayPublicKey", Value(gateway.publicKeyBase64())}}));
        APKKeychainBindingsController::sharedKeychainBindingsController()->forgetValues();
        router = std::make_shared<WalletRouter>(wallet);
        AMPayServices::setURLOpener(router);
        AMPayServices::setDeviceIdentity(identity);
        UIApplication::resetSharedApplicationForTesting();
        window = makeView<RecordingWindow>(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
        AMPayServices::setCashierPresenter(cashier);
    }
    void TearDown() override {
        // Let the requests and uploads still in flight end, so that none runs into the process's exit.
        runUntil(
            [] {
                return AMPayNetwork::defaultClient()->operationQueue()->operationCount() == 0 &&
                       MQPTrackManager::shared()->uploadTasks().empty();
            },
            10);
        runUntil([] { return false; }, 0.1);
        MQPCrashHandler::stopTrack();
        AMPayServices::setURLOpener(nullptr);
        AMPayServices::setDeviceIdentity(nullptr);
        AMPayServices::setCashierPresenter(nullptr);
        AMPaySettings::reset();
        SecTrustSetExtraAnchors({});
        window.reset();
        PlatformTest::TearDown();
        UIApplication::resetSharedApplicationForTesting();
    }
    // A new process on the same device: stored values are read again.
    void restart() {
        restartApp();
        APKKeychainBindingsController::sharedKeychainBindingsController()->forgetValues();
    }

    sandbox::payment::FakeGateway gateway;
    sandbox::payment::FakeWallet wallet;
    std::shared_ptr<WalletRouter> router;
    std::shared_ptr<RecordingIdentity> identity = std::make_shared<RecordingIdentity>();
    std::shared_ptr<RecordingWindow> window;
    std::shared_ptr<RecordingCashier> cashier = std::make_shared<RecordingCashier>();
};

// A result block that keeps every dictionary it gets. The block shares what
// it keeps: a test whose wait failed leaves while the payment may still hold
// the block, and a late answer then lands in the shared list, not in the
// test's finished frame.
struct Results {
    std::shared_ptr<std::vector<Value>> got = std::make_shared<std::vector<Value>>();
    std::function<void(const Value&)> block() const {
        return [got = got](const Value& v) { got->push_back(v); };
    }
    size_t count() const { return got->size(); }
    Value last() const { return got->empty() ? Value() : got->back(); }
};

}  // namespace paytest

// Included by one test file per test program.
RT_REGISTER(paytest::RecordingWindow);
