/*
 * Turns touches into a pan by following the centroid of the tracked touches in window coordinates.
 * Translation is last_ minus origin_, so whenever the set of fingers changes, origin_ is moved
 * along with last_ to keep the difference. Each touch event also feeds a short list of timed
 * samples from which velocity is worked out on request. Views come in only at the end, when a
 * window vector is converted for the caller; reset prepares for the next gesture.
 */
#include "platform/ui/UIPanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/UIEvent.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace {

bool panIsActive(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateChanged;
}

}  // namespace

UIPanGestureRecognizer::UIPanGestureRecognizer() {
    minimumNumberOfTouches_ = 1;
    maximumNumberOfTouches_ = std::numeric_limits<uint64_t>::max();
}

UIPanGestureRecognizer::~UIPanGestureRecognizer() = default;

CGPoint UIPanGestureRecognizer::centroid() const {
    auto& touches = trackedTouches();
    // With no touch left the last known place stands, which also avoids dividing by zero below.
    if (touches.empty()) return last_;
    CGPoint p{};
    for (auto& t : touches) {
        p.x += t->locationInWindow().x;
        p.y += t->locationInWindow().y;
    }
    return {p.x / double(touches.size()), p.y / double(touches.size())};
}

// A window-space vector in `view`'s space: both ends converted at the same
// moment, so only the view's scale and rotation matter.
CGPoint UIPanGestureRecognizer::vectorInView(CGPoint v, const UIView* view) const {
    if (!view) return v;
    auto window = view->window();
    // Converting zero yields the offset between the two spaces; subtracting it leaves the bare
    // vector. In a view scaled by 2, a window vector of (0, -20) becomes (0, -10).
    const CGPoint a = view->convertPointFromView(CGPointZero, window.get());
    const CGPoint b = view->convertPointFromView(v, window.get());
    return {b.x - a.x, b.y - a.y};
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    return vectorInView({last_.x - origin_.x, last_.y - origin_.y}, view);
}

void UIPanGestureRecognizer::setTranslationInView(CGPoint translation, const UIView* view) {
    // The window vector that `translation` in the view stands for.
    CGPoint v = translation;
    if (view) {
        auto window = view->window();
        const CGPoint a = view->convertPointToView(CGPointZero, window.get());
        const CGPoint b = view->convertPointToView(translation, window.get());
        v = {b.x - a.x, b.y - a.y};
    }
    // Moves the origin, not the finger: last_ - origin_ is now v, so translationInView returns the
    // given translation until the next move. The samples stay as they are, so velocity is
    // unaffected.
    origin_ = {last_.x - v.x, last_.y - v.y};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    if (samples_.size() < 2) return CGPointZero;
    // The way covered in the last window of time (the place at its start
    // interpolated between samples), or since the first sample if shorter.
    const Sample& end = samples_.back();
    const double from = end.time - kVelocityWindow;
    Sample start = samples_.front();
    for (size_t i = 1; i < samples_.size(); ++i) {
        const Sample& a = samples_[i - 1];
        const Sample& b = samples_[i];
        if (b.time < from) continue;
        // The window starts between a and b, so its start point is interpolated. With samples y =
        // 280 at 0.4 s and y = 80 at 0.6 s, from is 0.5, f is 0.5 and the start is y = 180, giving
        // (80 - 180) / 0.1 = -1000 points per second.
        if (a.time < from && b.time > a.time) {
            const double f = (from - a.time) / (b.time - a.time);
            start = {from, {a.point.x + (b.point.x - a.point.x) * f, a.point.y + (b.point.y - a.point.y) * f}};
        }
        break;
    }
    const double dt = end.time - start.time;
    if (dt <= 0) return CGPointZero;
    return vectorInView({(end.point.x - start.point.x) / dt, (end.point.y - start.point.y) / dt}, view);
}

void UIPanGestureRecognizer::addSample(double time) {
    last_ = centroid();
    // A sample at the same time replaces the previous one (one event).
    if (!samples_.empty() && samples_.back().time == time) samples_.back().point = last_;
    else samples_.push_back({time, last_});
    while (samples_.size() > 2 && time - samples_[1].time >= kVelocityWindow) samples_.erase(samples_.begin());
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // One finger too many fails only a gesture that is still Possible.
    if (numberOfTouches() > maximumNumberOfTouches_) {
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
        return;
    }
    // A finger added or lifted moves the centroid: re-base so the
    // translation does not jump.
    const CGPoint translation{last_.x - origin_.x, last_.y - origin_.y};
    last_ = centroid();
    if (!tracking_) {
        tracking_ = true;
        origin_ = last_;
    } else {
        // Keeps the translation: with origin (100, 300) and last (100, 250), a second finger at
        // (200, 250) moves the centroid to (150, 250) and the origin to (150, 300), still (0,
        // -50).
        origin_ = {last_.x - translation.x, last_.y - translation.y};
    }
    // Older samples belong to another set of fingers; kept, the centroid's jump would count as
    // speed.
    samples_.clear();
    addSample(event.timestamp());
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    addSample(event.timestamp());
    const auto s = state();
    if (s == UIGestureRecognizerStatePossible) {
        if (numberOfTouches() < minimumNumberOfTouches_) return;
        // The distance is in window points and has to exceed 10; exactly 10 does not begin the
        // pan. The origin stays at the touch-down, so the first report carries the whole way moved
        // so far.
        if (std::hypot(last_.x - origin_.x, last_.y - origin_.y) > kHysteresis) setState(UIGestureRecognizerStateBegan);
    } else if (panIsActive(s)) {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent& event) {
    // Sampled before the base class handles the lift. The lift's time stamp moves the velocity
    // window forward, so a finger that rested longer than the window ends with zero velocity.
    addSample(event.timestamp());
    const CGPoint translation{last_.x - origin_.x, last_.y - origin_.y};
    UIGestureRecognizer::touchesEnded(touches, event);
    const auto s = state();
    // Enough fingers remain, so the pan goes on from their centroid with the translation
    // unchanged. The test against 0 matters when the minimum is set to 0.
    if (numberOfTouches() >= minimumNumberOfTouches_ && numberOfTouches() > 0) {
        last_ = centroid();
        origin_ = {last_.x - translation.x, last_.y - translation.y};
        return;
    }
    if (panIsActive(s)) setState(UIGestureRecognizerStateEnded);
    else if (s == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
}

void UIPanGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    // Makes the next touchesBegan take a fresh origin instead of carrying the old translation
    // over.
    tracking_ = false;
    samples_.clear();
    origin_ = last_ = CGPointZero;
}

RT_REGISTER(UIPanGestureRecognizer);
RT_CLASS_DEFINED(UIPanGestureRecognizer)
