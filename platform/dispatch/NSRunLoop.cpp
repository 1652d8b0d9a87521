/*
 * Implements a thread's run loop and its timers on top of PlatformClock. RunLoopState keeps the
 * registrations under one mutex, and runPass goes through them: due timers, queued blocks,
 * signalled sources, observers, then a wait and the ready descriptors. The public run methods push
 * a mode and repeat passes, while other threads record input under the lock and call wake to end a
 * wait. Timer deadlines are kept in monotonic time, and wall dates are converted on the way in and
 * out. Callbacks run with the loop's lock released, so they can call back into the loop.
 */
#include "platform/dispatch/NSRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <optional>
#include <unordered_map>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/ProcessExit.h"

namespace {

// Numbers timers in order of creation, to break ties between equal deadlines. Atomic because
// timers can be created on several threads.
std::atomic<uint64_t> gTimerSeq{1};

// A repeating interval of zero or less would spin; the platform uses 0.1 ms.
double sanitizedInterval(double interval) {
    // Written as a negated comparison so that NaN is caught too: 0, -1 and NaN all give 0.0001.
    if (!(interval > 0)) return 0.0001;
    return interval;
}

double monoFromWall(double wall) {
    // The negated test sends NaN as well as infinite dates to kForever, and keeps them out of the
    // subtraction below.
    if (!(wall < PlatformClock::kForever)) return PlatformClock::kForever;
    // Keeps the distance from now: with the wall clock at 1000 and the monotonic clock at 50, a
    // date of 1003 becomes 53.
    return PlatformClock::monotonic() + (wall - PlatformClock::now());
}

double wallFromMono(double mono) {
    if (!(mono < PlatformClock::kForever)) return PlatformClock::kForever;
    return PlatformClock::now() + (mono - PlatformClock::monotonic());
}

bool isCommonMode(const std::string& mode) { return mode == NSDefaultRunLoopMode || mode == UITrackingRunLoopMode; }

// A registration matches by exact name, or through NSRunLoopCommonModes when the running mode is
// the default or the tracking mode. An empty list is live in no mode, and a custom mode is reached
// by its own name alone.
bool liveIn(const std::vector<std::string>& modes, const std::string& mode) {
    for (auto& m : modes) {
        if (m == mode) return true;
        if (m == NSRunLoopCommonModes && isCommonMode(mode)) return true;
    }
    return false;
}

}  // namespace

// The two flags differ for timers: a fired timer sets just ranAnything, and that is why
// runModeBeforeDate keeps going after one. Where handledSource is set, ranAnything is set with it.
struct PassResult {
    bool handledSource = false;
    bool ranAnything = false;
};

// Guarded by `m`. Where both locks are needed, `m` is taken first and a timer's `mutex_` inside
// it; code holding a timer's lock must let go of it before calling into the loop.
struct RunLoopState {
    struct TimerReg {
        std::shared_ptr<NSTimer> timer;
        std::vector<std::string> modes;
    };
    struct Perform {
        NSRunLoop::Token token;
        std::function<void()> block;
        std::vector<std::string> modes;
    };
    struct FdSource {
        NSRunLoop::Token token;
        int fd;
        int events;
        // Shared, so a pass can copy the source and call it after unlocking, even if the callback
        // removes its own registration.
        std::shared_ptr<std::function<void(int, int)>> callback;
        std::vector<std::string> modes;
    };
    struct SignalSource {
        NSRunLoop::Token token;
        std::shared_ptr<std::function<void()>> callback;
        std::vector<std::string> modes;
        // A flag, not a count: several signals before the next pass lead to one call.
        bool signalled = false;
    };
    // Has no callback. It counts as an input in hasInputs, which keeps a run from returning for
    // lack of anything to wait for.
    struct Port {
        NSRunLoop::Token token;
        std::string mode;
    };
    struct Observer {
        NSRunLoop::Token token;
        unsigned activities;
        std::shared_ptr<std::function<void(unsigned)>> callback;
        std::vector<std::string> modes;
    };

    mutable std::mutex m;
    int wakeFd = -1;
    std::vector<TimerReg> timers;
    std::deque<Perform> performs;
    std::vector<FdSource> fds;
    std::vector<SignalSource> signals;
    std::vector<Port> ports;
    std::vector<Observer> observers;
    // Links the token of performAfterDelay to its timer, so cancelPerform can find it. The entry
    // goes when the timer fires or is cancelled.
    std::unordered_map<NSRunLoop::Token, std::shared_ptr<NSTimer>> delayed;
    // Nested runs push on top, so the last entry is the innermost mode; empty means that no run is
    // in progress.
    std::vector<std::string> modeStack;
    std::vector<std::string> heldModes;
    // One counter serves blocks, delayed blocks, descriptors, signals, ports and observers, so
    // their tokens do not collide. cancelPerform relies on this when it searches two containers
    // with one token.
    NSRunLoop::Token nextToken = 1;

