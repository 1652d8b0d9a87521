/*
 * Exercises the dispatch layer by submitting blocks, letting them record what they saw, and
 * comparing the record with the promised order, thread or time. The test bodies run on the main
 * thread, so a case that needs main-queue blocks has to let them run, through runUntil,
 * drainMainRunLoop or the virtual clock's advance, while a case about pool work may simply block
 * on a semaphore or group. Cases about delays and time-outs create a VirtualClockScope before
 * computing any deadline, so that deadline and clock share one scale. Results written off the main
 * thread are atomics, sit behind a mutex, or are read only after a wait that orders the accesses.
 */
#include "platform/dispatch/Dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/runtime/Log.h"

namespace {

// Clock readings are doubles: compare times to the microsecond.
MATCHER_P(TimesAre, expected, "") {
    // The size check comes first because the loop indexes `expected` with positions taken from
    // `arg`; a missing or extra beat fails here instead of reading past the end.
    if (arg.size() != expected.size()) return false;
    for (size_t i = 0; i < arg.size(); ++i)
        if (std::abs(arg[i] - expected[i]) > 1e-6) return false;
    return true;
}

// Turns a delay in seconds into an absolute time, fixed at the moment of the call: after(0.5) is
// the current reading plus 500000000 ns. Calling it later, or after the clock has advanced, gives
// a later deadline.
dispatch_time_t after(double seconds) {
    return dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(seconds * NSEC_PER_SEC));
}

// A thread-safe record of events.
struct Journal {
    std::mutex m;
    std::vector<std::string> items;
    void add(std::string s) {
        std::lock_guard lk(m);
        items.push_back(std::move(s));
    }
    // Returns a copy made under the lock, so the caller can compare it while blocks on other
    // threads go on adding.
    std::vector<std::string> get() {
        std::lock_guard lk(m);
        return items;
    }
    size_t size() {
        std::lock_guard lk(m);
        return items.size();
    }
};

TEST(MainQueue, IsFifoUnderLoadFromSeveralThreads) {
    constexpr int kThreads = 4, kEach = 500;
    // Sized up front, so the blocks index existing rows and the outer vector never reallocates
    // under them. Each block copies its own `t` and `i`; by reference they would name loop
    // variables that have moved on or gone.
    std::vector<std::vector<int>> seen(kThreads);  // only touched on main
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                dispatch_async(dispatch_get_main_queue(), [&, t, i] {
                    EXPECT_TRUE(NSThread::isMainThread());
                    seen[t].push_back(i);
                    ++total;
                });
        });
    }
    // After the joins all 4 * 500 = 2000 blocks have been submitted, and only their running is
    // left to wait for.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(runUntil([&] { return total == kThreads * kEach; }));
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), size_t(kEach));
        // Order is checked per submitting thread, since the interleaving between the four threads
        // is not fixed.
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(s[i], i);
    }
}

TEST(MainQueue, SyncFromMainRunsInlineAndFromWorkerWaitsForMain) {
    bool inlineRan = false;
    // Nothing turns the run loop before the check, so the flag can be set only if the block ran on
    // this thread during the call.
    dispatch_sync(dispatch_get_main_queue(), [&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> done{false};
    bool onMain = false;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        dispatch_sync(dispatch_get_main_queue(), [&] { onMain = NSThread::isMainThread(); });
        done = true;
    });
    // The worker's sync needs the main thread to run its block, so the main thread must keep the
    // run loop turning here; blocking on a semaphore instead would leave both waiting for each
    // other.
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(GlobalQueue, MainMayBlockWaitingForGlobalWork) {
    auto sem = dispatch_semaphore_create(0);
    std::atomic<int> result{0};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [&] {
        // Nested work on another global queue, as a wallet switch does.
        dispatch_sync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { result = 42; });
        dispatch_semaphore_signal(sem);
    });
    // The main thread is parked here and its run loop does not turn, so returning at all shows
    // that neither the outer nor the nested block needed it.
    EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(result, 42);
}

