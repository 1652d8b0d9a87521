#include "platform/ui/TouchDriver.h"

#include <cmath>
#include <cstdio>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/Testing.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIKeyInput.h"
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
    auto windows = UIApplication::sharedApplication()->windows();
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!(*it)->hidden() && (*it)->layer()->opacity() >= 0.01f) out.push_back(*it);
    return out;
}

CGPoint screenToWindow(const UIWindow& window, CGPoint p) {
    return CGPointApplyAffineTransform(p, CGAffineTransformInvert(window.layer()->transformToSuperlayer()));
}

CGPoint windowToScreen(const UIWindow& window, CGPoint p) {
    return CGPointApplyAffineTransform(p, window.layer()->transformToSuperlayer());
}

// The frontmost shown view under `view` (itself included) that matches.
std::shared_ptr<UIView> searchFront(const std::shared_ptr<UIView>& view,
                                    const std::function<bool(const UIView&)>& matches) {
    if (view->hidden() || view->layer()->opacity() < 0.01f) return nullptr;
    auto subviews = view->subviews();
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

TouchDriver::Result TouchDriver::check(Result result) {
    lastFailure_ = result.ok ? std::string() : result.reason;
    return result;
}

void TouchDriver::wait(double seconds) {
    if (seconds <= 0) return;
    if (PlatformClock::isVirtual()) PlatformClock::advance(seconds);
    else NSRunLoop::mainRunLoop()->runUntilDate(PlatformClock::now() + seconds);
}

void TouchDriver::settle() {
    drainMainRunLoop();
    UIUpdateCycle::runPass();
}

// --- finding where a touch goes ------------------------------------------------------------

TouchDriver::Result TouchDriver::findTargetAt(CGPoint screenPoint, Target& target) const {
    for (auto& w : shownWindowsFrontToBack()) {
        const CGPoint local = screenToWindow(*w, screenPoint);
        if (auto hit = w->hitTestWithEvent(local, nullptr)) {
            target = {w, local, hit};
            return Result::success();
        }
    }
    return Result::failure("no window takes a touch at " + pointText(screenPoint));
}

TouchDriver::Result TouchDriver::findTarget(const std::shared_ptr<UIView>& view, CGPoint pointInView,
                                            Target& target) const {
    if (!view) return Result::failure("no view to touch");
    auto window = view->window();
    if (!window) return Result::failure(view->description() + " is not in a window");
    if (window->hidden())
        return Result::failure(view->description() + " is in a hidden window " + window->description());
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
        if (!v->clipsToBounds() && v != window) continue;
        const CGPoint p = v->convertPointFromView(windowPoint, window.get());
        if (!CGRectContainsPoint(v->bounds(), p))
            return Result::failure(view->description() + " is outside the visible part of " + v->description() +
                                   " at " + pointText(p));
    }
    const CGPoint screenPoint = windowToScreen(*window, windowPoint);
    Result found = findTargetAt(screenPoint, target);
    if (!found) return Result::failure(view->description() + " takes no touch: " + found.reason);
    if (target.window != window)
        return Result::failure(view->description() + " is covered by " + target.hit->description() + " in the window " +
                               target.window->description());
    auto& hit = target.hit;
    if (hit == view || hit->isDescendantOfView(view.get())) return Result::success();
    if (isAncestor(*hit, *view)) {
        // The touch stops at an ancestor: fine when the view itself simply
        // takes no touches (a label in a button), not when something on the
        // way shuts it out.
        std::vector<UIView*> path;
        for (UIView* v = view.get(); v && v != hit.get(); v = v->superview().get()) path.insert(path.begin(), v);
        for (UIView* v : path) {
            const CGPoint p = v->convertPointFromView(windowPoint, window.get());
            if (!v->pointInsideWithEvent(p, nullptr))
                return Result::failure(view->description() + " cannot be touched at " + pointText(windowPoint) +
                                       ": the point is outside " + v->description());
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
    touch.setTimestamp(CACurrentMediaTime());
    auto event = make<UIEvent>();
    event->setTouches(UITouchSet{std::static_pointer_cast<UITouch>(touch.shared_from_this())});
    event->setTimestamp(touch.timestamp());
    UIApplication::sharedApplication()->sendEvent(*event);
}

TouchDriver::Result TouchDriver::begin(const Target& target) {
    const double now = CACurrentMediaTime();
    const CGPoint screen = windowToScreen(*target.window, target.windowPoint);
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
    heldView_ = target.hit;
    send(*touch);
    return Result::success();
}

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
    const CGRect b = view ? view->bounds() : CGRectZero;
    Result r = findTarget(view, {CGRectGetMidX(b), CGRectGetMidY(b)}, target);
    if (!r) return check(r);
    begin(target);
    heldView_ = view;
    return check(Result::success());
}

TouchDriver::Result TouchDriver::pressAt(CGPoint screenPoint) {
    if (held_) return check(Result::failure("a touch is already held"));
    UIUpdateCycle::runPass();
    Target target;
    Result r = findTargetAt(screenPoint, target);
    if (!r) return check(r);
    begin(target);
    return check(Result::success());
}

TouchDriver::Result TouchDriver::moveTo(CGPoint screenPoint) {
    if (!held_) return check(Result::failure("no touch is held"));
    wait(step_);
    auto window = held_->window();
    if (!window) return check(Result::failure("the held touch's window went away"));
    held_->setLocationInWindow(screenToWindow(*window, screenPoint));
    held_->setPhase(UITouchPhaseMoved);
    send(*held_);
    return check(Result::success());
}

TouchDriver::Result TouchDriver::releaseInside() {
    if (!held_) return check(Result::failure("no touch is held"));
    wait(step_);
    auto touch = std::move(held_);
    heldView_.reset();
    touch->setLocationInWindow(touch->locationInWindow());
    touch->setPhase(UITouchPhaseEnded);
    send(*touch);
    if (auto w = touch->window()) lastTapPoint_ = windowToScreen(*w, touch->locationInWindow());
    lastTapTime_ = CACurrentMediaTime();
    settle();
    return check(Result::success());
}

TouchDriver::Result TouchDriver::releaseOutside() {
    if (!held_) return check(Result::failure("no touch is held"));
    auto window = held_->window();
    CGPoint outside = held_->locationInWindow();
    if (heldView_ && window) {
        const CGRect r = heldView_->convertRectToView(heldView_->bounds(), window.get());
        outside = {CGRectGetMidX(r), CGRectGetMaxY(r) + 100};
    } else {
        outside.y += 100;
    }
    if (window) {
        Result moved = moveTo(windowToScreen(*window, outside));
        if (!moved) return moved;
    }
    lastTapTime_ = -1;
    Result r = releaseInside();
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
    lastTapTime_ = -1;
    settle();
    return check(Result::success());
}

// --- taps and drags ---------------------------------------------------------------------------

TouchDriver::Result TouchDriver::tap(const std::shared_ptr<UIView>& view) {
    Result r = press(view);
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
    return searchWindows([&](const UIView& v) {
        for (auto& t : v.shownTexts())
            if (t == text) return true;
        return v.accessibilityLabel().isString() && v.accessibilityLabel().str() == text;
    });
}

TouchDriver::Result TouchDriver::tapLabel(const std::string& label) {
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
    for (auto& p : points) screen.push_back(windowToScreen(*window, view->convertPointToView(p, window.get())));
    begin(target);
    heldView_ = view;
    lastTapTime_ = -1;
    const double saved = step_;
    step_ = points.size() > 1 ? seconds / double(points.size() - 1) : seconds;
    for (size_t i = 1; i < screen.size(); ++i) moveTo(screen[i]);
    if (points.size() == 1) wait(step_);
    step_ = 0;
    Result end = releaseInside();
    step_ = saved;
    lastTapTime_ = -1;
    return end;
}

TouchDriver::Result TouchDriver::dragAt(const std::vector<CGPoint>& points, double seconds) {
    if (points.empty()) return check(Result::failure("a drag needs at least one point"));
    if (held_) return check(Result::failure("a touch is already held"));
    UIUpdateCycle::runPass();
    Target target;
    Result r = findTargetAt(points.front(), target);
    if (!r) return check(r);
    begin(target);
    lastTapTime_ = -1;
    const double saved = step_;
    step_ = points.size() > 1 ? seconds / double(points.size() - 1) : seconds;
    for (size_t i = 1; i < points.size(); ++i) moveTo(points[i]);
    if (points.size() == 1) wait(step_);
    step_ = 0;
    Result end = releaseInside();
    step_ = saved;
    lastTapTime_ = -1;
    return end;
}

// --- typing ------------------------------------------------------------------------------------

TouchDriver::Result TouchDriver::type(const std::string& text) {
    auto responder = UIResponder::currentFirstResponder();
    if (!responder) return check(Result::failure("nothing is first responder to type into"));
    auto* input = dynamic_cast<UIKeyInput*>(responder.get());
    if (!input) return check(Result::failure(responder->description() + " takes no typing"));
    // One character (UTF-8 sequence) at a time, as keys are pressed.
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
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

TouchDriver::Result TouchDriver::pressReturn() { return type("\n"); }

TouchDriver::Result TouchDriver::setMarkedText(const std::string& text) {
    auto responder = UIResponder::currentFirstResponder();
    auto* input = responder ? dynamic_cast<UITextInput*>(responder.get()) : nullptr;
    if (!input) return check(Result::failure("nothing that takes an input method is first responder"));
    input->setMarkedTextSelectedRange(text, NSMakeRange(NSString::length(text), 0));
    settle();
    return check(Result::success());
}

TouchDriver::Result TouchDriver::unmarkText() {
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

void TouchDriver::backgroundAndBack(double secondsAway) {
    enterBackground();
    wait(secondsAway);
    enterForeground();
}
