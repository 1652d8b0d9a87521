/*
 * Builds paths as a flat list of move, line, quadratic, cubic and close elements, and answers
 * questions about them. The member functions append to that list while keeping the current point
 * and the start of the open subpath in step with it. Arcs, ellipses and rounded corners go through
 * curveTo, so they end up as cubics. The free functions wrap the members for shared handles:
 * single segments map their points first, while shapes go through addShape. Hit testing replays a
 * path into a cairo context and lets cairo decide.
 */
#include "platform/graphics/CGPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {
constexpr CGFloat kTwoPi = 2 * M_PI;
// A null matrix stands for the identity, so callers can pass their optional transform straight
// through.
CGPoint apply(const CGAffineTransform* m, CGPoint p) { return m ? CGPointApplyAffineTransform(p, *m) : p; }
}  // namespace

// Records the subpath start too, because close() returns to it. No member sets hasCurrent_ back to
// false, so after the first move the segment methods stop inserting moves of their own.
void CGPath::moveTo(CGPoint p) {
    elements_.push_back({kCGPathElementMoveToPoint, {p}});
    current_ = subpathStart_ = p;
    hasCurrent_ = true;
}

void CGPath::lineTo(CGPoint p) {
    if (!hasCurrent_) return moveTo(p);
    elements_.push_back({kCGPathElementAddLineToPoint, {p}});
    current_ = p;
}

void CGPath::quadTo(CGPoint c, CGPoint p) {
    // Without a current point the curve starts at its own first control point, so the list still
    // opens with a move.
    if (!hasCurrent_) moveTo(c);
    elements_.push_back({kCGPathElementAddQuadCurveToPoint, {c, p}});
    current_ = p;
}

void CGPath::curveTo(CGPoint c1, CGPoint c2, CGPoint p) {
    if (!hasCurrent_) moveTo(c1);
    elements_.push_back({kCGPathElementAddCurveToPoint, {c1, c2, p}});
    current_ = p;
}

// Does nothing without a current point, so a close is never the first element. A lineTo after it
// continues from the subpath start with no new move.
void CGPath::close() {
    if (!hasCurrent_) return;
    elements_.push_back({kCGPathElementCloseSubpath, {}});
    current_ = subpathStart_;
}

// Joins the start point with a line or a move, then splits the sweep into equal cubics. Non-finite
// input is turned away first, because a NaN sweep could not be converted to a segment count.
void CGPath::arc(CGPoint c, CGFloat r, CGFloat a0, CGFloat a1, bool clockwise) {
    if (!std::isfinite(r) || !std::isfinite(a0) || !std::isfinite(a1)) return;
    r = std::fabs(r);
    CGFloat sweep = a1 - a0;
    // Not clockwise means growing angles, so the sweep must not be negative. From π to -π/2 the
    // raw sweep is -3π/2, and adding a full turn gives π/2. A sweep beyond a full turn is cut to
    // one circle. The other branch mirrors this with negative sweeps.
    if (!clockwise) {
        if (sweep < 0) sweep = std::fmod(sweep, kTwoPi) + kTwoPi;
        sweep = std::min(sweep, kTwoPi);
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, kTwoPi) - kTwoPi;
        sweep = std::max(sweep, -kTwoPi);
    }
    CGPoint start{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    if (hasCurrent_) lineTo(start);
    else moveTo(start);
    // The small subtraction keeps rounding from adding a piece: a sweep a hair over π/2 still
    // gives 1, not 2. A zero sweep gets one curve that stays on the start point.
    int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    CGFloat step = sweep / segments;
    // Length of the control handles as a share of the radius. For a quarter turn it is 4/3 *
    // tan(π/8), about 0.5523, the constant ellipse() uses. It takes the sign of step, so the same
    // formulas serve both directions.
    CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
    CGFloat a = a0;
    for (int i = 0; i < segments; ++i) {
        CGFloat b = a + step;
        CGPoint p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        CGPoint p3{c.x + r * std::cos(b), c.y + r * std::sin(b)};
        // The handles lie on the tangents, forward from p0 and backward from p3. At a = 0 the
        // tangent is (0, 1), so c1 is p0 moved by k * r in y.
        CGPoint c1{p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a)};
        CGPoint c2{p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b)};
        curveTo(c1, c2, p3);
        a = b;
    }
}