TEST(GlobalQueue, PoolGrowsWhenEveryThreadIsBlockedOnLaterWork) {
    constexpr int kBlocked = 24;  // more than the processors of any test machine here
    auto sem = dispatch_semaphore_create(0);
    auto group = dispatch_group_create();
    auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    for (int i = 0; i < kBlocked; ++i)
        dispatch_group_async(group, global, [sem] { dispatch_semaphore_wait(sem, DISPATCH_TIME_FOREVER); });
    // The releasing job is submitted last and needs a 25th thread while the 24 waiters hold
    // theirs, which is within the pool's limit of 64. If the pool failed to grow, the group wait
    // below would hang rather than report a failure.
    dispatch_group_async(group, global, [sem] {
        for (int i = 0; i < kBlocked; ++i) dispatch_semaphore_signal(sem);
    });
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
}

// Rounds of jobs that block until a job submitted after them runs. Threads
// woken for a job that a busy thread took first must go on counting as idle,
// or the releasing job sits behind the blocked ones with idle threads asleep.
TEST(GlobalQueue, WorkBehindBlockedWorkAlwaysFindsAThread) {
    constexpr int kRounds = 300;
    constexpr int kBlockers = 3;
    struct Round {
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
    };
    auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    auto stuck = std::make_shared<std::atomic<int>>(0);
    for (int r = 0; r < kRounds; ++r) {
        auto round = std::make_shared<Round>();
        auto group = dispatch_group_create();
        for (int b = 0; b < kBlockers; ++b)
            dispatch_group_async(group, global, [round, stuck] {
                // The predicate covers the releasing job running first: a blocker that arrives
                // late finds `released` already true and returns without needing the notification.
                std::unique_lock lk(round->m);
                // A real-time guard, shorter than an idle thread's nap.
                if (!round->cv.wait_for(lk, std::chrono::seconds(3), [&] { return round->released; })) ++*stuck;
            });
        dispatch_group_async(group, global, [round] {
            std::lock_guard lk(round->m);
            round->released = true;
            round->cv.notify_all();
        });
        // Emptying the group ends the round, so at most three blockers and one releaser are in
        // flight and the next round starts with threads that have just become free. The blockers'
        // time-out lets this wait return even when the releaser was held up.
        ASSERT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
        ASSERT_EQ(*stuck, 0) << "round " << r << ": a releasing job waited while its blockers gave up";
    }
}

TEST(SerialQueue, RunsOneAtATimeInOrderAndSyncOntoItselfDoesNotHang) {
    auto q = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    EXPECT_STREQ(dispatch_queue_get_label(q), "test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0}, maxInside{0};
    for (int i = 0; i < 200; ++i) {
        dispatch_async(q, [&, i] {
            int now = ++inside;
            maxInside = std::max(maxInside.load(), now);
            // A plain vector with no lock: the queue running one block at a time is what keeps
            // these writes apart.
            order.push_back(i);
            --inside;
        });
    }
    std::string label;
    bool nestedRan = false;
    LogCapture capture;
    // Queued behind the 200 blocks, this sync also serves as the wait for them, so `order` is
    // complete and can be read once it returns. The nested sync targets the queue that is already
    // running this block, and the capture has to exist before it to see the logged message.
    dispatch_sync(q, [&] {
        label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
        dispatch_sync(q, [&] { nestedRan = true; });
    });
    EXPECT_TRUE(nestedRan);
    EXPECT_TRUE(capture.contains("would deadlock"));
    EXPECT_EQ(label, "test.serial");
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxInside, 1);
}

