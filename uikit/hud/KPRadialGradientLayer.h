// KPRadialGradientLayer: the darkening backdrop of the shell HUD's gradient
// mask type: transparent at gradientCenter, black at alpha 0.75 at a radius
// of the smaller side of the bounds and beyond. The owner calls
// setNeedsDisplay after moving the centre.
//
// Main thread only.
#pragma once

#include "platform/ui/CALayer.h"

class KPRadialGradientLayer : public CALayer {
    RT_CLASS_DECLARED(KPRadialGradientLayer, CALayer)
    RT_PROPERTY(CGPoint, gradientCenter, setGradientCenter)

public:
    void drawInContext(const CGContextRef& context) override;
};
