/*
 * Draws a bar whose filled width follows a stored fraction. Setters change the state and ask for a
 * redraw; drawRect then paints the track and lays the filled part over it. The height depends on
 * the style alone, so a style change also renews the intrinsic size.
 */
#include "platform/ui/UIProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/UIGraphics.h"

void UIProgressView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
    setUserInteractionEnabled(false);
}

void UIProgressView::initWithProgressViewStyle(UIProgressViewStyle style) {
    // The style must be set before the frame is made, because barHeight() reads it: the bar style
    // gives 2.5.
    progressViewStyle_ = style;
    initWithFrame(CGRectMake(0, 0, 0, barHeight()));
}

void UIProgressView::styleDidChange() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UIProgressView::setProgressAnimated(float progress, bool) {
    // NaN counts as nothing done.
    const float clamped = std::isnan(progress) ? 0.f : std::clamp(progress, 0.f, 1.f);
    // An unchanged value neither notifies nor redraws, for example 2 when progress is already 1.
    if (clamped == progress_) return;
    rtWillSet("progress");
    progress_ = clamped;
    rtDidSet("progress");
    setNeedsDisplay();
}

std::shared_ptr<UIColor> UIProgressView::shownProgressColor() const {
    return progressTintColor() ? progressTintColor() : tintColor();
}

std::shared_ptr<UIColor> UIProgressView::shownTrackColor() const {
    return trackTintColor() ? trackTintColor() : UIColor::colorWithWhiteAlpha(0.71, 0.3);
}

CGSize UIProgressView::sizeThatFits(CGSize size) const { return CGSizeMake(size.width, barHeight()); }

CGSize UIProgressView::intrinsicContentSize() const { return CGSizeMake(UIViewNoIntrinsicMetric, barHeight()); }

void UIProgressView::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = bounds();
    // At progress 0.4 a bar 100 wide fills 40.
    const CGRect filled = CGRectMake(0, 0, b.size.width * progress_, b.size.height);
    if (trackImage()) trackImage()->drawInRect(b);
    else {
        CGContextSetFillColorWithColor(c, shownTrackColor()->CGColor());
        CGContextFillRect(c, b);
    }
    if (filled.size.width <= 0) return;
    if (progressImage()) progressImage()->drawInRect(filled);
    else {
        CGContextSetFillColorWithColor(c, shownProgressColor()->CGColor());
        CGContextFillRect(c, filled);
    }
}

RT_REGISTER(UIProgressView);
RT_CLASS_DEFINED(UIProgressView)
