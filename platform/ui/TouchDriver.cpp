/*
 * Plays a user's finger and keyboard against the running application: it builds touches, sends
 * them as events through UIApplication and types into the first responder. A gesture first runs an
 * update pass, then hit-tests the shown windows for a target, and only then begins a touch. That
 * one touch stays in held_ through moves until a release or cancel lets it go, so a second press
 * fails while it is there. step_ sets the pause before each phase, and the time and place of the
 * last tap decide whether the next press counts as a repeat. Bringing something into sight is
 * built on the same drags, repeated with fresh measurements until nothing moves any more.
 */
#include "platform/ui/TouchDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/Testing.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIKeyInput.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextInput.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace {

std::string pointText(CGPoint p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%g, %g)", p.x, p.y);
    return buf;
}

// Shown windows, frontmost first.
std::vector<std::shared_ptr<UIWindow>> shownWindowsFrontToBack() {
    // Walked in reverse because the last window in the list is the frontmost. The 0.01 opacity
    // limit is the same one searchFront and findTarget apply, so all three agree on what counts as
    // shown.
    auto windows = UIApplication::sharedApplication()->windows();
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!(*it)->hidden() && (*it)->layer()->opacity() >= 0.01f) out.push_back(*it);
    return out;
}

// Undoes the window layer's transform, so a moved or scaled window still gets the touch in its own
// coordinates. It is the counterpart of windowToScreen, and the two must use the same transform.
CGPoint screenToWindow(const UIWindow& window, CGPoint p) {
    return CGPointApplyAffineTransform(p, CGAffineTransformInvert(window.layer()->transformToSuperlayer()));
}

CGPoint windowToScreen(const UIWindow& window, CGPoint p) {
    return CGPointApplyAffineTransform(p, window.layer()->transformToSuperlayer());
}

// The frontmost shown view under `view` (itself included) that matches.
std::shared_ptr<UIView> searchFront(const std::shared_ptr<UIView>& view,
                                    const std::function<bool(const UIView&)>& matches) {
    // A hidden or transparent view ends the search for its whole subtree, since nothing inside it
    // shows either.
    if (view->hidden() || view->layer()->opacity() < 0.01f) return nullptr;
    auto subviews = view->subviews();
    // Later subviews lie in front, so they are asked first, and the view itself comes last because
    // its subviews cover it. The first match in this order is the frontmost one.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto found = searchFront(*it, matches)) return found;
    return matches(*view) ? view : nullptr;
}

std::shared_ptr<UIView> searchWindows(const std::function<bool(const UIView&)>& matches) {
    for (auto& w : shownWindowsFrontToBack())
        if (auto found = searchFront(w, matches)) return found;
    return nullptr;
}

// Up to a few texts a screen shows, for failure messages.
std::string shownTextsSummary() {
    std::vector<std::string> texts;
    // Used as a matcher that always answers false, so searchFront never stops early and walks
    // every shown view. The texts pile up in the captured vector as a side effect, twelve at most,
    // which keeps the message short on a crowded screen.
    std::function<bool(const UIView&)> collect = [&](const UIView& v) {
        if (v.accessibilityLabel().isString() && texts.size() < 12) texts.push_back(v.accessibilityLabel().str());
        for (auto& t : v.shownTexts())
            if (texts.size() < 12) texts.push_back(t);
        return false;
    };
    for (auto& w : shownWindowsFrontToBack()) searchFront(w, collect);
    std::string out;
    for (auto& t : texts) out += (out.empty() ? "\"" : ", \"") + t + "\"";
    return out.empty() ? "nothing" : out;
}

bool isAncestor(const UIView& ancestor, const UIView& view) { return view.isDescendantOfView(&ancestor); }

}  // namespace

TouchDriver::TouchDriver() = default;
TouchDriver::~TouchDriver() = default;

// Public actions return through here so that lastFailure_ mirrors the latest outcome. A success
// clears the previous reason.
TouchDriver::Result TouchDriver::check(Result result) {
    lastFailure_ = result.ok ? std::string() : result.reason;
    return result;
}

// A virtual clock is simply moved forward, while with real time the main run loop runs for the
// duration, so that its timers can fire in the meantime. Zero or negative seconds return at once,
// which dragThrough relies on when it sets step_ to 0.
void TouchDriver::wait(double seconds) {
    if (seconds <= 0) return;
    if (PlatformClock::isVirtual()) PlatformClock::advance(seconds);
    else NSRunLoop::mainRunLoop()->runUntilDate(PlatformClock::now() + seconds);
}

