/*
 * Keeps one ring shape layer per view and decides when it is built, restyled, centred or thrown
 * away. A new thickness or colour is patched into a live layer, while a new radius discards it
 * and, if the view is attached, has the subclass build another through buildRingLayer. The
 * indefinite ring draws two turns of arc, then runs a rotating mask and a sliding stroke window
 * over them.
 */
#include "uikit/hud/KPIndefiniteAnimatedView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/UIImage.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/UIScreen.h"
#include "uikit/hud/KPProgressHUDBundle.h"

void KPRingView::setRadius(CGFloat radius) {
    // The HUD's accessors set the radius each time a ring is read, so without this return the
    // layer would be rebuilt and its animations restarted on each read.
    if (radius == radius_) return;
    radius_ = radius;
    dropRingLayer();
    if (superview()) layoutAnimatedLayer();
}

void KPRingView::setStrokeThickness(CGFloat thickness) {
    strokeThickness_ = thickness;
    if (ring_) ring_->setLineWidth(thickness);
}

void KPRingView::setStrokeColor(std::shared_ptr<UIColor> color) {
    strokeColor_ = std::move(color);
    if (ring_) ring_->setStrokeColor(strokeColor_ ? strokeColor_->CGColor() : CGColorRef());
}

CGSize KPRingView::sizeThatFits(CGSize) const {
    // A radius of 18 and a thickness of 2 give c = 18 + 1 + 5 = 24, so the view asks for 48 x 48.
    const CGFloat c = ringHalfSize();
    return CGSizeMake(2 * c, 2 * c);
}

std::shared_ptr<CAShapeLayer> KPRingView::ringLayer() {
    if (!ring_) ring_ = buildRingLayer();
    return ring_;
}

void KPRingView::layoutAnimatedLayer() {
    ++layoutCount_;
    auto ring = ringLayer();
    layer()->addSublayer(ring);
    const CGRect b = bounds();
    ring->setPosition(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
}

void KPRingView::willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) {
    if (!newSuperview) {
        dropRingLayer();
    } else {
        layoutAnimatedLayer();
    }
}

void KPRingView::boundsSizeDidChange(CGSize oldSize) {
    UIView::boundsSizeDidChange(oldSize);
    // The ring's position comes from the bounds, so a resize has to centre it again; a detached
    // view leaves this to its next attach.
    if (superview()) layoutAnimatedLayer();
}

void KPRingView::dropRingLayer() {
    if (!ring_) return;
    ring_->removeFromSuperlayer();
    ring_.reset();
}

std::shared_ptr<CAShapeLayer> KPRingView::makeArcLayer(CGFloat startAngle, CGFloat endAngle) const {
    const CGFloat c = ringHalfSize();
    // The tolerance in the loop test keeps rounding from adding a sliver of a further arc: a span
    // of 4π takes two passes, one of 2π a single pass.
    auto path = CGPathCreateMutable();
    // Angles grow clockwise on screen (y points down), so the arc is drawn
    // with growing angles; a path arc covers at most one turn per call.
    for (CGFloat from = startAngle; from < endAngle - 1e-9; from += 2 * M_PI)
        path->arc(CGPointMake(c, c), radius_, from, std::min(from + 2 * M_PI, double(endAngle)), false);
    auto shape = make<CAShapeLayer>();
    shape->setContentsScale(UIScreen::mainScreen()->scale());
    shape->setFrame(CGRectMake(0, 0, 2 * c, 2 * c));
    shape->setFillColor(UIColor::clearColor()->CGColor());
    shape->setStrokeColor(strokeColor_ ? strokeColor_->CGColor() : CGColorRef());
    shape->setLineWidth(strokeThickness_);
    shape->setLineCap(kCALineCapRound);
    shape->setLineJoin(kCALineJoinBevel);
    shape->setPath(path);
    return shape;
}

std::shared_ptr<CAShapeLayer> KPIndefiniteAnimatedView::buildRingLayer() {
    const CGFloat start = 3 * M_PI / 2;
    auto shape = makeArcLayer(start, start + 4 * M_PI);

    auto mask = make<CALayer>();
    if (auto image = KPProgressHUDBundle::imageNamed("angle-mask")) mask->setContents(image->CGImage());
    mask->setFrame(shape->bounds());
    shape->setMask(mask);

    auto linear = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
    auto rotate = CABasicAnimation::withKeyPath("transform.rotation");
    // A new mask has the identity transform, so atan2(0, 1) gives 0 and each turn runs from 0 to
    // 2π.
    const CGAffineTransform t = mask->affineTransform();
    rotate->setFromValue(Value(std::atan2(t.b, t.a)));
    rotate->setToValue(Value(2 * M_PI));
    rotate->setDuration(1.0);
    rotate->setTimingFunction(linear);
    rotate->setRemovedOnCompletion(false);
    rotate->setRepeatCount(HUGE_VALF);
    rotate->setFillMode(kCAFillModeForwards);
    rotate->setAutoreverses(false);
    mask->addAnimationForKey(rotate, "rotate");

    auto group = make<CAAnimationGroup>();
    group->setDuration(1.0);
    group->setRepeatCount(HUGE_VALF);
    group->setRemovedOnCompletion(false);
    group->setTimingFunction(linear);
    // Both stroke ends move by 0.5 of a path two turns long, which is exactly one turn, so the
    // last frame matches the first and the repeat has no jump. The visible window stays 0.47 of
    // 4π, about 338 degrees.
    auto strokeStart = CABasicAnimation::withKeyPath("strokeStart");
    strokeStart->setFromValue(Value(0.015));
    strokeStart->setToValue(Value(0.515));
    auto strokeEnd = CABasicAnimation::withKeyPath("strokeEnd");
    strokeEnd->setFromValue(Value(0.485));
    strokeEnd->setToValue(Value(0.985));
    group->setAnimations(Value::array({Value(strokeStart), Value(strokeEnd)}));
    shape->addAnimationForKey(group, "progress");
    return shape;
}

RT_REGISTER(KPRingView, RT_OP("layoutAnimatedLayer", &KPRingView::layoutAnimatedLayer));
RT_CLASS_DEFINED(KPRingView)
RT_REGISTER(KPIndefiniteAnimatedView);
RT_CLASS_DEFINED(KPIndefiniteAnimatedView)
