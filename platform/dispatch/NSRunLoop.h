// NSRunLoop and NSTimer: the per-thread event loop and its timers.
//
// Every thread has at most one run loop (`currentRunLoop()` makes it on first
// use); the main thread's is `mainRunLoop()` and also carries the main
// dispatch queue in the common modes. A run loop only does work while its own
// thread runs it (runModeBeforeDate, runUntilDate, run); other threads may add
// timers, performs and sources to it, which wakes it.
//
// Inputs, each registered for one or more modes (a mode is a string; items
// registered for NSRunLoopCommonModes are live in every common mode, which are
// the default mode plus UITrackingRunLoopMode):
//  - timers (NSTimer), fired in order of their fire dates;
//  - performs: blocks queued for the next pass, optionally after a delay
//    (cancellable by token);
//  - descriptor sources: a callback while a file descriptor is readable or
//    writable (level-triggered);
//  - signal sources: a callback after someone signals (the main queue);
//  - ports: keep-alive inputs that only keep the loop from running out of
//    inputs, so that `run()` on a thread with a port never returns.
// Observers are told, once per pass, when the loop has handled what was due
// and is about to wait (the UI's layout and display pass hangs there).
//
// Exit: a pass is work the process's exit waits for (ProcessExit). Once the
// exit has begun, a loop on any thread but the exiting one runs nothing
// more: its thread stays blocked where the next pass would begin.
//
// Dates are wall-clock readings of PlatformClock::now() (seconds since 1970);
// PlatformClock::kForever is the distant future. All timing follows the
// platform clock, so virtual time drives timers in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"

inline constexpr const char* NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr const char* kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
inline constexpr const char* NSRunLoopCommonModes = "kCFRunLoopCommonModes";
inline constexpr const char* kCFRunLoopCommonModes = "kCFRunLoopCommonModes";
inline constexpr const char* UITrackingRunLoopMode = "UITrackingRunLoopMode";

class NSRunLoop;
struct RunLoopState;

// The moments of a pass an observer may ask for. Only kCFRunLoopBeforeWaiting
// is reported: after the due timers, performs and signalled sources of a pass,
// before the loop waits (or, in a pass that does not wait, before it returns).
enum CFRunLoopActivity : unsigned {
    kCFRunLoopBeforeWaiting = 1u << 5,
};

// A timer: fires its block on the run loop it was added to, once or
// repeatedly. Repeating timers keep their phase: the next fire date is the
// previous one plus the interval, and beats missed while the loop was busy are
// skipped (one firing, then back in phase). Tolerance is recorded and ignored.
// Thread safety: any member may be called from any thread; the block runs on
// the run loop's thread.
class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(const std::shared_ptr<NSTimer>& timer)>;

    // Scheduled forms: added to the current thread's run loop in the default mode.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);
    // The target/selector form: the timer keeps `target` alive until it is
    // invalidated (as the platform's timers retain their targets); `selector`
    // is called with the timer.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
        double interval, std::shared_ptr<void> target, Block selector, Value userInfo, bool repeats);
    // Unscheduled forms: add them with NSRunLoop::addTimerForMode.
    static std::shared_ptr<NSTimer> timerWithTimeInterval(double interval, bool repeats, Block block);
    static std::shared_ptr<NSTimer> timerWithTimeIntervalTargetSelectorUserInfoRepeats(double interval,
                                                                                       std::shared_ptr<void> target,
                                                                                       Block selector, Value userInfo,
                                                                                       bool repeats);
    // A timer first firing at `fireDate` (wall seconds).
    static std::shared_ptr<NSTimer> timerWithFireDate(double fireDate, double interval, bool repeats, Block block);

    // Runs the block now; a one-shot timer is invalidated afterwards, a
    // repeating one keeps its schedule. Nothing when invalid.
    void fire();
    // Stops the timer for good and releases its block, target and user info.
    void invalidate();
    bool isValid() const;
    // Next fire date, wall seconds (kForever when paused).
    double fireDate() const;
    // kForever (the distant future) pauses the timer until set again.
    void setFireDate(double date);
    double timeInterval() const;
    Value userInfo() const;
    double tolerance() const;
    void setTolerance(double t);

    NSTimer(double firstDeadline, double interval, bool repeats, Block block, std::shared_ptr<void> target,
            Value userInfo);  // use the factories

private:
    friend class NSRunLoop;
    friend struct RunLoopState;
    mutable std::mutex mutex_;
    double deadline_;  // monotonic; kForever when paused
    double interval_;
    bool repeats_;
    bool valid_ = true;
    double tolerance_ = 0;
    uint64_t seq_;
    Block block_;
    std::shared_ptr<void> target_;
    Value userInfo_;
    std::weak_ptr<NSRunLoop> loop_;  // the loop it was added to (first one)
};

