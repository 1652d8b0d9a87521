// TouchDriver: drives the application's screen as a user would: taps, drags,
// held touches released inside or outside, cancelled touches, typing into
// the first responder, the application sent to the background and back.
// Tests and the demo's scripted player use it (it needs no test framework).
//
// How a touch is made: the target point is checked first. The driver looks
// through the shown windows front to back for the one that takes a touch at
// the point, and fails, naming the culprit, when the target is not in a
// window, not shown, outside the visible part of a clipping ancestor, or
// covered by another view or window. Then each phase goes, as a UITouch in a
// UIEvent, through UIApplication::sendEvent to the window's sendEvent (its
// hook sees every phase), hit testing, gesture recognisers and the responder
// chain. Between phases the clock moves on (virtual time: advance; real time:
// the main run loop runs for that long); after the last phase, main-loop work
// that is already due runs. A press (and so a tap) in a scroll view's content
// rests until the scroll view hands the touch to the content
// (UIScrollView::kContentTouchDelay, on the same clock); a drag sets off at
// once.
//
// Searching by text: tapLabel looks for a shown view whose
// accessibilityLabel equals the text; tapTitle for one that shows the text
// (UIView::shownTexts: labels, buttons, cells, alert actions) or has it as
// its label. Windows are searched front to back, views front to back.
//
// Typing goes to the first responder through UIKeyInput (the return key is
// insertText("\n")); subclasses may refine type and pressReturn (a keyboard
// that must be shown first).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"

class UIView;
class UIWindow;
class UITouch;

class TouchDriver {
public:
    // Success, or a failure with the reason.
    struct Result {
        bool ok = true;
        std::string reason;
        explicit operator bool() const { return ok; }
        static Result success() { return {}; }
        static Result failure(std::string reason) { return {false, std::move(reason)}; }
    };

    TouchDriver();
    virtual ~TouchDriver();

    // Time between the phases of a touch (0.05 s by default).
    void setStepDuration(double seconds) { step_ = seconds; }

    // --- taps ---------------------------------------------------------------------
    // At the centre of the view (of its part that is on screen).
    Result tap(const std::shared_ptr<UIView>& view);
    // At a point of the screen.
    Result tapAt(CGPoint screenPoint);
    Result tapLabel(const std::string& accessibilityLabel);
    Result tapTitle(const std::string& text);
    // The frontmost shown view with the label / showing the text, or null.
    std::shared_ptr<UIView> findLabel(const std::string& accessibilityLabel) const;
    std::shared_ptr<UIView> findTitle(const std::string& text) const;

    // Whether a tap at the centre of the view would reach it, checked as a
    // tap checks it, without touching anything.
    Result reach(const std::shared_ptr<UIView>& view) const;

    // --- drags ------------------------------------------------------------------------
    // Through `points` (the view's coordinates; the first is where the touch
    // goes down), spread evenly over `seconds`, lifted at the last point.
    Result drag(const std::shared_ptr<UIView>& view, const std::vector<CGPoint>& points, double seconds);
    Result dragAt(const std::vector<CGPoint>& screenPoints, double seconds);

    // --- scrolling to a view --------------------------------------------------------------
    // As a user scrolls to a control before touching it: drags the scroll
    // views around the view (the innermost that scrolls along the way to go;
    // an outer one once the inner one can go no further) until the whole view
    // lies where a touch on the scroll view lands in it: not under a bar, the
    // keyboard or anything else in front that takes touches. Each drag is
    // slow and held still before the lift, so the content rests where the
    // finger left it (a bounce past an edge springs back). A view in no scroll
    // view is left where it is. Fails, naming the reason, when the view is
    // not shown or no drag brings it further.
    Result dragIntoSight(const std::shared_ptr<UIView>& view);
    // The same for a rectangle in a scroll view's content (a row not made yet).
    Result dragRectIntoSight(const std::shared_ptr<UIView>& scrollView, CGRect rect);

    // --- a held touch ---------------------------------------------------------------------
    Result press(const std::shared_ptr<UIView>& view);
    Result pressAt(CGPoint screenPoint);
    Result moveTo(CGPoint screenPoint);
    // Lifts the touch where it is.
    Result releaseInside();
    // Moves the touch 100 points below the pressed view (further than a
    // control's tracking margin), then lifts it.
    Result releaseOutside();
    // The system takes the touch away (touchesCancelled).
    Result cancel();
    bool isHolding() const { return held_ != nullptr; }

    // --- typing (into the first responder) ----------------------------------------------------
    virtual Result type(const std::string& text);
    virtual Result pressReturn();
    // An input method's composition (UITextInput): shows `text` marked in
    // the first responder, replacing the composition so far; unmarkText
    // keeps what is marked as typed.
    Result setMarkedText(const std::string& text);
    Result unmarkText();

    // --- the application ------------------------------------------------------------------------
    void enterBackground();
    void enterForeground();
    // To the background, `secondsAway` on the clock, and back.
    void backgroundAndBack(double secondsAway = 1);

    // Moves the clock on (virtual time) or runs the main loop that long.
    void wait(double seconds);
    const std::string& lastFailure() const { return lastFailure_; }

private:
    struct Target {
        std::shared_ptr<UIWindow> window;
        CGPoint windowPoint;
        std::shared_ptr<UIView> hit;
    };
    Result check(Result result);
    Result findTarget(const std::shared_ptr<UIView>& view, CGPoint pointInView, Target& target) const;
    Result findTargetAt(CGPoint screenPoint, Target& target) const;
    Result begin(const Target& target);
    // A touch a scroll view holds back from its content (delaysContentTouches)
    // is held until the content has it, as a finger that rests.
    void waitOutContentDelay();
    // Down at the target, through the points (the first move `firstStep`
    // after touch-down, the others `step` apart), lifted at the last.
    Result dragThrough(const Target& target, const std::shared_ptr<UIView>& view,
                       const std::vector<CGPoint>& screenPoints, double firstStep, double step);
    // How many drags dragIntoSight makes at most.
    static constexpr int kMostDragsIntoSight = 40;
    Result dragIntoSight(const std::shared_ptr<UIView>& innermost, const std::function<CGRect()>& target,
                         const std::string& what);
    // One slow drag of `distance` along an axis, from inside the stretch
    // [from, to] of the line at `across` (screen points); then the content rests.
    Result dragAlong(const std::shared_ptr<UIView>& scrollView, bool vertical, CGFloat across, CGFloat from, CGFloat to,
                     CGFloat distance);
    void send(UITouch& touch);
    void settle();

    double step_ = 0.05;
    std::shared_ptr<UITouch> held_;
    std::shared_ptr<UIView> heldView_;
    std::string lastFailure_;
    CGPoint lastTapPoint_{};
    double lastTapTime_ = -1;
    int64_t tapCount_ = 0;
};
