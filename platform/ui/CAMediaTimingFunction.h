// CAMediaTimingFunction: how an animation's progress follows its time, a
// cubic Bezier curve from (0, 0) to (1, 1) through two control points. The
// named curves are the platform's: linear, easeIn, easeOut, easeInEaseOut
// and default (the curve of implicit animations).
//
// Immutable once made; any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kCAMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kCAMediaTimingFunctionDefault = "default";

class CAMediaTimingFunction : public NSObject {
    RT_CLASS_DECLARED(CAMediaTimingFunction, NSObject)

public:
    // An unknown name answers the linear curve.
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
    static std::shared_ptr<CAMediaTimingFunction> functionWithControlPoints(float c1x, float c1y, float c2x, float c2y);

    // The curve's y at x = `t` (clamped to 0...1).
    double progressAt(double t) const;
    // Control point 1 or 2 ({0, 0} for 0, {1, 1} for 3).
    void getControlPointAtIndex(size_t index, float point[2]) const;

private:
    double c1x_ = 0, c1y_ = 0, c2x_ = 1, c2y_ = 1;
};
