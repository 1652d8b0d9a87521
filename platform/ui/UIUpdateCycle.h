// UIUpdateCycle: the UI's once-per-pass work on the main run loop. An
// observer of the main loop runs, each time a pass has handled what was due
// (before the loop waits), for every shown window: the update-constraints
// pass, the layout pass (layoutSubviews top-down where marked), the display
// pass (drawRect and displayLayer where marked, windows only), then commits
// the implicit CATransaction. Because advance() on the virtual clock runs
// main-loop passes, tests see layout and drawing done after advancing or
// running the loop.
//
// Other per-pass work (an animation system's frame, a keyboard's layout)
// registers with addPassObserver and runs after the windows, in the order
// added.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class UIUpdateCycle {
public:
    // Adds the run-loop observer once (windows and the application call it).
    static void install();
    // Runs one pass now (the TouchDriver and renderers call it before they
    // look at the screen). A pass started from inside a pass does nothing.
    static void runPass();
    // Extra work at the end of every pass; answers a token for removal.
    static int addPassObserver(std::function<void()> work);
    static void removePassObserver(int token);
    // Passes run so far (tests).
    static uint64_t passCount();
};
