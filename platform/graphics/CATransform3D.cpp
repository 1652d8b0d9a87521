/*
 * Builds, combines and tests 4 x 4 transforms. The builders start from a default CATransform3D,
 * which is the identity, and set just the entries they need. Translate, Scale and Rotate build
 * such a matrix and pass it to CATransform3DConcat on the left of t, since with row vectors the
 * left factor acts first. The product is worked out on plain arrays, copied in and out of the
 * struct.
 */
#include "platform/graphics/CATransform3D.h"

#include <cmath>
#include <cstring>

namespace {

using Matrix = CGFloat[4][4];
// The memcpy conversions need exactly 16 CGFloats without padding; an added field stops the build
// here.
static_assert(sizeof(CATransform3D) == sizeof(Matrix), "m11 ... m44 in row order");

void toRows(const CATransform3D& t, Matrix m) { std::memcpy(m, &t, sizeof(Matrix)); }

CATransform3D fromRows(const Matrix m) {
    CATransform3D t;
    std::memcpy(static_cast<void*>(&t), m, sizeof(Matrix));
    return t;
}

}  // namespace

bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }

bool CATransform3DEqualToTransform(const CATransform3D& a, const CATransform3D& b) { return a == b; }

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    CATransform3D t;
    t.m41 = tx, t.m42 = ty, t.m43 = tz;
    return t;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D t;
    t.m11 = sx, t.m22 = sy, t.m33 = sz;
    return t;
}

CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    CGFloat length = std::sqrt(x * x + y * y + z * z);
    // Written as a negated comparison so that a NaN length also gives the identity.
    if (!(length > 0)) return CATransform3DIdentity;
    x /= length, y /= length, z /= length;
    CGFloat c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    CATransform3D t;
    // A quarter turn about z has c = 0, s = 1 and k = 1, so m12 = 1 and m21 = -1: the point (1, 0,
    // 0) moves to (0, 1, 0).
    t.m11 = c + k * x * x, t.m12 = k * x * y + s * z, t.m13 = k * x * z - s * y;
    t.m21 = k * x * y - s * z, t.m22 = c + k * y * y, t.m23 = k * y * z + s * x;
    t.m31 = k * x * z + s * y, t.m32 = k * y * z - s * x, t.m33 = c + k * z * z;
    return t;
}

CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
    Matrix ma, mb, out;
    toRows(a, ma);
    toRows(b, mb);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            out[r][c] = 0;
            for (int k = 0; k < 4; ++k) out[r][c] += ma[r][k] * mb[k][c];
        }
    return fromRows(out);
}

CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz) {
    // With t scaling by 2 and tx = 10, x = 1 moves to 11 and is then scaled to 22.
    return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}

CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz) {
    return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}

CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}

CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& a) {
    CATransform3D t;
    t.m11 = a.a, t.m12 = a.b, t.m21 = a.c, t.m22 = a.d, t.m41 = a.tx, t.m42 = a.ty;
    return t;
}

bool CATransform3DIsAffine(const CATransform3D& t) {
    // The comparisons are exact, so even a tiny rounding residue in one of these entries makes the
    // result false.
    return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 &&
           t.m34 == 0 && t.m43 == 0 && t.m44 == 1;
}

CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
    return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}
