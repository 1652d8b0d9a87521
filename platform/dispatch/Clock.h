// PlatformClock: the one clock every timer, delay, poll, time-out, animation
// tick and display-link frame reads.
//
// Two readings: wall time (`now()`, seconds since 1970) and monotonic time
// (`monotonic()`, seconds from an arbitrary origin; every deadline in the
// platform layer is a monotonic reading). Real time normally; tests switch to
// virtual time, in which time stands still until `advance` moves it.
//
// Waiting: anything that sleeps until a deadline (run loops, the dispatch
// timer service, semaphores, conditions, the networking engine's time-outs)
// does so through `waitUntil` or a `ClockSleep`, so that `advance` can see the
// deadline and wake the sleeper.
//
// What `advance(d)` guarantees (virtual time only):
//  - time moves in steps, to each sleeper's deadline in order, up to now + d;
//    deadlines that appear while advancing (a timer scheduled by a timer) are
//    honoured when they fall inside the window;
//  - at each step it waits (bounded: 2 s of real time) until every thread that
//    was due has woken and handed its due work over: a run loop has run its due
//    timers, the dispatch timer service has queued its due blocks on their
//    queues and those blocks have run (or gone to sleep on the clock), a timed
//    wait has returned; event-loop threads (ClockActive) are back asleep;
//  - called on the main thread, the main run loop's due timers, performs and
//    main-queue blocks run inside `advance`, synchronously, at each step.
//  Work those blocks pass on (dispatch_async from a delayed block, a network
//  reply) may still be in flight when `advance` returns; use runUntil
//  (platform/dispatch/Testing.h) to observe it. A thread blocked outside the
//  clock (a plain mutex, real I/O) only delays advance by the bound.
//
// Thread safety: every member may be called from any thread. `advance` should
// be called from one thread at a time (normally the test's main thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

class PlatformClock {
public:
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    // Wall time, seconds since 1970.
    static double now();
    // Monotonic seconds; only differences and deadlines are meaningful.
    static double monotonic();
    // Deadline `seconds` from now in monotonic time (kForever stays kForever).
    static double deadlineAfter(double seconds);

    // Switches to virtual time starting at the given wall time. Monotonic time
    // continues from its current reading.
    static void useVirtualTime(double startWallTime = 1700000000.0);
    static void useRealTime();
    static bool isVirtual();

    // Moves virtual time forward (see the header comment). Ignored in real time.
    static void advance(double seconds);

    // Sleeps on `cv` (with `lock` held by the caller, as for cv.wait) until
    // `wake()` is true or monotonic time reaches `deadline`. Returns wake()'s
    // final value. Someone who makes `wake()` true must notify `cv`.
    static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                          const std::function<bool()>& wake);

    // How long (real seconds) a sleeper that cannot use a condition variable
    // (poll on descriptors) should block before re-checking: the time left in
    // real mode, a short safety slice in virtual mode (advance wakes it anyway).
    static double realWaitFor(double deadline);

    // Wakes the thread of `handle` (ClockActive::currentThreadHandle) and
    // counts it busy until it sleeps again. Null handles are ignored. Poke
    // under the lock that guards the work handed over: a thread poked after
    // it took the work and went back to a wait that ignores the wake-up would
    // count as busy while it sleeps.
    static void poke(const std::shared_ptr<void>& handle);

    // Wraps a block handed over at its due time (a delayed block, a timer
    // source's event) so that, in virtual time, advance also waits (bounded)
    // until it has run or gone to sleep on the clock. Dropping the wrapper
    // unrun releases it. In real time the block is returned unchanged.
    static std::function<void()> trackDueWork(std::function<void()> block);

    // A thread that woke for a due deadline while holding (ClockSleep with
    // holdWhenDue) tells the clock it has handed its due work over.
    static void settled();

    // How many threads other than the caller's an advance would wait for
    // now (due sleepers, due work, event loops awake). For tests.
    static int busyThreadCount();

    // Hooks the main run loop installs so that advance on the main thread can
    // run main-thread work inline. runOnce runs what is due and answers whether
    // anything ran; nextDeadline answers the earliest pending main deadline.
    struct MainHooks {
        std::function<bool()> runOnce;
        std::function<double()> nextDeadline;
        std::function<bool()> isMainThread;
    };
    static void setMainHooks(MainHooks hooks);
};

// Marks the calling thread, for its lifetime, as an event loop (a run loop
// being run, the dispatch timer service): whenever such a thread is not
// asleep in a ClockSleep it counts as busy, and advance waits (bounded) for it
// to go back to sleep, so that deadlines it is about to register are seen.
//
// Whoever hands new work to such a thread calls PlatformClock::poke with the
// thread's handle after queuing it: the thread then counts as busy until it
// sleeps again, so that advance cannot overtake the hand-over.
class ClockActive {
public:
    ClockActive();
    ~ClockActive();
    // Identifies the calling thread for poke.
    static std::shared_ptr<void> currentThreadHandle();
    ClockActive(const ClockActive&) = delete;
    ClockActive& operator=(const ClockActive&) = delete;
};

// Registers "this thread sleeps until `deadline`" for as long as it lives;
// `wake` is called (from another thread, with the clock's own lock held, so it
// must only notify) when virtual time reaches the deadline. With holdWhenDue,
// a sleeper woken for its deadline counts as busy until it calls
// PlatformClock::settled() or sleeps again, so that advance waits for the work.
class ClockSleep {
public:
    ClockSleep(double deadline, std::function<void()> wake, bool holdWhenDue = false);
    ~ClockSleep();
    ClockSleep(const ClockSleep&) = delete;
    ClockSleep& operator=(const ClockSleep&) = delete;

private:
    bool hold_;
};
