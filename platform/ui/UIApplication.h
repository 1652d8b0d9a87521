// UIApplication: the running application: its delegate, windows, key window,
// scene, status bar, interface orientation, background tasks, the URLs it
// opens in other applications and those opened into it.
//
// One shared instance (sharedApplication(), also found by name: the class
// "UIApplication" answers "sharedApplication"); UIApplicationMain makes it of
// the principal class, makes the delegate from its class name, launches and
// runs NSRunLoop::mainRunLoop() until terminate().
//
// Lifecycle, in the platform's order (delegate method, then notification):
//   launch:      willFinishLaunching, didFinishLaunching,
//                UIApplicationDidFinishLaunchingNotification; the interface
//                orientation is chosen; then becoming active:
//                applicationDidBecomeActive, UIApplicationDidBecomeActiveNotification
//   background:  applicationWillResignActive, UIApplicationWillResignActiveNotification,
//                applicationDidEnterBackground, UIApplicationDidEnterBackgroundNotification
//   foreground:  applicationWillEnterForeground, UIApplicationWillEnterForegroundNotification,
//                applicationDidBecomeActive, UIApplicationDidBecomeActiveNotification
//   terminate:   applicationWillTerminate, UIApplicationWillTerminateNotification
// Before launch (tests that never launch) the application counts as active.
//
// Windows: every window made with initWithFrame joins (weakly: a window
// nobody keeps goes away); `windows` lists them by level, then in the order
// they were shown. The key window stays key while hidden, until another
// window becomes key or it goes away.
//
// Interface orientation: at launch, the device profile's orientation when
// the supported mask (the delegate's answer for the key window, else the
// Info.plist's UISupportedInterfaceOrientations, else all but upside down)
// allows it, else the mask's first orientation. Changing it turns the
// screen's bounds, resizes windows that filled the screen and posts the
// will/did change notifications (the did notification's user info holds the
// previous orientation).
//
// Background tasks expire on the platform clock: kBackgroundTimeAllowance
// seconds after the application entered the background, the expiration
// handlers of the tasks still open run on the main run loop.
//
// Main thread only, except exitWithStatus and beginning and ending background
// tasks (any thread: work on other threads asks for time to finish).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/HookPoint.h"
#include "platform/ui/UIApplicationDelegate.h"
#include "platform/ui/UIApplicationURLRouter.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UIResponder.h"

class UIWindow;
class UIScene;
class UIWindowScene;
class UIEvent;

enum UIApplicationState : int64_t {
    UIApplicationStateActive = 0,
    UIApplicationStateInactive = 1,
    UIApplicationStateBackground = 2,
};

enum UIStatusBarStyle : int64_t {
    UIStatusBarStyleDefault = 0,
    UIStatusBarStyleLightContent = 1,
    UIStatusBarStyleDarkContent = 3,
};

enum UIStatusBarAnimation : int64_t {
    UIStatusBarAnimationNone = 0,
    UIStatusBarAnimationFade = 1,
    UIStatusBarAnimationSlide = 2,
};

using UIBackgroundTaskIdentifier = uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* UIApplicationStatusBarOrientationUserInfoKey =
    "UIApplicationStatusBarOrientationUserInfoKey";
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationOpenURLOptionsAnnotationKey = "UIApplicationOpenURLOptionsAnnotationKey";
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationOpenSettingsURLString = "app-settings:";

class UIApplication : public UIResponder {
    RT_CLASS_DECLARED(UIApplication, UIResponder)
    RT_PROPERTY(bool, idleTimerDisabled, setIdleTimerDisabled)
    RT_PROPERTY(bool, networkActivityIndicatorVisible, setNetworkActivityIndicatorVisible)
    RT_PROPERTY(int64_t, applicationIconBadgeNumber, setApplicationIconBadgeNumber)
    RT_PROPERTY(UIStatusBarStyle, statusBarStyle, setStatusBarStyle)
    RT_PROPERTY(bool, statusBarHidden, setStatusBarHidden)

public:
    static constexpr double kBackgroundTimeAllowance = 30;

    UIApplication();
    ~UIApplication() override;

    // Made on first use (of this class) unless UIApplicationMain made one of
    // its principal class first.
    static std::shared_ptr<UIApplication> sharedApplication();

    // --- delegate ---------------------------------------------------------------
    std::shared_ptr<UIApplicationDelegate> delegate() const;
    // Held weakly (UIApplicationMain keeps the delegate it made).
    void setDelegate(const std::shared_ptr<UIApplicationDelegate>& delegate);

