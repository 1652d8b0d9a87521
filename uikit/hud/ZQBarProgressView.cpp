/*
 * Draws a horizontal progress bar in two passes: a rounded track, filled and stroked, and then the
 * completed part inside it. The setters for progress and the two fill colours ask for a redraw
 * when their value changes, and drawRect works out the whole picture again from those fields and
 * the given size.
 */
#include "uikit/hud/ZQBarProgressView.h"

#include <cmath>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

template <class F>
void ZQBarProgressViewT<F>::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    progress_ = 0;
    setLineColor(UIColor::whiteColor());
    progressColor_ = UIColor::whiteColor();
    progressRemainingColor_ = UIColor::clearColor();
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

template <class F>
CGSize ZQBarProgressViewT<F>::intrinsicContentSize() const {
    const bool oldOS = F::kSecondCopy && ZQProgressHUDFlavour::osVersion() < 7.0;
    return CGSizeMake(120, oldOS ? 20 : 10);
}

template <class F>
void ZQBarProgressViewT<F>::setProgress(float progress) {
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay();
}

template <class F>
void ZQBarProgressViewT<F>::setProgressRemainingColor(std::shared_ptr<UIColor> color) {
    if (ZQHUDSameColor(color, progressRemainingColor_)) return;
    progressRemainingColor_ = std::move(color);
    setNeedsDisplay();
}

template <class F>
void ZQBarProgressViewT<F>::setProgressColor(std::shared_ptr<UIColor> color) {
    if (ZQHUDSameColor(color, progressColor_)) return;
    progressColor_ = std::move(color);
    setNeedsDisplay();
}

// With a 120 x 20 rectangle m is 10, the track radius r is 8 and the inner radius ri is 6. The
// track path runs 2 points in, so its 2-point stroke covers 1 to 3 points from the edge; the
// filled part starts at 4, which leaves a one-point gap.
template <class F>
void ZQBarProgressViewT<F>::drawRect(CGRect rect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGFloat w = rect.size.width, h = rect.size.height, m = h / 2;

    // The outline: a rounded track stroked in the line colour over the remaining colour.
    CGContextSetLineWidth(c, 2.0);
    if (lineColor()) CGContextSetStrokeColorWithColor(c, lineColor()->CGColor());
    if (progressRemainingColor_) CGContextSetFillColorWithColor(c, progressRemainingColor_->CGColor());
    const CGFloat r = m - 2;
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 2, m);
    CGContextAddArcToPoint(c, 2, 2, r + 2, 2, r);
    CGContextAddArcToPoint(c, w - 2, 2, w - 2, m, r);
    CGContextAddArcToPoint(c, w - 2, h - 2, w - r - 2, h - 2, r);
    CGContextAddArcToPoint(c, 2, h - 2, 2, m, r);
    CGContextDrawPath(c, kCGPathFillStroke);

    // The filled part, as an upper and a lower half.
    if (progressColor_) CGContextSetFillColorWithColor(c, progressColor_->CGColor());
    const CGFloat ri = r - 2;
    // Progress is measured over the full width, caps included: 0.5 of 120 gives 60. Zero, negative
    // and NaN values fail the three tests below, so just the track is drawn.
    const CGFloat a = w * double(progress_);
    // Starts a subpath at the left end of the middle line and rounds the corner towards y, so 4
    // gives the upper half and h - 4 the lower.
    auto leftCap = [&](CGFloat y) {
        CGContextMoveToPoint(c, 4, m);
        CGContextAddArcToPoint(c, 4, y, ri + 4, y, ri);
    };
    CGContextBeginPath(c);
    // The straight part, from 10 to 110 at 120 x 20: both halves end in a vertical edge at a.
    if (a >= ri + 4 && a <= w - ri - 4) {
        leftCap(4);
        CGContextAddLineToPoint(c, a, 4);
        CGContextAddLineToPoint(c, a, m);
        leftCap(h - 4);
        CGContextAddLineToPoint(c, a, h - 4);
        CGContextAddLineToPoint(c, a, m);
        CGContextFillPath(c);
    } else if (a > ri + 4) {
        // The end falls within the right cap, whose centre is x. At progress 0.95, a is 114 and x
        // is 110, so the angle is acos(4 / 6), about 0.84, negated for the upper half.
        const CGFloat x = w - ri - 4;
        CGFloat theta = -std::acos((a - x) / ri);
        // Past 116, and so at full progress, the ratio exceeds 1 and acos gives NaN; angle 0 then
        // completes the cap.
        if (std::isnan(theta)) theta = 0;
        leftCap(4);
        CGContextAddLineToPoint(c, x, 4);
        CGContextAddArc(c, x, m, ri, M_PI, theta, 0);
        CGContextAddLineToPoint(c, a, m);
        leftCap(h - 4);
        CGContextAddLineToPoint(c, x, h - 4);
        CGContextAddArc(c, x, m, ri, -M_PI, -theta, 1);
        CGContextAddLineToPoint(c, a, m);
        CGContextFillPath(c);
    } else if (a > 0) {
        // However small the fraction, the whole left cap shows.
        leftCap(4);
        // The edge is at ri + 4, not at a, so 0.01 and 0.08 look alike at 120 x 20.
        CGContextAddLineToPoint(c, ri + 4, m);
        leftCap(h - 4);
        CGContextAddLineToPoint(c, ri + 4, m);
        CGContextFillPath(c);
    }
}

template class ZQBarProgressViewT<ZQProgressHUDFlavour::Channel>;
template class ZQBarProgressViewT<ZQProgressHUDFlavour::SecondCopy>;

RT_REGISTER(ZQBarProgressView);
RT_REGISTER(sd_QHBarProgressView);
