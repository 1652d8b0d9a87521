/*
 * Turns task notifications into an activity count, and the count into a small state machine that
 * shows or hides the indicator with a delay on both edges. A count change takes effect at once on
 * the calling thread, then queues updateState() on main, which compares count and state and lets
 * setCurrentState() start or stop the timers. A timer that fires goes back through
 * setCurrentState(), so state changes and their side effects have one entry point. Queued blocks,
 * timers and notification handlers hold the manager weakly, so none of them keeps it alive.
 */
#include "http/ui/NetworkActivityIndicatorManager.h"

#include <algorithm>
#include <mutex>

#include "http/URLSessionManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIApplication.h"

namespace {

// A task's notification counts when its original request has a URL.
bool countsAsActivity(const NSNotification& note) {
    // An object of another type gives a null task, and a task may have no original request; both
    // end as false here.
    auto task = note.object.as<NSURLSessionTask>();
    auto request = task ? task->originalRequest() : nullptr;
    return request && !request->URL().isNil();
}

}  // namespace

// The first call also registers the observers, so tasks resumed before it are not counted. The
// manager it returns stays disabled until setEnabled(true).
std::shared_ptr<CRNetworkActivityIndicatorManager> CRNetworkActivityIndicatorManager::sharedManager() {
    // Never destroyed: it outlives whatever still posts task notifications at exit.
    static const NeverDestroyed<std::shared_ptr<CRNetworkActivityIndicatorManager>> shared(create());
    return *shared;
}

std::shared_ptr<CRNetworkActivityIndicatorManager> CRNetworkActivityIndicatorManager::create() {
    auto manager = make<CRNetworkActivityIndicatorManager>();
    // The observers are registered here and not in the constructor because they need a weak_ptr,
    // which exists only once a shared_ptr owns the object.
    std::weak_ptr<CRNetworkActivityIndicatorManager> weak = manager;
    auto center = NSNotificationCenter::defaultCenter();
    auto started = [weak](const NSNotification& note) {
        if (auto m = weak.lock()) m->taskStarted(note);
    };
    auto finished = [weak](const NSNotification& note) {
        if (auto m = weak.lock()) m->taskFinished(note);
    };
    center->addObserverSelectorNameObject(manager, started, kHTTPTaskDidResumeNotification);
    center->addObserverSelectorNameObject(manager, finished, kHTTPTaskDidSuspendNotification);
    center->addObserverSelectorNameObject(manager, finished, kHTTPTaskDidCompleteNotification);
    return manager;
}

CRNetworkActivityIndicatorManager::CRNetworkActivityIndicatorManager() {
    setActivationDelay(kDefaultActivationDelay);
    setCompletionDelay(kDefaultCompletionDelay);
}

// Its registrations with the notification centre go with it (held weakly).
CRNetworkActivityIndicatorManager::~CRNetworkActivityIndicatorManager() {
    invalidate(activationDelayTimer_);
    invalidate(completionDelayTimer_);
}

// Disabling hides the indicator at once, without the completion delay, and leaves the count as it
// is. Enabling only sets the flag: a count gathered while disabled takes effect with the next
// updateState().
void CRNetworkActivityIndicatorManager::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) setCurrentState(CRNetworkActivityManagerStateNotActive);
}

bool CRNetworkActivityIndicatorManager::isNetworkActivityOccurring() { return activityCount() > 0; }

int64_t CRNetworkActivityIndicatorManager::activityCount() {
    std::lock_guard<NSRecursiveLock> lock(lock_);
    return activityCount_;
}

CRNetworkActivityManagerState CRNetworkActivityIndicatorManager::currentState() {
    std::lock_guard<NSRecursiveLock> lock(lock_);
    return state_;
}

// The new block is not told the present visibility; it hears of the next change.
void CRNetworkActivityIndicatorManager::setNetworkingActivityActionWithBlock(std::function<void(bool)> block) {
    actionBlock_ = std::move(block);
}

void CRNetworkActivityIndicatorManager::incrementActivityCount() {
    {
        std::lock_guard<NSRecursiveLock> lock(lock_);
        ++activityCount_;
    }
    updateStateLater();
}

void CRNetworkActivityIndicatorManager::decrementActivityCount() {
    {
        std::lock_guard<NSRecursiveLock> lock(lock_);
        // Without the floor, a finish with no counted start would leave -1, and the next start
        // would reach only 0 and show nothing.
        activityCount_ = std::max<int64_t>(activityCount_ - 1, 0);
    }
    updateStateLater();
}

void CRNetworkActivityIndicatorManager::taskStarted(const NSNotification& note) {
    if (countsAsActivity(note)) incrementActivityCount();
}

void CRNetworkActivityIndicatorManager::taskFinished(const NSNotification& note) {
    if (countsAsActivity(note)) decrementActivityCount();
}