    // --- state --------------------------------------------------------------------
    UIApplicationState applicationState() const { return state_; }
    RT_PROPERTY_COMPUTED(applicationState)
    bool isIdleTimerDisabled() const { return idleTimerDisabled(); }
    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible(); }

    // --- windows and scenes ----------------------------------------------------------
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
    // The one window scene (foreground active while the application is active).
    std::vector<std::shared_ptr<UIScene>> connectedScenes() const;
    std::shared_ptr<UIWindowScene> windowScene() const { return scene_; }

    // --- status bar --------------------------------------------------------------------
    bool isStatusBarHidden() const { return statusBarHidden(); }
    void setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation animation);
    void setStatusBarStyleAnimated(UIStatusBarStyle style, bool animated);
    // Zero while hidden; the screen's width by the top safe-area inset (at
    // least 20 points) in portrait; zero in landscape (a phone hides it there).
    CGRect statusBarFrame() const;
    UIInterfaceOrientation statusBarOrientation() const;
    // Turns the interface (see above); the same orientation changes nothing.
    void setStatusBarOrientation(UIInterfaceOrientation orientation);
    // The delegate's mask for the window, or the Info.plist's, or 26.
    uint64_t supportedInterfaceOrientationsForWindow(const std::shared_ptr<UIWindow>& window);
    // Applies the orientation rule again (launch; the device profile turned).
    void updateInterfaceOrientation();

    // --- background tasks ----------------------------------------------------------------
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    UIBackgroundTaskIdentifier beginBackgroundTaskWithNameExpirationHandler(const Value& name,
                                                                            std::function<void()> handler);
    // Unknown or ended identifiers are ignored.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    // A very large number while not in the background.
    double backgroundTimeRemaining() const;
    size_t openBackgroundTaskCount() const;

    // --- opening URLs in other applications -----------------------------------------------
    bool canOpenURL(const Value& url);
    // The older, synchronous form: whether an application took the URL.
    bool openURL(const Value& url);
    // The completion runs on the main run loop with whether it was opened.
    void openURLOptionsCompletionHandler(const Value& url, const Value& options,
                                         std::function<void(bool success)> completion);
    void setURLRouter(std::shared_ptr<UIApplicationURLRouter> router);
    std::shared_ptr<UIApplicationURLRouter> urlRouter() const { return router_; }

    // --- URLs opened into this application ---------------------------------------------------
    // Hands the URL to the delegate: application:openURL:options: when it
    // implements it, else application:openURL:sourceApplication:annotation:
    // (from the options' source application and annotation), else
    // application:handleOpenURL:; false when it implements none.
    bool openURLIntoApplication(const Value& url, const Value& options = Value());

    // --- events and actions --------------------------------------------------------------------
    // To the window of the event's touches.
    void sendEvent(UIEvent& event);
    // Performs `action` (an operation registered by name) on the target, or
    // with a nil target on the first responder able to (from the first
    // responder, else the key window, up the chain). Arguments: the sender,
    // then the event. False when nobody performed it.
    bool sendActionToFromForEvent(const std::string& action, const Value& target, const Value& sender, UIEvent* event);

    // --- remote notifications --------------------------------------------------------------------
    void registerForRemoteNotifications() { registeredForRemote_ = true; }
    bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }

    // --- lifecycle (the system's moves, see above) -------------------------------------------------
    // False when the delegate's will/did finish launching answered false.
    bool launch(const Value& launchOptions = Value());
    void moveToBackground();
    void moveToForeground();
    // Active <-> inactive without going to the background (an interruption).
    void resignActive();
    void becomeActive();
    // applicationWillTerminate and its notification; UIApplicationMain then returns.
    void terminate();
    bool isTerminated() const { return terminated_; }

    // --- the process -------------------------------------------------------------------------------
    // Ends the process through exitHook() (the base calls std::exit); tests
    // install a replacement that records the status.
    static void exitWithStatus(int status);
    static HookPoint<void(int status)>& exitHook();

    // The delegate, when it is a responder (and not a view or controller).
    std::shared_ptr<UIResponder> nextResponder() const override;

    // Back to a fresh application (tests): windows, key window, delegate,
    // flags, status bar, background tasks, router, scene, first responder and
    // the main screen (read from the device profile again).
    static void resetSharedApplicationForTesting();

    // --- for windows ---------------------------------------------------------------------------------
    void windowDidAppear(const std::shared_ptr<UIWindow>& window);
    void registerWindow(const std::shared_ptr<UIWindow>& window);
    void setKeyWindow(const std::shared_ptr<UIWindow>& window);

private:
    struct Task {
        Value name;
        std::function<void()> handler;
    };
    void setState(UIApplicationState state);
    void postLifecycle(const std::string& notification);
    void scheduleExpiry();
    void cancelExpiry();
    void expireTasks();
    uint64_t infoPlistOrientationMask() const;

    std::weak_ptr<UIApplicationDelegate> delegate_;
    std::shared_ptr<UIApplicationDelegate> ownedDelegate_;
    UIApplicationState state_ = UIApplicationStateActive;
    std::vector<std::weak_ptr<UIWindow>> windows_;
    std::weak_ptr<UIWindow> keyWindow_;
    uint64_t nextShownOrder_ = 1;
    std::shared_ptr<UIWindowScene> scene_;
    mutable std::mutex tasksMutex_;  // guards tasks_ and nextTask_
    std::map<UIBackgroundTaskIdentifier, Task> tasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
    double backgroundDeadline_ = 0;  // monotonic
    uint64_t expiryToken_ = 0;
    std::shared_ptr<UIApplicationURLRouter> router_;
    bool registeredForRemote_ = false;
    bool terminated_ = false;
    bool orientationChosen_ = false;

    friend int UIApplicationMain(int argc, char** argv, const Value& principalClassName,
                                 const Value& delegateClassName);
};
using UIApplicationRef = std::shared_ptr<UIApplication>;

// Makes the application (of the principal class; nil: the Info.plist's
// NSPrincipalClass, else UIApplication) and its delegate (by class name; nil:
// none), runs the start-up sequence, launches, and runs the main run loop
// until the application terminates. Returns 0, or 1 when a class name names
// no suitable class (logged). Must be called on the main thread.
int UIApplicationMain(int argc, char** argv, const Value& principalClassName, const Value& delegateClassName);
