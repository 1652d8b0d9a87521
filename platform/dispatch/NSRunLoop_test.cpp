/*
 * Drives the run loop, its timers and its threads and compares what ran, and when, with expected
 * logs, counts and virtual times. Tests built on the fixture put work on a loop, move virtual time
 * with advance() or run a pass by hand, then read what the callbacks recorded. Work on the main
 * loop runs on the test's own thread, while results from worker threads are polled with runUntil.
 * Callbacks capture test locals by reference, so pending repeating timers, observers and sources
 * are stopped before those locals go away.
 */
#include "platform/dispatch/NSRunLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"

namespace NSRunLoop_test {

namespace {

// Clock readings are doubles: compare times to the microsecond.
MATCHER_P(TimesAre, expected, "") {
    // The sizes are compared first because the loop indexes both vectors by the length of the
    // first. A missing or extra beat therefore fails the match instead of reading past the end.
    if (arg.size() != expected.size()) return false;
    for (size_t i = 0; i < arg.size(); ++i)
        if (std::abs(arg[i] - expected[i]) > 1e-6) return false;
    return true;
}

struct RunLoopTest : ::testing::Test {
    // Has to stay declared before `start`: members are initialised in order, and `start` must be
    // read after the clock has become virtual for elapsed() to count from zero.
    VirtualClockScope clock;
    std::vector<std::string> log;
    double start = PlatformClock::monotonic();
    double elapsed() const { return PlatformClock::monotonic() - start; }
};

// Checks that one large advance stops at each due date inside it. The timer due at 1 adds another
// 1.5 later, and that one must still run at 2.5, ahead of the timer due at 3 that was scheduled
// first.
TEST_F(RunLoopTest, TimersFireInDueOrderIncludingTimersScheduledByTimers) {
    std::vector<std::pair<std::string, double>> fired;
    auto note = [&](std::string name) { fired.emplace_back(std::move(name), elapsed()); };
    NSTimer::scheduledTimerWithTimeInterval(3, false, [&](auto&) { note("c3"); });
    NSTimer::scheduledTimerWithTimeInterval(1, false, [&](auto&) {
        note("a1");
        // Due at 2.5, inside the window being advanced.
        NSTimer::scheduledTimerWithTimeInterval(1.5, false, [&](auto&) { note("b2.5"); });
    });
    auto late = NSTimer::scheduledTimerWithTimeInterval(10, false, [&](auto&) { note("late"); });
    clock.advance(5);
    // Due at 10, this timer is still pending after the advance to 5, and its block refers to
    // locals of this test.
    late->invalidate();
    ASSERT_EQ(fired.size(), 3u);
    const std::vector<std::pair<std::string, double>> want = {{"a1", 1}, {"b2.5", 2.5}, {"c3", 3}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(fired[i].first, want[i].first);
        EXPECT_NEAR(fired[i].second, want[i].second, 1e-6);
    }
}

// The advance of 0.5 leaves the clock between beats, so beats at 2, 4, 6 and 8 show that the phase
// counts from scheduling and not from the start of an advance. The fourth beat invalidates the
// timer at 8, and the rest of the window up to 20.5 stays silent.
TEST_F(RunLoopTest, RepeatingTimerKeepsPhaseAndInvalidateInsideCallbackStopsIt) {
    std::vector<double> beats;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(2, true, [&](const std::shared_ptr<NSTimer>& t) {
        beats.push_back(elapsed());
        if (beats.size() == 4) t->invalidate();
    });
    clock.advance(0.5);
    clock.advance(20);
    EXPECT_THAT(beats, TimesAre(std::vector<double>{2, 4, 6, 8}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerSkipsMissedBeatsWhenTheLoopDidNotRun) {
    std::vector<double> beats;
    auto timer = NSTimer::timerWithTimeInterval(1, true, [&](auto&) { beats.push_back(elapsed()); });
    NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSDefaultRunLoopMode);
    // The loop runs in another mode meanwhile: the timer cannot fire.
    NSRunLoop::mainRunLoop()->performBlock([&] { clock.advance(3.5); }, {"OtherMode"});
    // The limit is the present, so the loop handles the queued block without waiting. That block
    // moves time to 3.5 while the loop is busy in a mode the timer is not registered for.
    NSRunLoop::mainRunLoop()->runModeBeforeDate("OtherMode", PlatformClock::now());
    // The beats due at 1, 2 and 3 have been missed by now, and this default-mode run delivers one
    // firing for them, at 3.5. The next beat in phase is 4, which the following advance to 4.5
    // covers.
    drainMainRunLoop();
    clock.advance(1);
    EXPECT_THAT(beats, TimesAre(std::vector<double>{3.5, 4}));  // one late beat, then back in phase
    timer->invalidate();
}

TEST_F(RunLoopTest, FireDatePausesAndMovesTimers) {
    int fires = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(1, true, [&](auto&) { ++fires; });
    timer->setFireDate(PlatformClock::kForever);
    clock.advance(10);
    EXPECT_EQ(fires, 0);
    EXPECT_TRUE(timer->isValid());
    timer->setFireDate(NSDateWithTimeIntervalSinceNow(5));
    // The timer stores a monotonic deadline but reports a wall date, so the value goes through a
    // conversion and is compared with a tolerance.
    EXPECT_NEAR(timer->fireDate(), PlatformClock::now() + 5, 1e-6);
    // The new date counts from the moment it was set, at 10: the clock reaches 14.9 here without a
    // firing, and 15 with the next step gives exactly one.
    clock.advance(4.9);
    EXPECT_EQ(fires, 0);
    clock.advance(0.1);
    EXPECT_EQ(fires, 1);
    timer->invalidate();
}

TEST_F(RunLoopTest, FireInvalidateAndUserInfo) {
    int fires = 0;
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> weakTarget = target;
    auto timer = NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
        1, target, [&](const std::shared_ptr<NSTimer>& t) { fires += t->userInfo()["n"].intValue(); }, D({{"n", 10}}),
        false);
    // Leaves the timer as the sole owner of the target, so the weak pointer shows when the timer
    // lets go of it.
    target.reset();
    EXPECT_FALSE(weakTarget.expired()) << "a timer keeps its target";
    // The block can still read its user info, 10, because a one-shot timer is invalidated after
    // the block returns. That releases the target although `timer` itself is still held, and the
    // original due date at 1 then passes without a second firing.
    timer->fire();
    EXPECT_EQ(fires, 10);
    EXPECT_FALSE(timer->isValid()) << "firing a one-shot timer by hand ends it";
    EXPECT_TRUE(weakTarget.expired());
    clock.advance(5);
    EXPECT_EQ(fires, 10);
}

TEST_F(RunLoopTest, ModesDecideWhatRuns) {
    auto loop = NSRunLoop::mainRunLoop();
    struct Case {
        std::vector<std::string> modes;
        std::string runIn;
        bool runs;
    } cases[] = {
        {{NSDefaultRunLoopMode}, NSDefaultRunLoopMode, true},  {{NSDefaultRunLoopMode}, UITrackingRunLoopMode, false},
        {{NSRunLoopCommonModes}, UITrackingRunLoopMode, true}, {{NSRunLoopCommonModes}, NSDefaultRunLoopMode, true},
        {{NSRunLoopCommonModes}, "CustomMode", false},         {{"CustomMode"}, "CustomMode", true},
    };
    for (auto& c : cases) {
        bool ran = false;
        auto token = loop->performBlock([&] { ran = true; }, c.modes);
        loop->runDuePass(c.runIn);
        EXPECT_EQ(ran, c.runs) << c.runIn;
        // A block whose mode did not run is still queued and would write to a `ran` that has gone
        // out of scope. For instance, the second case's default-mode block would run in the fourth
        // case's pass. For blocks that already ran, this does nothing.
        loop->cancelPerform(token);
    }
}

TEST_F(RunLoopTest, AHeldModeIsWhereAdvanceRunsTheIdleMainLoop) {
    auto loop = NSRunLoop::mainRunLoop();
    EXPECT_EQ(loop->currentMode(), "");
    loop->holdMode(UITrackingRunLoopMode);
    std::string seenIn;
    loop->performAfterDelay(0.1, [&] { log.push_back("default"); }, {NSDefaultRunLoopMode});
    loop->performAfterDelay(0.1, [&] { log.push_back("common"), seenIn = loop->currentMode(); },
                            {NSRunLoopCommonModes});
    EXPECT_EQ(loop->currentMode(), UITrackingRunLoopMode);
    // Both performs fall due at 0.1, but the idle loop is run in the held tracking mode. The one
    // in the common modes is live there, while the default-mode one stays queued although overdue.
    clock.advance(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"common"}));
    EXPECT_EQ(seenIn, UITrackingRunLoopMode);
    // Holds nest; an explicit run uses its own mode.
    loop->holdMode("Inner");
    EXPECT_EQ(loop->currentMode(), "Inner");
    loop->releaseHeldMode();
    // Tracking is still held here, yet the pass runs in the mode it is given and picks up the
    // overdue default-mode perform.
    loop->runDuePass(NSDefaultRunLoopMode);
    EXPECT_EQ(log, (std::vector<std::string>{"common", "default"}));
    loop->releaseHeldMode();
    EXPECT_EQ(loop->currentMode(), "");
    loop->releaseHeldMode();  // one too many is harmless
}