void TouchDriver::settle() {
    // Queued work runs first because it may change views; the update pass after it then takes
    // those changes in.
    drainMainRunLoop();
    UIUpdateCycle::runPass();
}

// --- finding where a touch goes ------------------------------------------------------------

TouchDriver::Result TouchDriver::findTargetAt(CGPoint screenPoint, Target& target) const {
    // Windows are asked from the front, and one whose hit test finds nothing lets the touch fall
    // through to the window behind. The target is written only on success.
    for (auto& w : shownWindowsFrontToBack()) {
        const CGPoint local = screenToWindow(*w, screenPoint);
        if (auto hit = w->hitTestWithEvent(local, nullptr)) {
            target = {w, local, hit};
            return Result::success();
        }
    }
    return Result::failure("no window takes a touch at " + pointText(screenPoint));
}

// Works in three stages: the view must be shown all the way up, the point must lie in its visible
// part, and a real hit test from the screen must then end at the view, below it, or at an ancestor
// that rightly takes the touch for it. Each stage has its own failure text, so a caller learns
// which ancestor or cover is to blame.
TouchDriver::Result TouchDriver::findTarget(const std::shared_ptr<UIView>& view, CGPoint pointInView,
                                            Target& target) const {
    if (!view) return Result::failure("no view to touch");
    auto window = view->window();
    if (!window) return Result::failure(view->description() + " is not in a window");
    if (window->hidden())
        return Result::failure(view->description() + " is in a hidden window " + window->description());
    // Starts at the view itself, because one hidden or transparent ancestor is enough to keep it
    // off the screen.
    for (const UIView* v = view.get(); v; v = v->superview().get()) {
        if (v->hidden())
            return Result::failure(view->description() + " is not shown: " + v->description() + " is hidden");
        if (v->layer()->opacity() < 0.01f)
            return Result::failure(view->description() + " is not shown: " + v->description() + " is transparent");
    }
    const CGPoint windowPoint = view->convertPointToView(pointInView, window.get());
    // The point must lie in the visible part: inside every clipping ancestor
    // and the window.
    for (auto v = view->superview(); v; v = v->superview()) {
        // Ancestors that do not clip are passed over, since their subviews show outside their
        // bounds too. The window is checked in either case.
        if (!v->clipsToBounds() && v != window) continue;
        const CGPoint p = v->convertPointFromView(windowPoint, window.get());
        if (!CGRectContainsPoint(v->bounds(), p))
            return Result::failure(view->description() + " is outside the visible part of " + v->description() +
                                   " at " + pointText(p));
    }
    // The point goes back to screen coordinates so that all shown windows take part. Testing only
    // the view's own window would miss another one lying in front of it.
    const CGPoint screenPoint = windowToScreen(*window, windowPoint);
    Result found = findTargetAt(screenPoint, target);
    if (!found) return Result::failure(view->description() + " takes no touch: " + found.reason);
    if (target.window != window)
        return Result::failure(view->description() + " is covered by " + target.hit->description() + " in the window " +
                               target.window->description());
    auto& hit = target.hit;
    // A hit on a subview counts as well: the touch still lands within the view that was asked for.
    if (hit == view || hit->isDescendantOfView(view.get())) return Result::success();
    if (isAncestor(*hit, *view)) {
        // The touch stops at an ancestor: fine when the view itself simply
        // takes no touches (a label in a button), not when something on the
        // way shuts it out.
        std::vector<UIView*> path;
        // Filled from the front, so the path runs from just below the hit ancestor down to the
        // view. The check then names the outermost view that shuts the touch out.
        for (UIView* v = view.get(); v && v != hit.get(); v = v->superview().get()) path.insert(path.begin(), v);
        for (UIView* v : path) {
            const CGPoint p = v->convertPointFromView(windowPoint, window.get());
            if (!v->pointInsideWithEvent(p, nullptr))
                return Result::failure(view->description() + " cannot be touched at " + pointText(windowPoint) +
                                       ": the point is outside " + v->description());
            // The view itself may have interaction turned off. For a label in a button the hit is
            // the button and the path holds just the label, which passes; a disabled container
            // between the two would fail.
            if (!v->userInteractionEnabled() && v != view.get())
                return Result::failure(view->description() + " cannot be touched: " + v->description() +
                                       " takes no touches");
        }
        return Result::success();
    }
    return Result::failure(view->description() + " is covered by " + hit->description());
}

// --- phases ---------------------------------------------------------------------------------

void TouchDriver::send(UITouch& touch) {
    // The touch is stamped before the event, which copies its timestamp, so both carry the same
    // time.
    touch.setTimestamp(CACurrentMediaTime());
    auto event = make<UIEvent>();
    event->setTouches(UITouchSet{std::static_pointer_cast<UITouch>(touch.shared_from_this())});
    event->setTimestamp(touch.timestamp());
    UIApplication::sharedApplication()->sendEvent(*event);
}

