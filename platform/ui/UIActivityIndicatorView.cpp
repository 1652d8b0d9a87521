/*
 * Draws a wheel of twelve spokes and turns it by moving the brightest one on. Starting notes the
 * time and puts a display link on the main run loop; each tick works out the lit spoke from the
 * time elapsed and asks for a redraw only when it has changed. Stopping ends the link and, if so
 * set, hides the view. The style decides the size, the line width and the colour used when none is
 * set.
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include <cmath>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/graphics/UIGraphics.h"

namespace {

constexpr int kSpokes = 12;
constexpr double kPi = 3.14159265358979323846;

bool isLarge(UIActivityIndicatorViewStyle style) {
    return style == UIActivityIndicatorViewStyleWhiteLarge || style == UIActivityIndicatorViewStyleLarge;
}

}  // namespace

UIActivityIndicatorView::UIActivityIndicatorView() {
    activityIndicatorViewStyle_ = UIActivityIndicatorViewStyleWhite;
    hidesWhenStopped_ = true;
    setUserInteractionEnabled(false);
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    // Needed when the view goes away while still turning, since the link was also handed to the
    // run loop.
    if (link_) link_->invalidate();
}

void UIActivityIndicatorView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
    setHidden(hidesWhenStopped_);
}

void UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style) {
    // Must come before initWithFrame, because side() reads the style: 37 for the large ones, 20
    // otherwise.
    activityIndicatorViewStyle_ = style;
    initWithFrame(CGRectMake(0, 0, side(), side()));
}

CGFloat UIActivityIndicatorView::side() const { return isLarge(activityIndicatorViewStyle_) ? 37 : 20; }

void UIActivityIndicatorView::styleDidChange() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UIActivityIndicatorView::hidesWhenStoppedDidChange() {
    // While the wheel turns, the new setting waits for stopAnimating. On a stopped wheel it acts
    // at once, so switching it off shows the wheel standing still.
    if (!animating_) setHidden(hidesWhenStopped_);
}

std::shared_ptr<UIColor> UIActivityIndicatorView::wheelColor() const {
    if (color_) return color_;
    switch (activityIndicatorViewStyle_) {
        case UIActivityIndicatorViewStyleWhiteLarge:
        case UIActivityIndicatorViewStyleWhite: return UIColor::whiteColor();
        default: return UIColor::grayColor();
    }
}

void UIActivityIndicatorView::startAnimating() {
    // A second start changes nothing, so there is one link at a time and the turn does not jump
    // back to its first spoke.
    if (animating_) return;
    rtWillSet("animating");
    animating_ = true;
    rtDidSet("animating");
    start_ = CACurrentMediaTime();
    spoke_ = 0;
    setHidden(false);
    // The view owns the link and the link its block, so a strong capture would keep both alive in
    // a circle.
    std::weak_ptr<UIActivityIndicatorView> weak = std::static_pointer_cast<UIActivityIndicatorView>(shared_from_this());
    link_ = CADisplayLink::displayLinkWithBlock([weak](const std::shared_ptr<CADisplayLink>&) {
        if (auto self = weak.lock()) self->tick();
    });
    link_->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    setNeedsDisplay();
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    rtWillSet("animating");
    animating_ = false;
    rtDidSet("animating");
    if (link_) {
        link_->invalidate();
        link_.reset();
    }
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

// After 0.25 s, 0.25 * 12 gives spoke 3; after 1 s, 12 wraps to 0. The tiny addition keeps a
// product that rounds to just under a whole number from showing the spoke before.
void UIActivityIndicatorView::tick() {
    // One turn a second: the lit spoke moves on every twelfth of it.
    const auto spoke = static_cast<int64_t>(std::floor((CACurrentMediaTime() - start_) * kSpokes + 1e-9)) % kSpokes;
    if (spoke == spoke_) return;
    spoke_ = spoke;
    setNeedsDisplay();
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const { return CGSizeMake(side(), side()); }
CGSize UIActivityIndicatorView::intrinsicContentSize() const { return CGSizeMake(side(), side()); }

void UIActivityIndicatorView::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = bounds();
    const CGFloat radius = side() / 2;
    const CGFloat width = isLarge(activityIndicatorViewStyle_) ? 4 : 2;
    CGFloat r, g, bl, a;
    wheelColor()->getRedGreenBlueAlpha(&r, &g, &bl, &a);
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, CGRectGetMidX(b), CGRectGetMidY(b));
    CGContextSetLineWidth(c, width);
    CGContextSetLineCap(c, kCGLineCapRound);
    for (int i = 0; i < kSpokes; ++i) {
        // The lit spoke is full; the ones behind it fade.
        const int behind = int((spoke_ - i + kSpokes) % kSpokes);
        // With spoke 0 lit, spoke 11 is 1 behind and spoke 1 is 11 behind, so the one just ahead
        // is faintest, at 0.3 of the colour's alpha.
        const CGFloat alpha = a * (1.0 - 0.7 * behind / (kSpokes - 1));
        // The quarter turn taken off puts spoke 0 at the top instead of at the right.
        const double angle = 2 * kPi * i / kSpokes - kPi / 2;
        CGContextSetRGBStrokeColor(c, r, g, bl, alpha);
        CGContextMoveToPoint(c, std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
        // Stops half a line width short, as the round cap adds that much: 9 plus 1 reaches the
        // small wheel's radius of 10.
        CGContextAddLineToPoint(c, std::cos(angle) * (radius - width / 2), std::sin(angle) * (radius - width / 2));
        CGContextStrokePath(c);
    }
    CGContextRestoreGState(c);
}

RT_REGISTER(UIActivityIndicatorView, RT_OP("startAnimating", &UIActivityIndicatorView::startAnimating),
            RT_OP("stopAnimating", &UIActivityIndicatorView::stopAnimating));
RT_CLASS_DEFINED(UIActivityIndicatorView)