// The perform due at 2 is queued first to show that due dates decide the order. Two share the due
// date 1, so cancelling by token must remove one and leave its twin.
TEST_F(RunLoopTest, DelayedPerformsRunInOrderAndCanBeCancelled) {
    auto loop = NSRunLoop::mainRunLoop();
    loop->performAfterDelay(2, [&] { log.push_back("two"); });
    auto cancelled = loop->performAfterDelay(1, [&] { log.push_back("cancelled"); });
    loop->performAfterDelay(1, [&] { log.push_back("one"); });
    EXPECT_TRUE(loop->cancelPerform(cancelled));
    clock.advance(3);
    EXPECT_EQ(log, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(loop->cancelPerform(cancelled));
}

// A delayed perform that ran is forgotten, with its timer (an animation
// makes one per view it moves); cancelling it then finds nothing.
TEST_F(RunLoopTest, ADelayedPerformThatRanIsForgotten) {
    auto loop = NSRunLoop::mainRunLoop();
    // The main loop may carry delayed performs from elsewhere, so counts are taken relative to
    // this reading.
    const size_t before = loop->delayedPerformCount();
    auto held = std::make_shared<std::string>("a page");
    std::weak_ptr<std::string> watched = held;
    auto token = loop->performAfterDelay(1, [held] { (void)held; });
    auto cancelled = loop->performAfterDelay(1, [] {});
    // From here the string lives only in the queued block's copy. Its expiry after the advance
    // proves that the loop destroyed the block, not merely that it ran it.
    held.reset();
    EXPECT_EQ(loop->delayedPerformCount(), before + 2);
    EXPECT_TRUE(loop->cancelPerform(cancelled));
    EXPECT_FALSE(watched.expired());
    clock.advance(1);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(loop->delayedPerformCount(), before);
    EXPECT_FALSE(loop->cancelPerform(token));
}

// Observers run once per pass, after that pass's timers and performs, and a
// perform they queue is handled by the loop instead of being left waiting.
TEST_F(RunLoopTest, BeforeWaitingObserversRunAfterEachPassInTheirModes) {
    auto loop = NSRunLoop::mainRunLoop();
    int passes = 0;
    auto observer = loop->addObserver(kCFRunLoopBeforeWaiting, [&](unsigned activity) {
        EXPECT_EQ(activity, kCFRunLoopBeforeWaiting);
        log.push_back("observer");
        if (++passes == 1) loop->performBlock([&] { log.push_back("queued by observer"); });
    });
    auto tracking = loop->addObserver(kCFRunLoopBeforeWaiting, [&](unsigned) { log.push_back("tracking"); },
                                      {UITrackingRunLoopMode});
    loop->performBlock([&] { log.push_back("perform"); });
    NSTimer::scheduledTimerWithTimeInterval(1, false, [&](auto&) { log.push_back("timer"); });
    // A single pass: the observer queues another block at its end, and that block is left for the
    // next run of the loop.
    loop->runDuePass(NSDefaultRunLoopMode);
    EXPECT_EQ(log, (std::vector<std::string>{"perform", "observer"}));
    log.clear();
    ASSERT_TRUE(runUntil([&] { return !log.empty(); }, 1.0));
    EXPECT_EQ(log, (std::vector<std::string>{"queued by observer", "observer"}));
    log.clear();
    clock.advance(1);  // the pass that fires the timer ends with the observer
    // The advance may run more than one pass, so the timer's entry is located and its successor
    // checked instead of comparing the whole log.
    auto timer = std::find(log.begin(), log.end(), "timer");
    ASSERT_NE(timer, log.end());
    ASSERT_NE(timer + 1, log.end());
    EXPECT_EQ(timer[1], "observer");
    log.clear();
    loop->runDuePass(UITrackingRunLoopMode);
    EXPECT_EQ(log, (std::vector<std::string>{"observer", "tracking"}));

    // An observer that removes itself is not called again.
    log.clear();
    // Declared before the call because the callback reads it by reference. The token is assigned
    // before any pass can run, since passes happen on this same thread.
    NSRunLoop::Token self = 0;
    self = loop->addObserver(kCFRunLoopBeforeWaiting, [&](unsigned) {
        log.push_back("once");
        loop->removeObserver(self);
    });
    loop->removeObserver(observer);
    loop->removeObserver(tracking);
    loop->runDuePass(NSDefaultRunLoopMode);
    loop->runDuePass(NSDefaultRunLoopMode);
    EXPECT_EQ(log, (std::vector<std::string>{"once"}));
}

// A new thread's loop has no inputs, so the call must return false at once even with an endless
// limit; if it waited, the flag would stay false and runUntil would time out. The second half uses
// a thread whose loop stays alive and serves three blocks in turn.
TEST_F(RunLoopTest, RunModeReturnsFalseWithoutInputsAndKeepAliveThreadServesPerforms) {
    std::atomic<bool> hadNoInputs{false};
    NSThread::detachNewThreadWithBlock([&] {
        hadNoInputs = !NSRunLoop::currentRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, PlatformClock::kForever);
    });
    ASSERT_TRUE(runUntil([&] { return hadNoInputs.load(); }));

    auto worker = NSThread::startRunLoopThread("test.keepalive");
    std::atomic<int> served{0};
    for (int i = 0; i < 3; ++i)
        performOnThread(
            worker, [&] { ++served; }, true);
    EXPECT_EQ(served, 3);
    EXPECT_EQ(worker->name(), "test.keepalive");
}

