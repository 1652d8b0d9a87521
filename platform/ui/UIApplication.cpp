/*
 * Runs the application object: it starts the process, moves it between active, inactive and
 * background, and passes events, actions and URLs to windows, responders and the delegate.
 * UIApplicationMain creates the object, stores it in the shared slot, launches it and then turns
 * the main run loop until terminate sets a flag. A state change updates the state and the scene
 * first, then calls the delegate, then posts the notification. Entering the background also starts
 * a timer that runs the handlers of tasks still open, and coming back cancels it. Windows and the
 * delegate are referenced weakly, so something else must own them.
 */
#include "platform/ui/UIApplication.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

#include "platform/device/UIDevice.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/SharedInstanceSlot.h"
#include "platform/runtime/StartupSequence.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UIWindowScene.h"

UIApplication::UIApplication() {
    scene_ = make<UIWindowScene>();
    scene_->setActivationState(UISceneActivationStateForegroundActive);
    router_ = std::make_shared<UIRecordingURLRouter>();
}

UIApplication::~UIApplication() = default;

// Creates a plain UIApplication on first use, so code that runs without UIApplicationMain gets one
// too. Once UIApplicationMain has filled the slot, its instance, possibly of a subclass, is what
// comes back.
std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    auto& app = SharedInstanceSlot<UIApplication>::instance();
    if (!app) {
        app = make<UIApplication>();
        UIUpdateCycle::install();
    }
    return app;
}

std::shared_ptr<UIApplicationDelegate> UIApplication::delegate() const { return delegate_.lock(); }

void UIApplication::setDelegate(const std::shared_ptr<UIApplicationDelegate>& delegate) { delegate_ = delegate; }

// The delegate ends the responder chain, and only if it is a responder itself. The application,
// views and view controllers are refused because they come earlier in the chain, and returning one
// could send a walk round in a circle.
std::shared_ptr<UIResponder> UIApplication::nextResponder() const {
    auto d = std::dynamic_pointer_cast<UIResponder>(delegate());
    if (!d || d.get() == this || std::dynamic_pointer_cast<UIView>(d) || std::dynamic_pointer_cast<UIViewController>(d))
        return nullptr;
    return d;
}

// --- windows -----------------------------------------------------------------------

void UIApplication::registerWindow(const std::shared_ptr<UIWindow>& window) {
    // Entries of destroyed windows are dropped at each registration, so the list does not fill up
    // with them. A window already listed keeps its place.
    std::erase_if(windows_, [](const auto& w) { return w.expired(); });
    for (auto& w : windows_)
        if (w.lock() == window) return;
    windows_.push_back(window);
}

void UIApplication::windowDidAppear(const std::shared_ptr<UIWindow>& window) {
    registerWindow(window);
    // Showing a window again gives it a new, higher number, which moves it in front of the others
    // at its level.
    window->shownOrder_ = nextShownOrder_++;
}

void UIApplication::setKeyWindow(const std::shared_ptr<UIWindow>& window) {
    auto old = keyWindow();
    if (old == window) return;
    // Stored before either window is told, so code run by the two callbacks meets the change
    // already made. Null leaves the application without a key window.
    keyWindow_ = window;
    if (old) old->resignKeyWindow();
    if (window) window->becomeKeyWindow();
}

// Lists the live windows from back to front: lower levels first, and within a level the one shown
// longest ago. For example, A (level 0, shown third), B (level 1000, shown first) and C (level 0,
// shown second) come out as C, A, B.
std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::pair<size_t, std::shared_ptr<UIWindow>>> list;
    for (size_t i = 0; i < windows_.size(); ++i)
        if (auto w = windows_[i].lock()) list.emplace_back(i, w);
    // Windows equal in level and shown order stay in registration order, which a plain sort would
    // not promise.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a.second->windowLevel() != b.second->windowLevel())
            return a.second->windowLevel() < b.second->windowLevel();
        return a.second->shownOrder() < b.second->shownOrder();
    });
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto& [i, w] : list) out.push_back(w);
    return out;
}

std::vector<std::shared_ptr<UIScene>> UIApplication::connectedScenes() const { return {scene_}; }

// --- status bar and orientation ----------------------------------------------------------

void UIApplication::setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation) { setStatusBarHidden(hidden); }

void UIApplication::setStatusBarStyleAnimated(UIStatusBarStyle style, bool) { setStatusBarStyle(style); }

