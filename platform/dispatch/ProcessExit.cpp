#include "platform/dispatch/ProcessExit.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/runtime/NeverDestroyed.h"

namespace {

std::atomic<bool> gBegun{false};
std::atomic<int> gActive{0};         // admitted work in the whole process
thread_local int tMine = 0;          // admitted work of this thread
thread_local bool tExiting = false;  // this thread began the exit

struct Gate {
    std::mutex m;
    std::condition_variable done;  // admitted work ended while the exit waits
    std::condition_variable never;
    std::vector<std::function<void()>> steps;
    Gate() { std::atexit(ProcessExit::begin); }  // for an exit from a thread that watches none
};

// Never destroyed: threads still running at exit use it.
Gate& gate() {
    static NeverDestroyed<Gate> g;
    return *g;
}

struct Watch {
    bool armed = false;
    ~Watch() {
        if (armed) ProcessExit::begin();
    }
};

Watch& watch() {
    thread_local Watch w;
    return w;
}

void leave() {
    if (gActive.fetch_sub(1) == 1 && gBegun.load()) {
        std::lock_guard lk(gate().m);  // no wake-up lost between the waiter's test and its wait
        gate().done.notify_all();
    }
}

// Static initialisation runs on the main thread.
[[maybe_unused]] const bool gMainThreadWatches = (gate(), ProcessExit::watchThisThread(), true);

}  // namespace

bool ProcessExit::begun() { return gBegun.load(); }

void ProcessExit::begin() {
    bool expected = false;
    if (!gBegun.compare_exchange_strong(expected, true)) return;
    tExiting = true;
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard lk(gate().m);
        steps = gate().steps;
    }
    for (auto& step : steps) step();
    std::unique_lock lk(gate().m);
    if (gate().done.wait_for(lk, kWait, [] { return gActive.load() <= tMine; })) return;
    // Said plainly on the error stream: the log's machinery is no place for a
    // message written while the process ends.
    std::fprintf(stderr, "exit: going on with %d piece(s) of work still running after %lld ms\n",
                 gActive.load() - tMine, static_cast<long long>(std::chrono::milliseconds(kWait).count()));
}

void ProcessExit::addClosingStep(std::function<void()> step) {
    {
        std::lock_guard lk(gate().m);
        if (!gBegun.load()) {
            gate().steps.push_back(std::move(step));
            return;
        }
    }
    step();  // added once the exit has begun: closed at once
}

void ProcessExit::watchThisThread() { watch().armed = true; }

void ProcessExit::stopWatchingThisThread() { watch().armed = false; }

void ProcessExit::park() {
    std::unique_lock lk(gate().m);
    for (;;) gate().never.wait(lk);
}

ProcessExit::Work::Work() {
    gActive.fetch_add(1);
    counted_ = true;
    if (gBegun.load() && !tExiting) {
        counted_ = false;
        leave();
        return;
    }
    admitted_ = true;
    ++tMine;
}

ProcessExit::Work::~Work() {
    if (!counted_) return;
    --tMine;
    leave();
}