TEST(ConcurrentQueue, BarrierRunsAloneBetweenEarlierAndLaterBlocks) {
    auto q = dispatch_queue_create("test.concurrent", DISPATCH_QUEUE_CONCURRENT);
    std::atomic<int> before{0}, later{0}, running{0};
    std::atomic<bool> barrierAlone{false};
    // Starting at -1 tells a barrier that never ran from one that ran and saw zero.
    std::atomic<int> beforeAtBarrier{-1}, afterAtBarrier{-1};
    auto gate = dispatch_semaphore_create(0);
    for (int i = 0; i < 8; ++i)
        dispatch_async(q, [&] {
            ++running;
            // The gate holds the earlier blocks until the barrier and the later blocks are all
            // queued. Without it the first eight might finish before the barrier was submitted,
            // and the test would prove nothing about ordering.
            dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
            ++before;
            --running;
        });
    dispatch_barrier_async(q, [&] {
        barrierAlone = running == 0;
        beforeAtBarrier = before.load();
        afterAtBarrier = later.load();
    });
    for (int i = 0; i < 8; ++i) dispatch_async(q, [&] { ++later; });
    for (int i = 0; i < 8; ++i) dispatch_semaphore_signal(gate);
    // An empty barrier waits for everything submitted before it, so all the counters are final
    // when the checks read them.
    dispatch_barrier_sync(q, [] {});
    EXPECT_TRUE(barrierAlone);
    EXPECT_EQ(beforeAtBarrier, 8);
    EXPECT_EQ(afterAtBarrier, 0);
    EXPECT_EQ(later, 8);
}

TEST(DispatchAfter, StepsThatAddUpToTheDelayReachItDespiteRounding) {
    // 0.1 + 0.1 + 0.1 is not 0.3 in binary, and at a day's uptime the sums
    // land on different last places from round to round.
    VirtualClockScope clock;
    int fired = 0;
    for (int round = 0; round < 64; ++round) {
        SCOPED_TRACE(round);
        dispatch_after(after(0.3), dispatch_get_main_queue(), [&] { ++fired; });
        clock.advance(0.1);
        clock.advance(0.1);
        // Two steps reach only 0.2 of the 0.3 seconds, so this round's block must still be
        // pending. The third step must run it before advance returns, as no other wait follows.
        EXPECT_EQ(fired, round);
        clock.advance(0.1);
        ASSERT_EQ(fired, round + 1);
        clock.advance(0.037);  // moves the next round's start
    }
}

TEST(DispatchAfter, RunsInDueOrderOnMainAndOnASerialQueue) {
    VirtualClockScope clock;
    std::vector<std::string> onMain;
    Journal onSerial;
    auto serial = dispatch_queue_create("test.after", nullptr);
    // Listed out of due order, so blocks run in submission order would give c, a, b and fail.
    const struct {
        double delay;
        const char* name;
    } cases[] = {{3, "c"}, {1, "a"}, {2, "b"}, {10, "late"}};
    for (auto& c : cases) {
        dispatch_after(after(c.delay), dispatch_get_main_queue(), [&, n = c.name] { onMain.push_back(n); });
        dispatch_after(after(c.delay), serial, [&, n = c.name] { onSerial.add(n); });
    }
    clock.advance(0.5);
    EXPECT_TRUE(onMain.empty());
    // The clock now stands at 3.5, past the delays of 1, 2 and 3 but short of 10.
    clock.advance(3);
    EXPECT_EQ(onMain, (std::vector<std::string>{"a", "b", "c"}));
    // The serial queue's blocks run on pool threads, so the test waits for them and reads them
    // through the locked journal; the main-queue list needs neither.
    ASSERT_TRUE(runUntil([&] { return onSerial.size() == 3; }));
    EXPECT_EQ(onSerial.get(), (std::vector<std::string>{"a", "b", "c"}));
    clock.advance(10);
    EXPECT_EQ(onMain.back(), "late");
    EXPECT_TRUE(runUntil([&] { return onSerial.size() == 4; }));
}

TEST(DispatchAfter, DelayedWorkScheduledByDelayedWorkOnAQueueRunsInsideTheSameAdvance) {
    VirtualClockScope clock;
    auto serial = dispatch_queue_create("test.chain", nullptr);
    const double t0 = PlatformClock::monotonic();
    std::mutex m;
    std::vector<double> at;
    auto note = [&] {
        std::lock_guard lk(m);
        at.push_back(PlatformClock::monotonic() - t0);
    };
    dispatch_after(after(1), serial, [&] {
        note();
        dispatch_after(after(1), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
            note();
            dispatch_after(after(0.5), serial, note);
        });
    });
    // The one advance has to stop at each due time: the first block runs at 1 and schedules for 2,
    // and that one schedules for 2.5. A clock that jumped straight to 3 would record 3 for the
    // first block and put the next one's deadline at 4.
    clock.advance(3);
    std::lock_guard lk(m);  // no runUntil: advance waited for each due block
    EXPECT_THAT(at, TimesAre(std::vector<double>{1, 2, 2.5}));
}