// Finds the circle that touches both legs of the corner, then adds a line to the first tangent
// point and the arc to the second. With no current point the first leg has zero length, so the
// result is just a line to p1.
void CGPath::arcTo(CGPoint p1, CGPoint p2, CGFloat r) {
    if (!hasCurrent_) moveTo(p1);
    CGPoint p0 = current_;
    CGFloat d0x = p0.x - p1.x, d0y = p0.y - p1.y, d2x = p2.x - p1.x, d2y = p2.y - p1.y;
    CGFloat l0 = std::hypot(d0x, d0y), l2 = std::hypot(d2x, d2y);
    if (l0 == 0 || l2 == 0 || r <= 0) return lineTo(p1);
    d0x /= l0, d0y /= l0, d2x /= l2, d2y /= l2;
    CGFloat cosTheta = d0x * d2x + d0y * d2y;
    // The angle between the legs at p1. Rounding can push the dot product just past 1, where acos
    // would give NaN, hence the clamp.
    CGFloat theta = std::acos(std::clamp(cosTheta, -1.0, 1.0));
    if (theta < 1e-9 || std::fabs(theta - M_PI) < 1e-9) return lineTo(p1);  // collinear
    // Distance from p1 to each tangent point: for a right angle and r = 8, tan(π/4) is 1 and t is
    // 8. It is not limited to the leg lengths, so a large radius can put the tangent points beyond
    // p0 or p2.
    CGFloat t = r / std::tan(theta / 2);
    CGPoint t0{p1.x + d0x * t, p1.y + d0y * t};
    CGPoint t2{p1.x + d2x * t, p1.y + d2y * t};
    // The centre lies on the bisector of the legs. bl cannot be zero here, since opposite legs
    // have already returned as collinear.
    CGFloat bx = d0x + d2x, by = d0y + d2y, bl = std::hypot(bx, by);
    CGFloat dist = r / std::sin(theta / 2);
    CGPoint center{p1.x + bx / bl * dist, p1.y + by / bl * dist};
    CGFloat a0 = std::atan2(t0.y - center.y, t0.x - center.x);
    CGFloat a1 = std::atan2(t2.y - center.y, t2.x - center.x);
    // The sign tells which way the corner turns. For p0 (2, 10), p1 (2, 2), p2 (10, 2) the unit
    // legs are (0, 1) and (1, 0), so cross is -1 and the arc runs with growing angles.
    CGFloat cross = d0x * d2y - d0y * d2x;
    lineTo(t0);
    // The short way round from the first tangent point to the second.
    arc(center, r, a0, a1, cross > 0);
}

void CGPath::rect(const CGRect& rr) {
    // Negative sizes are turned into a positive rectangle, so the corners run in the same order
    // whatever the signs of the input.
    CGRect r = CGRectStandardize(rr);
    moveTo(r.origin);
    lineTo({CGRectGetMaxX(r), r.origin.y});
    lineTo({CGRectGetMaxX(r), CGRectGetMaxY(r)});
    lineTo({r.origin.x, CGRectGetMaxY(r)});
    close();
}

void CGPath::ellipse(const CGRect& rr) {
    CGRect r = CGRectStandardize(rr);
    CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    CGFloat cx = r.origin.x + rx, cy = r.origin.y + ry;
    constexpr CGFloat k = 0.5522847498307936;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    close();
}

void CGPath::roundedRect(const CGRect& r, CGFloat cw, CGFloat ch) {
    roundedRectCorners(r, UIRectCornerAllCorners, {cw, ch});
}

void CGPath::roundedRectCorners(const CGRect& rr, unsigned corners, CGSize radii) {
    CGRect r = CGRectStandardize(rr);
    // Radii stop at half a side, so neighbouring corners can meet but not overlap: a width of 10
    // with radius 8 gives rx = 5. If either radius ends at 0, no corner is rounded.
    CGFloat rx = std::clamp(radii.width, 0.0, r.size.width / 2);
    CGFloat ry = std::clamp(radii.height, 0.0, r.size.height / 2);
    if (rx == 0 || ry == 0) corners = 0;
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    constexpr CGFloat k = 0.5522847498307936;
    auto corner = [&](unsigned bit, CGFloat cx, CGFloat cy, CGFloat sx, CGFloat sy, bool first) {
        // (cx, cy) is the rectangle corner; sx, sy point inward.
        if (!(corners & bit)) {
            if (first) moveTo({cx, cy});
            else lineTo({cx, cy});
            return;
        }
        // Enter on the edge before, leave on the edge after (clockwise in y-down terms).
        CGPoint from, to, c1, c2;
        // In the order of the calls below, a corner is reached along its vertical edge exactly
        // when sx and sy have the same sign. Top left (1, 1) comes up the left side and leaves
        // along the top; top right (-1, 1) comes along the top and leaves down the right side.
        bool entersVertically = (sx > 0) == (sy > 0);
        if (entersVertically) {
            from = {cx, cy + sy * ry};
            to = {cx + sx * rx, cy};
            c1 = {cx, cy + sy * ry * (1 - k)};
            c2 = {cx + sx * rx * (1 - k), cy};
        } else {
            from = {cx + sx * rx, cy};
            to = {cx, cy + sy * ry};
            c1 = {cx + sx * rx * (1 - k), cy};
            c2 = {cx, cy + sy * ry * (1 - k)};
        }
        if (first) moveTo(from);
        else lineTo(from);
        curveTo(c1, c2, to);
    };
    // The order matters: each lineTo draws the edge from the corner before, and close() draws the
    // last edge back to the start.
    corner(UIRectCornerTopLeft, x0, y0, 1, 1, true);
    corner(UIRectCornerTopRight, x1, y0, -1, 1, false);
    corner(UIRectCornerBottomRight, x1, y1, -1, -1, false);
    corner(UIRectCornerBottomLeft, x0, y1, 1, -1, false);
    close();
}

