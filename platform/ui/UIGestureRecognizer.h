// UIGestureRecognizer: the base of gesture recognisers (tap, pan, ...). A
// recogniser sits on a view and sees the touches that begin in that view or
// its subviews before the views do; it decides from them, through its state,
// whether its gesture happened.
//
// For subclasses: override the touches... methods (call the base, which
// tracks the touches) and reset(), and move `state` through the platform's
// machine: discrete gestures Possible -> Ended (recognised) or Failed;
// continuous ones Possible -> Began -> Changed... -> Ended or Cancelled, or
// Failed. `state` is observable by key ("state").
//
// What the window does with the states (UIWindow::deliverEvent and
// settle()): when a recogniser leaves Possible for Began or Ended it must
// pass gestureRecognizerShouldBegin (its delegate, then its view) and the
// recognisers it must wait for must have failed (a recognised one makes it
// fail; a possible one defers it until that one decides); then every other
// recogniser of the same touches that is still possible fails, unless either
// side allows both (shouldRecognizeSimultaneously). A recogniser that
// recognises and cancelsTouchesInView takes its touches from their view,
// which gets touchesCancelled and nothing more of them. With
// delaysTouchesBegan the view sees a touch only once the recognisers failed
// (isDelayingTouch; a subclass may delay for a while only, as a scroll
// view's pan does).
// Actions are sent for Began, Changed, Ended and Cancelled; a recogniser in a
// final state is reset to Possible once the event has been delivered.
//
// State changes outside event delivery (a timer deciding a tap failed) are
// settled at once. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Object.h"
#include "platform/ui/UITouch.h"

class UIView;
class UIEvent;
class UIGestureRecognizer;

enum UIGestureRecognizerState : int64_t {
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan = 1,
    UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3,
    UIGestureRecognizerStateCancelled = 4,
    UIGestureRecognizerStateFailed = 5,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// Every method is optional; the base bodies are the platform's answers when
// the delegate does not implement them.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) {
        (void)recognizer, (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& recognizer,
                                                                                     UIGestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
    virtual bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(UIGestureRecognizer& recognizer,
                                                                          UIGestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
};

class UIGestureRecognizer : public NSObject {
    RT_CLASS_DECLARED(UIGestureRecognizer, NSObject)
    RT_PROPERTY_DIDSET(UIGestureRecognizerState, state, setState, stateDidChange)
    RT_PROPERTY_DIDSET(bool, enabled, setEnabled, enabledDidChange)   // true
    RT_PROPERTY(bool, cancelsTouchesInView, setCancelsTouchesInView)  // true
    RT_PROPERTY(bool, delaysTouchesBegan, setDelaysTouchesBegan)
    RT_PROPERTY(bool, delaysTouchesEnded, setDelaysTouchesEnded)  // true

public:
    using Action = std::function<void(UIGestureRecognizer& recognizer)>;

    UIGestureRecognizer();
    ~UIGestureRecognizer() override;

    bool isEnabled() const { return enabled(); }

    // Target-action by name: `action` ("handleTap:") is performed on the
    // target (held weakly) with the recogniser as its argument.
    void initWithTargetAction(const std::shared_ptr<NSObject>& target, const std::string& action);
    void addTargetAction(const std::shared_ptr<NSObject>& target, const std::string& action);
    void removeTargetAction(const NSObject* target, const std::string& action);
    // A C++ action, sent like the named ones.
    void addAction(Action action);

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The centroid of the tracked touches (their last place once they ended).
    CGPoint locationInView(const UIView* view) const;
    size_t numberOfTouches() const { return touches_.size(); }
    CGPoint locationOfTouchInView(size_t index, const UIView* view) const;

    // This recogniser waits for `other` to fail before it may recognise.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

    // --- for subclasses --------------------------------------------------------
    // The base tracks the touches (began adds, ended and cancelled remove).
    virtual void touchesBegan(const UITouchSet& touches, UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent& event);
    // Back to the start (the base forgets the touches).
    virtual void reset();
    virtual bool canPreventGestureRecognizer(const UIGestureRecognizer& other) const {
        (void)other;
        return true;
    }
    virtual bool canBePreventedByGestureRecognizer(const UIGestureRecognizer& other) const {
        (void)other;
        return true;
    }
    // Whether the gesture is still being made while no finger is down (a
    // multi-tap between its taps): those required to wait for its failure
    // keep waiting. The base answers false.
    virtual bool isAwaitingTouches() const { return false; }
    // The touch is no longer delivered to this recogniser.
    void ignoreTouchForEvent(const std::shared_ptr<UITouch>& touch, UIEvent* event);
    // Whether the touch's view must wait for this recogniser before it sees
    // the touch begin. The base: with delaysTouchesBegan, while undecided.
    virtual bool isDelayingTouch(const UITouch& touch) const;
    // Possible, or set to recognise and not settled yet (a rival may still
    // make it fail).
    bool isUndecided() const;
    // Outside an event delivery (a timer decided): hands the touches of
    // this recogniser that no recogniser delays any longer to their views.
    void releaseDelayedTouchesNow();
    const std::vector<std::shared_ptr<UITouch>>& trackedTouches() const { return touches_; }

    // --- for views and windows ---------------------------------------------------
    void attachToView(const std::shared_ptr<UIView>& view);
    bool ignoresTouch(const UITouch* touch) const;
    // Settles the state changes made since the last call (see above);
    // the window calls it after each delivery, setState when none is running.
    static void settlePending(UIEvent* event);
    // After an event: forgets the touches that ended and resets the
    // recognisers left in a final state without touches.
    static void resetFinished(const std::vector<std::shared_ptr<UIGestureRecognizer>>& recognizers);
    // Whether a delivery is running (state changes then wait to be settled).
    static bool isDelivering();
    static void setDelivering(bool delivering);

private:
    struct Target {
        std::weak_ptr<NSObject> target;
        std::string action;
        Action block;
    };
    void stateDidChange(const UIGestureRecognizerState& old);
    void enabledDidChange();
    void settle(UIGestureRecognizerState old, UIEvent* event);
    bool mayBegin();
    bool canRecognizeWith(UIGestureRecognizer& other);
    void sendActions();
    // The touches this recogniser tracks, with those of `event` it saw end.
    std::vector<std::shared_ptr<UITouch>> touchesInPlay(UIEvent* event) const;
    void takeTouchesFromViews(UIEvent* event);
    void releaseDelayedTouches(UIEvent* event);
    void setStateQuietly(UIGestureRecognizerState state);

    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    std::vector<Target> targets_;
    std::vector<std::shared_ptr<UITouch>> touches_;
    std::vector<const UITouch*> ignored_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> mustFail_;
    CGPoint lastLocationInWindow_{};
    std::weak_ptr<UIView> lastWindow_;
    UIGestureRecognizerState deferred_ = UIGestureRecognizerStatePossible;
    bool settling_ = false;
    // Settled into Began or Ended (not merely set there, awaiting settling).
    bool recognized_ = false;
};
using UIGestureRecognizerRef = std::shared_ptr<UIGestureRecognizer>;
