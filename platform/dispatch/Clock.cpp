#include "platform/dispatch/Clock.h"

#include "platform/foundation/NSDate.h"
#include "platform/runtime/NeverDestroyed.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

struct SleepEntry {
    std::thread::id thread;
    double deadline = PlatformClock::kForever;
    bool sleeping = false;
    bool holding = false;  // woke for a due deadline, work not yet handed over
    int active = 0;        // inside an event loop (ClockActive)
    int dueWork = 0;       // running blocks handed over at their due time
    std::function<void()> wake;
};

struct ClockState {
    std::mutex mutex;
    std::condition_variable changed;  // an entry changed: advance re-checks
    std::atomic<bool> isVirtual{false};
    std::atomic<double> virtualMono{0};
    double wallAtOrigin = 0;  // wall time when virtualMono == monoAtOrigin
    double monoAtOrigin = 0;
    std::list<std::shared_ptr<SleepEntry>> entries;
    long queuedDue = 0;  // due blocks handed over, not yet started
    PlatformClock::MainHooks hooks;
};

// Never destroyed: threads may still sleep while static destructors run.
ClockState& state() {
    static NeverDestroyed<ClockState> s;
    return *s;
}

// Added to the steady clock so that monotonic time never goes back when a
// test returns from virtual time that ran ahead of the real clock.
std::atomic<double> gRealOffset{0};

double realMonotonic() {
    return std::chrono::duration<double>(Steady::now().time_since_epoch()).count() + gRealOffset.load();
}

struct EntryHolder {
    std::shared_ptr<SleepEntry> entry;
    ~EntryHolder() {
        if (!entry) return;
        auto& s = state();
        std::lock_guard lk(s.mutex);
        s.entries.remove(entry);
        s.changed.notify_all();
    }
};

std::shared_ptr<SleepEntry>& threadEntryPtr() {
    thread_local EntryHolder holder;
    if (!holder.entry) {
        holder.entry = std::make_shared<SleepEntry>();
        holder.entry->thread = std::this_thread::get_id();
        auto& s = state();
        std::lock_guard lk(s.mutex);
        s.entries.push_back(holder.entry);
    }
    return holder.entry;
}

SleepEntry& threadEntry() { return *threadEntryPtr(); }

// Due entries of other threads: asleep past their deadline, or woken and
// still handing their work over.
bool isBusy(const SleepEntry& e, double now) {
    if ((e.sleeping && e.deadline <= now) || e.holding) return true;
    return (e.active > 0 || e.dueWork > 0) && !e.sleeping;
}

bool anyBusy(ClockState& s, double now, std::thread::id self) {
    if (s.queuedDue > 0) return true;
    for (auto& e : s.entries)
        if (e->thread != self && isBusy(*e, now)) return true;
    return false;
}

void wakeDue(ClockState& s, double now) {
    for (auto& e : s.entries)
        if (e->sleeping && e->deadline <= now && e->wake) e->wake();
}

constexpr auto kSettleBound = std::chrono::seconds(2);

// Lets due work happen at the current virtual time. Called with s.mutex held.
void settle(ClockState& s, std::unique_lock<std::mutex>& lk, bool onMain) {
    const auto self = std::this_thread::get_id();
    const auto start = Steady::now();
    for (;;) {
        // Checked before running main-thread work, so that work handed to
        // the main thread by a thread that just went idle is seen below.
        const double now = s.virtualMono.load();
        const bool busy = anyBusy(s, now, self);
        bool mainRan = false;
        if (onMain && s.hooks.runOnce) {
            auto runOnce = s.hooks.runOnce;
            lk.unlock();
            mainRan = runOnce();
            lk.lock();
        }
        if (!busy && !mainRan) return;
        if (Steady::now() - start > kSettleBound) return;
        if (busy) {
            wakeDue(s, now);
            s.changed.wait_for(lk, std::chrono::microseconds(onMain ? 200 : 1000));
        }
    }
}

}  // namespace

