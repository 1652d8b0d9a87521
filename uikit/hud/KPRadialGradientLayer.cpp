#include "uikit/hud/KPRadialGradientLayer.h"

#include <algorithm>

#include "platform/graphics/CGContext.h"

void KPRadialGradientLayer::drawInContext(const CGContextRef& context) {
    const CGFloat locations[] = {0.0, 1.0};
    const CGFloat components[] = {0, 0, 0, 0, 0, 0, 0, 0.75};
    auto space = CGColorSpaceCreateDeviceRGB();
    auto gradient = CGGradientCreateWithColorComponents(space, components, locations, 2);
    const CGRect b = bounds();
    const CGFloat radius = std::min(b.size.width, b.size.height);
    const CGPoint center = gradientCenter();
    // The start circle has no area, so drawing before it adds nothing; both
    // flags are given because the context pads past the end only with both.
    CGContextDrawRadialGradient(context, gradient, center, 0, center, radius,
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
}

RT_REGISTER(KPRadialGradientLayer);
RT_CLASS_DEFINED(KPRadialGradientLayer)