// Replays through the segment methods instead of copying elements, so the current point and
// subpath start follow along.
void CGPath::append(const CGPath& other, const CGAffineTransform* m) {
    for (const auto& e : other.elements_) {
        switch (e.type) {
            case kCGPathElementMoveToPoint: moveTo(apply(m, e.points[0])); break;
            case kCGPathElementAddLineToPoint: lineTo(apply(m, e.points[0])); break;
            case kCGPathElementAddQuadCurveToPoint: quadTo(apply(m, e.points[0]), apply(m, e.points[1])); break;
            case kCGPathElementAddCurveToPoint:
                curveTo(apply(m, e.points[0]), apply(m, e.points[1]), apply(m, e.points[2]));
                break;
            case kCGPathElementCloseSubpath: close(); break;
        }
    }
}

void CGPath::transform(const CGAffineTransform& m) {
    for (auto& e : elements_)
        for (auto& p : e.points) p = CGPointApplyAffineTransform(p, m);
    // These must move with the elements, or later segments and close() would work from the old
    // position.
    current_ = CGPointApplyAffineTransform(current_, m);
    subpathStart_ = CGPointApplyAffineTransform(subpathStart_, m);
}

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }
// A null source gives a new empty path, whereas CGPathCreateCopy passes null on.
CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& p) {
    return p ? std::make_shared<CGPath>(*p) : std::make_shared<CGPath>();
}
CGPathRef CGPathCreateCopy(const CGPathRef& p) { return p ? std::make_shared<const CGPath>(*p) : nullptr; }

static CGPathRef transformed(CGPath path, const CGAffineTransform* m) {
    if (m) path.transform(*m);
    return std::make_shared<const CGPath>(std::move(path));
}

CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m) {
    CGPath p;
    p.rect(rect);
    return transformed(std::move(p), m);
}
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m) {
    CGPath p;
    p.ellipse(rect);
    return transformed(std::move(p), m);
}
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cw, CGFloat ch, const CGAffineTransform* m) {
    CGPath p;
    p.roundedRect(rect, cw, ch);
    return transformed(std::move(p), m);
}
CGPathRef CGPathCreateWithRoundedRectCorners(CGRect rect, unsigned corners, CGSize radii) {
    CGPath p;
    p.roundedRectCorners(rect, corners, radii);
    return transformed(std::move(p), nullptr);
}

void CGPathMoveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (p) p->moveTo(apply(m, {x, y}));
}
void CGPathAddLineToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (p) p->lineTo(apply(m, {x, y}));
}
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat cx, CGFloat cy, CGFloat x,
                               CGFloat y) {
    if (p) p->quadTo(apply(m, {cx, cy}), apply(m, {x, y}));
}
void CGPathAddCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y, CGFloat c2x,
                           CGFloat c2y, CGFloat x, CGFloat y) {
    if (p) p->curveTo(apply(m, {c1x, c1y}), apply(m, {c2x, c2y}), apply(m, {x, y}));
}

// Shapes under a transform are built untransformed, then transformed, so
// curves stay exact under any affine map.
static void addShape(const CGMutablePathRef& p, const CGAffineTransform* m, const std::function<void(CGPath&)>& build) {
    if (!p) return;
    CGPath shape;
    // The shape is seeded with p's current point mapped back through the inverse, so that
    // transforming the shape returns it to its place: under a scale of 2, (10, 10) is seeded as
    // (5, 5). Arcs need it for their joining line, and arcTo for its first leg.
    if (p->hasCurrentPoint() && m)
        shape.moveTo(CGPointApplyAffineTransform(p->currentPoint(), CGAffineTransformInvert(*m)));
    else if (p->hasCurrentPoint()) shape.moveTo(p->currentPoint());
    bool hadCurrent = p->hasCurrentPoint();
    build(shape);
    if (m) shape.transform(*m);
    const auto& els = shape.elements();
    // Element 0 is the seeded move when there was a current point. Replaying it would start a new
    // subpath and cut the shape off from the segments before it.
    for (size_t i = hadCurrent ? 1 : 0; i < els.size(); ++i) {
        const auto& e = els[i];
        switch (e.type) {
            case kCGPathElementMoveToPoint: p->moveTo(e.points[0]); break;
            case kCGPathElementAddLineToPoint: p->lineTo(e.points[0]); break;
            case kCGPathElementAddQuadCurveToPoint: p->quadTo(e.points[0], e.points[1]); break;
            case kCGPathElementAddCurveToPoint: p->curveTo(e.points[0], e.points[1], e.points[2]); break;
            case kCGPathElementCloseSubpath: p->close(); break;
        }
    }
}