double PlatformClock::monotonic() {
    auto& s = state();
    if (s.isVirtual.load(std::memory_order_acquire)) return s.virtualMono.load();
    return realMonotonic();
}

double PlatformClock::now() {
    auto& s = state();
    if (s.isVirtual.load(std::memory_order_acquire)) {
        std::lock_guard lk(s.mutex);
        return s.wallAtOrigin + (s.virtualMono.load() - s.monoAtOrigin);
    }
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double PlatformClock::deadlineAfter(double seconds) {
    if (!(seconds < kForever)) return kForever;
    return monotonic() + std::max(0.0, seconds);
}

bool PlatformClock::isVirtual() { return state().isVirtual.load(); }

void PlatformClock::useVirtualTime(double startWallTime) {
    auto& s = state();
    std::lock_guard lk(s.mutex);
    const double mono = s.isVirtual ? s.virtualMono.load() : realMonotonic();
    s.virtualMono = mono;
    s.monoAtOrigin = mono;
    s.wallAtOrigin = startWallTime;
    s.isVirtual.store(true, std::memory_order_release);
    for (auto& e : s.entries)
        if (e->sleeping && e->wake) e->wake();
}

void PlatformClock::useRealTime() {
    auto& s = state();
    std::lock_guard lk(s.mutex);
    if (s.isVirtual) {
        const double behind = s.virtualMono.load() - realMonotonic();
        if (behind > 0) gRealOffset = gRealOffset.load() + behind;
    }
    s.isVirtual.store(false, std::memory_order_release);
    for (auto& e : s.entries)
        if (e->sleeping && e->wake) e->wake();
}

int PlatformClock::busyThreadCount() {
    auto& s = state();
    std::lock_guard lk(s.mutex);
    const double now = monotonic();
    const auto self = std::this_thread::get_id();
    return static_cast<int>(std::count_if(s.entries.begin(), s.entries.end(),
                                          [&](auto& e) { return e->thread != self && isBusy(*e, now); }));
}

void PlatformClock::setMainHooks(MainHooks hooks) {
    auto& s = state();
    std::lock_guard lk(s.mutex);
    s.hooks = std::move(hooks);
}

// Sums of decimal steps differ from the one-step sum by a few units in the
// last place (about 1e-11 s at a day's uptime); one nanosecond covers them.
constexpr double kDeadlineSlack = 1e-9;

void PlatformClock::advance(double seconds) {
    auto& s = state();
    if (!s.isVirtual.load() || !(seconds >= 0)) return;
    std::unique_lock lk(s.mutex);
    const bool onMain = s.hooks.isMainThread && s.hooks.isMainThread();
    const auto self = std::this_thread::get_id();
    const double target = s.virtualMono.load() + seconds;
    settle(s, lk, onMain);
    for (;;) {
        const double now = s.virtualMono.load();
        double next = kForever;
        for (auto& e : s.entries)
            if (e->thread != self && e->sleeping && e->deadline > now) next = std::min(next, e->deadline);
        if (onMain && s.hooks.nextDeadline) {
            auto nextDeadline = s.hooks.nextDeadline;
            lk.unlock();
            const double mainNext = nextDeadline();
            lk.lock();
            if (mainNext > now) next = std::min(next, mainNext);
        }
        // A deadline a rounding error past the target counts as reached:
        // advance(0.29) then advance(0.01) must fire what was due in 0.3.
        if (next > target + kDeadlineSlack) break;
        s.virtualMono = next;
        wakeDue(s, next);
        settle(s, lk, onMain);
    }
    if (s.virtualMono.load() < target) s.virtualMono = target;
    wakeDue(s, target);
    settle(s, lk, onMain);
}

bool PlatformClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                              const std::function<bool()>& wake) {
    for (;;) {
        if (wake()) return true;
        if (monotonic() >= deadline) return false;
        ClockSleep sleep(deadline, [&cv] { cv.notify_all(); });
        if (wake()) return true;
        if (isVirtual()) {
            cv.wait_for(lock, std::chrono::milliseconds(250));
        } else if (deadline == kForever) {
            cv.wait(lock);
        } else {
            const double left = deadline - monotonic();
            if (left > 0) cv.wait_for(lock, std::chrono::duration<double>(std::min(left, 3600.0)));
        }
    }
}