TouchDriver::Result TouchDriver::begin(const Target& target) {
    const double now = CACurrentMediaTime();
    const CGPoint screen = windowToScreen(*target.window, target.windowPoint);
    // A press continues a series of taps when it comes within 0.35 seconds and 20 points of the
    // last lift; a negative time means there is none to continue. After a lift at 10.0, a press at
    // 10.3 and 12 points away raises the count to 2, while one at 10.4 starts again at 1.
    // Distances are taken on screen, so they hold across windows.
    const bool again = lastTapTime_ >= 0 && now - lastTapTime_ <= 0.35 &&
                       std::hypot(screen.x - lastTapPoint_.x, screen.y - lastTapPoint_.y) <= 20;
    tapCount_ = again ? tapCount_ + 1 : 1;
    auto touch = make<UITouch>();
    touch->setWindow(target.window);
    touch->setLocationInWindow(target.windowPoint);
    touch->setLocationInWindow(target.windowPoint);
    touch->setView(target.hit);
    touch->setTapCount(tapCount_);
    touch->setPhase(UITouchPhaseBegan);
    held_ = touch;
    // Starts out as the view that was hit. press and dragThrough replace it with the view they
    // were asked for, which may be an ancestor or a descendant of the hit.
    heldView_ = target.hit;
    send(*touch);
    return Result::success();
}

// Applies the same test as press at the view's centre but sends nothing, and leaves lastFailure_
// as it was. The pass beforehand brings frames up to date.
TouchDriver::Result TouchDriver::reach(const std::shared_ptr<UIView>& view) const {
    UIUpdateCycle::runPass();
    Target target;
    const CGRect b = view ? view->bounds() : CGRectZero;
    return findTarget(view, {CGRectGetMidX(b), CGRectGetMidY(b)}, target);
}

TouchDriver::Result TouchDriver::press(const std::shared_ptr<UIView>& view) {
    if (held_) return check(Result::failure("a touch is already held"));
    UIUpdateCycle::runPass();
    Target target;
    // A null view gets an empty rectangle only to make this line work; findTarget then turns it
    // down with a reason.
    const CGRect b = view ? view->bounds() : CGRectZero;
    Result r = findTarget(view, {CGRectGetMidX(b), CGRectGetMidY(b)}, target);
    if (!r) return check(r);
    begin(target);
    // releaseOutside measures from this view, so it has to be the one the caller named and not the
    // one the hit test returned.
    heldView_ = view;
    waitOutContentDelay();
    return check(Result::success());
}

TouchDriver::Result TouchDriver::pressAt(CGPoint screenPoint) {
    if (held_) return check(Result::failure("a touch is already held"));
    UIUpdateCycle::runPass();
    Target target;
    Result r = findTargetAt(screenPoint, target);
    if (!r) return check(r);
    begin(target);
    waitOutContentDelay();
    return check(Result::success());
}

// A scroll view may hold a touch back from its content for a while, to see whether a scroll
// follows. Waiting until that is over means that, after a press, the pressed content has normally
// received the touch.
void TouchDriver::waitOutContentDelay() {
    auto delayedByScrollView = [this] {
        // Asked anew on each round, because the touch or its recognizers can change while time
        // passes.
        if (!held_ || !held_->isDelayed()) return false;
        for (const auto& g : held_->gestureRecognizers())
            if (std::dynamic_pointer_cast<UIScrollViewPanGestureRecognizer>(g) && g->isDelayingTouch(*held_))
                return true;
        return false;
    };
    if (!delayedByScrollView()) return;
    wait(UIScrollView::kContentTouchDelay);
    // Real time: the delay's timer may fire just after the wait.
    for (int i = 0; i < 50 && delayedByScrollView(); ++i) wait(0.01);
}

TouchDriver::Result TouchDriver::moveTo(CGPoint screenPoint) {
    if (!held_) return check(Result::failure("no touch is held"));
    // The pause comes before the move, and the window is looked up after it, because work done
    // during the wait may take the window away. In that case the touch stays held and the caller
    // can still cancel it.
    wait(step_);
    auto window = held_->window();
    if (!window) return check(Result::failure("the held touch's window went away"));
    held_->setLocationInWindow(screenToWindow(*window, screenPoint));
    held_->setPhase(UITouchPhaseMoved);
    send(*held_);
    return check(Result::success());
}

