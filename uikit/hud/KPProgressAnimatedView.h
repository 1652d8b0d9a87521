// KPProgressAnimatedView: the ring of a known progress in the shell HUD (see
// KPIndefiniteAnimatedView.h for the geometry both rings share). Its arc
// starts at the top and runs clockwise once round; strokeEnd is the shown
// fraction. No animation of its own: the HUD sets strokeEnd with implicit
// animations off.
//
// Main thread only.
#pragma once

#include "uikit/hud/KPIndefiniteAnimatedView.h"

class KPProgressAnimatedView : public KPRingView {
    RT_CLASS_DECLARED(KPProgressAnimatedView, KPRingView)

public:
    CGFloat strokeEnd() const { return strokeEnd_; }
    // Stored and given to the ring layer; a newly built layer starts whole
    // until this is called again.
    void setStrokeEnd(CGFloat strokeEnd);
    std::shared_ptr<CAShapeLayer> ringAnimatedLayer() { return ringLayer(); }

protected:
    std::shared_ptr<CAShapeLayer> buildRingLayer() override;

private:
    CGFloat strokeEnd_ = 0;
};
