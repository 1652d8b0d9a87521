#include "aggregator/AlertPresenter.h"

#include <cstdlib>

#include "platform/device/UIDevice.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UIWindowScene.h"

namespace {

double systemVersion() { return std::strtod(UIDevice::currentDevice()->systemVersion().c_str(), nullptr); }

// The "window" of an object that answers it (an application or scene
// delegate); null otherwise.
std::shared_ptr<UIWindow> windowOf(const std::shared_ptr<NSObject>& object) {
    if (!object || !object->respondsToSelector("window")) return nullptr;
    return object->performSelector("window").as<UIWindow>();
}

std::shared_ptr<UIViewController> presenterFor(const VeltoSDKAlert& alert) {
    if (auto controller = alert.presentingController.as<UIViewController>()) return controller;
    auto window = alert.window == VeltoSDKAlert::Window::FirstWindow ? AlertPresenter::firstWindow()
                                                                     : AlertPresenter::baseGetCurrentShowWindow();
    return window ? window->rootViewController() : nullptr;
}

void presentOnScreen(const VeltoSDKAlert& alert) {
    auto presenter = presenterFor(alert);
    if (!presenter) {
        NSLog("VTLog:no window to show the alert \"%@\" on: %@", alert.title, alert.message);
        return;
    }
    auto controller = UIAlertController::alertControllerWithTitleMessagePreferredStyle(alert.title, alert.message,
                                                                                       UIAlertControllerStyleAlert);
    for (size_t i = 0; i < alert.buttonTitles.size(); ++i) {
        controller->addAction(UIAlertAction::actionWithTitleStyleHandler(
            Value(alert.buttonTitles[i]), UIAlertActionStyleDefault,
            [action = alert.action, index = static_cast<int64_t>(i)](const UIAlertActionRef&) {
                if (action) action(index);
            }));
    }
    presenter->presentViewControllerAnimatedCompletion(controller, true, nullptr);
}

}  // namespace

HookPoint<void(const VeltoSDKAlert&)>& AlertPresenter::presentHook() {
    static NeverDestroyed<HookPoint<void(const VeltoSDKAlert&)>> hook("AlertPresenter.present", presentOnScreen);
    return *hook;
}

HookPoint<void(int)>& AlertPresenter::exitHook() {
    static NeverDestroyed<HookPoint<void(int)>> hook("AlertPresenter.exit", [](int status) {
        NSLog("VTLog:exit(%d)", status);
        UIApplication::exitWithStatus(status);
    });
    return *hook;
}

bool AlertPresenter::systemSupportsAlertControllers() { return systemVersion() >= 8.0; }

std::shared_ptr<UIWindow> AlertPresenter::baseGetCurrentShowWindow() {
    auto app = UIApplication::sharedApplication();
    if (auto key = app->keyWindow()) return key;
    if (auto window = windowOf(std::dynamic_pointer_cast<NSObject>(app->delegate()))) return window;
    auto windows = app->windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->windowLevel() == UIWindowLevelNormal) return *it;
    if (systemVersion() < 13.0) return nullptr;
    std::shared_ptr<UIWindow> found;
    for (const auto& scene : app->connectedScenes()) {
        auto windowScene = std::dynamic_pointer_cast<UIWindowScene>(scene);
        if (!windowScene || windowScene->activationState() != UISceneActivationStateForegroundActive) continue;
        if (auto delegate = windowScene->delegate(); delegate && delegate->respondsToSelector("window")) {
            found = windowOf(delegate);
        } else {
            auto sceneWindows = windowScene->windows();
            found = sceneWindows.empty() ? nullptr : sceneWindows.front();
        }
    }
    return found;
}

std::shared_ptr<UIWindow> AlertPresenter::firstWindow() {
    auto windows = UIApplication::sharedApplication()->windows();
    return windows.empty() ? nullptr : windows.front();
}
