// AppDelegate: the game application's delegate. At launch it seeds the shell
// state from Info.plist ("game_id", "provider_id"), switches the web mode on,
// reports the game start, starts the aggregator with its start-up record
// ("productKey", "productCode") and makes the main window with ViewController
// as its root; the game does not wait for the aggregator. Afterwards it only
// relays lifecycle events, URLs opened into the app and user-activity
// continuations to the aggregator, and answers the orientation question:
// landscape, except that channel types 39 and 1803 decide for themselves.
//
// Made by name by the application loop ("AppDelegate"); main thread only.
#pragma once

#include <memory>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIApplicationDelegate.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UIWindow.h"

class AppDelegate : public UIResponder, public UIApplicationDelegate {
    RT_CLASS_DECLARED(AppDelegate, UIResponder)
    RT_PROPERTY(std::shared_ptr<UIWindow>, window, setWindow)

public:
    static constexpr uint64_t kLandscapeMask = 24;  // left and right
    static constexpr int64_t kChannelTypesThatDecide[] = {39, 1803};

    static std::shared_ptr<AppDelegate> shareAppDelegate();

    bool applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                  const Value& launchOptions) override;
    void zeziQpInitResult(const NSNotification& note);

    void applicationWillResignActive(const std::shared_ptr<UIApplication>& application) override;
    void applicationDidEnterBackground(const std::shared_ptr<UIApplication>& application) override;
    void applicationWillEnterForeground(const std::shared_ptr<UIApplication>& application) override;
    void applicationDidBecomeActive(const std::shared_ptr<UIApplication>& application) override;
    void applicationWillTerminate(const std::shared_ptr<UIApplication>& application) override;
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const std::shared_ptr<UIApplication>& application,
                                                                     const Value& deviceToken) override;
    void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::shared_ptr<UIApplication>& application,
                                                                     const Value& error) override;
    // Every URL is claimed as handled: the SDKs look at it, the shell never does.
    rt::Optional<bool> applicationOpenURLOptions(const std::shared_ptr<UIApplication>& application, const Value& url,
                                                 const Value& options) override;
    rt::Optional<bool> applicationOpenURLSourceApplicationAnnotation(const std::shared_ptr<UIApplication>& application,
                                                                     const Value& url, const Value& sourceApplication,
                                                                     const Value& annotation) override;
    rt::Optional<bool> applicationHandleOpenURL(const std::shared_ptr<UIApplication>& application,
                                                const Value& url) override;
    bool applicationContinueUserActivityRestorationHandler(
        const std::shared_ptr<UIApplication>& application, const Value& userActivity,
        std::function<void(const Value& restorableObjects)> restorationHandler) override;
    rt::Optional<uint64_t> applicationSupportedInterfaceOrientationsForWindow(
        const std::shared_ptr<UIApplication>& application, const std::shared_ptr<UIWindow>& window) override;
};
