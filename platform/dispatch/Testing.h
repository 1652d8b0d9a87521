// Test helpers for the clock and the main run loop (platform/testing builds
// its fixture from these).
//
// runUntil runs the main run loop (timers, performs, the main queue) until the
// predicate holds or `realTimeout` seconds of REAL time pass, so that a broken
// test fails instead of hanging, even on the virtual clock. It never moves
// virtual time: combine it with PlatformClock::advance.
// Must be called on the main thread.
#pragma once

#include <functional>

#include "platform/dispatch/Clock.h"

// True when the predicate held before the time-out.
bool runUntil(const std::function<bool()>& predicate, double realTimeout = 5.0);

// Runs main-thread work that is already due, without waiting (performs, the
// main queue, due timers), until nothing more is due. Main thread only.
void drainMainRunLoop();

// Switches the clock to virtual time for its lifetime (restores real time at
// the end). Start wall time: 2023-11-14 22:13:20 UTC unless given.
class VirtualClockScope {
public:
    explicit VirtualClockScope(double startWallTime = 1700000000.0) { PlatformClock::useVirtualTime(startWallTime); }
    ~VirtualClockScope() {
        drainMainRunLoop();
        PlatformClock::useRealTime();
    }
    VirtualClockScope(const VirtualClockScope&) = delete;
    VirtualClockScope& operator=(const VirtualClockScope&) = delete;

    void advance(double seconds) { PlatformClock::advance(seconds); }
};