TEST(Semaphore, TimeOutsFollowTheVirtualClock) {
    VirtualClockScope clock;
    struct Case {
        double timeout;
        double advanceBy;
        bool signal;
        long expected;
    } cases[] = {
        {5, 5, false, 49},  // times out exactly at its deadline
        {5, 4, true, 0},    // signalled in time
        {30, 31, false, 49},
    };
    for (auto& c : cases) {
        auto sem = dispatch_semaphore_create(0);
        // No expected result is -1, so it marks a wait that has not returned. The block refers to
        // this loop-local variable, which is why each pass waits for the result before going on.
        std::atomic<long> result{-1};
        const auto deadline = after(c.timeout);  // fixed now, however late the waiter starts
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [&, sem, deadline] { result = dispatch_semaphore_wait(sem, deadline); });
        clock.advance(c.advanceBy);
        // The order of signal and wait does not matter: if the waiter has not started yet, the
        // signal is kept in the count and the wait takes it at once.
        if (c.signal) dispatch_semaphore_signal(sem);
        ASSERT_TRUE(runUntil([&] { return result != -1; }));
        EXPECT_EQ(result, c.expected) << c.timeout << " " << c.advanceBy;
    }
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    auto ready = dispatch_semaphore_create(1);
    // The count of 1 satisfies the first wait; the second finds zero and gives up immediately,
    // with no need to move the clock.
    EXPECT_EQ(dispatch_semaphore_wait(ready, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(ready, DISPATCH_TIME_NOW), 0);
}

TEST(Group, NotifyAfterAllLeaveAndWaitTimesOut) {
    VirtualClockScope clock;
    auto group = dispatch_group_create();
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [&] { ++done; });
    // This extra enter keeps the group occupied even when all five blocks have finished, so the
    // immediate wait below must time out however fast the pool is.
    dispatch_group_enter(group);
    bool notified = false;
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] {
        notified = true;
        EXPECT_EQ(done, 5);
    });
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    // The condition is never true, so this only gives a wrongly early notification the chance to
    // show itself.
    runUntil([] { return false; }, 0.05);
    EXPECT_FALSE(notified);
    dispatch_group_leave(group);
    EXPECT_TRUE(runUntil([&] { return notified; }));
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    LogCapture capture;
    dispatch_group_leave(group);  // unbalanced: logged, harmless
    EXPECT_TRUE(capture.contains("unbalanced"));
}

TEST(Once, RunsExactlyOnceAcrossThreads) {
    dispatch_once_t token;  // fresh per run, so repeated runs check it again
    std::atomic<int> runs{0};
    // dispatch_apply returns after all 16 calls have run, so the stack token and the counter
    // outlive their users and `runs` is final at the check.
    dispatch_apply(16, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t) { dispatch_once(&token, [&] { ++runs; }); });
    EXPECT_EQ(runs, 1);
}

TEST(QueueSpecific, FoundOnTheQueueAndItsTarget) {
    // Only the address of `key` matters, not its content. The value lives on the stack, hence the
    // null destructor.
    static int key;
    int value = 7;
    auto outer = dispatch_queue_create("outer", nullptr);
    auto inner = dispatch_queue_create("inner", nullptr);
    dispatch_set_target_queue(inner, outer);
    dispatch_queue_set_specific(outer, &key, &value, nullptr);
    void* seen = nullptr;
    // `inner` has no value for the key, so the lookup moves on to its target `outer` and finds the
    // pointer there. On the test's own thread afterwards neither queue is current, and the same
    // key gives null.
    dispatch_sync(inner, [&] { seen = dispatch_get_specific(&key); });
    EXPECT_EQ(seen, &value);
    EXPECT_EQ(dispatch_get_specific(&key), nullptr);
}

