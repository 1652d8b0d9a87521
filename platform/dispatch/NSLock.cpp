/*
 * Builds the locks from a few plain fields guarded by an internal mutex, with condition variables
 * to sleep on until those fields permit progress. The internal mutex is not the lock callers see:
 * it is free again once an acquire returns. NSLock::lock, NSRecursiveLock::lock and
 * NSCondition::wait pass kForever to their timed forms, so each has a single waiting path.
 * Synchronized instead finds a recursive mutex by object address in a process-wide table.
 */
#include "platform/dispatch/NSLock.h"

#include <memory>
#include <unordered_map>

#include "platform/dispatch/Clock.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// Carries the remaining wall time over to the monotonic clock: wall 110, read when now is 100 and
// monotonic is 5, gives 15. The negated test also sends NaN to kForever.
double monotonicDeadline(double wall) {
    if (!(wall < PlatformClock::kForever)) return PlatformClock::kForever;
    return PlatformClock::monotonic() + (wall - PlatformClock::now());
}

}  // namespace

void NSLock::lock() { lockBeforeDate(PlatformClock::kForever); }

bool NSLock::tryLock() {
    std::lock_guard lk(m_);
    if (held_) return false;
    held_ = true;
    owner_ = std::this_thread::get_id();
    return true;
}

bool NSLock::lockBeforeDate(double limitDate) {
    std::unique_lock lk(m_);
    // On timeout nothing has been changed, so a failed attempt needs no undoing.
    if (!PlatformClock::waitUntil(lk, cv_, monotonicDeadline(limitDate), [&] { return !held_; })) return false;
    held_ = true;
    owner_ = std::this_thread::get_id();
    return true;
}

void NSLock::unlock() {
    std::lock_guard lk(m_);
    if (!held_) {
        LogWrite("*** -[NSLock unlock]: lock (" + name_ + ") unlocked when not locked");
        return;
    }
    held_ = false;
    cv_.notify_one();
}

void NSRecursiveLock::lock() { lockBeforeDate(PlatformClock::kForever); }

bool NSRecursiveLock::tryLock() {
    std::lock_guard lk(m_);
    const auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != self) return false;
    owner_ = self;
    ++depth_;
    return true;
}

bool NSRecursiveLock::lockBeforeDate(double limitDate) {
    std::unique_lock lk(m_);
    const auto self = std::this_thread::get_id();
    // The owner passes this test at once, so nested locking does not wait on itself.
    if (!PlatformClock::waitUntil(lk, cv_, monotonicDeadline(limitDate), [&] { return depth_ == 0 || owner_ == self; }))
        return false;
    owner_ = self;
    ++depth_;
    return true;
}

void NSRecursiveLock::unlock() {
    std::lock_guard lk(m_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
        LogWrite("*** -[NSRecursiveLock unlock]: lock (" + name_ + ") unlocked from a thread that does not hold it");
        return;
    }
    // Depth 2 drops to 1 and the lock stays held; the last unlock frees it and wakes one waiter.
    if (--depth_ == 0) {
        owner_ = {};
        cv_.notify_one();
    }
}

void NSCondition::lock() {
    std::unique_lock lk(m_);
    lockCv_.wait(lk, [&] { return !held_; });
    held_ = true;
}

void NSCondition::unlock() {
    std::lock_guard lk(m_);
    held_ = false;
    lockCv_.notify_one();
}

void NSCondition::wait() { waitUntilDate(PlatformClock::kForever); }

bool NSCondition::waitUntilDate(double limitDate) {
    std::unique_lock lk(m_);
    // Give up the lock while waiting, as the platform's condition does.
    held_ = false;
    lockCv_.notify_one();
    // Read under the same hold of m_ that gave up the lock, so no signal can slip in between. If
    // this reads 4, a later signal makes it 5 and ends the wait; a spurious wakeup still sees 4.
    const unsigned long gen = generation_;
    const bool signalled =
        PlatformClock::waitUntil(lk, cv_, monotonicDeadline(limitDate), [&] { return generation_ != gen; });
    // The lock is retaken after a timeout too, so the caller can unlock either way; this step has
    // no deadline and may return after limitDate.
    lockCv_.wait(lk, [&] { return !held_; });
    held_ = true;
    return signalled;
}

void NSCondition::signal() {
    std::lock_guard lk(m_);
    // Waiters re-check their predicate, so waking them all is sound.
    ++generation_;
    cv_.notify_all();
}

void NSCondition::broadcast() {
    std::lock_guard lk(m_);
    ++generation_;
    cv_.notify_all();
}

void Synchronized(const void* object, const std::function<void()>& body) {
    static NeverDestroyed<std::mutex> tableMutex;
    static NeverDestroyed<std::unordered_map<const void*, std::shared_ptr<std::recursive_mutex>>> table;
    std::shared_ptr<std::recursive_mutex> m;
    {
        // The table mutex covers just the lookup. Holding it while the body runs would block other
        // objects and deadlock a nested call.
        std::lock_guard lk(*tableMutex);
        auto& slot = (*table)[object];
        if (!slot) slot = std::make_shared<std::recursive_mutex>();
        m = slot;
    }
    std::lock_guard lk(*m);
    if (body) body();
}
