/*
 * Turns application callbacks into calls on the shared aggregator, with launch as the one place
 * that sets things up. Launch runs in a fixed order: shell state is filled from the info
 * dictionary, the game start is reported, the init observer is registered, the aggregator is
 * started, and the window is shown last. The later application callbacks fetch the shared
 * aggregator anew and pass their arguments on, with platform objects wrapped as Value. The
 * aggregator's init outcome takes a separate path, through a notification, and ends in the log.
 */
#include "shell/AppDelegate.h"

#include "aggregator/SDKCooperater.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UIScreen.h"
#include "shell/TQDatasManager.h"
#include "shell/ViewController.h"

namespace {
// A null pointer becomes an empty Value instead of a Value that wraps a null object.
Value boxed(const std::shared_ptr<NSObject>& object) { return object ? Value(object) : Value(); }
}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::shareAppDelegate() {
    // The cast gives null when there is no delegate or when it is of another class, so callers
    // must check the result.
    return std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                           const Value& launchOptions) {
    const Value info = NSBundle::mainBundle()->infoDictionary();
    auto state = TQDatasManager::manager();
    // Both ids have to be stored before getTXTDatas() below, because the gameStart request carries
    // the game id.
    state->setGameId(info["game_id"]);
    state->setProviderId(info["provider_id"]);
    // Makes the game web view install the asset cache and switch interception on.
    state->setWebIsOn(true);
    // Reported before the aggregator starts and before the window exists.
    state->getTXTDatas();

    // Observed before the init call: the aggregator may post while it runs.
    auto self = std::static_pointer_cast<AppDelegate>(shared_from_this());
    // The block holds the delegate weakly, so the registration does not keep it alive; a
    // notification that comes after the delegate is gone does nothing.
    std::weak_ptr<AppDelegate> weak = self;
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        self,
        [weak](const NSNotification& note) {
            if (auto delegate = weak.lock()) delegate->zeziQpInitResult(note);
        },
        kZeziQPInitDidFinishedNotification);

    auto config = make<ZEZIVeltoSDKInitConfigure>();
    config->setProductKey(info["productKey"]);
    config->setProductCode(info["productCode"]);
    // This is only the immediate result: non-zero is logged and the launch goes on to build the
    // window. The outcome of the init itself comes later to zeziQpInitResult().
    const int64_t result = ZEZIVeltoSDK::defaultInstance()->initWithConfigApplicationDidFinishLaunchingWithOptions(
        config, boxed(application), launchOptions);
    if (result != 0) NSLog("不能启动初始化：%d", result);

    auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    // The property keeps the window alive once the local pointer goes out of scope. The root
    // controller is set before the window is shown, so it never appears without content.
    setWindow(window);
    window->setRootViewController(make<ViewController>());
    window->makeKeyAndVisible();
    return true;
}

// An error of 0 in the notification's user info logs success, any other value, such as -1, logs
// failure. Nothing else depends on it: there is no retry and no state change.
void AppDelegate::zeziQpInitResult(const NSNotification& note) {
    NSLog("init result:%@", note.userInfo);
    if (ZeziQPInitUserInfo::read(note.userInfo).error != 0) NSLog("渠道初始化失败");
    else NSLog("初始化成功");
}

void AppDelegate::applicationWillResignActive(const std::shared_ptr<UIApplication>& application) {
    ZEZIVeltoSDK::defaultInstance()->applicationWillResignActive(boxed(application));
}
void AppDelegate::applicationDidEnterBackground(const std::shared_ptr<UIApplication>& application) {
    ZEZIVeltoSDK::defaultInstance()->applicationDidEnterBackground(boxed(application));
}
void AppDelegate::applicationWillEnterForeground(const std::shared_ptr<UIApplication>& application) {
    ZEZIVeltoSDK::defaultInstance()->applicationWillEnterForeground(boxed(application));
}
void AppDelegate::applicationDidBecomeActive(const std::shared_ptr<UIApplication>& application) {
    ZEZIVeltoSDK::defaultInstance()->applicationDidBecomeActive(boxed(application));
}
void AppDelegate::applicationWillTerminate(const std::shared_ptr<UIApplication>& application) {
    ZEZIVeltoSDK::defaultInstance()->applicationWillTerminate(boxed(application));
}
void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    const std::shared_ptr<UIApplication>& application, const Value& deviceToken) {
    ZEZIVeltoSDK::defaultInstance()->applicationDidRegisterForRemoteNotificationsWithDeviceToken(boxed(application),
                                                                                                 deviceToken);
}
void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(
    const std::shared_ptr<UIApplication>& application, const Value& error) {
    ZEZIVeltoSDK::defaultInstance()->applicationDidFailToRegisterForRemoteNotificationsWithError(boxed(application),
                                                                                                 error);
}

// The aggregator takes the URL first and the application second, the reverse of this callback.
// Both arrive there as Value, so swapped arguments would still compile.
rt::Optional<bool> AppDelegate::applicationOpenURLOptions(const std::shared_ptr<UIApplication>& application,
                                                          const Value& url, const Value& options) {
    ZEZIVeltoSDK::defaultInstance()->openURLApplicationOptions(url, boxed(application), options);
    return true;
}
rt::Optional<bool> AppDelegate::applicationOpenURLSourceApplicationAnnotation(
    const std::shared_ptr<UIApplication>& application, const Value& url, const Value& sourceApplication,
    const Value& annotation) {
    // Here the application moves to third place, behind the URL and the source application.
    ZEZIVeltoSDK::defaultInstance()->openURLSourceApplicationApplicationAnnotation(url, sourceApplication,
                                                                                   boxed(application), annotation);
    return true;
}
rt::Optional<bool> AppDelegate::applicationHandleOpenURL(const std::shared_ptr<UIApplication>& application,
                                                         const Value& url) {
    ZEZIVeltoSDK::defaultInstance()->openURLApplication(url, boxed(application));
    return true;
}
bool AppDelegate::applicationContinueUserActivityRestorationHandler(
    const std::shared_ptr<UIApplication>& application, const Value& userActivity,
    std::function<void(const Value&)> restorationHandler) {
    (void)restorationHandler;  // the aggregator takes none it could call
    // The empty Value fills the place of the restoration handler.
    ZEZIVeltoSDK::defaultInstance()->applicationContinueUserActivityRestorationHandler(boxed(application), userActivity,
                                                                                       Value());
    return true;
}

rt::Optional<uint64_t> AppDelegate::applicationSupportedInterfaceOrientationsForWindow(
    const std::shared_ptr<UIApplication>& application, const std::shared_ptr<UIWindow>& window) {
    auto sdk = ZEZIVeltoSDK::defaultInstance();
    const int64_t type = sdk->channelType();
    // The aggregator is asked before the type is checked, so it sees the question for every
    // channel type. The type is read on each call, so a changed channel configuration counts from
    // the next question on.
    const int64_t answer = sdk->applicationSupportedInterfaceOrientationsForWindow(boxed(application), boxed(window));
    for (int64_t deciding : kChannelTypesThatDecide)
        if (type == deciding) return static_cast<uint64_t>(answer);
    // For other types the answer is dropped: type 1803 answering 30 returns 30, while type 40
    // answering 26 gets 24.
    return kLandscapeMask;
}

RT_REGISTER(AppDelegate);
RT_CLASS_DEFINED(AppDelegate)