struct TimerSourceTest : ::testing::Test {
    std::vector<double> beats;  // main queue only; outlives the clock's final drain
    VirtualClockScope clock;
    // Declared after `clock`, so that the starting reading is taken from the virtual clock;
    // members are initialised in declaration order.
    double t0 = PlatformClock::monotonic();
    // Returns a source still suspended, with `start` in seconds from now; a negative interval asks
    // for a single firing. The handler holds `this`, so the tests cancel their source before the
    // fixture goes away.
    dispatch_source_t make(double start, double interval) {
        auto s = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
        dispatch_source_set_timer(s, after(start),
                                  interval < 0 ? DISPATCH_TIME_FOREVER : uint64_t(interval * NSEC_PER_SEC), 0);
        dispatch_source_set_event_handler(s, [this] { beats.push_back(PlatformClock::monotonic() - t0); });
        return s;
    }
};

TEST_F(TimerSourceTest, RepeatsInPhaseOnlyOnceResumed) {
    auto s = make(0, 120);
    clock.advance(10);
    EXPECT_TRUE(beats.empty()) << "a source starts suspended";
    dispatch_resume(s);
    // Moves no time but delivers the overdue beat, so it is recorded at 10. The next advance ends
    // at 370 and passes 120, 240 and 360; a phase counted from the resume would have given 130
    // instead.
    clock.advance(0);
    clock.advance(360);
    // Late first beat, then in phase with the start time.
    EXPECT_THAT(beats, TimesAre(std::vector<double>{10, 120, 240, 360}));
    dispatch_source_cancel(s);
}

TEST_F(TimerSourceTest, OneShotFiresOnce) {
    auto s = make(2, -1);
    dispatch_resume(s);
    clock.advance(100);
    EXPECT_THAT(beats, TimesAre(std::vector<double>{2}));
    dispatch_source_cancel(s);
}

TEST_F(TimerSourceTest, SuspendMergesBeatsAndCancelStopsAndRunsCancelHandlerOnce) {
    auto s = make(2, 2);
    int cancels = 0;
    dispatch_source_set_cancel_handler(s, [&] { ++cancels; });
    dispatch_resume(s);
    clock.advance(4);  // beats at 2, 4
    dispatch_suspend(s);
    clock.advance(5);  // 6, 8 fall while suspended
    EXPECT_EQ(beats.size(), 2u);
    // The clock is at 9, so the merged event is recorded at 9, and its count of 2 stands for the
    // beats due at 6 and 8. Draining the run loop delivers it without moving time.
    dispatch_resume(s);
    drainMainRunLoop();
    ASSERT_EQ(beats.size(), 3u);
    EXPECT_EQ(dispatch_source_get_data(s), 2u);
    clock.advance(1);  // back in phase: 10
    EXPECT_THAT(beats, TimesAre(std::vector<double>{2, 4, 9, 10}));
    EXPECT_EQ(dispatch_source_testcancel(s), 0);
    dispatch_source_cancel(s);
    dispatch_source_cancel(s);
    EXPECT_NE(dispatch_source_testcancel(s), 0);
    // Ten more seconds would hold beats at 12, 14, 16, 18 and 20 if the source were still live.
    // The count stays at 4, and the two cancels have led to one run of the cancel handler.
    clock.advance(10);
    EXPECT_EQ(beats.size(), 4u);
    EXPECT_EQ(cancels, 1);
}

TEST(DispatchTime, ForeverAndNowAreKeptApart) {
    // Forever is all ones, so plain addition of 5 would wrap round to 4, a time long past; it has
    // to stay forever.
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, 5), DISPATCH_TIME_FOREVER);
    // Now is the marker value 0, whereas the result is a real clock reading and must not be
    // mistaken for the marker when passed back in as `when`.
    EXPECT_NE(dispatch_time(DISPATCH_TIME_NOW, 0), DISPATCH_TIME_NOW);
    const auto t = dispatch_time(DISPATCH_TIME_NOW, 0);
    EXPECT_EQ(dispatch_time(t, 2 * NSEC_PER_SEC) - t, 2 * NSEC_PER_SEC);
}

}  // namespace
