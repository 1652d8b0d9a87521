// ZQWebProgressLayer: a thin orange bar across the top of a web page that
// creeps forward while the page loads (stroke end +0.01 every 0.03 s, a
// tenth of that past 0.8, halting at 0.97) and fills at once when the page
// has loaded, then hides and leaves its superlayer 0.25 s later. Made paused;
// startLoad sets it going. Not reusable after finishedLoad.
//
// Main thread only (its ticker runs on the main run loop and holds the layer
// weakly; the layer closes the ticker when it goes away).
#pragma once

#include <memory>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/ui/CAShapeLayer.h"

class ZQWebProgressLayer : public CAShapeLayer {
    RT_CLASS_DECLARED(ZQWebProgressLayer, CAShapeLayer)

public:
    static constexpr double kTick = 0.03;
    static constexpr CGFloat kFastStep = 0.01;
    static constexpr CGFloat kSlowStep = 0.001;
    static constexpr CGFloat kSlowFrom = 0.8;
    static constexpr CGFloat kHaltAt = 0.97;
    static constexpr double kRemovalDelay = 0.25;

    ~ZQWebProgressLayer() override;

    // A new, set-up layer with that frame.
    static std::shared_ptr<ZQWebProgressLayer> layerWithFrame(CGRect frame);
    // The set-up: colour, path and the paused ticker. Call once, on a layer
    // held by a shared pointer.
    void init();

    void startLoad();
    void finishedLoad();
    // Invalidates and drops the ticker.
    void closeTimer();
    // One tick.
    void pathChanged(const std::shared_ptr<NSTimer>& timer);

    const std::shared_ptr<NSTimer>& timer() const { return timer_; }
    CGFloat plusWidth() const { return plusWidth_; }

private:
    std::shared_ptr<NSTimer> timer_;
    CGFloat plusWidth_ = kFastStep;
};
