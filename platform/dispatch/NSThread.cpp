/*
 * Wraps detached OS threads in shared objects that carry a name, a dictionary and a run loop. A
 * started thread holds a reference to its own object and publishes it in tCurrent, from which
 * currentThread() answers; the main thread is recognised by its id instead. Work reaches a thread
 * through its run loop: performOnThread() queues a block there and can wait until it ran. The
 * state flags are atomics, while the block, the name and the priority are guarded by mutex_.
 */
#include "platform/dispatch/NSThread.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "platform/dispatch/ProcessExit.h"
#include "platform/dispatch/SignalStack.h"

namespace {

// Captured during static initialisation, which runs on the process's initial thread.
const std::thread::id gMainThreadId = std::this_thread::get_id();

// Stays empty on the main thread, where currentThread() answers from mainThread() instead.
thread_local std::shared_ptr<NSThread> tCurrent;

// Names the calling thread, so callers must already be on the thread concerned.
void nameOSThread(const std::string& name) {
    // The kernel limits names to 15 bytes.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

NSThread::NSThread(std::function<void()> block)
    : block_(std::move(block)), dictionary_(Value::mutableDictionary()), runLoop_(std::make_shared<NSRunLoop>()) {}

std::shared_ptr<NSThread> NSThread::threadWithBlock(std::function<void()> block) {
    return std::make_shared<NSThread>(std::move(block));
}

void NSThread::detachNewThreadWithBlock(std::function<void()> block) { threadWithBlock(std::move(block))->start(); }

std::shared_ptr<NSThread> NSThread::startRunLoopThread(const std::string& name) {
    struct Started {
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
    };
    // Shared, because the new thread may still be leaving its block, with the mutex in hand, when
    // the caller has returned.
    auto started = std::make_shared<Started>();
    auto thread = threadWithBlock([started] {
        auto loop = NSRunLoop::currentRunLoop();
        loop->addPortForMode(NSDefaultRunLoopMode);
        // Announce from inside the loop: once it runs, the clock sees it.
        loop->performBlock([started] {
            std::lock_guard lk(started->m);
            started->started = true;
            started->cv.notify_all();
        });
        loop->run();
    });
    // Set before start(), so that the new thread finds the name and passes it to the OS itself.
    thread->setName(name);
    thread->start();
    std::unique_lock lk(started->m);
    // The flag covers a loop that ran the block before this wait began: that notification is gone,
    // but the predicate already holds.
    started->cv.wait(lk, [&] { return started->started; });
    return thread;
}

std::shared_ptr<NSThread> NSThread::mainThread() {
    // The heap-held pointer is not deleted, so the object outlives static destruction for threads
    // still running then.
    static std::shared_ptr<NSThread>* main = [] {
        auto t = std::make_shared<NSThread>(nullptr);
        t->isMain_ = true;
        t->name_ = "main";
        // Makes a start() on this object return at once instead of spawning a second thread.
        t->started_ = true;
        t->executing_ = true;
        return new std::shared_ptr<NSThread>(t);
    }();
    return *main;
}

bool NSThread::isMainThread() { return std::this_thread::get_id() == gMainThreadId; }

std::shared_ptr<NSThread> NSThread::currentThread() {
    if (isMainThread()) return mainThread();
    if (!tCurrent) {
        tCurrent = std::make_shared<NSThread>(nullptr);
        tCurrent->started_ = true;
        tCurrent->executing_ = true;
    }
    return tCurrent;
}

void NSThread::sleepForTimeInterval(double seconds) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lk(m);
    // The predicate never holds, so a wake-up cannot end the sleep before the deadline.
    PlatformClock::waitUntil(lk, cv, PlatformClock::deadlineAfter(seconds), [] { return false; });
}

void NSThread::sleepUntilDate(double date) { sleepForTimeInterval(date - PlatformClock::now()); }

void NSThread::start() {
    // The exchange lets exactly one of several concurrent callers go on.
    if (started_.exchange(true)) return;
    // Keeps the object alive while the detached thread runs, even if the creator drops its
    // pointer. The object must be owned by a shared_ptr, as the factories ensure.
    auto self = shared_from_this();
    std::thread([self] {
        SignalStack::ensureForThisThread();
        tCurrent = self;
        {
            std::string name = self->name();
            if (!name.empty()) nameOSThread(name);
        }
        self->executing_ = true;
        std::function<void()> block;
        {
            std::lock_guard lk(self->mutex_);
            // Moved to a local so that it runs without mutex_ held: the block may call name() or
            // setName(), which lock it.
            block = std::move(self->block_);
        }
        // An exit called from the block begins the process's exit first.
        ProcessExit::watchThisThread();
        if (block) block();
        // Left armed, the thread-local watch would begin the process's exit when this thread
        // merely ends.
        ProcessExit::stopWatchingThisThread();
        self->executing_ = false;
        self->finished_ = true;
        tCurrent.reset();
    }).detach();
}

// Only sets a flag; the block has to poll isCancelled() and return by itself.
void NSThread::cancel() { cancelled_ = true; }
bool NSThread::isCancelled() const { return cancelled_; }
bool NSThread::isExecuting() const { return executing_; }
bool NSThread::isFinished() const { return finished_; }
bool NSThread::isMain() const { return isMain_; }

std::string NSThread::name() const {
    std::lock_guard lk(mutex_);
    return name_;
}

void NSThread::setName(const std::string& name) {
    {
        std::lock_guard lk(mutex_);
        name_ = name;
    }
    if (tCurrent.get() == this) nameOSThread(name);
}

double NSThread::threadPriority() const {
    std::lock_guard lk(mutex_);
    return priority_;
}

void NSThread::setThreadPriority(double p) {
    std::lock_guard lk(mutex_);
    priority_ = p;
}

Value NSThread::threadDictionary() const { return dictionary_; }

void performOnThread(const std::shared_ptr<NSThread>& thread, std::function<void()> block, bool waitUntilDone,
                     std::vector<std::string> modes) {
    if (!thread || !block) return;
    // Queuing here and then waiting would block the very thread that has to run the block.
    if (waitUntilDone && thread == NSThread::currentThread()) {
        block();
        return;
    }
    // Without waiting, the block is queued even when the target is the calling thread.
    if (!waitUntilDone) {
        thread->runLoop()->performBlock(std::move(block), std::move(modes));
        return;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    thread->runLoop()->performBlock(
        [block = std::move(block), done] {
            block();
            std::lock_guard lk(done->m);
            done->done = true;
            done->cv.notify_all();
        },
        std::move(modes));
    std::unique_lock lk(done->m);
    // Returns only after the target has run its loop in one of the given modes; a loop that is
    // never run leaves the caller waiting.
    done->cv.wait(lk, [&] { return done->done; });
}

void performOnMainThread(std::function<void()> block, bool waitUntilDone) {
    performOnThread(NSThread::mainThread(), std::move(block), waitUntilDone);
}

void MainThreadCheckFailed(const char* operation) {
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::fprintf(stderr, "main-thread check: %s called off the main thread (on thread \"%s\")\n", operation, name);
    std::fflush(stderr);
    std::abort();
}
