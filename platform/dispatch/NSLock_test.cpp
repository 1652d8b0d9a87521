/*
 * Checks exclusion, recursion, deadlines and wakeups of the locks, using second threads where
 * another holder or waiter is needed. Those threads report through atomics that start at -1 or
 * false, and the test polls them with runUntil. Deadlines are driven by advancing a virtual clock
 * rather than by waiting them out.
 */
#include "platform/dispatch/NSLock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/runtime/Log.h"

namespace {

TEST(Locks, TryLockAndRecursion) {
    NSLock lock;
    EXPECT_TRUE(lock.tryLock());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    LogCapture capture;
    lock.unlock();  // not locked: logged, harmless
    EXPECT_TRUE(capture.contains("unlocked when not locked"));

    NSRecursiveLock rec;
    rec.lock();
    EXPECT_TRUE(rec.tryLock());
    std::atomic<int> otherGot{-1};
    // The lock is held at depth 2 here, so another thread must be refused.
    NSThread::detachNewThreadWithBlock([&] { otherGot = rec.tryLock() ? 1 : 0; });
    ASSERT_TRUE(runUntil([&] { return otherGot != -1; }));
    EXPECT_EQ(otherGot, 0);
    rec.unlock();
    rec.unlock();
    EXPECT_TRUE(rec.tryLock());
    rec.unlock();
}

TEST(Locks, TimedFormsFollowTheVirtualClock) {
    VirtualClockScope clock;
    NSLock held;
    held.lock();
    NSCondition condition;
    std::atomic<int> lockResult{-1}, waitResult{-1};
    // Dates fixed now, however late the threads start.
    const double lockBy = NSDateWithTimeIntervalSinceNow(10), waitUntil = NSDateWithTimeIntervalSinceNow(20);
    NSThread::detachNewThreadWithBlock([&] { lockResult = held.lockBeforeDate(lockBy); });
    NSThread::detachNewThreadWithBlock([&] {
        condition.lock();
        const bool signalled = condition.waitUntilDate(waitUntil);
        condition.unlock();
        waitResult = signalled;
    });
    // The predicate stays false, so this just gives the threads time to reach their waits before
    // the clock moves.
    runUntil([] { return false; }, 0.05);
    clock.advance(9);
    runUntil([] { return false; }, 0.02);
    // 9 of the 10 units have passed, so the lock attempt must still be waiting.
    EXPECT_EQ(lockResult, -1);
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return lockResult != -1; }));
    EXPECT_EQ(lockResult, 0);
    // The advances now total 9 + 1 + 10 = 20, the condition's date. Nobody signalled, so the wait
    // reports false, stored as 0.
    clock.advance(10);
    ASSERT_TRUE(runUntil([&] { return waitResult != -1; }));
    EXPECT_EQ(waitResult, 0);
    held.unlock();
}

TEST(Locks, ConditionSignalWakesAWaiter) {
    NSCondition condition;
    // A plain bool is enough because both threads touch it with the condition locked. If the
    // signal comes before the waiter locks, the waiter finds it true and skips the wait.
    bool ready = false;
    std::atomic<bool> woke{false};
    NSThread::detachNewThreadWithBlock([&] {
        condition.lock();
        while (!ready) condition.wait();
        condition.unlock();
        woke = true;
    });
    condition.lock();
    ready = true;
    condition.signal();
    condition.unlock();
    EXPECT_TRUE(runUntil([&] { return woke.load(); }));
}

TEST(Locks, SynchronizedIsReentrantPerObject) {
    int object = 0;
    int depth = 0;
    // The inner call locks the same address on the same thread, which would hang with a
    // non-recursive lock.
    Synchronized(&object, [&] { Synchronized(&object, [&] { depth = 2; }); });
    EXPECT_EQ(depth, 2);
}

}  // namespace