CGRect UIApplication::statusBarFrame() const {
    if (statusBarHidden()) return CGRectZero;
    auto screen = UIScreen::mainScreen();
    const CGRect b = screen->bounds();
    // A phone hides the status bar in landscape (a compact height), with a
    // notch or without.
    if (UIInterfaceOrientationIsLandscape(screen->interfaceOrientation())) return CGRectZero;
    // The height follows the top inset but does not fall below 20: an inset of 0 gives 20, an
    // inset of 44 gives 44.
    return {{0, 0}, {b.size.width, std::max<CGFloat>(20, screen->safeAreaInsets().top)}};
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const {
    // The first read settles the orientation if nothing has chosen one yet. So this const getter
    // can call the delegate and post the orientation notifications.
    if (!orientationChosen_) const_cast<UIApplication*>(this)->updateInterfaceOrientation();
    return UIScreen::mainScreen()->interfaceOrientation();
}

uint64_t UIApplication::infoPlistOrientationMask() const {
    auto bundle = NSBundle::mainBundle();
    Value list = bundle ? bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations~iphone") : Value();
    // The general list is read only when the phone's own key holds no array; the two are not
    // merged.
    if (!list.isArray() && bundle) list = bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
    // Each known name sets the bit at its orientation's number, so numbers 1 and 3 give 2 | 8 =
    // 10. Unknown names add nothing, and a mask still 0 at the end falls back to all but upside
    // down.
    uint64_t mask = 0;
    for (const Value& name : list.items())
        if (auto o = UIInterfaceOrientationFromName(name.str()); o != UIInterfaceOrientationUnknown)
            mask |= uint64_t{1} << o;
    return mask ? mask : UIInterfaceOrientationMaskAllButUpsideDown;
}

uint64_t UIApplication::supportedInterfaceOrientationsForWindow(const std::shared_ptr<UIWindow>& window) {
    if (auto d = delegate()) {
        auto answer = d->applicationSupportedInterfaceOrientationsForWindow(
            std::static_pointer_cast<UIApplication>(shared_from_this()), window);
        // An implemented answer is taken as it is, even 0. The Info.plist list counts only when
        // there is no delegate or it does not implement the method.
        if (answer.isImplemented()) return answer.value();
    }
    return infoPlistOrientationMask();
}

void UIApplication::updateInterfaceOrientation() {
    // Set before the delegate is asked, so a delegate that reads statusBarOrientation while
    // answering does not start this method again.
    orientationChosen_ = true;
    const uint64_t mask = supportedInterfaceOrientationsForWindow(keyWindow());
    // Device and interface orientations share their numbers for portrait,
    // upside down and the two landscapes.
    const int64_t device = UIDevice::currentDevice()->orientation();
    UIInterfaceOrientation chosen = UIInterfaceOrientationMaskAllows(mask, device)
                                        ? static_cast<UIInterfaceOrientation>(device)
                                        : UIInterfaceOrientationMaskFirst(mask);
    // setStatusBarOrientation ignores an unknown orientation, so this fallback makes sure it is
    // given a real one.
    if (chosen == UIInterfaceOrientationUnknown) chosen = UIInterfaceOrientationPortrait;
    setStatusBarOrientation(chosen);
}

void UIApplication::setStatusBarOrientation(UIInterfaceOrientation orientation) {
    // Set even if the call returns early below, so the first read of statusBarOrientation does not
    // replace an orientation chosen by hand.
    orientationChosen_ = true;
    auto screen = UIScreen::mainScreen();
    const UIInterfaceOrientation old = screen->interfaceOrientation();
    if (orientation == old || orientation == UIInterfaceOrientationUnknown) return;
    auto center = NSNotificationCenter::defaultCenter();
    auto self = std::static_pointer_cast<UIApplication>(shared_from_this());
    // This notification carries the new orientation and the later one the old, so each tells
    // observers what the screen does not show at that moment.
    center->postNotificationName(UIApplicationWillChangeStatusBarOrientationNotification, Value(self),
                                 D({{UIApplicationStatusBarOrientationUserInfoKey, Value(int64_t(orientation))}}));
    const CGRect oldBounds = screen->bounds();
    screen->setInterfaceOrientation(orientation);
    const CGRect newBounds = screen->bounds();
    // Only windows whose frame was exactly the old screen follow the turn. If the bounds go from
    // 320 by 480 to 480 by 320, a full-screen window gets the new size, while a smaller or shifted
    // one keeps its frame.
    for (auto& w : windows())
        if (w->frame() == oldBounds) w->setFrame(newBounds);
    center->postNotificationName(UIApplicationDidChangeStatusBarOrientationNotification, Value(self),
                                 D({{UIApplicationStatusBarOrientationUserInfoKey, Value(int64_t(old))}}));
}

// --- background tasks ----------------------------------------------------------------------

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    return beginBackgroundTaskWithNameExpirationHandler(Value(), std::move(handler));
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithNameExpirationHandler(const Value& name,
                                                                                       std::function<void()> handler) {
    // The lock covers the counter as well as the table, so two threads opening tasks at once get
    // different identifiers.
    std::lock_guard lock(tasksMutex_);
    const UIBackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = {name, std::move(handler)};
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::lock_guard lock(tasksMutex_);
    // Ending an unknown or already ended task does nothing, as erase finds no entry.
    tasks_.erase(identifier);
}

size_t UIApplication::openBackgroundTaskCount() const {
    std::lock_guard lock(tasksMutex_);
    return tasks_.size();
}

double UIApplication::backgroundTimeRemaining() const {
    // Outside the background there is no limit, expressed as the largest double. In the background
    // the value counts down and stops at 0 once the deadline has passed.
    if (state_ != UIApplicationStateBackground) return DBL_MAX;
    return std::max(0.0, backgroundDeadline_ - PlatformClock::monotonic());
}

void UIApplication::scheduleExpiry() {
    // Drops a timer still pending, so that at most one expiry is scheduled.
    cancelExpiry();
    backgroundDeadline_ = PlatformClock::deadlineAfter(kBackgroundTimeAllowance);
    // The timer holds the application weakly, so a pending expiry does not keep a discarded one
    // alive.
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(shared_from_this());
    expiryToken_ = NSRunLoop::mainRunLoop()->performAfterDelay(kBackgroundTimeAllowance,
                                                               [weak] {
                                                                   if (auto app = weak.lock()) app->expireTasks();
                                                               },
                                                               {NSRunLoopCommonModes});
}

void UIApplication::cancelExpiry() {
    // A token of 0 means that no timer is pending, which makes it harmless to call this twice or
    // without a timer.
    if (expiryToken_) NSRunLoop::mainRunLoop()->cancelPerform(expiryToken_);
    expiryToken_ = 0;
}

void UIApplication::expireTasks() {
    // The timer has fired, so its token is spent and must not be cancelled later.
    expiryToken_ = 0;
    if (state_ != UIApplicationStateBackground) return;
    // Only identifiers are collected, and each is looked up again before its handler runs. If the
    // handler of task 1 runs first and also ends task 3, task 3 is skipped instead of being
    // expired after its end.
    std::vector<UIBackgroundTaskIdentifier> ids;
    {
        std::lock_guard lock(tasksMutex_);
        for (auto& [id, task] : tasks_) ids.push_back(id);
    }
    // Handlers run unlocked: they end their own tasks.
    for (auto id : ids) {
        std::function<void()> handler;
        {
            std::lock_guard lock(tasksMutex_);
            auto it = tasks_.find(id);
            if (it == tasks_.end()) continue;
            // Copied because ending the task erases the table entry, which would destroy the
            // function while it is still running.
            handler = it->second.handler;
        }
        if (handler) handler();
    }
    // Tasks still open after the handlers have run are only reported. They stay in the table and
    // in openBackgroundTaskCount until someone ends them.
    std::lock_guard lock(tasksMutex_);
    for (auto& [id, task] : tasks_)
        LogWrite("Background task " + std::to_string(id) + " (" + task.name.description() +
                 ") was not ended before its time expired");
}

// --- URLs ------------------------------------------------------------------------------------

void UIApplication::setURLRouter(std::shared_ptr<UIApplicationURLRouter> router) {
    // Null puts back a default router instead of leaving none, because the URL methods below call
    // the router without checking for null.
    router_ = router ? std::move(router) : std::make_shared<UIRecordingURLRouter>();
}

bool UIApplication::canOpenURL(const Value& url) { return url.isURL() && router_->canOpenURL(url); }

bool UIApplication::openURL(const Value& url) { return url.isURL() && router_->openURL(url, Value()); }

void UIApplication::openURLOptionsCompletionHandler(const Value& url, const Value& options,
                                                    std::function<void(bool)> completion) {
    const bool opened = url.isURL() && router_->openURL(url, options);
    // The result is fixed now, but the completion waits for the main run loop, so it does not run
    // inside the caller's own call. A value that is not a URL reports false the same way.
    if (completion) NSRunLoop::mainRunLoop()->performBlock([completion, opened] { completion(opened); });
}

// Offers an incoming URL to the delegate's three methods, newest first. The first one implemented
// decides, even with false; older ones are tried only when the newer are missing. With no delegate
// or no such method the answer is false.
bool UIApplication::openURLIntoApplication(const Value& url, const Value& options) {
    auto d = delegate();
    if (!d) return false;
    auto self = std::static_pointer_cast<UIApplication>(shared_from_this());
    auto newest = d->applicationOpenURLOptions(self, url, options.isDictionary() ? options : Value::dictionary());
    if (newest.isImplemented()) return newest.value();
    auto older = d->applicationOpenURLSourceApplicationAnnotation(
        self, url, options[UIApplicationOpenURLOptionsSourceApplicationKey],
        options[UIApplicationOpenURLOptionsAnnotationKey]);
    if (older.isImplemented()) return older.value();
    auto oldest = d->applicationHandleOpenURL(self, url);
    return oldest.isImplemented() && oldest.value();
}

// --- events and actions ------------------------------------------------------------------------

void UIApplication::sendEvent(UIEvent& event) {
    std::shared_ptr<UIWindow> window;
    // The event goes to one window, that of the first touch that has one. An event whose touches
    // have no window is dropped.
    for (auto& t : event.allTouches())
        if ((window = t->window())) break;
    if (window) window->sendEvent(event);
}

bool UIApplication::sendActionToFromForEvent(const std::string& action, const Value& target, const Value& sender,
                                             UIEvent* event) {
    std::vector<Value> args{sender, event ? event->selfValue() : Value()};
    // A given target is the only candidate: if it does not respond, the answer is false and the
    // responder chain is not searched. Without a target the search starts at the first responder,
    // or at the key window when there is none.
    if (auto object = target.obj()) {
        if (!object->respondsToSelector(action)) return false;
        object->performSelector(action, args);
        return true;
    }
    std::shared_ptr<UIResponder> start = UIResponder::currentFirstResponder();
    if (!start) start = keyWindow();
    if (!start) return false;
    auto responder = start->targetForActionWithSender(action, sender);
    if (!responder) return false;
    responder->performSelector(action, args);
    return true;
}

// --- lifecycle -------------------------------------------------------------------------------------

void UIApplication::postLifecycle(const std::string& notification) {
    NSNotificationCenter::defaultCenter()->postNotificationName(notification, selfValue());
}

// The one place that changes the state together with the scene; writing state_ directly would
// leave the scene behind. A state other than active or inactive puts the scene in the background.
void UIApplication::setState(UIApplicationState state) {
    state_ = state;
    scene_->setActivationState(state == UIApplicationStateActive     ? UISceneActivationStateForegroundActive
                               : state == UIApplicationStateInactive ? UISceneActivationStateForegroundInactive
                                                                     : UISceneActivationStateBackground);
}

// A false answer from the delegate does not stop the launch: the application still becomes active,
// and only the return value tells.
bool UIApplication::launch(const Value& launchOptions) {
    auto self = std::static_pointer_cast<UIApplication>(shared_from_this());
    setState(UIApplicationStateInactive);
    bool ok = true;
    if (auto d = delegate()) {
        // The call stands to the left of && so that the second method runs even after the first
        // has answered false.
        ok = d->applicationWillFinishLaunchingWithOptions(self, launchOptions) && ok;
        ok = d->applicationDidFinishLaunchingWithOptions(self, launchOptions) && ok;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                Value(self),
                                                                launchOptions.isDictionary() ? launchOptions : Value());
    // Comes after the delegate's launch methods, since it asks the delegate about the key window,
    // which those methods may have just set up.
    updateInterfaceOrientation();
    becomeActive();
    return ok;
}

void UIApplication::becomeActive() {
    if (state_ == UIApplicationStateActive && terminated_) return;
    setState(UIApplicationStateActive);
    if (auto d = delegate()) d->applicationDidBecomeActive(std::static_pointer_cast<UIApplication>(shared_from_this()));
    postLifecycle(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::resignActive() {
    if (state_ != UIApplicationStateActive) return;
    setState(UIApplicationStateInactive);
    if (auto d = delegate())
        d->applicationWillResignActive(std::static_pointer_cast<UIApplication>(shared_from_this()));
    postLifecycle(UIApplicationWillResignActiveNotification);
}

void UIApplication::moveToBackground() {
    if (state_ == UIApplicationStateBackground) return;
    // Leaving the active state comes first, so the delegate and observers hear of resigning before
    // they hear of the background. An application that is already inactive skips this step.
    resignActive();
    setState(UIApplicationStateBackground);
    if (auto d = delegate())
        d->applicationDidEnterBackground(std::static_pointer_cast<UIApplication>(shared_from_this()));
    postLifecycle(UIApplicationDidEnterBackgroundNotification);
    // Scheduled last, so the allowance starts once the delegate and observers have finished.
    scheduleExpiry();
}

void UIApplication::moveToForeground() {
    if (state_ != UIApplicationStateBackground) return;
    // Cancelled before anything else, so tasks still open do not expire during the return. They
    // stay open until their owners end them.
    cancelExpiry();
    setState(UIApplicationStateInactive);
    if (auto d = delegate())
        d->applicationWillEnterForeground(std::static_pointer_cast<UIApplication>(shared_from_this()));
    postLifecycle(UIApplicationWillEnterForegroundNotification);
    becomeActive();
}

void UIApplication::terminate() {
    if (terminated_) return;
    cancelExpiry();
    if (auto d = delegate()) d->applicationWillTerminate(std::static_pointer_cast<UIApplication>(shared_from_this()));
    postLifecycle(UIApplicationWillTerminateNotification);
    // Set before the empty block is queued, so the loop in UIApplicationMain finds the flag when
    // the block wakes it.
    terminated_ = true;
    // Ends a runModeBeforeDate that is waiting in UIApplicationMain.
    NSRunLoop::mainRunLoop()->performBlock([] {});
}

// --- the process ---------------------------------------------------------------------------------------

HookPoint<void(int)>& UIApplication::exitHook() {
    // The hook is not destroyed at exit, so it stays usable while std::exit runs static
    // destructors. Its default action ends the process, and a test can put another in its place.
    static NeverDestroyed<HookPoint<void(int)>> hook("UIApplication.exit", [](int status) { std::exit(status); });
    return *hook;
}

void UIApplication::exitWithStatus(int status) { exitHook()(status); }

// Besides dropping the application, this resets process-wide state that would leak into the next
// test: first responder, animation settings and contexts, screen and exit hook.
void UIApplication::resetSharedApplicationForTesting() {
    // Done while the object still exists, since it alone holds the timer's token.
    if (auto& app = SharedInstanceSlot<UIApplication>::instance()) app->cancelExpiry();
    SharedInstanceSlot<UIApplication>::instance().reset();
    UIResponder::clearFirstResponderForTesting();
    UIView::setAnimationsEnabled(true);
    while (UIView::currentAnimationContext()) UIView::popAnimationContext();
    UIScreen::mainScreen()->reloadFromDeviceProfile();
    exitHook().reset();
}

int UIApplicationMain(int argc, char** argv, const Value& principalClassName, const Value& delegateClassName) {
    (void)argc;
    (void)argv;
    StartupSequence::shared().run();
    // The class name comes from the argument, then from NSPrincipalClass in the main bundle, then
    // defaults to UIApplication. A name that yields no instance ends the start with status 1.
    std::string principal = principalClassName.isString() ? principalClassName.str() : std::string();
    if (principal.empty())
        if (auto bundle = NSBundle::mainBundle())
            principal = bundle->objectForInfoDictionaryKey("NSPrincipalClass").str();
    if (principal.empty()) principal = "UIApplication";
    auto app = rt::makeInstance<UIApplication>(NSClassFromString(principal));
    if (!app) {
        LogWrite("UIApplicationMain: no application class named " + principal);
        return 1;
    }
    // Filled before the delegate is created, so a delegate whose constructor asks for
    // sharedApplication gets this object and not a second one.
    SharedInstanceSlot<UIApplication>::instance() = app;
    UIUpdateCycle::install();
    UIScreen::mainScreen()->reloadFromDeviceProfile();
    if (delegateClassName.isString() && !delegateClassName.str().empty()) {
        Class cls = NSClassFromString(delegateClassName.str());
        auto object = cls ? cls->createInstance() : nullptr;
        // The cast gives null both for an unknown class and for one that is not an application
        // delegate, so one check covers both.
        auto delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(object);
        if (!delegate) {
            LogWrite("UIApplicationMain: no application delegate class named " + delegateClassName.str());
            return 1;
        }
        // setDelegate keeps only a weak reference, so without this owner the new delegate would be
        // destroyed at the end of the block.
        app->ownedDelegate_ = delegate;
        app->setDelegate(delegate);
    }
    app->launch();
    auto loop = NSRunLoop::mainRunLoop();
    while (!app->isTerminated()) loop->runModeBeforeDate(NSDefaultRunLoopMode, PlatformClock::kForever);
    return 0;
}

// Makes the class available by name, which the UIApplication default in UIApplicationMain relies
// on, and lets callers reach these three operations by their selector strings.
RT_REGISTER(UIApplication, RT_CLASS_OP("sharedApplication", &UIApplication::sharedApplication),
            RT_OP("openURL:", &UIApplication::openURL), RT_OP("canOpenURL:", &UIApplication::canOpenURL));
RT_CLASS_DEFINED(UIApplication)
