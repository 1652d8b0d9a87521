// AMPayServices: the payment SDK's seams to what lies outside it, each a
// replaceable implementation installed at start-up (or by a test):
//
//  - AMPayDeviceIdentity: the device identifier and the security SDK's token
//    (the device-identity subsystem installs its own; until then the default
//    answers "" and queues nothing);
//  - AMPayURLOpener: the application's canOpenURL/openURL, the one road by
//    which the SDK opens a wallet app, a store page or a web page (the UI
//    layer's router installs itself; the default opens nothing);
//  - AMPayCashierPresenter: a replacement for the H5 cashier's web pages
//    (the default answers no, and MQPWebService shows its own).
// The confirmation alert and the loading overlay are the SDK's own views
// (AMPayAlertView, AMPayLoadView).
//
// Thread safety: installing and reading may happen on any thread; each
// accessor returns the implementation installed at the call (never null).
// Implementations are called on the thread noted at each method.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Value.h"

class MQPWebService;

class AMPayDeviceIdentity {
public:
    virtual ~AMPayDeviceIdentity() = default;
    // The device identifier (24 Base64 or 40 hex characters); "" when none.
    virtual std::string kdid() { return ""; }
    // Whether a kdid answer is a failure text of the identity source: handed
    // on like an identifier but never stored, so a later call asks again.
    virtual bool isFailureText(const std::string& /*kdid*/) { return false; }
    // Queues one token task (mode, {"tid", "userid"}); returns at once.
    virtual void initToken(int /*mode*/, const Value& /*parameters*/) {}
    // The token key id known now (the queued task has not run yet).
    virtual std::string tokenKeyId() { return ""; }
};

class AMPayURLOpener {
public:
    virtual ~AMPayURLOpener() = default;
    // Any thread (the wallet switch runs on a global queue).
    virtual bool canOpenURL(const std::string& /*url*/) { return false; }
    virtual bool openURL(const std::string& /*url*/) { return false; }
};

class AMPayCashierPresenter {
public:
    virtual ~AMPayCashierPresenter() = default;
    // Main thread. Shows the cashier page for `service` instead of the web
    // cashier; false leaves it to the web cashier. The presenter ends it with
    // service.closeWithResult.
    virtual bool open(MQPWebService& /*service*/, const std::string& /*url*/, const Value& /*method*/,
                      const Value& /*title*/, int /*h5mode*/) {
        return false;
    }
};

namespace AMPayServices {

std::shared_ptr<AMPayDeviceIdentity> deviceIdentity();
void setDeviceIdentity(std::shared_ptr<AMPayDeviceIdentity> identity);  // null: the default

std::shared_ptr<AMPayURLOpener> urlOpener();
void setURLOpener(std::shared_ptr<AMPayURLOpener> opener);

std::shared_ptr<AMPayCashierPresenter> cashierPresenter();
void setCashierPresenter(std::shared_ptr<AMPayCashierPresenter> presenter);

// The SDK's one call for opening a URL: asks the opener whether it can and,
// when it can, opens it. Any thread.
bool openURL(const std::string& url);

}  // namespace AMPayServices