// Lifts the touch where it is now, so it ends inside only if it has not been moved out.
// releaseOutside and dragThrough use it for their last phase too.
TouchDriver::Result TouchDriver::releaseInside() {
    if (!held_) return check(Result::failure("no touch is held"));
    wait(step_);
    // Taken out of held_ before the event goes out, so the driver already counts as free while the
    // application handles the lift. The local pointer keeps the touch alive until the end.
    auto touch = std::move(held_);
    heldView_.reset();
    touch->setLocationInWindow(touch->locationInWindow());
    touch->setPhase(UITouchPhaseEnded);
    send(*touch);
    // Kept for begin, which compares the next press with this place and time. The place is stored
    // in screen coordinates because the next touch may land in another window.
    if (auto w = touch->window()) lastTapPoint_ = windowToScreen(*w, touch->locationInWindow());
    lastTapTime_ = CACurrentMediaTime();
    settle();
    return check(Result::success());
}

TouchDriver::Result TouchDriver::releaseOutside() {
    if (!held_) return check(Result::failure("no touch is held"));
    auto window = held_->window();
    CGPoint outside = held_->locationInWindow();
    // The finger goes 100 points below the bottom edge of the pressed view, centred across it: a
    // view ending at y = 240 is left at 340. With no view or window to measure, 100 points below
    // the touch has to do.
    if (heldView_ && window) {
        const CGRect r = heldView_->convertRectToView(heldView_->bounds(), window.get());
        outside = {CGRectGetMidX(r), CGRectGetMaxY(r) + 100};
    } else {
        outside.y += 100;
    }
    if (window) {
        Result moved = moveTo(windowToScreen(*window, outside));
        // The touch is still held when the move fails, as only releaseInside or cancel gives it
        // up.
        if (!moved) return moved;
    }
    lastTapTime_ = -1;
    Result r = releaseInside();
    // releaseInside has just recorded a tap, so it is wiped here; otherwise a quick press nearby
    // would count as a double tap.
    lastTapTime_ = -1;
    return r;
}

TouchDriver::Result TouchDriver::cancel() {
    if (!held_) return check(Result::failure("no touch is held"));
    wait(step_);
    auto touch = std::move(held_);
    heldView_.reset();
    touch->setPhase(UITouchPhaseCancelled);
    send(*touch);
    // A cancelled touch is no tap, so the next press starts counting from 1.
    lastTapTime_ = -1;
    settle();
    return check(Result::success());
}

// --- taps and drags ---------------------------------------------------------------------------

TouchDriver::Result TouchDriver::tap(const std::shared_ptr<UIView>& view) {
    Result r = press(view);
    // A failed press holds nothing, so there is no touch to release.
    if (!r) return r;
    return releaseInside();
}

TouchDriver::Result TouchDriver::tapAt(CGPoint screenPoint) {
    Result r = pressAt(screenPoint);
    if (!r) return r;
    return releaseInside();
}

std::shared_ptr<UIView> TouchDriver::findLabel(const std::string& label) const {
    return searchWindows(
        [&](const UIView& v) { return v.accessibilityLabel().isString() && v.accessibilityLabel().str() == label; });
}

std::shared_ptr<UIView> TouchDriver::findTitle(const std::string& text) const {
    // Unlike findLabel, this looks at the texts a view shows first and takes the accessibility
    // label as a second choice. Both need the whole text to match exactly.
    return searchWindows([&](const UIView& v) {
        for (auto& t : v.shownTexts())
            if (t == text) return true;
        return v.accessibilityLabel().isString() && v.accessibilityLabel().str() == text;
    });
}

TouchDriver::Result TouchDriver::tapLabel(const std::string& label) {
    // The pass runs before the search so that views and texts changed since the last one are found
    // as they now are.
    UIUpdateCycle::runPass();
    auto view = findLabel(label);
    if (!view)
        return check(Result::failure("no shown view has the accessibility label \"" + label +
                                     "\" (shown: " + shownTextsSummary() + ")"));
    return tap(view);
}

TouchDriver::Result TouchDriver::tapTitle(const std::string& text) {
    UIUpdateCycle::runPass();
    auto view = findTitle(text);
    if (!view)
        return check(Result::failure("no shown view shows \"" + text + "\" (shown: " + shownTextsSummary() + ")"));
    return tap(view);
}

