/*
 * Draws a path in two passes, the whole path filled first and then the chosen part of its length
 * stroked on top. For the stroke, trimmedPath turns the path into polylines with flatten, adds up
 * their lengths and walks them again to cut out the wanted stretch. Curves are therefore measured
 * by their chords. The setters and the presentation copy only supply the values that
 * drawPresentedContent reads.
 */
#include "platform/ui/CAShapeLayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Segments per cubic when a path is measured (enough for rings at scale 3).
constexpr int kCurveSteps = 24;

using Polyline = std::vector<CGPoint>;

// The path as polylines, one per subpath (closed ones end at their start).
std::vector<Polyline> flatten(const CGPath& path) {
    std::vector<Polyline> lines;
    CGPoint current{}, start{};
    // A path that begins without a move, or has lost its open polyline, still needs one to append
    // to; it starts at the current point, which is (0, 0) at first.
    auto ensure = [&] {
        if (lines.empty()) lines.push_back({current});
    };
    for (const CGPathElement& e : path.elements()) {
        switch (e.type) {
            case kCGPathElementMoveToPoint:
                current = start = e.points[0];
                lines.push_back({current});
                break;
            case kCGPathElementAddLineToPoint:
                ensure();
                current = e.points[0];
                lines.back().push_back(current);
                break;
            case kCGPathElementAddQuadCurveToPoint:
            case kCGPathElementAddCurveToPoint: {
                ensure();
                const bool quad = e.type == kCGPathElementAddQuadCurveToPoint;
                const CGPoint p0 = current;
                // A quadratic curve is raised to an equal cubic, with each control point two
                // thirds of the way from an end to the quadratic's control. For x values 0, 30 and
                // 60 the cubic's controls are at 20 and 40.
                const CGPoint c1 =
                    quad ? CGPoint{p0.x + 2.0 / 3 * (e.points[0].x - p0.x), p0.y + 2.0 / 3 * (e.points[0].y - p0.y)}
                         : e.points[0];
                const CGPoint p3 = quad ? e.points[1] : e.points[2];
                const CGPoint c2 =
                    quad ? CGPoint{p3.x + 2.0 / 3 * (e.points[0].x - p3.x), p3.y + 2.0 / 3 * (e.points[0].y - p3.y)}
                         : e.points[1];
                // Starts at 1 because p0 is already the last point of the polyline.
                for (int i = 1; i <= kCurveSteps; ++i) {
                    const double s = double(i) / kCurveSteps, u = 1 - s;
                    const double a = u * u * u, b = 3 * u * u * s, c = 3 * u * s * s, d = s * s * s;
                    lines.back().push_back(
                        {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
                }
                current = p3;
                break;
            }
            case kCGPathElementCloseSubpath:
                ensure();
                lines.back().push_back(start);
                current = start;
                lines.push_back({current});  // a line after a close starts again here
                break;
        }
    }
    // A move followed by another move, or the restart after a close, leaves a lone point with no
    // segment to measure or draw.
    std::erase_if(lines, [](const Polyline& l) { return l.size() < 2; });
    return lines;
}

double distance(CGPoint a, CGPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

CGPoint along(CGPoint a, CGPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

}  // namespace

// strokeColor is left unset here, so a new layer fills its path but strokes nothing until a colour
// is given.
CAShapeLayer::CAShapeLayer() {
    fillColor_ = CGColorCreateGenericGray(0, 1);
    fillRule_ = kCAFillRuleNonZero;
    lineWidth_ = 1;
    miterLimit_ = 10;
    lineCap_ = kCALineCapButt;
    lineJoin_ = kCALineJoinMiter;
    strokeEnd_ = 1;
}

// Unlike the hooks of strokeEnd and the other animatable properties, this never hands the old
// value to animatableDidChange.
void CAShapeLayer::setPath(CGPathRef path) {
    rtWillSet("path");
    path_ = std::move(path);
    rtDidSet("path");
}

void CAShapeLayer::copyPresentationValuesFrom(const CALayer& model) {
    CALayer::copyPresentationValuesFrom(model);
    // path_ is a plain field outside the property declarations, so it is carried over by hand. A
    // model of another class leaves it as it was.
    if (auto shape = dynamic_cast<const CAShapeLayer*>(&model)) path_ = shape->path_;
}

CGPathRef CAShapeLayer::trimmedPath(const CGPathRef& path, CGFloat start, CGFloat end) {
    if (!path) return path;
    start = std::clamp<CGFloat>(start, 0, 1);
    end = std::clamp<CGFloat>(end, 0, 1);
    // The full range hands back the original object, with its curves and closed subpaths intact; a
    // trimmed result has only open runs of lines.
    if (start <= 0 && end >= 1) return path;
    auto out = CGPathCreateMutable();
    // An empty range gives an empty path, not null, so callers can tell it from a missing path.
    if (end <= start) return out;
    const auto lines = flatten(*path);
    double total = 0;
    for (auto& l : lines)
        for (size_t i = 1; i < l.size(); ++i) total += distance(l[i - 1], l[i]);
    // On a square 400 long, 0.2 to 0.3 becomes 80 to 120: the last 20 of the first side and the
    // first 20 of the second.
    const double from = start * total, to = end * total;
    // It runs on from one subpath to the next, so with two subpaths of equal length an end of 0.25
    // stops halfway along the first.
    double at = 0;  // length walked before the current segment
    for (auto& l : lines) {
        // Reset for each subpath, so kept segments within one join up while the gap to the next is
        // not bridged by a line.
        bool drawing = false;
        for (size_t i = 1; i < l.size(); ++i) {
            const double len = distance(l[i - 1], l[i]);
            const double segStart = at, segEnd = at + len;
            at = segEnd;
            // Skipping zero lengths also protects the divisions by len below.
            if (segEnd < from || segStart > to || len == 0) continue;
            const CGPoint a = segStart >= from ? l[i - 1] : along(l[i - 1], l[i], (from - segStart) / len);
            const CGPoint b = segEnd <= to ? l[i] : along(l[i - 1], l[i], (to - segStart) / len);
            if (!drawing) {
                out->moveTo(a);
                drawing = true;
            }
            out->lineTo(b);
        }
    }
    return out;
}

void CAShapeLayer::drawPresentedContent(const CGContextRef& c) const {
    if (!path_ || path_->isEmpty()) return;
    if (fillColor_ && fillColor_->alpha() > 0) {
        CGContextSaveGState(c);
        CGContextSetFillColorWithColor(c, fillColor_);
        CGContextBeginPath(c);
        CGContextAddPath(c, path_);
        if (fillRule_ == kCAFillRuleEvenOdd) CGContextEOFillPath(c);
        else CGContextFillPath(c);
        CGContextRestoreGState(c);
    }
    // Written as "not greater than zero", the tests turn away NaN as well as zero and negative
    // values.
    if (!strokeColor_ || !(strokeColor_->alpha() > 0) || !(lineWidth_ > 0)) return;
    CGPathRef stroked = trimmedPath(path_, strokeStart_, strokeEnd_);
    if (!stroked || stroked->isEmpty()) return;
    CGContextSaveGState(c);
    CGContextSetStrokeColorWithColor(c, strokeColor_);
    CGContextSetLineWidth(c, lineWidth_);
    CGContextSetMiterLimit(c, miterLimit_);
    // A cap name that matches neither round nor square falls back to butt, and an unmatched join
    // name below falls back to miter.
    CGContextSetLineCap(c, lineCap_ == kCALineCapRound    ? kCGLineCapRound
                           : lineCap_ == kCALineCapSquare ? kCGLineCapSquare
                                                          : kCGLineCapButt);
    CGContextSetLineJoin(c, lineJoin_ == kCALineJoinRound   ? kCGLineJoinRound
                            : lineJoin_ == kCALineJoinBevel ? kCGLineJoinBevel
                                                            : kCGLineJoinMiter);
    std::vector<CGFloat> dashes;
    for (size_t i = 0; i < lineDashPattern_.count(); ++i) dashes.push_back(lineDashPattern_[i].doubleValue());
    // Dashes are laid along the trimmed path, so the pattern is counted from strokeStart and not
    // from the start of the full path.
    if (!dashes.empty()) CGContextSetLineDash(c, lineDashPhase_, dashes.data(), dashes.size());
    CGContextBeginPath(c);
    CGContextAddPath(c, stroked);
    CGContextStrokePath(c);
    CGContextRestoreGState(c);
}

RT_REGISTER(CAShapeLayer);
RT_CLASS_DEFINED(CAShapeLayer)