    PassResult runPass(NSRunLoop& loop, const std::string& mode, double deadline, double realCap);
    // The steps of a pass (see runPass).
    bool fireDueTimers(const std::string& mode);
    bool runPerformsAndSignals(const std::string& mode);
    bool serviceDescriptors(NSRunLoop& loop, const std::string& mode, bool mayWait, double deadline, double realCap);
    void waitForWake(double wakeAt, double realWait);
    int pollForInput(std::vector<pollfd>& pfds, double wakeAt, double realWait);
    bool dispatchReady(const std::vector<pollfd>& pfds, const std::vector<FdSource>& sources);
    void notifyObservers(const std::string& mode, unsigned activity);

    std::shared_ptr<void> clockHandle;  // the thread running this loop, while it runs

    // Waiting: on `cv` when no descriptor is watched (the cheap path), else in
    // poll() on the descriptors and `wakeFd`. `woken` records wake-ups that
    // came while the loop was not waiting.
    mutable std::condition_variable cv;
    mutable bool woken = false;
    // Tells wake() that the loop is in poll(), where notifying the condition would not reach it.
    mutable bool polling = false;

    // From the clock, with its lock held: must not take `m`. A lost
    // notification is repeated by advance.
    void clockWake() const {
        // `polling` cannot be read without `m`, so both ways of waking are used. A count left in
        // the descriptor after a condition wait makes a later poll return early, and dispatchReady
        // then drains it.
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
        cv.notify_all();
    }
    // New input: wake the loop and keep advance from overtaking it.
    // `change` (if any) records the input in the same critical section: a
    // poster takes the loop's lock once, which matters when the loop thread
    // holds it just then (a poster that blocks on it sleeps and must be woken).
    template <class Change>
    void wake(const Change& change) const {
        bool inPoll;
        std::shared_ptr<void> handle;
        {
            std::lock_guard lk(m);
            change();
            woken = true;
            // pollForInput reads `woken` and sets `polling` in one critical section. So either it
            // sees this wake and does not sleep, or this code sees it polling and writes to the
            // descriptor; no wake falls between the two.
            inPoll = polling;
            // With no mode on the stack nothing is running, and the handle stays null.
            if (!modeStack.empty()) handle = clockHandle;
        }
        // Notified after unlocking, so the woken thread does not at once block on `m`.
        cv.notify_one();
        if (inPoll) {
            uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
        }
        PlatformClock::poke(handle);
    }
    void wake() const {
        wake([] {});
    }
    void drainWake() const {
        // One read returns the whole eventfd count and resets it to zero, however many wakes were
        // written. The descriptor is non-blocking, so an empty one does not stall the loop.
        uint64_t v;
        [[maybe_unused]] auto n = ::read(wakeFd, &v, sizeof v);
    }

    // Earliest due timer live in `mode` (deadline <= now), or null. Drops invalid ones.
    std::shared_ptr<NSTimer> takeDueTimer(const std::string& mode, double now) {
        std::vector<std::shared_ptr<NSTimer>> dropped;  // destroyed after the lock is released
        std::lock_guard lk(m);
        std::shared_ptr<NSTimer> best;
        double bestDeadline = 0;
        uint64_t bestSeq = 0;
        for (auto it = timers.begin(); it != timers.end();) {
            auto& t = *it->timer;
            // Another thread may be moving the deadline or invalidating the timer, so its fields
            // are read under its own lock, inside the loop's.
            std::unique_lock tl(t.mutex_);
            if (!t.valid_) {
                tl.unlock();
                dropped.push_back(std::move(it->timer));
                it = timers.erase(it);
                continue;
            }
            if (liveIn(it->modes, mode) && t.deadline_ <= now &&
                (!best || t.deadline_ < bestDeadline || (t.deadline_ == bestDeadline && t.seq_ < bestSeq))) {
                // The earliest deadline wins, and the older timer wins a tie: with two timers due
                // at 5.0, numbered 2 and 7, number 2 is chosen.
                best = it->timer;
                bestDeadline = t.deadline_;
                bestSeq = t.seq_;
            }
            ++it;
        }
        // The timer stays registered. The caller must move its deadline before asking again, or
        // the same timer comes back.
        return best;
    }
};

// ---------------------------------------------------------------------------
// NSTimer

NSTimer::NSTimer(double firstDeadline, double interval, bool repeats, Block block, std::shared_ptr<void> target,
                 Value userInfo)
    : deadline_(firstDeadline),
      interval_(interval),
      repeats_(repeats),
      seq_(gTimerSeq++),
      block_(std::move(block)),
      target_(std::move(target)),
      userInfo_(std::move(userInfo)) {}

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(double interval, bool repeats, Block block) {
    return timerWithTimeIntervalTargetSelectorUserInfoRepeats(interval, nullptr, std::move(block), {}, repeats);
}

