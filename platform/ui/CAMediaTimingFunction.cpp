/*
 * Evaluates a cubic easing curve held as two control points. The named curves all go through
 * functionWithControlPoints, which stores the points. progressAt then solves the x polynomial for
 * the curve parameter s and evaluates the y polynomial at that s.
 */
#include "platform/ui/CAMediaTimingFunction.h"

#include <algorithm>
#include <cmath>

namespace {

// One coordinate of the Bezier from 0 to 1 with control values a and b.
double bezier(double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

// Derivative of bezier() with respect to s, which sizes the Newton steps in progressAt.
double bezierSlope(double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
}

}  // namespace

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    if (name == kCAMediaTimingFunctionEaseIn) return functionWithControlPoints(0.42f, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseOut) return functionWithControlPoints(0, 0, 0.58f, 1);
    if (name == kCAMediaTimingFunctionEaseInEaseOut) return functionWithControlPoints(0.42f, 0, 0.58f, 1);
    if (name == kCAMediaTimingFunctionDefault) return functionWithControlPoints(0.25f, 0.1f, 0.25f, 1);
    return functionWithControlPoints(0, 0, 1, 1);
}

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithControlPoints(float c1x, float c1y, float c2x,
                                                                                        float c2y) {
    auto f = make<CAMediaTimingFunction>();
    // x must stay a function of the curve parameter.
    f->c1x_ = std::clamp<double>(c1x, 0, 1);
    // y is not clamped, so progress may overshoot: control y values of 1 and 1.5 give 1.0625 at s
    // = 0.5.
    f->c1y_ = c1y;
    f->c2x_ = std::clamp<double>(c2x, 0, 1);
    f->c2y_ = c2y;
    return f;
}

double CAMediaTimingFunction::progressAt(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0 || t == 1) return t;
    // Solve x(s) = t: Newton from s = t, then bisection when it strays.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        // For easeIn at t = 0.5 the first pass finds x = 0.6575 and a slope of 1.185, so s moves
        // from 0.5 to about 0.367.
        const double err = bezier(c1x_, c2x_, s) - t;
        if (std::fabs(err) < 1e-9) return bezier(c1y_, c2y_, s);
        const double slope = bezierSlope(c1x_, c2x_, s);
        if (std::fabs(slope) < 1e-9) break;
        s -= err / slope;
        if (s < 0 || s > 1) break;
    }
    // x(s) never falls while both control x values lie in 0...1, so the bracket [lo, hi] keeps
    // hold of the root even where the slope is flat.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier(c1x_, c2x_, s);
        if (std::fabs(x - t) < 1e-10) break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(c1y_, c2y_, s);
}

void CAMediaTimingFunction::getControlPointAtIndex(size_t index, float point[2]) const {
    const double values[4][2] = {{0, 0}, {c1x_, c1y_}, {c2x_, c2y_}, {1, 1}};
    // An index past 3 answers the end point {1, 1} instead of reading beyond the table.
    index = std::min<size_t>(index, 3);
    point[0] = static_cast<float>(values[index][0]);
    point[1] = static_cast<float>(values[index][1]);
}

RT_REGISTER(CAMediaTimingFunction, RT_CLASS_OP("functionWithName:", &CAMediaTimingFunction::functionWithName));
RT_CLASS_DEFINED(CAMediaTimingFunction)
