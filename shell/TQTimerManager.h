// TQTimerManager: a five-second background timer (a dispatch timer source on
// the default global queue) whose start takes an order number and a
// pay-success block; TQNativeManager: an operation that does nothing; and
// TQPlayTimeTimer: the play-time report, 180 s after the page's
// "loadingComplete" and every 180 s after that, on the main run loop.
//
// The timer manager's handler touches nothing. Its start, pause and stop may
// be called from any one thread at a time; a pause only suspends a running
// timer, so a start after a stop runs it again.
// The play-time timer lives on the main thread: start, clear and its reports
// all run there. At most one timer runs; start replaces a running one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Object.h"

class TQTimerManager : public NSObject {
    RT_CLASS_DECLARED(TQTimerManager, NSObject)
    RT_PROPERTY(bool, isRun, setIsRun)
    RT_PROPERTY(Value, orderNumber, setOrderNumber, rt::objectTypeCode("NSString"))

public:
    using PaySuccess = std::function<void()>;
    static constexpr double kInterval = 5;

    static std::shared_ptr<TQTimerManager> manager();
    void initTimer();
    void startTimerPaySuccess(const Value& orderNumber, PaySuccess paySuccess);
    void pauseTimer();
    void stop();
    Value dictionaryWithJsonString(const Value& text);

    const dispatch_source_t& gcdTimer() const { return timer_; }
    // Whether the source is resumed now.
    bool isTicking() const { return ticking_; }
    // Firings handled so far (the handler does nothing else).
    uint64_t firings() const { return firings_->load(); }

private:
    dispatch_source_t timer_;
    PaySuccess paySuccess_;
    bool ticking_ = false;
    std::shared_ptr<std::atomic<uint64_t>> firings_ = std::make_shared<std::atomic<uint64_t>>(0);
};

class TQNativeManager : public NSObject {
    RT_CLASS_DECLARED(TQNativeManager, NSObject)

public:
    static std::shared_ptr<TQNativeManager> sharedManager();
    void getVersion(const Value&) {}
};

class TQPlayTimeTimer {
public:
    static constexpr double kPeriod = 180;
    using Report = std::function<void()>;

    // `report` defaults to the shell state's play-time report.
    explicit TQPlayTimeTimer(Report report = nullptr);
    ~TQPlayTimeTimer();
    // On "loadingComplete": drops a running timer and starts a new one.
    void start();
    // On logout: drops the timer.
    void clear();
    bool isRunning() const;

private:
    Report report_;
    std::shared_ptr<NSTimer> timer_;
};
