// UIPanGestureRecognizer: a continuous gesture: fingers that move more than
// kHysteresis points from where they went down begin it; each further move
// changes it; lifting the fingers ends it (below the minimum number of
// touches it ends too). Moving too little before the lift fails it.
//
// Translation is measured from where the fingers went down (the centroid of
// the touches), so content that follows it stays under the finger; it is
// converted into a view's coordinate space as a vector (the view's bounds
// origin, such as a scroll view's offset, does not enter it).
// setTranslationInView re-bases it. Velocity is points per second over the
// moves of the last kVelocityWindow seconds of touch time stamps (the
// platform clock); a finger held still before lifting has no velocity.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/ui/UIGestureRecognizer.h"

class UIPanGestureRecognizer : public UIGestureRecognizer {
    RT_CLASS_DECLARED(UIPanGestureRecognizer, UIGestureRecognizer)
    RT_PROPERTY(uint64_t, minimumNumberOfTouches, setMinimumNumberOfTouches)  // 1
    RT_PROPERTY(uint64_t, maximumNumberOfTouches, setMaximumNumberOfTouches)  // unlimited

public:
    static constexpr double kHysteresis = 10;
    static constexpr double kVelocityWindow = 0.1;

    UIPanGestureRecognizer();
    ~UIPanGestureRecognizer() override;

    CGPoint translationInView(const UIView* view) const;
    void setTranslationInView(CGPoint translation, const UIView* view);
    CGPoint velocityInView(const UIView* view) const;

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    struct Sample {
        double time;
        CGPoint point;  // window coordinates
    };
    CGPoint centroid() const;
    CGPoint vectorInView(CGPoint windowVector, const UIView* view) const;
    void addSample(double time);

    CGPoint origin_{};  // window coordinates the translation counts from
    CGPoint last_{};
    std::vector<Sample> samples_;
    bool tracking_ = false;
};
using UIPanGestureRecognizerRef = std::shared_ptr<UIPanGestureRecognizer>;
