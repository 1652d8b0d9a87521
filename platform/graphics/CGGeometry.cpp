/*
 * Implements arithmetic on rectangles, points, sizes and affine matrices as free functions on
 * plain values, with no shared state. Most rectangle functions deal with the null rectangle first,
 * then work from minimum and maximum edges, so a negative width or height is treated as the same
 * area written from the opposite corner. Matrices treat points as row vectors, which fixes the
 * order in Concat; Translate, Scale and Rotate build on it and put the new step before the
 * existing matrix.
 */
#include "platform/graphics/CGGeometry.h"

#include <algorithm>
#include <cstdio>

#include "platform/runtime/ValueDescription.h"

// Null is marked by an infinite origin in either direction; the size plays no part.
bool CGRectIsNull(const CGRect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

// Only a size of exactly zero counts: a negative width is not empty, since standardizing makes it
// positive.
bool CGRectIsEmpty(const CGRect& r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

// The origin must be finite, because an infinite one already means null.
bool CGRectIsInfinite(const CGRect& r) {
    return std::isinf(r.size.width) && std::isinf(r.size.height) && !CGRectIsNull(r);
}

// Turns negative sizes round: (10, 0, -4, 5) becomes (6, 0, 4, 5).
CGRect CGRectStandardize(const CGRect& r) {
    if (CGRectIsNull(r)) return r;
    return CGRectMake(CGRectGetMinX(r), CGRectGetMinY(r), CGRectGetWidth(r), CGRectGetHeight(r));
}

CGRect CGRectIntegral(const CGRect& r) {
    if (CGRectIsNull(r)) return r;
    CGRect s = CGRectStandardize(r);
    CGFloat x0 = std::floor(s.origin.x), y0 = std::floor(s.origin.y);
    // The far edges are rounded, not the size. For (0.5, 0.5, 1, 1) the edge at 1.5 goes to 2,
    // giving (0, 0, 2, 2); rounding the width alone would leave part of the area uncovered.
    CGFloat x1 = std::ceil(CGRectGetMaxX(s)), y1 = std::ceil(CGRectGetMaxY(s));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectInset(const CGRect& r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return r;
    CGRect s = CGRectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    s.size.width -= 2 * dx;
    s.size.height -= 2 * dy;
    // Must be caught here, because a negative size would later be read as a flipped rectangle. A
    // width of 10 inset by 5 gives an empty rectangle, by 6 the null one. Negative insets enlarge.
    if (s.size.width < 0 || s.size.height < 0) return CGRectNull;
    return s;
}

CGRect CGRectOffset(const CGRect& r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return r;
    CGRect s = CGRectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    return s;
}

// Null adds nothing, but an empty rectangle still counts by its position: (0, 0, 0, 0) joined with
// (5, 5, 1, 1) gives (0, 0, 6, 6).
CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
    if (CGRectIsNull(a)) return CGRectStandardize(b);
    if (CGRectIsNull(b)) return CGRectStandardize(a);
    CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
    CGFloat x0 = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // The comparison is strict, so rectangles that merely touch yield one of zero width or height,
    // not null.
    if (x1 < x0 || y1 < y0) return CGRectNull;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
    CGRect i = CGRectIntersection(a, b);
    // Touching edges do not count as overlap: the shared part needs a positive area.
    return !CGRectIsNull(i) && i.size.width > 0 && i.size.height > 0;
}

bool CGRectContainsPoint(const CGRect& r, const CGPoint& p) {
    if (CGRectIsNull(r)) return false;
    // Minimum edges belong to the rectangle and maximum edges do not, so a point on the border
    // between two neighbours falls in just one of them.
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}

// Edges are inclusive here, unlike for points, so a rectangle contains itself.
bool CGRectContainsRect(const CGRect& outer, const CGRect& inner) {
    if (CGRectIsNull(outer) || CGRectIsNull(inner)) return false;
    return CGRectGetMinX(inner) >= CGRectGetMinX(outer) && CGRectGetMinY(inner) >= CGRectGetMinY(outer) &&
           CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}

bool CGRectEqualToRect(const CGRect& a, const CGRect& b) {
    // Two null rectangles are equal whatever their other fields hold.
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
    return CGRectStandardize(a) == CGRectStandardize(b);
}
bool CGSizeEqualToSize(const CGSize& a, const CGSize& b) { return a == b; }
bool CGPointEqualToPoint(const CGPoint& a, const CGPoint& b) { return a == b; }

// Works on the fields as given, without standardizing or a null result: insets of 6 on both sides
// of a width of 10 give a width of -2.
CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& in) {
    return CGRectMake(r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
                      r.size.height - in.top - in.bottom);
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    CGFloat c = std::cos(angle), s = std::sin(angle);
    // The angle is in radians; a quarter turn takes (1, 0) to (0, 1), which looks clockwise where
    // y goes down.
    return {c, s, -s, c, 0, 0};
}

// Applies t1 first, then t2, so order matters: moving by 10 and then scaling by 2 gives tx 20, the
// other way round 10.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2) {
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,           t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
// The new translation acts before t and is therefore scaled by it: moving by 5 on top of a scale
// of 2 gives tx 10.
CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform& t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformScale(const CGAffineTransform& t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    // A matrix that flattens the plane, such as a scale by 0, has no inverse. It comes back
    // unchanged, so callers cannot tell failure from the result alone.
    if (det == 0 || !std::isfinite(det)) return t;
    CGAffineTransform r{t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
    // The offset is undone after the inverted scaling. For scale 2 and tx 10 this gives 0.5 and
    // -5: x 3 maps to 16, and 16 * 0.5 - 5 is 3 again.
    r.tx = -(t.tx * r.a + t.ty * r.c);
    r.ty = -(t.tx * r.b + t.ty * r.d);
    return r;
}
// Rounding is not forgiven: a rotation by a full turn leaves a tiny sine and may not count as
// identity.
bool CGAffineTransformIsIdentity(const CGAffineTransform& t) { return t == CGAffineTransformIdentity; }
bool CGAffineTransformEqualToTransform(const CGAffineTransform& a, const CGAffineTransform& b) { return a == b; }

CGPoint CGPointApplyAffineTransform(const CGPoint& p, const CGAffineTransform& t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
// A size has no position, so the translation is left out. Mirroring matrices give negative sizes.
CGSize CGSizeApplyAffineTransform(const CGSize& s, const CGAffineTransform& t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// Returns the upright box around the transformed corners. Under rotation it is larger than the
// shape itself, so transforming there and back need not return the original rectangle.
CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t) {
    if (CGRectIsNull(r)) return r;
    CGRect s = CGRectStandardize(r);
    CGPoint pts[4] = {CGPointApplyAffineTransform({s.origin.x, s.origin.y}, t),
                      CGPointApplyAffineTransform({CGRectGetMaxX(s), s.origin.y}, t),
                      CGPointApplyAffineTransform({s.origin.x, CGRectGetMaxY(s)}, t),
                      CGPointApplyAffineTransform({CGRectGetMaxX(s), CGRectGetMaxY(s)}, t)};
    // Starting from a real corner keeps the origin out of the box when the shape lies elsewhere.
    // All four corners are compared, since after a rotation any of them can be the outermost.
    CGFloat x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const auto& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// The same text the boxes print, without their label.
std::string NSStringFromCGPoint(const CGPoint& p) { return BoxedStructText(NSValue_UIGeometry::valueWithCGPoint(p)); }
std::string NSStringFromCGSize(const CGSize& s) { return BoxedStructText(NSValue_UIGeometry::valueWithCGSize(s)); }
std::string NSStringFromCGRect(const CGRect& r) { return BoxedStructText(NSValue_UIGeometry::valueWithCGRect(r)); }
