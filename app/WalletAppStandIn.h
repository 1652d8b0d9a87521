// WalletAppStandIn: the payment provider's wallet app as one of the device's
// installed apps (UIInstalledAppsRouter), for the demo and tests. It takes
// the wallet schemes the payment SDK asks for and hands every URL it is
// opened with to the sandbox's fake wallet (sandbox/payment/FakeWallet.h),
// which checks the launch and makes the return URL with the answer set on
// it (9000 unless told otherwise). The return is opened into the application
// on the main queue as the real app switches back, with "device.wallet" as
// the source application; a launch the wallet gives no return for ends there.
//
// Threads: every member may be called from any thread; answers run on the
// main queue. The router holds the stand-in weakly: keep the returned pointer
// for as long as the app should answer.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/UIInstalledAppsRouter.h"
#include "sandbox/payment/FakeWallet.h"

class WalletAppStandIn {
public:
    static constexpr const char* kAppName = "wallet";
    // The schemes the payment SDK tries for the mainland wallet, in its order.
    static const std::vector<std::string>& schemes();

    // Installs the app on `router` (replacing an app of the same name).
    static std::shared_ptr<WalletAppStandIn> install(std::shared_ptr<UIInstalledAppsRouter> router);
    // Takes the app off the device: its schemes no longer open.
    void uninstall();

    // The fake behind the app: its answer, misbehaviour and the launches it read.
    sandbox::payment::FakeWallet& wallet() { return wallet_; }
    // The return URLs opened into the application, in order.
    std::vector<std::string> returns() const;

private:
    explicit WalletAppStandIn(std::weak_ptr<UIInstalledAppsRouter> router);
    void opened(const Value& url);  // main queue

    std::weak_ptr<UIInstalledAppsRouter> router_;
    sandbox::payment::FakeWallet wallet_;
    mutable std::mutex mutex_;
    std::vector<std::string> returns_;
};