// The target is not called or handed to the block; the timer just keeps it alive until invalidate
// releases it.
std::shared_ptr<NSTimer> NSTimer::timerWithTimeIntervalTargetSelectorUserInfoRepeats(double interval,
                                                                                     std::shared_ptr<void> target,
                                                                                     Block selector, Value userInfo,
                                                                                     bool repeats) {
    // A repeating timer needs a positive interval, while a one-shot may be due at once. An
    // interval of 0 gives 0.0001 when repeating and 0 otherwise; -2 or NaN on a one-shot also
    // gives 0.
    const double i = repeats ? sanitizedInterval(interval) : std::max(0.0, std::isnan(interval) ? 0.0 : interval);
    return std::make_shared<NSTimer>(PlatformClock::deadlineAfter(i), i, repeats, std::move(selector),
                                     std::move(target), std::move(userInfo));
}

// The date sets just the first firing, and the interval spaces the repeats after it. A date in the
// past gives a deadline that is already due.
std::shared_ptr<NSTimer> NSTimer::timerWithFireDate(double fireDate, double interval, bool repeats, Block block) {
    const double i = repeats ? sanitizedInterval(interval) : interval;
    return std::make_shared<NSTimer>(monoFromWall(fireDate), i, repeats, std::move(block), nullptr, Value());
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block) {
    auto t = timerWithTimeInterval(interval, repeats, std::move(block));
    // Goes on the calling thread's loop, in the default mode alone, so it does not fire while that
    // loop runs in the tracking mode.
    NSRunLoop::currentRunLoop()->addTimerForMode(t, NSDefaultRunLoopMode);
    return t;
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
    double interval, std::shared_ptr<void> target, Block selector, Value userInfo, bool repeats) {
    auto t = timerWithTimeIntervalTargetSelectorUserInfoRepeats(interval, std::move(target), std::move(selector),
                                                                std::move(userInfo), repeats);
    NSRunLoop::currentRunLoop()->addTimerForMode(t, NSDefaultRunLoopMode);
    return t;
}

// Fires by hand, whatever the deadline. A repeating timer keeps its schedule, since the deadline
// is not touched; a one-shot is used up.
void NSTimer::fire() {
    Block block;
    {
        std::lock_guard lk(mutex_);
        if (!valid_) return;
        // Copied so that the block runs without the lock and may itself call invalidate or
        // setFireDate.
        block = block_;
    }
    if (block) block(shared_from_this());
    bool oneShot;
    {
        std::lock_guard lk(mutex_);
        oneShot = !repeats_;
    }
    if (oneShot) invalidate();
}

void NSTimer::invalidate() {
    Block block;
    std::shared_ptr<void> target;
    Value info;
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lk(mutex_);
        // Makes a second call harmless, which matters because a block may invalidate its own timer
        // before the firing code does so.
        if (!valid_) return;
        valid_ = false;
        // Released outside the lock: their destructors may touch this timer.
        block = std::move(block_);
        target = std::move(target_);
        info = std::move(userInfo_);
        loop = loop_.lock();
    }
    // Called after the timer's lock is released: removeTimer takes the loop's lock, and passes
    // take the two in the opposite order, so holding both here could deadlock. Any other loop
    // holding this timer drops it in takeDueTimer.
    if (loop) loop->removeTimer(this);
}

bool NSTimer::isValid() const {
    std::lock_guard lk(mutex_);
    return valid_;
}

// Worked out from the monotonic deadline at each call. A one-shot whose block is being run by the
// loop reports kForever.
double NSTimer::fireDate() const {
    std::lock_guard lk(mutex_);
    return wallFromMono(deadline_);
}

void NSTimer::setFireDate(double date) {
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lk(mutex_);
        deadline_ = monoFromWall(date);
        loop = loop_.lock();
    }
    // A sleeping loop has already worked out when to wake. Without this, a timer moved from 60
    // seconds ahead to 5 could still wait for the old time.
    if (loop) loop->wakeUp();
}

double NSTimer::timeInterval() const {
    std::lock_guard lk(mutex_);
    // A one-shot reports 0 even if it was created with an interval.
    return repeats_ ? interval_ : 0;
}

Value NSTimer::userInfo() const {
    std::lock_guard lk(mutex_);
    return userInfo_;
}

double NSTimer::tolerance() const {
    std::lock_guard lk(mutex_);
    return tolerance_;
}

void NSTimer::setTolerance(double t) {
    std::lock_guard lk(mutex_);
    tolerance_ = t;
}

// ---------------------------------------------------------------------------
// NSRunLoop

double NSDateWithTimeIntervalSinceNow(double seconds) {
    // NaN and infinite values become kForever instead of entering the sum.
    if (!(seconds < PlatformClock::kForever)) return PlatformClock::kForever;
    return PlatformClock::now() + seconds;
}

