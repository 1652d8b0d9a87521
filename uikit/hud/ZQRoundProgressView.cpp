/*
 * Draws a progress value with Core Graphics, as a ring or as an outlined circle with an arc along
 * its rim. The progress and tint setters store a changed value and request a redraw; drawRect then
 * derives the angles and radii from the stored state and the current bounds.
 */
#include "uikit/hud/ZQRoundProgressView.h"

#include <cmath>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

namespace {
// The platform takes pi at single precision here.
constexpr double kPi = double(float(M_PI));
}  // namespace

template <class F>
void ZQRoundProgressViewT<F>::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    progress_ = 0;
    progressTintColor_ = UIColor::colorWithWhiteAlpha(1.0, 1.0);
    backgroundTintColor_ = UIColor::colorWithWhiteAlpha(1.0, double(0.1f));
    setAnnular(false);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

template <class F>
void ZQRoundProgressViewT<F>::setProgress(float progress) {
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay();
}

template <class F>
void ZQRoundProgressViewT<F>::setProgressTintColor(std::shared_ptr<UIColor> color) {
    // Two nulls count as the same colour; a null against a colour is a change and empties the
    // slot.
    if (ZQHUDSameColor(color, progressTintColor_)) return;
    progressTintColor_ = std::move(color);
    setNeedsDisplay();
}

template <class F>
void ZQRoundProgressViewT<F>::setBackgroundTintColor(std::shared_ptr<UIColor> color) {
    if (ZQHUDSameColor(color, backgroundTintColor_)) return;
    backgroundTintColor_ = std::move(color);
    setNeedsDisplay();
}

template <class F>
void ZQRoundProgressViewT<F>::drawRect(CGRect) {
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect b = bounds();
    const CGFloat w = b.size.width;
    const CGPoint c = CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b));
    const CGFloat start = -kPi / 2;
    // Angle 0 points right and start is the top, so progress 0.25 ends at 0, three o'clock, and 1
    // makes a full turn.
    const CGFloat end = double(progress_) * 2 * kPi + start;
    const bool oldOS = F::kSecondCopy && ZQProgressHUDFlavour::osVersion() < 7.0;
    auto stroke = [&](const std::shared_ptr<UIColor>& color) {
        // With a null colour the path is still stroked, in whatever stroke colour the context
        // already has.
        if (color) CGContextSetStrokeColorWithColor(context, color->CGColor());
        CGContextStrokePath(context);
    };
    // Clockwise on screen is the platform's flag 0 (y grows downwards).
    if (annular()) {
        const CGFloat lineWidth = oldOS ? 5.0 : 2.0;
        // A stroke straddles its path, so half its width comes off: 37 wide with a 2.0 line gives
        // radius 17.5 and an outer edge at 18.5.
        const CGFloat radius = (w - lineWidth) / 2;
        CGContextSetLineWidth(context, lineWidth);
        CGContextSetLineCap(context, kCGLineCapButt);
        CGContextBeginPath(context);
        CGContextAddArc(context, c.x, c.y, radius, start, start + 2 * kPi, 0);
        stroke(backgroundTintColor_);
        CGContextSetLineCap(context, kCGLineCapSquare);
        CGContextBeginPath(context);
        CGContextAddArc(context, c.x, c.y, radius, start, end, 0);
        stroke(progressTintColor_);
        return;
    }
    const CGRect circle = CGRectInset(b, 1.0, 1.0);
    if (progressTintColor_) CGContextSetStrokeColorWithColor(context, progressTintColor_->CGColor());
    if (oldOS && backgroundTintColor_) {
        CGContextSetFillColorWithColor(context, backgroundTintColor_->CGColor());
        CGContextFillEllipseInRect(context, circle);
    }
    CGContextSetLineWidth(context, 2.0);
    CGContextStrokeEllipseInRect(context, circle);
    const CGFloat lineWidth = 4.0;
    CGContextSetLineWidth(context, lineWidth);
    CGContextSetLineCap(context, kCGLineCapButt);
    CGContextBeginPath(context);
    CGContextAddArc(context, c.x, c.y, w / 2 - lineWidth / 2, start, end, 0);
    // Copy replaces the pixels underneath, so a translucent tint does not build up where the arc
    // covers the thin circle.
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    stroke(progressTintColor_);
}

// The member bodies are in this source file, so both flavours are instantiated here for other
// files to link against.
template class ZQRoundProgressViewT<ZQProgressHUDFlavour::Channel>;
template class ZQRoundProgressViewT<ZQProgressHUDFlavour::SecondCopy>;

RT_REGISTER(ZQRoundProgressView);
RT_REGISTER(sd_QHRoundProgressView);
