// CATransform3D: the 4 x 4 transform of layers and their animations, with
// the helpers the UI layer uses. Row vectors, as the platform: a point
// (x, y, z, 1) times the matrix; m41, m42, m43 are the translation.
//
// Plain value; any thread. As a Value it travels boxed (NSValue) under
// "{CATransform3D=dddddddddddddddd}" (NSValue_CATransform3D).
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Value.h"

struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    bool operator==(const CATransform3D&) const = default;
};

inline constexpr CATransform3D CATransform3DIdentity{};

bool CATransform3DIsIdentity(const CATransform3D& t);
bool CATransform3DEqualToTransform(const CATransform3D& a, const CATransform3D& b);
CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
// A rotation by `angle` radians about the axis (x, y, z); the identity when
// the axis has no length.
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
// a then b.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b);
// The operation applied first, then t.
CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& t);
bool CATransform3DIsAffine(const CATransform3D& t);
// The affine part (meaningful when CATransform3DIsAffine).
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t);

inline constexpr char kCATransform3DTypeCode[] = "{CATransform3D=dddddddddddddddd}";

namespace NSValue_CATransform3D {
inline Value valueWithCATransform3D(const CATransform3D& t) { return Value::box(kCATransform3DTypeCode, t); }
// The identity when the value boxes something else.
inline CATransform3D CATransform3DValue(const Value& v) {
    return v.unbox<CATransform3D>(kCATransform3DTypeCode).value_or(CATransform3DIdentity);
}
}  // namespace NSValue_CATransform3D

namespace rt {
template <>
struct ValueTraits<CATransform3D> : BoxedValueTraits<CATransform3D, kCATransform3DTypeCode> {};
}  // namespace rt