TouchDriver::Result TouchDriver::drag(const std::shared_ptr<UIView>& view, const std::vector<CGPoint>& points,
                                      double seconds) {
    if (points.empty()) return check(Result::failure("a drag needs at least one point"));
    if (held_) return check(Result::failure("a touch is already held"));
    UIUpdateCycle::runPass();
    Target target;
    Result r = findTarget(view, points.front(), target);
    if (!r) return check(r);
    std::vector<CGPoint> screen;
    auto window = view->window();
    // The whole path is converted to screen points before the touch begins. If the drag scrolls or
    // moves the view, the rest of the path stays where it was meant to be and does not travel
    // along with it.
    for (auto& p : points) screen.push_back(windowToScreen(*window, view->convertPointToView(p, window.get())));
    // The time is shared among the gaps between points: five points in 1 second make four moves of
    // 0.25 seconds. A single point has no gap and is held for the full time.
    const double step = points.size() > 1 ? seconds / double(points.size() - 1) : seconds;
    return dragThrough(target, view, screen, step, step);
}

TouchDriver::Result TouchDriver::dragAt(const std::vector<CGPoint>& points, double seconds) {
    if (points.empty()) return check(Result::failure("a drag needs at least one point"));
    if (held_) return check(Result::failure("a touch is already held"));
    UIUpdateCycle::runPass();
    Target target;
    Result r = findTargetAt(points.front(), target);
    if (!r) return check(r);
    const double step = points.size() > 1 ? seconds / double(points.size() - 1) : seconds;
    return dragThrough(target, nullptr, points, step, step);
}

// Runs the touch from its beginning to the lift at a pace of its own, borrowing step_ for the time
// being. It does not wait out the content delay as press does, so a scroll view is free to claim
// the touch. Callers have already found the target for the first point, which is why the loop
// starts at index 1.
TouchDriver::Result TouchDriver::dragThrough(const Target& target, const std::shared_ptr<UIView>& view,
                                             const std::vector<CGPoint>& screenPoints, double firstStep, double step) {
    begin(target);
    if (view) heldView_ = view;
    lastTapTime_ = -1;
    const double saved = step_;
    for (size_t i = 1; i < screenPoints.size(); ++i) {
        step_ = i == 1 ? firstStep : step;
        moveTo(screenPoints[i]);
    }
    // With one point the loop above sends no move and so never waits; this holds the touch
    // instead.
    if (screenPoints.size() == 1) wait(firstStep);
    // Lifts right after the last move, because the path's time is already used up. The caller's
    // own step is put back afterwards.
    step_ = 0;
    Result end = releaseInside();
    step_ = saved;
    lastTapTime_ = -1;
    return end;
}

// --- scrolling to a view ----------------------------------------------------------------------

namespace {

// A rectangle of the view's bounds on screen (null when it is in no window).
CGRect screenRectOf(const UIView& view, CGRect rect) {
    auto window = view.window();
    if (!window) return CGRectNull;
    // With a rotated window this is the upright box around the rectangle. Callers test for the
    // null rectangle to notice a view that has left its window.
    return CGRectApplyAffineTransform(view.convertRectToView(rect, window.get()),
                                      window->layer()->transformToSuperlayer());
}

// Whether a drag along the axis can move the content (more of it than shows).
bool scrollsAlong(const UIScrollView& scroll, bool vertical) {
    if (!scroll.isScrollEnabled()) return false;
    const UIEdgeInsets in = scroll.adjustedContentInset();
    const CGSize size = scroll.bounds().size, content = scroll.contentSize();
    // Insets count as content, and half a point of slack absorbs rounding. Content of 600 with
    // insets of 20 in a height of 620 does not scroll; at 621 in all it does.
    return vertical ? content.height + in.top + in.bottom > size.height + 0.5
                    : content.width + in.left + in.right > size.width + 0.5;
}

// A part of a line on screen along one axis. The default length of zero stands for no reachable
// part at all.
struct Stretch {
    CGFloat from = 0, to = 0;
    CGFloat length() const { return to - from; }
};

// Callers pass the axis negated to get the edges across the scrolling direction.
CGFloat along(CGRect r, bool vertical, bool end) {
    if (vertical) return end ? CGRectGetMaxY(r) : CGRectGetMinY(r);
    return end ? CGRectGetMaxX(r) : CGRectGetMinX(r);
}

}  // namespace

TouchDriver::Result TouchDriver::dragIntoSight(const std::shared_ptr<UIView>& view) {
    if (!view) return check(Result::failure("no view to bring into sight"));
    if (!view->window()) return check(Result::failure(view->description() + " is not in a window"));
    // The target is measured again before each drag, so it is given as a function. The weak
    // pointer lets the view go away in between: the rectangle then comes back null and the search
    // ends with a failure.
    std::weak_ptr<UIView> weak = view;
    return dragIntoSight(
        view->superview(),
        [weak] {
            auto v = weak.lock();
            return v ? screenRectOf(*v, v->bounds()) : CGRectNull;
        },
        view->description());
}