double PlatformClock::realWaitFor(double deadline) {
    const double left = deadline - monotonic();
    if (left <= 0) return 0;
    if (isVirtual()) return 0.25;
    return std::min(left, 3600.0);
}

void PlatformClock::settled() {
    auto& e = threadEntry();
    auto& s = state();
    std::lock_guard lk(s.mutex);
    if (e.holding) {
        e.holding = false;
        s.changed.notify_all();
    }
}

ClockSleep::ClockSleep(double deadline, std::function<void()> wake, bool holdWhenDue) : hold_(holdWhenDue) {
    auto& e = threadEntry();
    auto& s = state();
    std::lock_guard lk(s.mutex);
    e.deadline = deadline;
    e.sleeping = true;
    e.holding = false;
    e.wake = std::move(wake);
    s.changed.notify_all();
}

ClockSleep::~ClockSleep() {
    auto& e = threadEntry();
    auto& s = state();
    std::lock_guard lk(s.mutex);
    e.sleeping = false;
    e.wake = nullptr;
    e.holding = hold_ && s.isVirtual.load() && e.deadline <= s.virtualMono.load();
    s.changed.notify_all();
}

ClockActive::ClockActive() {
    auto& e = threadEntry();
    auto& s = state();
    std::lock_guard lk(s.mutex);
    ++e.active;
}

ClockActive::~ClockActive() {
    auto& e = threadEntry();
    auto& s = state();
    std::lock_guard lk(s.mutex);
    --e.active;
    s.changed.notify_all();
}

std::shared_ptr<void> ClockActive::currentThreadHandle() { return threadEntryPtr(); }

void PlatformClock::poke(const std::shared_ptr<void>& handle) {
    auto& s = state();
    // Only virtual time can be overtaken; the real clock needs no help.
    if (!handle || !s.isVirtual.load(std::memory_order_acquire)) return;
    auto* e = static_cast<SleepEntry*>(handle.get());
    std::lock_guard lk(s.mutex);
    if (!e->sleeping) return;
    if (e->wake) e->wake();
    // Counts as busy (when active) until its next ClockSleep.
    e->sleeping = false;
    e->wake = nullptr;
}

namespace {

// Counts a handed-over block as queued until it starts (or is dropped unrun).
struct DueTicket {
    std::atomic<bool> started{false};
    DueTicket() {
        auto& s = state();
        std::lock_guard lk(s.mutex);
        ++s.queuedDue;
    }
    void start() {
        if (started.exchange(true)) return;
        auto& s = state();
        auto& e = threadEntry();
        std::lock_guard lk(s.mutex);
        --s.queuedDue;
        ++e.dueWork;
        s.changed.notify_all();
    }
    static void finish() {
        auto& s = state();
        auto& e = threadEntry();
        std::lock_guard lk(s.mutex);
        --e.dueWork;
        s.changed.notify_all();
    }
    ~DueTicket() {
        if (started) return;
        auto& s = state();
        std::lock_guard lk(s.mutex);
        --s.queuedDue;
        s.changed.notify_all();
    }
};

}  // namespace

std::function<void()> PlatformClock::trackDueWork(std::function<void()> block) {
    if (!block || !isVirtual()) return block;
    auto ticket = std::make_shared<DueTicket>();
    return [ticket, block = std::move(block)] {
        ticket->start();
        struct Finish {
            ~Finish() { DueTicket::finish(); }
        } finish;
        block();
    };
}

namespace {
// Dates read this clock too, so that they follow virtual time in tests. Foundation
// sits below this library and cannot call it directly.
const bool kDatesFollowThePlatformClock = (NSDate::setClockSource([] { return PlatformClock::now(); }), true);
}  // namespace
