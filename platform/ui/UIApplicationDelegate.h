// UIApplicationDelegate: the application's delegate protocol. Every method is
// optional; a base body is what the platform does without it. The delegate
// is made by UIApplicationMain from its class name and kept for the life of
// the process; it is usually also a UIResponder (the end of the responder
// chain) with a `window` property of its own.
//
// Called on the main thread, in the platform's order (UIApplication.h).
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/Object.h"
#include "platform/ui/UIInterfaceOrientation.h"

class UIApplication;
class UIWindow;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    // --- launch and lifecycle --------------------------------------------------
    virtual bool applicationWillFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                           const Value& launchOptions) {
        (void)application, (void)launchOptions;
        return true;
    }
    virtual bool applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                          const Value& launchOptions) {
        (void)application, (void)launchOptions;
        return true;
    }
    virtual void applicationDidBecomeActive(const std::shared_ptr<UIApplication>& application) { (void)application; }
    virtual void applicationWillResignActive(const std::shared_ptr<UIApplication>& application) { (void)application; }
    virtual void applicationDidEnterBackground(const std::shared_ptr<UIApplication>& application) { (void)application; }
    virtual void applicationWillEnterForeground(const std::shared_ptr<UIApplication>& application) {
        (void)application;
    }
    virtual void applicationWillTerminate(const std::shared_ptr<UIApplication>& application) { (void)application; }
    virtual void applicationDidReceiveMemoryWarning(const std::shared_ptr<UIApplication>& application) {
        (void)application;
    }

    // --- remote notifications --------------------------------------------------
    virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        const std::shared_ptr<UIApplication>& application, const Value& deviceToken) {
        (void)application, (void)deviceToken;
    }
    virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(
        const std::shared_ptr<UIApplication>& application, const Value& error) {
        (void)application, (void)error;
    }

    // --- URLs opened into the application ---------------------------------------
    // The newest form first; when a form is not implemented the application
    // tries the next older one (UIApplication::openURLIntoApplication).
    virtual rt::Optional<bool> applicationOpenURLOptions(const std::shared_ptr<UIApplication>& application,
                                                         const Value& url, const Value& options) {
        (void)application, (void)url, (void)options;
        return rt::notImplemented;
    }
    virtual rt::Optional<bool> applicationOpenURLSourceApplicationAnnotation(
        const std::shared_ptr<UIApplication>& application, const Value& url, const Value& sourceApplication,
        const Value& annotation) {
        (void)application, (void)url, (void)sourceApplication, (void)annotation;
        return rt::notImplemented;
    }
    virtual rt::Optional<bool> applicationHandleOpenURL(const std::shared_ptr<UIApplication>& application,
                                                        const Value& url) {
        (void)application, (void)url;
        return rt::notImplemented;
    }
    virtual bool applicationContinueUserActivityRestorationHandler(
        const std::shared_ptr<UIApplication>& application, const Value& userActivity,
        std::function<void(const Value& restorableObjects)> restorationHandler) {
        (void)application, (void)userActivity, (void)restorationHandler;
        return false;
    }

    // --- orientations ---------------------------------------------------------------
    // Absent: the Info.plist's UISupportedInterfaceOrientations, else all but
    // upside down.
    virtual rt::Optional<uint64_t> applicationSupportedInterfaceOrientationsForWindow(
        const std::shared_ptr<UIApplication>& application, const std::shared_ptr<UIWindow>& window) {
        (void)application, (void)window;
        return rt::notImplemented;
    }

    // The delegate's main window (a delegate with a `window` property
    // answers it; the base has none).
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
};
