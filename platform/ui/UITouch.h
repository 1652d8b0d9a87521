// UITouch: one finger on the screen, from touch-down to lift (or
// cancellation): its phase, where it is (kept in its window's coordinates),
// where it was, the view it began in, its tap count and time stamp
// (CACurrentMediaTime seconds, so the virtual clock in tests).
//
// UITouchSet is the set of touches handed to the touches... methods.
//
// Made by whoever produces events (the TouchDriver); delivered by the window.
// Main thread only.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Object.h"

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum UITouchPhase : int64_t {
    UITouchPhaseBegan = 0,
    UITouchPhaseMoved = 1,
    UITouchPhaseStationary = 2,
    UITouchPhaseEnded = 3,
    UITouchPhaseCancelled = 4,
};

class UITouch : public NSObject {
    RT_CLASS_DECLARED(UITouch, NSObject)
    RT_PROPERTY(UITouchPhase, phase, setPhase)
    RT_PROPERTY(int64_t, tapCount, setTapCount)
    RT_PROPERTY(double, timestamp, setTimestamp)

public:
    std::shared_ptr<UIView> view() const { return view_; }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }
    // Where the touch is in `view`'s space (the window's when null).
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    // The recognisers this touch is delivered to (chosen when it began).
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // --- for event producers and the window ------------------------------------
    void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }
    void setWindow(std::weak_ptr<UIWindow> window) { window_ = std::move(window); }
    CGPoint locationInWindow() const { return location_; }
    // Moves the touch (the previous location becomes the current one).
    void setLocationInWindow(CGPoint point);
    void setGestureRecognizers(std::vector<std::shared_ptr<UIGestureRecognizer>> list) {
        recognizers_ = std::move(list);
    }
    // Set once a recogniser took the touch from its view (cancelsTouchesInView):
    // the view got touchesCancelled and sees nothing more of it. Also set
    // at touch-down on a decelerating scroll view: the view never sees it.
    bool isTakenFromView() const { return takenFromView_; }
    void setTakenFromView(bool taken) { takenFromView_ = taken; }
    // Touches a view delays (delaysTouchesBegan) until its recognisers decide.
    bool isDelayed() const { return delayed_; }
    void setDelayed(bool delayed) { delayed_ = delayed; }
    // Whether the view has been told touchesBegan for this touch.
    bool viewSawBegin() const { return viewSawBegin_; }
    void setViewSawBegin(bool saw) { viewSawBegin_ = saw; }

private:
    std::shared_ptr<UIView> view_;
    std::weak_ptr<UIWindow> window_;
    CGPoint location_{}, previous_{};
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    bool takenFromView_ = false;
    bool delayed_ = false;
    bool viewSawBegin_ = false;
};

// The touches of one call (an NSSet of touches): order is the order they
// were added, and a touch appears once.
class UITouchSet {
public:
    UITouchSet() = default;
    UITouchSet(std::initializer_list<std::shared_ptr<UITouch>> touches);
    explicit UITouchSet(std::vector<std::shared_ptr<UITouch>> touches);

    // Some touch of the set (the first), or null when empty.
    std::shared_ptr<UITouch> anyObject() const { return touches_.empty() ? nullptr : touches_.front(); }
    size_t count() const { return touches_.size(); }
    bool empty() const { return touches_.empty(); }
    bool containsObject(const std::shared_ptr<UITouch>& touch) const;
    void add(const std::shared_ptr<UITouch>& touch);
    const std::vector<std::shared_ptr<UITouch>>& allObjects() const { return touches_; }
    auto begin() const { return touches_.begin(); }
    auto end() const { return touches_.end(); }

private:
    std::vector<std::shared_ptr<UITouch>> touches_;
};
