// UITapGestureRecognizer: a discrete gesture, recognised when the required
// number of fingers touch down and lift, the required number of times, each
// tap close to where the first began and the next tap starting soon enough.
//
// Limits, as on the platform: a finger that moves more than
// kAllowableMovement points from where the gesture began fails it; with more
// than one tap required the next tap must go down within kMaximumTapInterval
// seconds of the last lift (a timer on the main run loop, so on the platform
// clock), else the gesture fails; more fingers than required fail it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/ui/UIGestureRecognizer.h"

class UITapGestureRecognizer : public UIGestureRecognizer {
    RT_CLASS_DECLARED(UITapGestureRecognizer, UIGestureRecognizer)
    RT_PROPERTY(uint64_t, numberOfTapsRequired, setNumberOfTapsRequired)        // 1
    RT_PROPERTY(uint64_t, numberOfTouchesRequired, setNumberOfTouchesRequired)  // 1

public:
    static constexpr double kAllowableMovement = 10;
    static constexpr double kMaximumTapInterval = 0.35;

    UITapGestureRecognizer();
    ~UITapGestureRecognizer() override;

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;
    bool isAwaitingTouches() const override { return timer_ != 0; }

private:
    void fail();
    void cancelTimer();

    CGPoint start_{};
    bool started_ = false;
    uint64_t taps_ = 0;
    size_t touchesThisTap_ = 0;
    NSRunLoop::Token timer_ = 0;
};
using UITapGestureRecognizerRef = std::shared_ptr<UITapGestureRecognizer>;