// The rectangle is in the scroll view's own coordinates, so its place on screen shifts as the
// content scrolls. The scroll view itself is the innermost one to drag here, unlike in
// dragIntoSight.
TouchDriver::Result TouchDriver::dragRectIntoSight(const std::shared_ptr<UIView>& scrollView, CGRect rect) {
    if (!scrollView || !scrollView->window())
        return check(Result::failure("the scroll view to drag is not in a window"));
    std::weak_ptr<UIView> weak = scrollView;
    char what[96];
    std::snprintf(what, sizeof what, "the rectangle (%g, %g, %g x %g) of ", rect.origin.x, rect.origin.y,
                  rect.size.width, rect.size.height);
    return dragIntoSight(
        scrollView,
        [weak, rect] {
            auto v = weak.lock();
            return v ? screenRectOf(*v, rect) : CGRectNull;
        },
        what + scrollView->description());
}

// Each pass measures, makes at most one drag that moves something, and starts over, because every
// position read before the drag is then out of date. The down axis is tried before the across
// axis. Once neither moves, a last check decides whether the target can be reached or why it
// cannot.
TouchDriver::Result TouchDriver::dragIntoSight(const std::shared_ptr<UIView>& innermost,
                                               const std::function<CGRect()>& target, const std::string& what) {
    // The longest stretch of the line at `across` along the axis, within the
    // scroll view's part of the screen, where a touch lands in the scroll view.
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto openStretch = [&](const std::shared_ptr<UIScrollView>& scroll, bool vertical, CGFloat across) {
        const CGRect shown = CGRectIntersection(screenRectOf(*scroll, scroll->bounds()), screen);
        Stretch best;
        if (CGRectIsNull(shown) || CGRectIsEmpty(shown)) return best;
        auto open = [&](CGFloat at) {
            Target t;
            const CGPoint p = vertical ? CGPointMake(across, at) : CGPointMake(at, across);
            return findTargetAt(p, t) && (t.hit == scroll || t.hit->isDescendantOfView(scroll.get()));
        };
        // The edge between an open and a closed place, to a quarter point.
        auto edge = [&](CGFloat openAt, CGFloat closedAt) {
            // Halves the gap while openAt stays on an open place and closedAt on a closed one. A
            // gap of 2 points goes to 1, 0.5 and 0.25, so three hit tests settle it.
            while (std::fabs(closedAt - openAt) > 0.25) {
                const CGFloat mid = (openAt + closedAt) / 2;
                (open(mid) ? openAt : closedAt) = mid;
            }
            return (openAt + closedAt) / 2;
        };
        const CGFloat lo = along(shown, vertical, false), hi = along(shown, vertical, true);
        constexpr CGFloat kStep = 2;
        CGFloat runStart = -1, previous = lo;
        bool previousOpen = false;
        // Samples lie 2 points apart and half a point inside the ends, where the outermost edge
        // might miss. Between 100 and 200 they are 100.5, 102.5 and so on to 198.5, then 199.5,
        // since the last is pinned to the end.
        for (CGFloat at = lo + 0.5;; at += kStep) {
            const bool last = at >= hi - 0.5;
            if (last) at = hi - 0.5;
            const bool isOpen = open(at);
            auto keep = [&](Stretch run) {
                if (run.length() > best.length()) best = run;
            };
            // An opening at the very first sample is taken to begin at the end of the line itself;
            // a later one is narrowed down between the two samples.
            if (isOpen && !previousOpen) runStart = at == lo + 0.5 ? lo : edge(at, previous);
            if (previousOpen && !isOpen) keep({runStart, edge(previous, at)});
            if (isOpen && last) keep({runStart, hi});
            previousOpen = isOpen;
            previous = at;
            if (last) break;
        }
        return best;
    };
    // The innermost scroll view that scrolls along the axis, with its stretch
    // at the target; or none.
    auto sight = [&](bool vertical, CGRect t, std::shared_ptr<UIScrollView>& scroll, Stretch& stretch) {
        for (auto v = innermost; v; v = v->superview()) {
            auto s = std::dynamic_pointer_cast<UIScrollView>(v);
            if (!s || !scrollsAlong(*s, vertical)) continue;
            const CGRect shown = screenRectOf(*s, s->bounds());
            // The line is kept a point inside the scroll view's sides. For one narrower than 2
            // points hi falls below lo, and std::clamp needs its bounds in order, hence the max.
            const CGFloat lo = along(shown, !vertical, false) + 1, hi = along(shown, !vertical, true) - 1;
            const CGFloat mid = vertical ? CGRectGetMidX(t) : CGRectGetMidY(t);
            scroll = s;
            stretch = openStretch(s, vertical, std::clamp(mid, lo, std::max(lo, hi)));
            return;
        }
        scroll.reset();
    };
    auto inSight = [](CGRect t, bool vertical, Stretch stretch) {
        return along(t, vertical, false) >= stretch.from - 0.5 && along(t, vertical, true) <= stretch.to + 0.5;
    };

    for (int drags = 0;;) {
        UIUpdateCycle::runPass();
        bool moved = false;
        for (bool vertical : {true, false}) {
            const CGRect t = target();
            if (CGRectIsNull(t)) return check(Result::failure(what + " is not in a window"));
            std::shared_ptr<UIScrollView> first;
            Stretch stretch;
            sight(vertical, t, first, stretch);
            // Nothing to do along this axis if no scroll view moves along it or the target is
            // already in the open stretch. A stretch of zero length does not count, so an outer
            // scroll view gets the chance to bring the inner one in.
            if (!first || (stretch.length() > 0 && inSight(t, vertical, stretch))) continue;
            // Drag the innermost scroll view that still moves it; an outer
            // one when an inner one is at its end (or out of sight itself).
            for (auto v = std::static_pointer_cast<UIView>(first); v && !moved; v = v->superview()) {
                auto scroll = std::dynamic_pointer_cast<UIScrollView>(v);
                if (!scroll || !scrollsAlong(*scroll, vertical)) continue;
                const CGRect shown = screenRectOf(*scroll, scroll->bounds());
                const CGFloat lo = along(shown, !vertical, false) + 1, hi = along(shown, !vertical, true) - 1;
                const CGFloat across = std::clamp(vertical ? CGRectGetMidX(t) : CGRectGetMidY(t), lo, std::max(lo, hi));
                const Stretch open = openStretch(scroll, vertical, across);
                // dragAlong keeps 8 points free at either end, so 24 is the least that leaves it
                // some room, namely 8.
                if (open.length() < 24) continue;
                const CGFloat tFrom = along(t, vertical, false), tTo = along(t, vertical, true);
                // Bring the near end in; a target longer than the stretch starts at its start.
                const CGFloat distance =
                    (tFrom < open.from || tTo - tFrom > open.length()) ? open.from - tFrom : open.to - tTo;
                if (std::fabs(distance) < 0.5) continue;
                // The count runs across both axes and all passes, so two scroll views that undo
                // each other's work cannot keep the loop going for ever.
                if (++drags > kMostDragsIntoSight)
                    return check(Result::failure(what + " is still out of sight after " +
                                                 std::to_string(kMostDragsIntoSight) + " drags"));
                const CGPoint before = scroll->contentOffset();
                if (auto r = dragAlong(scroll, vertical, across, open.from, open.to, distance); !r) return r;
                const CGPoint after = scroll->contentOffset();
                // The offset tells whether the drag did anything. Less than half a point means
                // this scroll view is at its end, and the loop goes on to the next one out.
                moved = std::fabs(after.x - before.x) + std::fabs(after.y - before.y) >= 0.5;
            }
            // Goes back for a new pass before the other axis is tried, since the target has moved.
            if (moved) break;
        }
        if (!moved) break;
    }
    for (bool vertical : {true, false}) {
        const CGRect t = target();
        std::shared_ptr<UIScrollView> scroll;
        Stretch stretch;
        sight(vertical, t, scroll, stretch);
        // An axis with no scroll view to move is not held against the target. Otherwise the
        // numbers in the message show how far the target is from the part a touch reaches.
        if (!scroll || inSight(t, vertical, stretch)) continue;
        char where[160];
        std::snprintf(where, sizeof where, " lies at %g...%g; a touch reaches %g...%g of ", along(t, vertical, false),
                      along(t, vertical, true), stretch.from, stretch.to);
        return check(Result::failure(what + " cannot be dragged into sight: it" + where + scroll->description() +
                                     (vertical ? " (down the screen)" : " (across the screen)")));
    }
    return check(Result::success());
}

