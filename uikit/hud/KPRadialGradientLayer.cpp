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
    CGContextDrawRadialGradient(context, gradient, center, 0, center, radius, kCGGradientDrawsAfterEndLocation);
}

RT_REGISTER(KPRadialGradientLayer);
