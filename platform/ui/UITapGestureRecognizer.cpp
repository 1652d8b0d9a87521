#include "platform/ui/UITapGestureRecognizer.h"

#include <cmath>

#include "platform/ui/UITouch.h"

UITapGestureRecognizer::UITapGestureRecognizer() {
    numberOfTapsRequired_ = 1;
    numberOfTouchesRequired_ = 1;
}

UITapGestureRecognizer::~UITapGestureRecognizer() { cancelTimer(); }

void UITapGestureRecognizer::cancelTimer() {
    if (timer_) NSRunLoop::mainRunLoop()->cancelPerform(timer_);
    timer_ = 0;
}

void UITapGestureRecognizer::fail() {
    cancelTimer();
    if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    cancelTimer();
    if (!started_) {
        started_ = true;
        start_ = touches.anyObject()->locationInWindow();
    }
    touchesThisTap_ = std::max(touchesThisTap_, numberOfTouches());
    if (touchesThisTap_ > numberOfTouchesRequired_) fail();
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    for (auto& t : touches) {
        const CGPoint p = t->locationInWindow();
        if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) return fail();
    }
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (state() != UIGestureRecognizerStatePossible || numberOfTouches() > 0) return;
    if (touchesThisTap_ != numberOfTouchesRequired_) return fail();
    touchesThisTap_ = 0;
    if (++taps_ >= numberOfTapsRequired_) {
        setState(UIGestureRecognizerStateEnded);
        return;
    }
    // Wait for the next tap; none in time fails the gesture.
    std::weak_ptr<NSObject> weak = shared_from_this();
    timer_ = NSRunLoop::mainRunLoop()->performAfterDelay(
        kMaximumTapInterval,
        [weak] {
            auto self = std::static_pointer_cast<UITapGestureRecognizer>(weak.lock());
            if (!self) return;
            self->timer_ = 0;
            self->fail();
            UIGestureRecognizer::resetFinished({self});
        },
        {NSRunLoopCommonModes});
}

void UITapGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    cancelTimer();
    UIGestureRecognizer::touchesCancelled(touches, event);
}

void UITapGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    cancelTimer();
    started_ = false;
    taps_ = 0;
    touchesThisTap_ = 0;
}

RT_REGISTER(UITapGestureRecognizer);
RT_CLASS_DEFINED(UITapGestureRecognizer)
