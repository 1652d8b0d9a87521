// NSThread: a thread of the process, with its run loop and thread dictionary.
//
// The main thread is the process's initial thread (the one that runs static
// initialisation and main(); in tests, the GoogleTest thread). Threads made
// here are detached: they end when their block returns, and the process may
// exit while they still run (a thread kept alive by a run-loop port never
// ends). `currentThread()` also works on threads not made here (pool
// threads), which get an NSThread object on first use. Threads made here
// have an alternate signal stack (SignalStack).
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Value.h"

class NSThread : public std::enable_shared_from_this<NSThread> {
public:
    // initWithBlock: a thread not yet started.
    static std::shared_ptr<NSThread> threadWithBlock(std::function<void()> block);
    // Makes and starts a thread running `block`.
    static void detachNewThreadWithBlock(std::function<void()> block);
    // A thread that adds a port to its run loop and runs it for ever, so
    // performs and run-loop sources sent to it are always served (the
    // dedicated network threads). Started before it is returned.
    static std::shared_ptr<NSThread> startRunLoopThread(const std::string& name);

    static std::shared_ptr<NSThread> currentThread();
    static std::shared_ptr<NSThread> mainThread();
    static bool isMainThread();
    // Sleeps on the platform clock (virtual time: until advanced past).
    static void sleepForTimeInterval(double seconds);
    // Sleeps until the wall date (PlatformClock::now() reading) on the platform clock.
    static void sleepUntilDate(double date);

    void start();  // once; later calls do nothing
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isMain() const;
    std::string name() const;
    void setName(const std::string& name);  // also names the OS thread when it runs
    double threadPriority() const;
    void setThreadPriority(double p);  // recorded only
    // A mutable dictionary private to this thread object.
    Value threadDictionary() const;
    // This thread's run loop (exists before the thread starts, so that work
    // can be sent to it early).
    std::shared_ptr<NSRunLoop> runLoop() const { return runLoop_; }

    explicit NSThread(std::function<void()> block);  // use the factories

private:
    mutable std::mutex mutex_;
    std::function<void()> block_;
    std::string name_;
    double priority_ = 0.5;
    std::atomic<bool> started_{false}, executing_{false}, finished_{false}, cancelled_{false};
    bool isMain_ = false;
    Value dictionary_;
    std::shared_ptr<NSRunLoop> runLoop_;
    friend struct ThreadRegistry;
};

// performSelector:onThread:withObject:waitUntilDone: — runs `block` on the
// thread's run loop in the given modes. With waitUntilDone the caller blocks
// until it ran; when the target is the calling thread it runs at once.
void performOnThread(const std::shared_ptr<NSThread>& thread, std::function<void()> block, bool waitUntilDone,
                     std::vector<std::string> modes = {NSRunLoopCommonModes});
// performSelectorOnMainThread:withObject:waitUntilDone:
void performOnMainThread(std::function<void()> block, bool waitUntilDone);