TEST_F(RunLoopTest, TimerOnAnotherThreadFiresWhenAdvanced) {
    auto worker = NSThread::startRunLoopThread("test.timers");
    std::atomic<int> fires{0};
    std::shared_ptr<NSTimer> timer;
    performOnThread(
        worker, [&] { timer = NSTimer::scheduledTimerWithTimeInterval(30, true, [&](auto&) { ++fires; }); }, true);
    // Beats fall at 30, 60 and 90, with the next at 120. The worker has to serve them one by one:
    // a loop that first woke at 95 would fire once and skip the other two.
    clock.advance(95);
    EXPECT_TRUE(runUntil([&] { return fires == 3; })) << fires;
    // Invalidating on the worker, where the block runs, and waiting for it means no firing can be
    // under way when `fires` goes out of scope.
    performOnThread(
        worker, [&] { timer->invalidate(); }, true);
}

TEST_F(RunLoopTest, DescriptorSourceCallsBackWhileReadable) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto loop = NSRunLoop::mainRunLoop();
    std::string got;
    auto token = loop->addFileDescriptor(fds[0], NSRunLoop::Readable, [&](int fd, int events) {
        EXPECT_TRUE(events & NSRunLoop::Readable);
        char buf[16];
        auto n = read(fd, buf, sizeof buf);
        // A failed read returns -1, which append would take as a huge length. Reading also empties
        // the pipe; unread bytes would make the source call back again.
        if (n > 0) got.append(buf, n);
    });
    ASSERT_EQ(write(fds[1], "ping", 4), 4);
    EXPECT_TRUE(runUntil([&] { return got == "ping"; }));
    // The source goes before the descriptor is closed, as the loop may watch it until then. The
    // bytes written next stay unread in the pipe, showing that the callback is gone.
    loop->removeFileDescriptor(token);
    ASSERT_EQ(write(fds[1], "more", 4), 4);
    loop->runDuePass(NSDefaultRunLoopMode);
    EXPECT_EQ(got, "ping");
    close(fds[0]);
    close(fds[1]);
}

