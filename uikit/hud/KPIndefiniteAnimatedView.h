// KPIndefiniteAnimatedView: the endlessly turning ring the shell HUD shows
// while a task of unknown length runs, and KPProgressAnimatedView: the ring
// that shows a known fraction (the HUD stacks a faint full one behind a
// growing one). Both draw with a shape layer of size 2c x 2c, where
// c = radius + strokeThickness / 2 + 5, centred in the view; the layer is
// built on first use and dropped when the radius changes or the view leaves
// its superview (so the turning ring's layer animations restart on the next
// showing).
//
// The turning ring's mask is "angle-mask.png" of the HUD's resource bundle;
// without it the ring turns unmasked.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UIView.h"

// The behaviour both rings share; `buildRingLayer` makes the concrete one.
class KPRingView : public UIView {
    RT_CLASS_DECLARED(KPRingView, UIView)

public:
    CGFloat radius() const { return radius_; }
    void setRadius(CGFloat radius);
    CGFloat strokeThickness() const { return strokeThickness_; }
    void setStrokeThickness(CGFloat thickness);
    std::shared_ptr<UIColor> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::shared_ptr<UIColor> color);

    // c = radius + thickness / 2 + 5; the ring layer is 2c square.
    CGFloat ringHalfSize() const { return radius_ + strokeThickness_ / 2 + 5; }
    CGSize sizeThatFits(CGSize size) const override;
    // Adds the ring layer (built when needed) to the view's layer, centred.
    void layoutAnimatedLayer();
    void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) override;
    // The ring layer, built on first use.
    std::shared_ptr<CAShapeLayer> ringLayer();
    // The ring layer if built, without building it.
    const std::shared_ptr<CAShapeLayer>& existingRingLayer() const { return ring_; }
    // How often layoutAnimatedLayer ran (tests read it to see redundant work).
    int layoutCount() const { return layoutCount_; }

protected:
    virtual std::shared_ptr<CAShapeLayer> buildRingLayer() = 0;
    // A shape layer with the ring's geometry and look, its arc from `start` to `end`.
    std::shared_ptr<CAShapeLayer> makeArcLayer(CGFloat startAngle, CGFloat endAngle) const;
    void boundsSizeDidChange(CGSize oldSize) override;
    void dropRingLayer();

private:
    CGFloat radius_ = 0;
    CGFloat strokeThickness_ = 0;
    std::shared_ptr<UIColor> strokeColor_;
    std::shared_ptr<CAShapeLayer> ring_;
    int layoutCount_ = 0;
};

class KPIndefiniteAnimatedView : public KPRingView {
    RT_CLASS_DECLARED(KPIndefiniteAnimatedView, KPRingView)

public:
    std::shared_ptr<CAShapeLayer> indefiniteAnimatedLayer() { return ringLayer(); }

protected:
    std::shared_ptr<CAShapeLayer> buildRingLayer() override;
};
