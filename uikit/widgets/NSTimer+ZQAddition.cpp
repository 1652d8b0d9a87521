/*
 * Pauses and resumes a timer by moving its fire date, so it stays scheduled throughout, and turns
 * a block into a timer's callback.
 */
#include "uikit/widgets/NSTimer+ZQAddition.h"

#include "platform/dispatch/Clock.h"

namespace NSTimer_ZQAddition {

void pause(NSTimer& timer) {
    if (timer.isValid()) timer.setFireDate(PlatformClock::kForever);
}

void resume(NSTimer& timer) {
    if (timer.isValid()) timer.setFireDate(NSDateWithTimeIntervalSinceNow(0));
}

void resumeWithTimeInterval(NSTimer& timer, double seconds) {
    // With 3 seconds the next firing is due three seconds from this call, whatever was left of the
    // old interval.
    if (timer.isValid()) timer.setFireDate(NSDateWithTimeIntervalSinceNow(seconds));
}

std::shared_ptr<NSTimer> wy_scheduledTimerWithTimeIntervalRepeatsBlock(double interval, bool repeats, Block block) {
    // The block lives in the timer and goes with it when it is invalidated.
    return NSTimer::scheduledTimerWithTimeInterval(interval, repeats,
                                                   [block = std::move(block)](const std::shared_ptr<NSTimer>& timer) {
                                                       if (block) block(timer);
                                                   });
}

}  // namespace NSTimer_ZQAddition
