// Paths: sequences of subpaths made of lines and cubic curves, in user space.
//
// Arcs, ellipses and rounded rectangles are turned into cubic curves when they
// are added (at most a quarter turn per curve). A path is a value once made:
// CGPathRef is a shared, immutable handle; CGMutablePathRef may be changed by
// one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/CGGeometry.h"

typedef struct _cairo cairo_t;

enum CGPathElementType {
    kCGPathElementMoveToPoint = 0,
    kCGPathElementAddLineToPoint = 1,
    kCGPathElementAddQuadCurveToPoint = 2,
    kCGPathElementAddCurveToPoint = 3,
    kCGPathElementCloseSubpath = 4,
};

struct CGPathElement {
    CGPathElementType type;
    CGPoint points[3];
};

// The rectangle corners of a rounded rectangle (the platform's corner bits).
enum UIRectCorner : unsigned {
    UIRectCornerTopLeft = 1,
    UIRectCornerTopRight = 2,
    UIRectCornerBottomLeft = 4,
    UIRectCornerBottomRight = 8,
    UIRectCornerAllCorners = 15,
};

class CGPath {
public:
    const std::vector<CGPathElement>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    bool hasCurrentPoint() const { return hasCurrent_; }
    CGPoint currentPoint() const { return current_; }

    void moveTo(CGPoint p);
    void lineTo(CGPoint p);  // a move when there is no current point
    void quadTo(CGPoint c, CGPoint p);
    void curveTo(CGPoint c1, CGPoint c2, CGPoint p);
    void close();
    // Circular arc around center from startAngle to endAngle (radians, in the
    // path's own y direction); a line joins it to the current point.
    void arc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    // Arc of the given radius tangent to the lines current->p1 and p1->p2.
    void arcTo(CGPoint p1, CGPoint p2, CGFloat radius);
    void rect(const CGRect& r);
    void ellipse(const CGRect& r);
    void roundedRect(const CGRect& r, CGFloat cornerWidth, CGFloat cornerHeight);
    // Rounded only at the given corners; "top" is the rectangle's minimum y.
    void roundedRectCorners(const CGRect& r, unsigned corners, CGSize radii);
    void append(const CGPath& other, const CGAffineTransform* m);
    void transform(const CGAffineTransform& m);

private:
    std::vector<CGPathElement> elements_;
    CGPoint current_{}, subpathStart_{};
    bool hasCurrent_ = false;
};

using CGPathRef = std::shared_ptr<const CGPath>;
using CGMutablePathRef = std::shared_ptr<CGPath>;

CGMutablePathRef CGPathCreateMutable();
CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& path);
CGPathRef CGPathCreateCopy(const CGPathRef& path);
CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m);
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m);
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                                      const CGAffineTransform* m);
// The rounded rectangle with per-corner rounding, as the bezier-path helper of
// the UI layer builds it (radii are clamped to half the sides).
CGPathRef CGPathCreateWithRoundedRectCorners(CGRect rect, unsigned corners, CGSize radii);

// The m argument, when given, transforms the points before they are added.
void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cx, CGFloat cy,
                               CGFloat x, CGFloat y);
void CGPathAddCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y,
                           CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y);
void CGPathAddArc(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise);
void CGPathAddArcToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius);
void CGPathAddRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect);
void CGPathAddEllipseInRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect);
void CGPathAddRoundedRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect, CGFloat cornerWidth,
                          CGFloat cornerHeight);
void CGPathAddPath(const CGMutablePathRef& path, const CGAffineTransform* m, const CGPathRef& other);
void CGPathCloseSubpath(const CGMutablePathRef& path);
bool CGPathIsEmpty(const CGPathRef& path);
CGPoint CGPathGetCurrentPoint(const CGPathRef& path);
// Smallest rectangle holding every point, control points included; CGRectNull when empty.
CGRect CGPathGetBoundingBox(const CGPathRef& path);
bool CGPathContainsPoint(const CGPathRef& path, const CGAffineTransform* m, CGPoint point, bool eoFill);

// Adds the path's elements to a cairo context's current path (for the drawing
// layer itself; a quadratic segment becomes the equivalent cubic).
void CGPathReplayInCairo(cairo_t* cr, const CGPath& path, size_t firstElement = 0);
