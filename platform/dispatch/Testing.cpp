/*
 * Drives the main run loop from test code, in short slices until a predicate holds or real time
 * runs out, or pass by pass until nothing is due.
 */
#include "platform/dispatch/Testing.h"

#include <algorithm>
#include <chrono>

#include "platform/dispatch/NSRunLoop.h"

bool runUntil(const std::function<bool()>& predicate, double realTimeout) {
    using Steady = std::chrono::steady_clock;
    const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(std::max(0.0, realTimeout)));
    auto loop = NSRunLoop::mainRunLoop();
    for (;;) {
        if (predicate()) return true;
        const double left = std::chrono::duration<double>(end - Steady::now()).count();
        if (left <= 0) return predicate();
        // Short slices get the predicate tested again soon, even if no loop event occurs.
        loop->runForRealSeconds(std::min(left, 0.05));
    }
}

void drainMainRunLoop() {
    auto loop = NSRunLoop::mainRunLoop();
    // The cap ends the drain when work keeps queuing more work.
    for (int i = 0; i < 1000 && loop->runDuePass(NSDefaultRunLoopMode); ++i) {
    }
}
