/*
 * Draws a single full turn from the top of the circle and shows a fraction of it by moving the
 * stroke end.
 */
#include "uikit/hud/KPProgressAnimatedView.h"

#include <cmath>

void KPProgressAnimatedView::setStrokeEnd(CGFloat strokeEnd) {
    strokeEnd_ = strokeEnd;
    if (existingRingLayer()) existingRingLayer()->setStrokeEnd(strokeEnd);
}

std::shared_ptr<CAShapeLayer> KPProgressAnimatedView::buildRingLayer() { return makeArcLayer(-M_PI / 2, 3 * M_PI / 2); }

RT_REGISTER(KPProgressAnimatedView);
RT_CLASS_DEFINED(KPProgressAnimatedView)
