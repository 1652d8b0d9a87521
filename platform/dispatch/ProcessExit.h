// ProcessExit: the moment the process begins to exit, and the gate that work
// on the process's own threads passes while it runs.
//
// The exit tears down statics, a library's among them (the JSON reader's, the
// TLS library's), which no holder of ours can keep alive. Work still running
// on another thread would meet them destroyed. So the exit begins before
// anything is torn down, and from then on no work passes the gate: pool
// jobs, run-loop passes, the URL engine's passes. The exit waits up to
// kWait for the work that passed before, then goes on.
//
// The exit begins first: the exiting thread's thread-local objects are
// destroyed before any exit handler or static, and the main thread (as well
// as every pool and NSThread thread while it works) carries one that begins
// it. An exit from a thread that carries none begins it through an exit
// handler, later.
//
// The thread that began the exit keeps passing the gate: it runs the exit
// handlers, which may need the run loop or a transfer of their own.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <functional>

class ProcessExit {
public:
    static constexpr auto kWait = std::chrono::seconds(1);

    // True once the exit has begun.
    static bool begun();

    // Begins the exit (once; later calls do nothing): runs the closing steps
    // in the order added, then waits up to kWait for the work that passed
    // the gate on other threads.
    static void begin();

    // A step run as the exit begins, on the exiting thread, before the wait.
    // It must be quick: mark something closed and wake its threads.
    static void addClosingStep(std::function<void()> step);

    // The calling thread's exit (std::exit called on it) begins the exit
    // first. The main thread watches from the start; a thread that ends
    // without exiting the process must stop watching before it ends.
    static void watchThisThread();
    static void stopWatchingThisThread();

    // Blocks the calling thread for good: what a thread that was refused at
    // the gate does instead of its work.
    [[noreturn]] static void park();

    // One piece of work passing the gate, for its lifetime: admitted unless
    // the exit has begun on another thread. Not copyable; nests.
    class Work {
    public:
        Work();
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        explicit operator bool() const { return admitted_; }

    private:
        bool admitted_ = false;
        bool counted_ = false;
    };
};