TouchDriver::Result TouchDriver::dragAlong(const std::shared_ptr<UIView>& scrollView, bool vertical, CGFloat across,
                                           CGFloat from, CGFloat to, CGFloat distance) {
    constexpr CGFloat kMargin = 8, kMoves = 8;
    const CGFloat room = to - from - 2 * kMargin;
    // A longer way is cut to what fits, and the caller's next pass makes up the rest. From 100 to
    // 500 there is room for 384, so -600 becomes -384 and the finger runs from 492 to 108. The
    // room must not be negative, which the caller's minimum length ensures.
    distance = std::clamp(distance, -room, room);
    const CGFloat start = distance > 0 ? from + kMargin : to - kMargin;
    auto at = [&](CGFloat offset) {
        return vertical ? CGPointMake(across, start + offset) : CGPointMake(start + offset, across);
    };
    std::vector<CGPoint> points{at(0)};
    // The finger sets off at once and further than the pan's threshold, so
    // that the drag is not taken for a tap (nor the content given the
    // touch: it scrolls at once).
    const CGFloat sign = distance < 0 ? -1 : 1;
    // A short way overshoots first and then comes back: for -10 the finger goes to -24, then -2.5,
    // and ends at -10. For -160 the first move is 20 points, and seven more of the same size
    // follow.
    if (std::fabs(distance) < 16) points.push_back(at(sign * 24));
    else points.push_back(at(sign * std::max<CGFloat>(std::fabs(distance) / kMoves, 16)));
    for (int i = 2; i <= kMoves; ++i) points.push_back(at(distance * i / kMoves));
    // Held still before the lift: the content does not glide on.
    points.push_back(points.back());
    if (held_) return check(Result::failure("a touch is already held"));
    UIUpdateCycle::runPass();
    Target target;
    if (auto r = findTargetAt(points.front(), target); !r) return check(r);
    // Ten points make nine moves, the first after 0.05 seconds and the others after 0.15, so a
    // drag takes 1.25 seconds.
    constexpr double kSetOff = 0.05, kMoveStep = 0.15;
    if (auto r = dragThrough(target, nullptr, points, kSetOff, kMoveStep); !r) return r;
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(scrollView);
    // The caller compares content offsets right after this, so the scroll view has to be at rest.
    // A hundred rounds of 0.05 seconds limit the wait to about 5 seconds.
    for (int i = 0; scroll && i < 100 && (scroll->isDragging() || scroll->isDecelerating()); ++i) {
        wait(0.05);
        settle();
    }
    return check(Result::success());
}

