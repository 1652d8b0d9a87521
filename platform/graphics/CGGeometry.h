// Geometry values of the drawing layer: points, sizes, rectangles, affine
// transforms and edge insets, with the usual helper functions.
//
// Plain values; safe on any thread. Rectangles may have negative sizes; the
// helpers standardise them where the drawing system does (min/max, union,
// intersection, inset). The null rectangle (infinite origin) is what an empty
// intersection gives.
//
// As Values the geometry types travel boxed (NSValue) under their encodings,
// "{CGPoint=dd}" and so on: NSValue_UIGeometry boxes and reads them, and a
// property of one of these types (RT_PROPERTY(CGRect, frame, setFrame)) is
// read and written by key as a box.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "platform/runtime/Value.h"

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};
struct CGSize {
    CGFloat width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};
struct CGVector {
    CGFloat dx = 0, dy = 0;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct CGAffineTransform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const CGAffineTransform&) const = default;
};

struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};
inline const CGRect CGRectNull{{std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity()},
                               {0, 0}};
inline constexpr CGAffineTransform CGAffineTransformIdentity{};
inline constexpr UIEdgeInsets UIEdgeInsetsZero{};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}
inline bool UIEdgeInsetsEqualToEdgeInsets(const UIEdgeInsets& a, const UIEdgeInsets& b) { return a == b; }

inline CGFloat CGRectGetMinX(const CGRect& r) { return r.size.width < 0 ? r.origin.x + r.size.width : r.origin.x; }
inline CGFloat CGRectGetMinY(const CGRect& r) { return r.size.height < 0 ? r.origin.y + r.size.height : r.origin.y; }
inline CGFloat CGRectGetMaxX(const CGRect& r) { return r.size.width < 0 ? r.origin.x : r.origin.x + r.size.width; }
inline CGFloat CGRectGetMaxY(const CGRect& r) { return r.size.height < 0 ? r.origin.y : r.origin.y + r.size.height; }
inline CGFloat CGRectGetMidX(const CGRect& r) { return (CGRectGetMinX(r) + CGRectGetMaxX(r)) / 2; }
inline CGFloat CGRectGetMidY(const CGRect& r) { return (CGRectGetMinY(r) + CGRectGetMaxY(r)) / 2; }
inline CGFloat CGRectGetWidth(const CGRect& r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(const CGRect& r) { return std::fabs(r.size.height); }

bool CGRectIsNull(const CGRect& r);
bool CGRectIsEmpty(const CGRect& r);  // null, or zero width or height
bool CGRectIsInfinite(const CGRect& r);
CGRect CGRectStandardize(const CGRect& r);
CGRect CGRectIntegral(const CGRect& r);
CGRect CGRectInset(const CGRect& r, CGFloat dx, CGFloat dy);
CGRect CGRectOffset(const CGRect& r, CGFloat dx, CGFloat dy);
CGRect CGRectUnion(const CGRect& a, const CGRect& b);
CGRect CGRectIntersection(const CGRect& a, const CGRect& b);  // CGRectNull when disjoint
bool CGRectIntersectsRect(const CGRect& a, const CGRect& b);
bool CGRectContainsPoint(const CGRect& r, const CGPoint& p);  // max edges excluded
bool CGRectContainsRect(const CGRect& outer, const CGRect& inner);
bool CGRectEqualToRect(const CGRect& a, const CGRect& b);
bool CGSizeEqualToSize(const CGSize& a, const CGSize& b);
bool CGPointEqualToPoint(const CGPoint& a, const CGPoint& b);
CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& insets);

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
// t1 then t2.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2);
// The operation applied first, then t (as the drawing system composes them).
CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform& t, CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformScale(const CGAffineTransform& t, CGFloat sx, CGFloat sy);
CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, CGFloat angle);
// The transform itself when it cannot be inverted.
CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t);
bool CGAffineTransformIsIdentity(const CGAffineTransform& t);
bool CGAffineTransformEqualToTransform(const CGAffineTransform& a, const CGAffineTransform& b);
CGPoint CGPointApplyAffineTransform(const CGPoint& p, const CGAffineTransform& t);
CGSize CGSizeApplyAffineTransform(const CGSize& s, const CGAffineTransform& t);
// Bounding box of the transformed rectangle.
CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t);

// "{{x, y}, {w, h}}" the platform's way, for logs (reals with up to 17
// significant digits, as the boxes print them).
std::string NSStringFromCGRect(const CGRect& r);
std::string NSStringFromCGSize(const CGSize& s);
std::string NSStringFromCGPoint(const CGPoint& p);

// --- boxes -------------------------------------------------------------------

inline constexpr char kCGPointTypeCode[] = "{CGPoint=dd}";
inline constexpr char kCGSizeTypeCode[] = "{CGSize=dd}";
inline constexpr char kCGRectTypeCode[] = "{CGRect={CGPoint=dd}{CGSize=dd}}";
inline constexpr char kCGAffineTransformTypeCode[] = "{CGAffineTransform=dddddd}";
inline constexpr char kUIEdgeInsetsTypeCode[] = "{UIEdgeInsets=dddd}";

// The platform's NSValue operations for the geometry types: valueWithX boxes,
// XValue reads (zero, or the identity transform, when the value boxes
// something else).
namespace NSValue_UIGeometry {
inline Value valueWithCGPoint(const CGPoint& p) { return Value::box(kCGPointTypeCode, p); }
inline Value valueWithCGSize(const CGSize& s) { return Value::box(kCGSizeTypeCode, s); }
inline Value valueWithCGRect(const CGRect& r) { return Value::box(kCGRectTypeCode, r); }
inline Value valueWithCGAffineTransform(const CGAffineTransform& t) {
    return Value::box(kCGAffineTransformTypeCode, t);
}
inline Value valueWithUIEdgeInsets(const UIEdgeInsets& i) { return Value::box(kUIEdgeInsetsTypeCode, i); }
inline CGPoint CGPointValue(const Value& v) { return v.unbox<CGPoint>(kCGPointTypeCode).value_or(CGPoint{}); }
inline CGSize CGSizeValue(const Value& v) { return v.unbox<CGSize>(kCGSizeTypeCode).value_or(CGSize{}); }
inline CGRect CGRectValue(const Value& v) { return v.unbox<CGRect>(kCGRectTypeCode).value_or(CGRect{}); }
inline CGAffineTransform CGAffineTransformValue(const Value& v) {
    return v.unbox<CGAffineTransform>(kCGAffineTransformTypeCode).value_or(CGAffineTransform{});
}
inline UIEdgeInsets UIEdgeInsetsValue(const Value& v) {
    return v.unbox<UIEdgeInsets>(kUIEdgeInsetsTypeCode).value_or(UIEdgeInsets{});
}
}  // namespace NSValue_UIGeometry

namespace rt {
template <>
struct ValueTraits<CGPoint> : BoxedValueTraits<CGPoint, kCGPointTypeCode> {};
template <>
struct ValueTraits<CGSize> : BoxedValueTraits<CGSize, kCGSizeTypeCode> {};
template <>
struct ValueTraits<CGRect> : BoxedValueTraits<CGRect, kCGRectTypeCode> {};
template <>
struct ValueTraits<CGAffineTransform> : BoxedValueTraits<CGAffineTransform, kCGAffineTransformTypeCode> {};
template <>
struct ValueTraits<UIEdgeInsets> : BoxedValueTraits<UIEdgeInsets, kUIEdgeInsetsTypeCode> {};
}  // namespace rt