// Needs a manager owned by a shared_ptr, as create() makes it, for shared_from_this(). The
// evaluation is queued even when the caller is on main, so a +1 and -1 made in one turn of the
// main loop are both seen as 0 and start no timer.
void CRNetworkActivityIndicatorManager::updateStateLater() {
    std::weak_ptr<CRNetworkActivityIndicatorManager> weak =
        std::static_pointer_cast<CRNetworkActivityIndicatorManager>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto m = weak.lock()) m->updateState();
    });
}

// Works from the count as it is now, not from the change that queued it, so extra calls do no
// harm.
void CRNetworkActivityIndicatorManager::updateState() {
    if (!enabled_) return;
    // Held across setCurrentState(), which takes it again; this is why the lock is recursive.
    std::lock_guard<NSRecursiveLock> lock(lock_);
    bool occurring = activityCount_ > 0;
    switch (state_) {
        case CRNetworkActivityManagerStateNotActive:
            if (occurring) setCurrentState(CRNetworkActivityManagerStateDelayingStart);
            break;
        case CRNetworkActivityManagerStateDelayingStart: break;  // its timer decides
        case CRNetworkActivityManagerStateActive:
            if (!occurring) setCurrentState(CRNetworkActivityManagerStateDelayingEnd);
            break;
        case CRNetworkActivityManagerStateDelayingEnd:
            // The indicator is still visible in this state, so going back to active calls nothing.
            if (occurring) setCurrentState(CRNetworkActivityManagerStateActive);
            break;
    }
}

void CRNetworkActivityIndicatorManager::setCurrentState(CRNetworkActivityManagerState state) {
    std::lock_guard<NSRecursiveLock> lock(lock_);
    // Asking for the present state again must not restart its timer.
    if (state == state_) return;
    state_ = state;
    switch (state) {
        case CRNetworkActivityManagerStateNotActive:
            invalidate(activationDelayTimer_);
            invalidate(completionDelayTimer_);
            setNetworkActivityIndicatorVisible(false);
            break;
        // Entered only from not active, where the activation slot is empty, so no earlier timer
        // can be pending.
        case CRNetworkActivityManagerStateDelayingStart:
            startTimer(activationDelayTimer_, activationDelay(),
                       &CRNetworkActivityIndicatorManager::activationDelayTimerFired);
            break;
        case CRNetworkActivityManagerStateActive:
            // Coming from delaying end, the hide timer has to stop, as its handler hides without
            // looking at the count.
            invalidate(completionDelayTimer_);
            setNetworkActivityIndicatorVisible(true);
            break;
        case CRNetworkActivityManagerStateDelayingEnd:
            invalidate(completionDelayTimer_);
            startTimer(completionDelayTimer_, completionDelay(),
                       &CRNetworkActivityIndicatorManager::completionDelayTimerFired);
            break;
    }
}

void CRNetworkActivityIndicatorManager::setNetworkActivityIndicatorVisible(bool visible) {
    // Keeps a short request silent: going from delaying start to not active asks for false while
    // visible_ is still false.
    if (visible == visible_) return;
    visible_ = visible;
    // Runs with lock_ held by setCurrentState(). The block may read the count or state on this
    // thread, while other threads wait until it returns.
    if (actionBlock_) actionBlock_(visible);
    else UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(visible);
}

// Overwrites `slot` without stopping a timer already there, so callers must come with an empty
// one. The slot keeps the timer reachable for invalidate().
void CRNetworkActivityIndicatorManager::startTimer(std::shared_ptr<NSTimer>& slot, double delay,
                                                   void (CRNetworkActivityIndicatorManager::*fired)()) {
    std::weak_ptr<CRNetworkActivityIndicatorManager> weak =
        std::static_pointer_cast<CRNetworkActivityIndicatorManager>(shared_from_this());
    slot = NSTimer::timerWithTimeInterval(delay, false, [weak, fired](const std::shared_ptr<NSTimer>&) {
        if (auto m = weak.lock()) ((*m).*fired)();
    });
    NSRunLoop::mainRunLoop()->addTimerForMode(slot, NSRunLoopCommonModes);
}

void CRNetworkActivityIndicatorManager::activationDelayTimerFired() {
    std::lock_guard<NSRecursiveLock> lock(lock_);
    // Only the count at this moment matters: a request that ended and was followed by another
    // within the delay still shows the indicator. The lock keeps the count from changing between
    // the read and the state change.
    setCurrentState(activityCount_ > 0 ? CRNetworkActivityManagerStateActive : CRNetworkActivityManagerStateNotActive);
}

void CRNetworkActivityIndicatorManager::completionDelayTimerFired() {
    setCurrentState(CRNetworkActivityManagerStateNotActive);
}

// Takes the slot by reference and empties it, so a null or already stopped timer is fine.
void CRNetworkActivityIndicatorManager::invalidate(std::shared_ptr<NSTimer>& timer) {
    if (timer) timer->invalidate();
    timer = nullptr;
}

RT_REGISTER(CRNetworkActivityIndicatorManager);
RT_CLASS_DEFINED(CRNetworkActivityIndicatorManager)