// --- typing ------------------------------------------------------------------------------------

TouchDriver::Result TouchDriver::type(const std::string& text) {
    auto responder = UIResponder::currentFirstResponder();
    if (!responder) return check(Result::failure("nothing is first responder to type into"));
    // The shared pointer above keeps the responder alive for the whole text. All of it goes to
    // this object, even if typing moves first responder status elsewhere.
    auto* input = dynamic_cast<UIKeyInput*>(responder.get());
    if (!input) return check(Result::failure(responder->description() + " takes no typing"));
    // One character (UTF-8 sequence) at a time, as keys are pressed.
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence: 0xC3 shifted by 5 is 6, so two bytes. A
        // stray byte counts as one, which keeps the loop moving, and substr shortens a sequence
        // cut off at the end. An emoji made of several code points arrives in several insertions.
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 1;
        input->insertText(text.substr(i, length));
        i += length;
    }
    settle();
    return check(Result::success());
}

// Return is typed as a newline through insertText, so the responder decides whether it breaks the
// line or does something else.
TouchDriver::Result TouchDriver::pressReturn() { return type("\n"); }

TouchDriver::Result TouchDriver::setMarkedText(const std::string& text) {
    auto responder = UIResponder::currentFirstResponder();
    auto* input = responder ? dynamic_cast<UITextInput*>(responder.get()) : nullptr;
    if (!input) return check(Result::failure("nothing that takes an input method is first responder"));
    // The caret goes to the end of the marked text, as with an input method in mid-composition.
    // The length comes from NSString and not from the byte count of the string, because ranges are
    // in UTF-16 units.
    input->setMarkedTextSelectedRange(text, NSMakeRange(NSString::length(text), 0));
    settle();
    return check(Result::success());
}

TouchDriver::Result TouchDriver::unmarkText() {
    // Looked up again and not remembered from setMarkedText, so the call goes to whichever
    // responder is first now.
    auto responder = UIResponder::currentFirstResponder();
    auto* input = responder ? dynamic_cast<UITextInput*>(responder.get()) : nullptr;
    if (!input) return check(Result::failure("nothing that takes an input method is first responder"));
    input->unmarkText();
    settle();
    return check(Result::success());
}

// --- the application ------------------------------------------------------------------------------

void TouchDriver::enterBackground() {
    UIApplication::sharedApplication()->moveToBackground();
    settle();
}

void TouchDriver::enterForeground() {
    UIApplication::sharedApplication()->moveToForeground();
    settle();
}

// The wait falls between the two moves, so the time passes while the application is in the
// background. With zero seconds it returns at once, though each move still settles.
void TouchDriver::backgroundAndBack(double secondsAway) {
    enterBackground();
    wait(secondsAway);
    enterForeground();
}