TEST(ThreadTest, MainThreadIsTheTestThreadAndPerformWaitsOnSameThreadRunInline) {
    EXPECT_TRUE(NSThread::isMainThread());
    EXPECT_TRUE(NSThread::currentThread()->isMain());
    bool ran = false;
    // Waiting for the main thread from the main thread has to run the block inline, because a
    // queued block could not run while its own thread waits.
    performOnMainThread([&] { ran = true; }, true);
    EXPECT_TRUE(ran);
    // Starts as true so that a false result must come from the worker. The worker stores `done`
    // last, so the other result is in place once `done` is seen.
    std::atomic<bool> workerIsMain{true};
    std::atomic<bool> done{false};
    NSThread::detachNewThreadWithBlock([&] {
        workerIsMain = NSThread::isMainThread();
        NSThread::currentThread()->threadDictionary().set("k", 1);
        done = NSThread::currentThread()->threadDictionary()["k"].intValue() == 1;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_FALSE(workerIsMain);
}

// The worker blocks until the main loop runs its block, and runUntil is what runs that loop here.
// `ranOnMain` can be a plain bool because it is written and read on the main thread.
TEST(ThreadTest, PerformOnMainFromWorkerWaitsForTheMainRunLoop) {
    std::atomic<bool> finished{false};
    bool ranOnMain = false;
    NSThread::detachNewThreadWithBlock([&] {
        performOnMainThread([&] { ranOnMain = NSThread::isMainThread(); }, true);
        finished = true;
    });
    EXPECT_TRUE(runUntil([&] { return finished.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(ClockTest, VirtualTimeStandsStillAndAdvancesWallAndMonotonicTogether) {
    VirtualClockScope clock(1000.0);
    const double m0 = PlatformClock::monotonic();
    EXPECT_NEAR(PlatformClock::now(), 1000.0, 1e-6);
    clock.advance(120);
    EXPECT_NEAR(PlatformClock::now(), 1120.0, 1e-6);
    EXPECT_NEAR(PlatformClock::monotonic() - m0, 120.0, 1e-6);
    clock.advance(-5);  // refused
    EXPECT_NEAR(PlatformClock::now(), 1120.0, 1e-6);
}

// An hour of virtual time passes in almost no real time, so returning to the real clock could step
// back by nearly 3600 seconds. Timer deadlines are monotonic readings, and a step back would
// postpone them.
TEST(ClockTest, MonotonicTimeNeverGoesBackAcrossModeSwitches) {
    double inVirtual;
    {
        VirtualClockScope clock;
        clock.advance(3600);
        inVirtual = PlatformClock::monotonic();
    }
    EXPECT_GE(PlatformClock::monotonic(), inVirtual);
    VirtualClockScope again;
    EXPECT_GE(PlatformClock::monotonic(), inVirtual);
}

TEST(ClockTest, SleepOnAnotherThreadEndsWhenAdvancedPast) {
    VirtualClockScope clock;
    std::atomic<bool> woke{false};
    const double wakeAt = NSDateWithTimeIntervalSinceNow(30);  // fixed however late the thread starts
    NSThread::detachNewThreadWithBlock([&, wakeAt] {
        NSThread::sleepUntilDate(wakeAt);
        woke = true;
    });
    // The condition is never true, so this just waits out its short limit to give the thread time
    // to fall asleep. The test does not depend on that: a late thread finds the same wake date,
    // 30.
    runUntil([] { return false; }, 0.02);
    clock.advance(29);
    EXPECT_FALSE(woke);
    clock.advance(1);
    EXPECT_TRUE(runUntil([&] { return woke.load(); }));
}

}  // namespace

}  // namespace NSRunLoop_test
