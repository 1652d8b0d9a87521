// Locks: NSLock (mutex), NSRecursiveLock, NSCondition, and Synchronized, the
// scoped per-object lock. Timed forms (lockBeforeDate, waitUntilDate) follow
// the platform clock: dates are PlatformClock::now() readings.
//
// Thread safety: that is their purpose. Unlocking a lock the calling thread
// does not hold is a programmer error; it is logged and ignored rather than
// being undefined behaviour.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class NSLock {
public:
    void lock();
    void unlock();
    bool tryLock();
    bool lockBeforeDate(double limitDate);
    std::string name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    std::thread::id owner_;
    std::string name_;
};

class NSRecursiveLock {
public:
    void lock();
    void unlock();
    bool tryLock();
    bool lockBeforeDate(double limitDate);
    std::string name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::thread::id owner_;
    int depth_ = 0;
    std::string name_;
};

// A lock with a condition: lock, check the predicate, wait, unlock.
// wait/waitUntilDate must be called with the lock held.
class NSCondition {
public:
    void lock();
    void unlock();
    void wait();
    // false when the date passed first.
    bool waitUntilDate(double limitDate);
    void signal();
    void broadcast();

private:
    std::mutex m_;
    std::condition_variable lockCv_;
    std::condition_variable cv_;
    bool held_ = false;
    unsigned long generation_ = 0;
};

// @synchronized(object) { body }: a recursive lock per object address.
void Synchronized(const void* object, const std::function<void()>& body);