NSRunLoop::NSRunLoop() : state_(std::make_unique<RunLoopState>()) {
    // Non-blocking so that drainWake returns when nothing was written, and close-on-exec so that a
    // program started with exec does not inherit it.
    state_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

NSRunLoop::~NSRunLoop() {
    if (state_->wakeFd >= 0) ::close(state_->wakeFd);
}

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() {
    // The main thread goes through mainRunLoop so that the port and the clock hooks are set up on
    // first use.
    if (NSThread::isMainThread()) return mainRunLoop();
    return NSThread::currentThread()->runLoop();
}

std::shared_ptr<NSRunLoop> NSRunLoop::mainRunLoop() {
    // Built once, on first use, and not freed, so the main loop stays usable while static objects
    // are destroyed at exit.
    static std::shared_ptr<NSRunLoop>* loop = [] {
        auto* l = new std::shared_ptr<NSRunLoop>(NSThread::mainThread()->runLoop());
        // The main loop always has inputs (the application's event sources).
        (*l)->addPortForMode(NSRunLoopCommonModes);
        // The hooks let the clock run due work on the main loop and ask for its next deadline.
        // They look the loop up through mainRunLoop again, so they can proceed only after this
        // initialiser has returned.
        PlatformClock::setMainHooks({
            [] {
                auto main = NSRunLoop::mainRunLoop();
                auto mode = main->currentMode();
                return main->runDuePass(mode.empty() ? NSDefaultRunLoopMode : mode);
            },
            [] {
                auto main = NSRunLoop::mainRunLoop();
                auto mode = main->currentMode();
                return main->nextDeadline(mode.empty() ? NSDefaultRunLoopMode : mode);
            },
            [] { return NSThread::isMainThread(); },
        });
        return l;
    }();
    return *loop;
}

std::string NSRunLoop::currentMode() const {
    std::lock_guard lk(state_->m);
    // An active run takes precedence over a held mode; with neither, the answer is an empty
    // string, which the main hooks read as the default mode.
    if (!state_->modeStack.empty()) return state_->modeStack.back();
    return state_->heldModes.empty() ? std::string() : state_->heldModes.back();
}

// Does not run the loop. A held mode shows through currentMode while no run is active, and in that
// way chooses the mode for the main hooks. Holds nest, and releaseHeldMode drops the newest.
void NSRunLoop::holdMode(const std::string& mode) {
    std::lock_guard lk(state_->m);
    state_->heldModes.push_back(mode);
}

void NSRunLoop::releaseHeldMode() {
    std::lock_guard lk(state_->m);
    if (!state_->heldModes.empty()) state_->heldModes.pop_back();
}

void NSRunLoop::wakeUp() { state_->wake(); }

void NSRunLoop::removeTimer(const NSTimer* timer) {
    std::shared_ptr<NSTimer> last;  // destroyed after the lock is released
    {
        std::lock_guard lk(state_->m);
        for (auto it = state_->timers.begin(); it != state_->timers.end(); ++it) {
            if (it->timer.get() == timer) {
                last = std::move(it->timer);
                state_->timers.erase(it);
                break;
            }
        }
    }
    // Called after the block above has unlocked, because wake takes `m` itself and the mutex is
    // not recursive. The wake makes a waiting loop work out its next deadline again.
    state_->wake();
}

void NSRunLoop::addTimerForMode(const std::shared_ptr<NSTimer>& timer, const std::string& mode) {
    // A null or invalidated timer is ignored.
    if (!timer || !timer->isValid()) return;
    {
        std::lock_guard tl(timer->mutex_);
        // The first loop still alive stays the one that invalidate and setFireDate notify, even if
        // the timer is added to another.
        if (timer->loop_.expired()) timer->loop_ = weak_from_this();
    }
    {
        std::lock_guard lk(state_->m);
        bool found = false;
        for (auto& reg : state_->timers) {
            if (reg.timer == timer) {
                // Adding a mode that is already covered changes nothing: after the common modes,
                // the default mode is not stored again. The timer keeps one registration however
                // many modes it has.
                if (!liveIn(reg.modes, mode)) reg.modes.push_back(mode);
                found = true;
            }
        }
        if (!found) state_->timers.push_back({timer, {mode}});
    }
    state_->wake();
}

// The block runs once, in the first pass whose mode matches one of `modes`. A block queued by
// another block waits for a later pass, since the running pass has already taken its list.
NSRunLoop::Token NSRunLoop::performBlock(std::function<void()> block, std::vector<std::string> modes) {
    Token token;
    {
        std::lock_guard lk(state_->m);
        token = state_->nextToken++;
        state_->performs.push_back({token, std::move(block), std::move(modes)});
    }
    state_->wake();
    return token;
}

NSRunLoop::Token NSRunLoop::performAfterDelay(double delay, std::function<void()> block,
                                              std::vector<std::string> modes) {
    Token token;
    {
        std::lock_guard lk(state_->m);
        // Reserved before the timer is made, because the timer's block captures the token.
        token = state_->nextToken++;
    }
    // Once it fires it can no longer be cancelled: its entry goes, and with
    // it the block and all the block holds. The timer fires on this loop
    // only, so the loop's state is there.
    RunLoopState* state = state_.get();
    auto timer = NSTimer::timerWithTimeInterval(delay, false, [state, token, block = std::move(block)](auto&) {
        {
            std::lock_guard lk(state->m);
            state->delayed.erase(token);
        }
        if (block) block();
    });
    {
        std::lock_guard lk(state_->m);
        // Stored before the timer joins the loop. In the other order the loop could fire it first,
        // find nothing to erase, and leave this entry behind.
        state_->delayed[token] = timer;
    }
    for (auto& mode : modes) addTimerForMode(timer, mode);
    return token;
}

// Counts the blocks from performAfterDelay that have neither fired nor been cancelled; those from
// performBlock are not included.
size_t NSRunLoop::delayedPerformCount() const {
    std::lock_guard lk(state_->m);
    return state_->delayed.size();
}

// True when something still pending was stopped. A block that a pass has already taken, or a
// delayed one that has begun, is no longer found and gives false.
bool NSRunLoop::cancelPerform(Token token) {
    std::shared_ptr<NSTimer> timer;
    {
        std::lock_guard lk(state_->m);
        auto it = state_->delayed.find(token);
        if (it != state_->delayed.end()) {
            timer = it->second;
            state_->delayed.erase(it);
        } else {
            for (auto p = state_->performs.begin(); p != state_->performs.end(); ++p) {
                if (p->token == token) {
                    state_->performs.erase(p);
                    return true;
                }
            }
            return false;
        }
    }
    const bool pending = timer->isValid();
    // Done outside the lock, since invalidate calls removeTimer, which takes `m` again.
    timer->invalidate();
    return pending;
}

// The loop watches the descriptor but does not own it: closing it is left to the caller.
NSRunLoop::Token NSRunLoop::addFileDescriptor(int fd, int events, std::function<void(int, int)> callback,
                                              std::vector<std::string> modes) {
    Token token;
    {
        std::lock_guard lk(state_->m);
        token = state_->nextToken++;
        state_->fds.push_back({token, fd, events, std::make_shared<std::function<void(int, int)>>(std::move(callback)),
                               std::move(modes)});
    }
    // A poll in progress uses the old set of descriptors, so it has to end before the new one is
    // watched.
    state_->wake();
    return token;
}

void NSRunLoop::removeFileDescriptor(Token token) {
    std::lock_guard lk(state_->m);
    // A poll in progress may still report this descriptor; dispatchReady looks the token up again
    // and skips it.
    std::erase_if(state_->fds, [&](auto& s) { return s.token == token; });
}

NSRunLoop::Token NSRunLoop::addSignalSource(std::function<void()> callback, std::vector<std::string> modes) {
    // No wake is needed: a new source is not signalled, so there is nothing to run yet.
    std::lock_guard lk(state_->m);
    Token token = state_->nextToken++;
    state_->signals.push_back({token, std::make_shared<std::function<void()>>(std::move(callback)), std::move(modes)});
    return token;
}

void NSRunLoop::signalSource(Token token) {
    // An unknown or removed token sets no flag, though the loop still wakes.
    state_->wake([&] {
        for (auto& s : state_->signals)
            if (s.token == token) s.signalled = true;
    });
}

void NSRunLoop::removeSignalSource(Token token) {
    std::lock_guard lk(state_->m);
    std::erase_if(state_->signals, [&](auto& s) { return s.token == token; });
}

NSRunLoop::Token NSRunLoop::addPortForMode(const std::string& mode) {
    std::lock_guard lk(state_->m);
    Token token = state_->nextToken++;
    state_->ports.push_back({token, mode});
    return token;
}

void NSRunLoop::removePort(Token token) {
    std::lock_guard lk(state_->m);
    // A waiting loop is not woken. Whether any input is left is checked at the next call of
    // runModeBeforeDate.
    std::erase_if(state_->ports, [&](auto& p) { return p.token == token; });
}

// The earliest monotonic deadline among valid timers live in the mode, or kForever when there is
// none. Queued blocks and descriptors play no part in it.
double NSRunLoop::nextDeadline(const std::string& mode) const {
    std::lock_guard lk(state_->m);
    double next = PlatformClock::kForever;
    for (auto& reg : state_->timers) {
        std::lock_guard tl(reg.timer->mutex_);
        if (reg.timer->valid_ && liveIn(reg.modes, mode)) next = std::min(next, reg.timer->deadline_);
    }
    return next;
}

// Decides whether a run has anything to wait for. A signal source counts even while it is not
// signalled; observers do not count.
bool NSRunLoop::hasInputs(const std::string& mode) const {
    std::lock_guard lk(state_->m);
    for (auto& p : state_->ports)
        if (p.mode == mode || (p.mode == NSRunLoopCommonModes && isCommonMode(mode))) return true;
    for (auto& s : state_->signals)
        if (liveIn(s.modes, mode)) return true;
    for (auto& s : state_->fds)
        if (liveIn(s.modes, mode)) return true;
    for (auto& p : state_->performs)
        if (liveIn(p.modes, mode)) return true;
    for (auto& reg : state_->timers) {
        std::lock_guard tl(reg.timer->mutex_);
        if (reg.timer->valid_ && liveIn(reg.modes, mode)) return true;
    }
    return false;
}

// One pass: due timers, pending performs, signalled sources, then (when
// `waitRealCap` > 0 and nothing ran) a wait for input until `deadline` or the
// real cap, then ready descriptors. Answers whether a source (not a timer)
// was handled; `ranAnything` tells whether anything ran at all.
PassResult RunLoopState::runPass(NSRunLoop& loop, const std::string& mode, double deadline, double realCap) {
    PassResult r;
    {
        // Covers the steps that run callbacks and ends before any waiting; serviceDescriptors
        // takes its own once the wait is over.
        ProcessExit::Work work;
        if (!work) ProcessExit::park();
        r.ranAnything = fireDueTimers(mode);
        if (runPerformsAndSignals(mode)) r.handledSource = r.ranAnything = true;
        // Sent in each pass, even one that will not wait, and it does not count as having run
        // something. Observers may queue new work, so serviceDescriptors looks for pending work
        // again before it sleeps.
        notifyObservers(mode, kCFRunLoopBeforeWaiting);
    }
    // Waiting is allowed only if this pass ran nothing, so the caller can test its end condition
    // soon after any work.
    if (serviceDescriptors(loop, mode, !r.ranAnything, deadline, realCap)) r.handledSource = r.ranAnything = true;
    return r;
}

// Timers, in order of their fire dates, including those that become due
// while firing (a timer scheduled by a timer for "now"). True when one fired.
bool RunLoopState::fireDueTimers(const std::string& mode) {
    bool fired = false;
    while (auto timer = takeDueTimer(mode, PlatformClock::monotonic())) {
        NSTimer::Block block;
        bool oneShot;
        {
            std::lock_guard tl(timer->mutex_);
            oneShot = !timer->repeats_;
            block = timer->block_;
            if (oneShot) {
                // Moved out of reach before the block runs, so a nested run inside the block does
                // not fire the same one-shot again.
                timer->deadline_ = PlatformClock::kForever;
            } else {
                const double now = PlatformClock::monotonic();
                double next = timer->deadline_ + timer->interval_;
                if (next <= now) {
                    // Skips missed firings but keeps the original rhythm. With deadline 10,
                    // interval 2 and now 15, the plain next time of 12 has passed; missed is 2, so
                    // next is 10 + 3 * 2 = 16 and the timer fires once, not three times.
                    const double missed = std::floor((now - timer->deadline_) / timer->interval_);
                    next = timer->deadline_ + (missed + 1) * timer->interval_;
                }
                timer->deadline_ = next;
            }
        }
        if (block) block(timer);
        // Invalidated after the block, so the timer still reports itself valid while the block
        // runs. If the block has already invalidated it, this does nothing.
        if (oneShot) timer->invalidate();
        fired = true;
    }
    return fired;
}

// The performs queued before this point, in order, then the signalled
// sources. True when any ran.
bool RunLoopState::runPerformsAndSignals(const std::string& mode) {
    std::vector<Perform> taken;
    std::vector<std::shared_ptr<std::function<void()>>> signalled;
    {
        std::lock_guard lk(m);
        for (auto it = performs.begin(); it != performs.end();) {
            if (liveIn(it->modes, mode)) {
                // Moved out under the lock and run after it, so blocks may queue more. Entries for
                // other modes stay in place and keep their order.
                taken.push_back(std::move(*it));
                it = performs.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& src : signals) {
            if (src.signalled && liveIn(src.modes, mode)) {
                // Cleared before the callback runs, so a signal that arrives during the callback
                // is kept for the next pass.
                src.signalled = false;
                signalled.push_back(src.callback);
            }
        }
    }
    for (auto& p : taken)
        if (p.block) p.block();
    for (auto& cb : signalled) (*cb)();
    // An empty block that was taken still counts as handled.
    return !taken.empty() || !signalled.empty();
}

// The descriptors live in `mode`, waiting for input until `deadline` first
// when `mayWait` and nothing else is pending. True when a callback ran.
bool RunLoopState::serviceDescriptors(NSRunLoop& loop, const std::string& mode, bool mayWait, double deadline,
                                      double realCap) {
    std::vector<pollfd> pfds;
    std::vector<FdSource> sources;
    double wakeAt;
    {
        std::lock_guard lk(m);
        for (auto& src : fds) {
            if (!liveIn(src.modes, mode)) continue;
            // The wake descriptor first; none at all (and no allocation under
            // the lock) while the mode watches no descriptor.
            if (pfds.empty()) pfds.push_back({wakeFd, POLLIN, 0});
            short ev = 0;
            if (src.events & NSRunLoop::Readable) ev |= POLLIN;
            if (src.events & NSRunLoop::Writable) ev |= POLLOUT;
            // The wake descriptor is at index 0, so pfds[i] belongs to sources[i - 1];
            // dispatchReady depends on this offset.
            pfds.push_back({src.fd, ev, 0});
            sources.push_back(src);
        }
        // Callbacks and observers in this pass, or other threads, may have queued work since the
        // lists were emptied. Sleeping now would delay it.
        bool pendingWork = false;
        for (auto& p : performs) pendingWork = pendingWork || liveIn(p.modes, mode);
        for (auto& src : signals) pendingWork = pendingWork || (src.signalled && liveIn(src.modes, mode));
        // -1 stands for no waiting: work is pending, something already ran, or the caller gave no
        // real time.
        wakeAt = pendingWork || !mayWait || realCap <= 0 ? -1 : deadline;
    }
    // Outside the lock, because nextDeadline takes it. A timer added in between sets `woken`, so
    // the wait below does not sleep past it.
    if (wakeAt >= 0) wakeAt = std::min(wakeAt, loop.nextDeadline(mode));
    double realWait = 0;
    if (wakeAt >= 0) realWait = std::min(realCap, PlatformClock::realWaitFor(wakeAt));
    int ready = 0;
    // Without descriptors the loop waits on the condition; with them it polls, for the allowed
    // time or, when it may not wait, for zero time just to see what is ready.
    if (realWait > 0 && sources.empty()) waitForWake(wakeAt, realWait);
    else if (realWait > 0) ready = pollForInput(pfds, wakeAt, realWait);
    else if (!sources.empty()) ready = ::poll(pfds.data(), pfds.size(), 0);
    // Covers a timeout, a failed or interrupted poll, and the condition wait, which leaves `ready`
    // at 0.
    if (ready <= 0) return false;
    ProcessExit::Work work;
    if (!work) ProcessExit::park();
    return dispatchReady(pfds, sources);
}

// Nothing to poll: sleeps on the condition until woken, `wakeAt` (on the
// platform clock) or the real wait ends.
void RunLoopState::waitForWake(double wakeAt, double realWait) {
    std::unique_lock lk(m);
    if (!woken) {
        ClockSleep sleep(
            wakeAt, [this] { clockWake(); }, /*holdWhenDue=*/true);
        // No predicate is needed: a spurious wake-up just ends this pass, and the callers that
        // wait run passes in a loop.
        cv.wait_for(lk, std::chrono::duration<double>(realWait));
    }
    // Nothing is lost by clearing it, since the input itself is in the lists and the next pass
    // looks there.
    woken = false;
}

// Polls the descriptors and the wake descriptor; the poll's answer.
int RunLoopState::pollForInput(std::vector<pollfd>& pfds, double wakeAt, double realWait) {
    bool skip;
    {
        std::lock_guard lk(m);
        skip = woken;
        woken = false;
        polling = !skip;
    }
    // Rounded up, because 0.0004 seconds would otherwise become 0 ms and the loop would spin until
    // the deadline. With a wake already pending the poll just checks and returns.
    const int timeoutMs = skip ? 0 : static_cast<int>(std::ceil(realWait * 1000));
    int ready;
    {
        std::optional<ClockSleep> sleep;
        if (!skip)
            sleep.emplace(
                wakeAt, [this] { clockWake(); }, /*holdWhenDue=*/true);
        ready = ::poll(pfds.data(), pfds.size(), timeoutMs);
    }
    std::lock_guard lk(m);
    polling = false;
    woken = false;
    return ready;
}

// Calls back the sources whose descriptors are ready and still registered.
// True when any was called.
bool RunLoopState::dispatchReady(const std::vector<pollfd>& pfds, const std::vector<FdSource>& sources) {
    bool handled = false;
    if (pfds[0].revents) drainWake();
    for (size_t i = 1; i < pfds.size(); ++i) {
        const short re = pfds[i].revents;
        if (!re) continue;
        // Hang-ups and errors are reported as readable, so a source registered just for writing
        // may be called with Readable and can find out from the descriptor what happened.
        int events = 0;
        if (re & (POLLIN | POLLHUP | POLLERR)) events |= NSRunLoop::Readable;
        if (re & (POLLOUT | POLLERR)) events |= NSRunLoop::Writable;
        if (re & POLLNVAL) continue;
        auto& src = sources[i - 1];
        bool stillThere = false;
        {
            std::lock_guard lk(m);
            // An earlier callback in this round may have removed the source. The token is
            // compared, not the descriptor number, which the system can reuse for another file.
            for (auto& cur : fds) stillThere = stillThere || cur.token == src.token;
        }
        if (!stillThere) continue;
        (*src.callback)(src.fd, events & (src.events | NSRunLoop::Readable));
        handled = true;
    }
    return handled;
}

void RunLoopState::notifyObservers(const std::string& mode, unsigned activity) {
    std::vector<std::pair<NSRunLoop::Token, std::shared_ptr<std::function<void(unsigned)>>>> due;
    {
        std::lock_guard lk(m);
        for (auto& o : observers)
            if ((o.activities & activity) && liveIn(o.modes, mode)) due.emplace_back(o.token, o.callback);
    }
    for (auto& [token, callback] : due) {
        bool stillThere = false;
        {
            // Checked again before each call, because an earlier observer may have removed a later
            // one. Observers added meanwhile wait for the next notice.
            std::lock_guard lk(m);
            for (auto& o : observers) stillThere = stillThere || o.token == token;
        }
        if (stillThere) (*callback)(activity);
    }
}

NSRunLoop::Token NSRunLoop::addObserver(unsigned activities, std::function<void(unsigned)> callback,
                                        std::vector<std::string> modes) {
    std::lock_guard lk(state_->m);
    Token token = state_->nextToken++;
    state_->observers.push_back(
        {token, activities, std::make_shared<std::function<void(unsigned)>>(std::move(callback)), std::move(modes)});
    return token;
}

void NSRunLoop::removeObserver(Token token) {
    std::shared_ptr<std::function<void(unsigned)>> last;  // released after the lock
    std::lock_guard lk(state_->m);
    for (auto it = state_->observers.begin(); it != state_->observers.end(); ++it) {
        if (it->token == token) {
            last = std::move(it->callback);
            state_->observers.erase(it);
            break;
        }
    }
}

bool NSRunLoop::runDuePass(const std::string& mode) {
    {
        std::lock_guard lk(state_->m);
        state_->modeStack.push_back(mode);
    }
    // A deadline of now and a real cap of 0 make this a single pass without waiting; ready
    // descriptors are still served. Unlike runModeBeforeDate, the answer counts timers as well.
    auto r = state_->runPass(*this, mode, PlatformClock::monotonic(), 0);
    {
        std::lock_guard lk(state_->m);
        state_->modeStack.pop_back();
    }
    return r.ranAnything;
}

bool NSRunLoop::runModeBeforeDate(const std::string& mode, double limitDate) {
    // The common modes are a label for registrations, not a mode to run in, so the default mode
    // takes their place.
    const std::string m = mode == NSRunLoopCommonModes ? std::string(NSDefaultRunLoopMode) : mode;
    // False means there was nothing to wait for and no pass ran. In other cases the answer is
    // true, even if the limit passes with nothing handled.
    if (!hasInputs(m)) return false;
    const double deadline = monoFromWall(limitDate);
    ClockActive active;
    {
        std::lock_guard lk(state_->m);
        state_->modeStack.push_back(m);
        // Set together with the mode, in one critical section, so a wake from another thread sees
        // both or neither.
        state_->clockHandle = ClockActive::currentThreadHandle();
    }
    for (;;) {
        auto r = state_->runPass(*this, m, deadline, 3600);
        // Timers do not end the run: with a limit at 10, one firing at 3 lets it continue, while a
        // block queued at 4 ends it. The test comes after the pass, so a limit in the past still
        // gets one pass. The cap of 3600 real seconds just starts another round.
        if (r.handledSource || PlatformClock::monotonic() >= deadline) break;
    }
    {
        std::lock_guard lk(state_->m);
        state_->modeStack.pop_back();
    }
    PlatformClock::settled();
    return true;
}

void NSRunLoop::runUntilDate(double limitDate) {
    ClockActive active;  // also between passes, so advance never overtakes the loop
    const double deadline = monoFromWall(limitDate);
    // Tested before each run, so a date already past runs no pass at all. It also stops early when
    // the default mode has no inputs left.
    while (PlatformClock::monotonic() < deadline) {
        if (!runModeBeforeDate(NSDefaultRunLoopMode, limitDate)) break;
    }
}

void NSRunLoop::run() {
    ClockActive active;  // also between passes, so advance never overtakes the loop
    // Ends when the default mode has no inputs. On the main loop the port added in mainRunLoop
    // counts as one.
    while (runModeBeforeDate(NSDefaultRunLoopMode, PlatformClock::kForever)) {
    }
}

// Waits in real time, whatever the platform clock does, until anything runs, timers included.
// Inputs are not checked first, so with nothing registered it waits out the whole time.
void NSRunLoop::runForRealSeconds(double realSeconds, const std::string& mode) {
    using Steady = std::chrono::steady_clock;
    const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(std::max(0.0, realSeconds)));
    ClockActive active;
    {
        std::lock_guard lk(state_->m);
        state_->modeStack.push_back(mode);
        state_->clockHandle = ClockActive::currentThreadHandle();
    }
    for (;;) {
        const double left = std::chrono::duration<double>(end - Steady::now()).count();
        // Once the time is up the cap is 0, so the last pass does not wait. A request for 0 or
        // fewer seconds therefore runs exactly one pass.
        auto r = state_->runPass(*this, mode, PlatformClock::kForever, std::max(left, 0.0));
        if (r.ranAnything || left <= 0) break;
    }
    {
        std::lock_guard lk(state_->m);
        state_->modeStack.pop_back();
    }
    PlatformClock::settled();
}