void CGPathAddArc(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat a0, CGFloat a1, bool clockwise) {
    addShape(p, m, [&](CGPath& s) { s.arc({x, y}, radius, a0, a1, clockwise); });
}
void CGPathAddArcToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius) {
    addShape(p, m, [&](CGPath& s) { s.arcTo({x1, y1}, {x2, y2}, radius); });
}
void CGPathAddRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect) {
    addShape(p, m, [&](CGPath& s) { s.rect(rect); });
}
void CGPathAddEllipseInRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect) {
    addShape(p, m, [&](CGPath& s) { s.ellipse(rect); });
}
void CGPathAddRoundedRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect, CGFloat cw, CGFloat ch) {
    addShape(p, m, [&](CGPath& s) { s.roundedRect(rect, cw, ch); });
}
void CGPathAddPath(const CGMutablePathRef& p, const CGAffineTransform* m, const CGPathRef& other) {
    if (p && other) p->append(*other, m);
}
void CGPathCloseSubpath(const CGMutablePathRef& p) {
    if (p) p->close();
}
bool CGPathIsEmpty(const CGPathRef& p) { return !p || p->isEmpty(); }
CGPoint CGPathGetCurrentPoint(const CGPathRef& p) {
    return p && p->hasCurrentPoint() ? p->currentPoint() : CGPointZero;
}

CGRect CGPathGetBoundingBox(const CGPathRef& p) {
    if (!p || p->isEmpty()) return CGRectNull;
    // A non-empty path begins with a move, so at least one point replaces the infinities. A lone
    // move gives a zero-sized rectangle at that point.
    CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& e : p->elements()) {
        // Only the points the element type uses may count; the unused slots would stretch the box.
        int n = e.type == kCGPathElementCloseSubpath          ? 0
                : e.type == kCGPathElementAddCurveToPoint     ? 3
                : e.type == kCGPathElementAddQuadCurveToPoint ? 2
                                                              : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.points[i].x), x1 = std::max(x1, e.points[i].x);
            y0 = std::min(y0, e.points[i].y), y1 = std::max(y1, e.points[i].y);
        }
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGPathContainsPoint(const CGPathRef& p, const CGAffineTransform* m, CGPoint point, bool eoFill) {
    if (!p || p->isEmpty()) return false;
    // cairo_in_fill ignores the surface size, so one pixel is enough to get a context.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    CGPath path = *p;
    if (m) path.transform(*m);
    CGPathReplayInCairo(cr, path);
    cairo_set_fill_rule(cr, eoFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    bool inside = cairo_in_fill(cr, point.x, point.y);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return inside;
}

// Adds to whatever path the context already holds. A firstElement at or past the end adds nothing.
void CGPathReplayInCairo(cairo_t* cr, const CGPath& path, size_t firstElement) {
    const auto& elements = path.elements();
    for (size_t i = firstElement; i < elements.size(); ++i) {
        const auto& e = elements[i];
        switch (e.type) {
            case kCGPathElementMoveToPoint: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
            case kCGPathElementAddLineToPoint: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
            case kCGPathElementAddQuadCurveToPoint: {
                double x0 = e.points[0].x, y0 = e.points[0].y;
                if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
                const CGPoint& q = e.points[0];
                const CGPoint& p = e.points[1];
                // Each cubic control point lies two thirds of the way from an end to the
                // quadratic's control point. From (0, 0) by (3, 3) to (6, 0) they are (2, 2) and
                // (4, 2).
                cairo_curve_to(cr, x0 + 2.0 / 3 * (q.x - x0), y0 + 2.0 / 3 * (q.y - y0), p.x + 2.0 / 3 * (q.x - p.x),
                               p.y + 2.0 / 3 * (q.y - p.y), p.x, p.y);
                break;
            }
            case kCGPathElementAddCurveToPoint:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case kCGPathElementCloseSubpath: cairo_close_path(cr); break;
        }
    }
}