class NSRunLoop : public std::enable_shared_from_this<NSRunLoop> {
public:
    using Token = uint64_t;
    enum Events : int { Readable = 1, Writable = 2 };

    // The calling thread's run loop, made on first use.
    static std::shared_ptr<NSRunLoop> currentRunLoop();
    // The main thread's run loop.
    static std::shared_ptr<NSRunLoop> mainRunLoop();

    // The mode this loop is running in; when it is not running, the held
    // mode (below), or "".
    std::string currentMode() const;
    // Holds a mode for the time nothing runs the loop: the main loop's passes
    // that the virtual clock runs inline (PlatformClock::advance) then run in
    // it. The UI holds UITrackingRunLoopMode while a finger drags a scroll
    // view, as the platform runs the loop in that mode while tracking. Holds
    // nest; releaseHeldMode drops the latest. Any thread.
    void holdMode(const std::string& mode);
    void releaseHeldMode();

    // --- running (must be called on the loop's own thread) ------------------
    // Runs one pass and waits for input until `limitDate`; returns after a
    // perform, signal or descriptor source was handled (timers firing do not
    // end it) or at the date. Returns false at once when the mode has no inputs.
    bool runModeBeforeDate(const std::string& mode, double limitDate);
    // Runs the default mode until the date (returns early only when it has no inputs).
    void runUntilDate(double limitDate);
    // Runs the default mode for as long as it has inputs.
    void run();
    // Runs the mode until something ran, for at most `realSeconds` of real
    // time (tests: the time-out stays real even on the virtual clock, so a
    // broken test fails instead of hanging).
    void runForRealSeconds(double realSeconds, const std::string& mode = NSDefaultRunLoopMode);
    // Everything already due in the mode, without waiting; true when anything ran.
    bool runDuePass(const std::string& mode);

    // --- inputs (any thread) ------------------------------------------------
    void addTimerForMode(const std::shared_ptr<NSTimer>& timer, const std::string& mode);
    // The block runs on this loop's thread in the next pass of one of the modes.
    Token performBlock(std::function<void()> block, std::vector<std::string> modes = {NSRunLoopCommonModes});
    // The block runs once `delay` seconds from now (performSelector:afterDelay:).
    Token performAfterDelay(double delay, std::function<void()> block,
                            std::vector<std::string> modes = {NSDefaultRunLoopMode});
    // Cancels a pending perform; false when it already ran or is unknown.
    bool cancelPerform(Token token);
    // The delayed performs still pending (neither run nor cancelled).
    size_t delayedPerformCount() const;
    // Calls `callback(fd, readyEvents)` on this loop's thread while `fd` is
    // ready for any of `events` (level-triggered). The caller keeps the fd open
    // until it removes the source.
    Token addFileDescriptor(int fd, int events, std::function<void(int fd, int readyEvents)> callback,
                            std::vector<std::string> modes = {NSRunLoopCommonModes});
    void removeFileDescriptor(Token token);
    // A source whose callback runs on this loop's thread after `signalSource`.
    Token addSignalSource(std::function<void()> callback, std::vector<std::string> modes = {NSRunLoopCommonModes});
    void signalSource(Token token);
    void removeSignalSource(Token token);
    // Keep-alive input (the platform's "add a port"): the loop never runs out
    // of inputs in that mode while the port is there.
    Token addPortForMode(const std::string& mode);
    void removePort(Token token);
    // Wakes the loop if it is waiting.
    void wakeUp();
    // Calls `callback(activity)` on this loop's thread at the given moments
    // of every pass in one of the modes, in the order observers were added.
    // Work the callback queues on this loop (a perform) keeps the pass from
    // waiting. Removing an observer from its own callback is allowed.
    Token addObserver(unsigned activities, std::function<void(unsigned activity)> callback,
                      std::vector<std::string> modes = {NSRunLoopCommonModes});
    void removeObserver(Token token);

    // Earliest pending timer or delayed-perform deadline (monotonic) live in `mode`.
    double nextDeadline(const std::string& mode) const;

    NSRunLoop();  // use currentRunLoop()
    ~NSRunLoop();

private:
    friend class NSTimer;
    bool hasInputs(const std::string& mode) const;
    void removeTimer(const NSTimer* timer);
    std::unique_ptr<RunLoopState> state_;
};

// Seconds since 1970 `seconds` from now on the platform clock (dateWithTimeIntervalSinceNow).
double NSDateWithTimeIntervalSinceNow(double seconds);
