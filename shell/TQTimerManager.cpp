/*
 * Drives a shared dispatch timer that counts its firings, and a separate run-loop timer that calls
 * a report. The dispatch source starts out suspended; startTimerPaySuccess resumes it and
 * pauseTimer suspends it, with ticking_ keeping the two calls paired. The run-loop timer is
 * replaced by each start and ended by clear, which the destructor also calls.
 */
#include "shell/TQTimerManager.h"

#include <mutex>

#include "platform/runtime/NeverDestroyed.h"
#include "shell/NSString+WIT.h"
#include "shell/TQDatasManager.h"

namespace {
std::shared_ptr<TQTimerManager> timerManagerByName(rt::ReceivingClass) { return TQTimerManager::manager(); }
std::shared_ptr<TQNativeManager> nativeManagerByName(rt::ReceivingClass) { return TQNativeManager::sharedManager(); }
}  // namespace

RT_REGISTER(TQTimerManager, RT_CLASS_OP("manager", &timerManagerByName));
RT_CLASS_DEFINED(TQTimerManager)
RT_REGISTER(TQNativeManager, RT_CLASS_OP("sharedManager", &nativeManagerByName));
RT_CLASS_DEFINED(TQNativeManager)

std::shared_ptr<TQTimerManager> TQTimerManager::manager() {
    static std::once_flag once;
    static NeverDestroyed<std::shared_ptr<TQTimerManager>> shared;
    std::call_once(once, [] {
        *shared = make<TQTimerManager>();
        (*shared)->setIsRun(false);
        (*shared)->initTimer();
    });
    return *shared;
}

void TQTimerManager::initTimer() {
    if (timer_) return;
    timer_ = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0,
                                    dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
    // The first firing is due at once, so it comes as soon as the source is resumed; later ones
    // follow every 5 s.
    dispatch_source_set_timer(timer_, dispatch_time(DISPATCH_TIME_NOW, 0),
                              static_cast<uint64_t>(kInterval * NSEC_PER_SEC), 0);
    // The manager owns the source and the source owns this handler, so a strong capture would form
    // a cycle.
    std::weak_ptr<TQTimerManager> weak = std::static_pointer_cast<TQTimerManager>(shared_from_this());
    auto firings = firings_;
    dispatch_source_set_event_handler(timer_, [weak, firings] {
        if (weak.lock()) firings->fetch_add(1);
    });
}

void TQTimerManager::startTimerPaySuccess(const Value& orderNumber, PaySuccess paySuccess) {
    paySuccess_ = std::move(paySuccess);
    setOrderNumber(orderNumber);
    if (!timer_) initTimer();
    // Resuming a source that is not suspended crashes, so a ticking one is suspended first. After
    // stop, ticking_ is false, pauseTimer does nothing and the one resume undoes stop's suspend.
    if (isRun()) pauseTimer();
    dispatch_resume(timer_);
    ticking_ = true;
    setIsRun(true);
}

void TQTimerManager::pauseTimer() {
    // Suspending a suspended source would need two resumes to run again.
    if (timer_ && isRun() && ticking_) {
        dispatch_suspend(timer_);
        ticking_ = false;
    }
}

void TQTimerManager::stop() {
    if (timer_) pauseTimer();
}

Value TQTimerManager::dictionaryWithJsonString(const Value& text) {
    return NSString_WIT::dictionaryWithJsonString(text);
}

std::shared_ptr<TQNativeManager> TQNativeManager::sharedManager() {
    static std::once_flag once;
    static NeverDestroyed<std::shared_ptr<TQNativeManager>> shared;
    std::call_once(once, [] { *shared = make<TQNativeManager>(); });
    return *shared;
}

TQPlayTimeTimer::TQPlayTimeTimer(Report report) : report_(std::move(report)) {
    if (!report_) report_ = [] { TQDatasManager::manager()->uploadTimer(); };
}

TQPlayTimeTimer::~TQPlayTimeTimer() { clear(); }

void TQPlayTimeTimer::start() {
    clear();
    // The block gets its own copy of the report and so does not depend on this object.
    Report report = report_;
    timer_ = NSTimer::scheduledTimerWithTimeInterval(kPeriod, true, [report](const auto&) { report(); });
}

void TQPlayTimeTimer::clear() {
    // The run loop also holds a scheduled timer; dropping the pointer alone would leave it firing.
    if (timer_ && timer_->isValid()) timer_->invalidate();
    timer_.reset();
}

bool TQPlayTimeTimer::isRunning() const { return timer_ && timer_->isValid(); }
