#include "aggregator/AlertPresenter.h"

#include <cstdlib>

#include "platform/device/UIDevice.h"
#include "platform/foundation/Format.h"

HookPoint<void(const VeltoSDKAlert&)>& AlertPresenter::presentHook() {
    static auto& hook = *new HookPoint<void(const VeltoSDKAlert&)>(
        "AlertPresenter.present",
        [](const VeltoSDKAlert& a) { NSLog("VTLog:no window to show the alert \"%@\" on: %@", a.title, a.message); });
    return hook;
}

HookPoint<void(int)>& AlertPresenter::exitHook() {
    static auto& hook = *new HookPoint<void(int)>("AlertPresenter.exit", [](int status) {
        NSLog("VTLog:exit(%d)", status);
        std::exit(status);
    });
    return hook;
}

bool AlertPresenter::systemSupportsAlertControllers() {
    return std::strtod(UIDevice::currentDevice()->systemVersion().c_str(), nullptr) >= 8.0;
}
