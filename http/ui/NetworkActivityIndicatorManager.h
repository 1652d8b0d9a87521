// CRNetworkActivityIndicatorManager: drives the status bar's network
// activity indicator from the HTTP library's task notifications.
//
// Every resumed task with a URL counts as one activity; suspended and
// completed ones count down (never below 0). While enabled, the indicator
// shows once activity has lasted the activation delay (1.0 s: a shorter
// request never shows it) and hides once there was none for the completion
// delay (0.17 s: a request starting meanwhile keeps it shown). States: 0 not
// active, 1 delaying start, 2 active, 3 delaying end. It starts disabled;
// disabling returns to state 0 (hidden).
//
// Showing or hiding (only on a change) calls the action block when one is
// set, else sets the application's networkActivityIndicatorVisible.
//
// Threads: the counts may change on any thread (a recursive lock guards
// count and state); the state is re-evaluated asynchronously on main, and
// the delay timers run on the main run loop in the common modes. The rest
// is main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/NSLock.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Object.h"

enum CRNetworkActivityManagerState : int64_t {
    CRNetworkActivityManagerStateNotActive = 0,
    CRNetworkActivityManagerStateDelayingStart = 1,
    CRNetworkActivityManagerStateActive = 2,
    CRNetworkActivityManagerStateDelayingEnd = 3,
};

class CRNetworkActivityIndicatorManager : public NSObject {
    RT_CLASS_DECLARED(CRNetworkActivityIndicatorManager, NSObject)
    RT_PROPERTY(double, activationDelay, setActivationDelay)
    RT_PROPERTY(double, completionDelay, setCompletionDelay)

public:
    static constexpr double kDefaultActivationDelay = 1.0;
    static constexpr double kDefaultCompletionDelay = 0.17;

    // The process's manager, made on first use.
    static std::shared_ptr<CRNetworkActivityIndicatorManager> sharedManager();
    // A manager of its own, following the default centre (tests; the app uses the shared one).
    static std::shared_ptr<CRNetworkActivityIndicatorManager> create();

    CRNetworkActivityIndicatorManager();
    ~CRNetworkActivityIndicatorManager() override;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isNetworkActivityIndicatorVisible() const { return visible_; }
    bool isNetworkActivityOccurring();
    int64_t activityCount();
    CRNetworkActivityManagerState currentState();
    // Replaces setting the application's indicator (nullptr: the application's again).
    void setNetworkingActivityActionWithBlock(std::function<void(bool visible)> block);

    // Any thread.
    void incrementActivityCount();
    void decrementActivityCount();

private:
    void taskStarted(const NSNotification& note);
    void taskFinished(const NSNotification& note);
    void updateStateLater();
    void updateState();
    void setCurrentState(CRNetworkActivityManagerState state);
    void setNetworkActivityIndicatorVisible(bool visible);
    void startTimer(std::shared_ptr<NSTimer>& slot, double delay, void (CRNetworkActivityIndicatorManager::*fired)());
    void activationDelayTimerFired();
    void completionDelayTimerFired();
    static void invalidate(std::shared_ptr<NSTimer>& timer);

    NSRecursiveLock lock_;
    bool enabled_ = false;  // main
    bool visible_ = false;  // main
    int64_t activityCount_ = 0;
    CRNetworkActivityManagerState state_ = CRNetworkActivityManagerStateNotActive;
    std::shared_ptr<NSTimer> activationDelayTimer_;
    std::shared_ptr<NSTimer> completionDelayTimer_;
    std::function<void(bool)> actionBlock_;
};
