#include "app/WalletAppStandIn.h"

#include <set>

#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

const std::vector<std::string>& WalletAppStandIn::schemes() {
    static const NeverDestroyed<std::vector<std::string>> list(
        std::vector<std::string>{"ambrepaymatrixbwf0cml3", "ambminipayauth"});
    return *list;
}

WalletAppStandIn::WalletAppStandIn(std::weak_ptr<UIInstalledAppsRouter> router)
    : router_(std::move(router)), wallet_(std::set<std::string>(schemes().begin(), schemes().end())) {}

std::shared_ptr<WalletAppStandIn> WalletAppStandIn::install(std::shared_ptr<UIInstalledAppsRouter> router) {
    // The constructor is private, so std::make_shared could not call it.
    auto app = std::shared_ptr<WalletAppStandIn>(new WalletAppStandIn(router));
    std::weak_ptr<WalletAppStandIn> weak = app;
    router->installApp(
        kAppName, schemes(),
        [weak](const Value& url, const Value&) {
            if (auto self = weak.lock()) self->opened(url);
        },
        std::string("device.") + kAppName);
    return app;
}

void WalletAppStandIn::uninstall() {
    if (auto router = router_.lock()) router->removeApp(kAppName);
}

std::vector<std::string> WalletAppStandIn::returns() const {
    std::lock_guard lock(mutex_);
    return returns_;
}

void WalletAppStandIn::opened(const Value& url) {
    if (!wallet_.open(url.absoluteString())) return;
    const auto back = wallet_.takeReturnURL();
    if (!back) return;  // the player backed out in the wallet
    Value returnURL = Value::url(*back);
    if (!returnURL.isURL()) {
        LogWrite("wallet app: the return is no URL: " + *back);
        return;
    }
    {
        // Held for the append alone: code reached by openIntoApplication may call returns(), which
        // takes this same non-recursive mutex.
        std::lock_guard lock(mutex_);
        returns_.push_back(*back);
    }
    if (auto router = router_.lock()) router->openIntoApplication(returnURL, kAppName);
}
