// CAShapeLayer: a layer that fills and strokes a path (in its own space),
// above its background and contents and below its sublayers. Only the part
// of the stroke from strokeStart to strokeEnd (fractions of the path's
// length, 0 and 1 by default) is drawn, which is how rings and progress bars
// grow; both animate, as do the colours, the line width and the dash phase.
// The path itself does not animate (a new path shows at once).
//
// Drawing reads the presentation values, so a running strokeEnd animation
// shows in renders. Main thread only.
#pragma once

#include "platform/graphics/CGPath.h"
#include "platform/ui/CALayer.h"

inline constexpr const char* kCAFillRuleNonZero = "non-zero";
inline constexpr const char* kCAFillRuleEvenOdd = "even-odd";
inline constexpr const char* kCALineCapButt = "butt";
inline constexpr const char* kCALineCapRound = "round";
inline constexpr const char* kCALineCapSquare = "square";
inline constexpr const char* kCALineJoinMiter = "miter";
inline constexpr const char* kCALineJoinRound = "round";
inline constexpr const char* kCALineJoinBevel = "bevel";

class CAShapeLayer : public CALayer {
    RT_CLASS_DECLARED(CAShapeLayer, CALayer)

    RT_PROPERTY_DIDSET(CGColorRef, fillColor, setFillColor, fillColorDidChange)        // opaque black
    RT_PROPERTY(std::string, fillRule, setFillRule)                                    // kCAFillRuleNonZero
    RT_PROPERTY_DIDSET(CGColorRef, strokeColor, setStrokeColor, strokeColorDidChange)  // none
    RT_PROPERTY_DIDSET(CGFloat, lineWidth, setLineWidth, lineWidthDidChange)           // 1
    RT_PROPERTY_DIDSET(CGFloat, miterLimit, setMiterLimit, miterLimitDidChange)        // 10
    RT_PROPERTY(std::string, lineCap, setLineCap)                                      // kCALineCapButt
    RT_PROPERTY(std::string, lineJoin, setLineJoin)                                    // kCALineJoinMiter
    RT_PROPERTY_DIDSET(CGFloat, strokeStart, setStrokeStart, strokeStartDidChange)     // 0
    RT_PROPERTY_DIDSET(CGFloat, strokeEnd, setStrokeEnd, strokeEndDidChange)           // 1
    RT_PROPERTY_DIDSET(CGFloat, lineDashPhase, setLineDashPhase, lineDashPhaseDidChange)
    // Dash lengths (numbers); nil or empty: a solid line.
    RT_PROPERTY_COPY(lineDashPattern, setLineDashPattern, rt::objectTypeCode("NSArray"))

public:
    CAShapeLayer();

    CGPathRef path() const { return path_; }
    void setPath(CGPathRef path);

    void copyPresentationValuesFrom(const CALayer& model) override;
    void drawPresentedContent(const CGContextRef& context) const override;

    // The part of `path` from `start` to `end` (fractions of its length),
    // curves flattened to lines; the whole path when it covers 0...1.
    static CGPathRef trimmedPath(const CGPathRef& path, CGFloat start, CGFloat end);

private:
    void fillColorDidChange(const CGColorRef& old) { animatableDidChange("fillColor", old); }
    void strokeColorDidChange(const CGColorRef& old) { animatableDidChange("strokeColor", old); }
    void lineWidthDidChange(const CGFloat& old) { animatableDidChange("lineWidth", old); }
    void miterLimitDidChange(const CGFloat& old) { animatableDidChange("miterLimit", old); }
    void strokeStartDidChange(const CGFloat& old) { animatableDidChange("strokeStart", old); }
    void strokeEndDidChange(const CGFloat& old) { animatableDidChange("strokeEnd", old); }
    void lineDashPhaseDidChange(const CGFloat& old) { animatableDidChange("lineDashPhase", old); }

    CGPathRef path_;
};
