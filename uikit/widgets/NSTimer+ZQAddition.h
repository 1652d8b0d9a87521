// Pausing and resuming the platform's timer, and scheduling one with a
// callback that the timer (not the caller) holds. Pause, resume and
// resumeWithTimeInterval do nothing to an invalidated timer.
//
// On the thread whose run loop runs the timer (the main thread here).
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/NSRunLoop.h"

namespace NSTimer_ZQAddition {
// Fire date set to the distant future.
void pause(NSTimer& timer);
// Fire date set to now.
void resume(NSTimer& timer);
// Fire date set to now plus `seconds`.
void resumeWithTimeInterval(NSTimer& timer, double seconds);

using Block = std::function<void(const std::shared_ptr<NSTimer>& timer)>;
// Scheduled on the current run loop (default mode); each firing calls the
// block with the timer (nothing when there is no block).
std::shared_ptr<NSTimer> wy_scheduledTimerWithTimeIntervalRepeatsBlock(double interval, bool repeats, Block block);
}  // namespace NSTimer_ZQAddition
