/*
 * Moves a view's bounds origin in answer to fingers, animated calls and its own momentum. The pan
 * recogniser reports touch-down and lift directly and the drag through handlePan; the end of a
 * drag picks a resting offset, and startMotion then lets a display link call tick until it is
 * reached. Drags, frames and direct sets all go through applyContentOffset, which tells observers,
 * the delegate, the indicators and the refresh control. The flags for tracking and dragging and
 * the current motion together decide when the run loop's tracking mode is released, so they are
 * updated before the delegate is called, which may start something new.
 */
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/ui/UIEvent.h"

namespace {

// How far the content rests from a drag past an edge: half the overshoot.
constexpr CGFloat kRubberBand = 0.5;
// Motion ends when less than this much way is left.
constexpr double kRestDistance = 0.5;

CGFloat clampTo(CGFloat v, CGFloat lo, CGFloat hi) { return std::min(std::max(v, lo), hi); }

// Past a limit only half the excess counts: with lo = 0, a value of -40 becomes -20. Inside the
// limits the value is unchanged.
CGFloat rubberBand(CGFloat v, CGFloat lo, CGFloat hi) {
    if (v < lo) return lo + (v - lo) * kRubberBand;
    if (v > hi) return hi + (v - hi) * kRubberBand;
    return v;
}

// Seconds until the way left, decaying by `rate` per millisecond, is below
// kRestDistance.
double decayDuration(double distance, double rate) {
    // A shorter way would give a zero or negative time below; 0 makes startMotion jump straight to
    // the target.
    if (distance <= kRestDistance) return 0;
    // Solves distance * rate^(1000 t) = kRestDistance for t. For 400 points at 0.998 that is
    // ln(0.00125) / (1000 ln 0.998), about 3.3 seconds; at 0.99 it is about 0.67.
    return std::log(kRestDistance / distance) / (1000 * std::log(rate));
}

}  // namespace

// --- the pan recogniser ------------------------------------------------------------------

void UIScrollViewPanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent& event) {
    // Read before the base class takes the new touches into its count. Further fingers must
    // neither stop the motion again nor restart the content delay.
    const bool first = numberOfTouches() == 0;
    UIPanGestureRecognizer::touchesBegan(touches, event);
    if (!first) return;
    auto s = scrollView_.lock();
    // panTouchDown also stops a glide too slow to look moving, but answers false for it, so that
    // touch takes the ordinary delay below.
    if (s && s->panTouchDown()) {
        // It only stopped the glide: what was under the finger moved there
        // on its own, so the touch must not act on it. A drag still scrolls.
        for (const auto& touch : touches) keepFromContent(touch, event);
        return;
    }
    startContentDelay();
}

// Withdraws one touch from everything inside the scroll view. The caller holds the scroll view
// locked, so `scroll` is not null here.
void UIScrollViewPanGestureRecognizer::keepFromContent(const std::shared_ptr<UITouch>& touch, UIEvent& event) {
    auto scroll = scrollView_.lock();
    touch->setTakenFromView(true);
    touch->setDelayed(false);
    // The content's recognisers saw the touch go down before this one did;
    // they drop it, and one left with no touch gives up.
    for (const auto& g : touch->gestureRecognizers()) {
        auto v = g->view();
        // Recognisers on the scroll view itself or outside its subtree keep the touch, so an
        // enclosing pager can still follow the finger.
        if (g.get() == this || !v || v == scroll || !v->isDescendantOfView(scroll.get())) continue;
        g->ignoreTouchForEvent(touch, &event);
        // One that has already begun, or still has another finger, is left to carry on.
        if (g->state() == UIGestureRecognizerStatePossible && g->numberOfTouches() == 0)
            g->setState(UIGestureRecognizerStateFailed);
    }
}

bool UIScrollViewPanGestureRecognizer::isDelayingTouch(const UITouch& touch) const {
    if (UIPanGestureRecognizer::isDelayingTouch(touch)) return true;
    auto s = scrollView_.lock();
    // A nonzero timer means the delay is running. After a touch that stopped moving content no
    // timer is started, so nothing is held back on its account.
    return s && s->delaysContentTouches() && !delayOver_ && delayTimer_ != 0 && isUndecided() && !ignoresTouch(&touch);
}

void UIScrollViewPanGestureRecognizer::startContentDelay() {
    // Cancels a timer still pending, so an older one cannot cut the new delay short.
    endContentDelay();
    delayOver_ = false;
    // Held weakly, so a pending timer does not keep the recogniser alive.
    std::weak_ptr<NSObject> weak = shared_from_this();
    // Common modes: the scroll view holds the tracking mode from touch-down.
    delayTimer_ = NSRunLoop::mainRunLoop()->performAfterDelay(
        UIScrollView::kContentTouchDelay,
        [weak] {
            auto self = std::static_pointer_cast<UIScrollViewPanGestureRecognizer>(weak.lock());
            if (!self) return;
            // Both fields change before the touches are released, so isDelayingTouch no longer
            // holds them for this delay. The zero also keeps endContentDelay from cancelling a
            // timer that has already fired.
            self->delayTimer_ = 0;
            self->delayOver_ = true;
            // Still no drag: the content gets the touch.
            self->releaseDelayedTouchesNow();
        },
        {NSRunLoopCommonModes});
}

void UIScrollViewPanGestureRecognizer::endContentDelay() {
    if (delayTimer_ != 0) NSRunLoop::mainRunLoop()->cancelPerform(delayTimer_);
    delayTimer_ = 0;
}

void UIScrollViewPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent& event) {
    // The base class goes first so that the count tested next no longer includes the lifted
    // fingers.
    UIPanGestureRecognizer::touchesEnded(touches, event);
    if (numberOfTouches() == 0) afterTouchesLeft();
}

void UIScrollViewPanGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    UIPanGestureRecognizer::touchesCancelled(touches, event);
    if (numberOfTouches() == 0) afterTouchesLeft();
}

void UIScrollViewPanGestureRecognizer::reset() {
    UIPanGestureRecognizer::reset();
    endContentDelay();
    delayOver_ = false;
    // The touches may already have been reported as gone; panTouchesLeft ignores a second report
    // because tracking is off by then.
    afterTouchesLeft();
}

void UIScrollViewPanGestureRecognizer::afterTouchesLeft() {
    if (auto s = scrollView_.lock()) s->panTouchesLeft();
}

// --- the scroll view ---------------------------------------------------------------------

UIScrollView::UIScrollView() {
    scrollEnabled_ = true;
    bounces_ = true;
    decelerationRate_ = UIScrollViewDecelerationRateNormal;
    showsHorizontalScrollIndicator_ = true;
    showsVerticalScrollIndicator_ = true;
    scrollsToTop_ = true;
    delaysContentTouches_ = true;
    canCancelContentTouches_ = true;
}

UIScrollView::~UIScrollView() {
    if (link_) link_->invalidate();
    // Balances the hold taken in holdTracking; without it the main run loop would stay in the
    // tracking mode after the view is gone.
    if (holdingMode_) NSRunLoop::mainRunLoop()->releaseHeldMode();
}

void UIScrollView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setUpScrolling();
}

bool UIScrollView::initWithCoder(NSCoder& coder) {
    // The recogniser exists before the base class decodes, so a change of scrollEnabled made
    // during decoding would reach it.
    setUpScrolling();
    return UIView::initWithCoder(coder);
}

void UIScrollView::setUpScrolling() {
    setClipsToBounds(true);
    // A second initialisation must not add a second pan recogniser, which would apply every drag
    // twice.
    if (pan_) return;
    pan_ = make<UIScrollViewPanGestureRecognizer>();
    auto self = std::static_pointer_cast<UIScrollView>(shared_from_this());
    pan_->setScrollView(self);
    // The view owns the recogniser and the recogniser owns this action, so a strong capture would
    // be a cycle and neither would be freed.
    std::weak_ptr<UIScrollView> weak = self;
    pan_->addAction([weak](UIGestureRecognizer& g) {
        if (auto s = weak.lock()) s->handlePan(static_cast<UIPanGestureRecognizer&>(g));
    });
    addGestureRecognizer(pan_);
}

// --- offsets ---------------------------------------------------------------------------------

UIEdgeInsets UIScrollView::adjustedContentInset() const {
    UIEdgeInsets i = contentInset_;
    i.top += refreshInsetTop_;
    return i;
}

CGPoint UIScrollView::minimumContentOffset() const {
    const UIEdgeInsets i = adjustedContentInset();
    // Insets push the limit below zero: with a top inset of 20 the content rests at y = -20,
    // leaving 20 points free above it.
    return {-i.left, -i.top};
}

CGPoint UIScrollView::maximumContentOffset() const {
    const UIEdgeInsets i = adjustedContentInset();
    const CGSize b = bounds().size;
    // Never less than the minimum, which clampTo relies on. In a view 600 high with insets of 20
    // above and 10 below, content of 1000 gives 1000 + 10 - 600 = 410, while content of 300 gives
    // -290, raised to -20, so short content has a single resting place.
    return {std::max(contentSize_.width + i.right - b.width, -i.left),
            std::max(contentSize_.height + i.bottom - b.height, -i.top)};
}

CGPoint UIScrollView::clamped(CGPoint p) const {
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {clampTo(p.x, lo.x, hi.x), clampTo(p.y, lo.y, hi.y)};
}

bool UIScrollView::canScrollHorizontally() const {
    const UIEdgeInsets i = adjustedContentInset();
    // Content that exactly fills the view does not scroll on this axis unless alwaysBounce is set.
    return alwaysBounceHorizontal_ || contentSize_.width + i.left + i.right > bounds().size.width;
}

bool UIScrollView::canScrollVertically() const {
    const UIEdgeInsets i = adjustedContentInset();
    return alwaysBounceVertical_ || contentSize_.height + i.top + i.bottom > bounds().size.height;
}

void UIScrollView::setContentOffset(CGPoint offset) {
    stopMotion();
    // Moved under a dragging finger (a pager shifting its pages): the drag
    // goes on from the new place.
    if (dragging_) {
        const CGPoint now = contentOffset();
        // Shifts the drag's origin by the same jump, before the offset changes. With a start of
        // 100 and the finger moved by -30 the offset is 130; setting 530 moves the start to 500,
        // so the next dragTo with -30 lands on 530 instead of snapping back to 130.
        dragStart_ = {dragStart_.x + offset.x - now.x, dragStart_.y + offset.y - now.y};
    }
    applyContentOffset(offset);
}

void UIScrollView::applyContentOffset(CGPoint offset) {
    const CGPoint old = contentOffset();
    rtWillSet("contentOffset");
    CGRect b = bounds();
    b.origin = offset;
    // Writes the origin through the base class; the will and did calls around it are what let
    // observers of contentOffset see the change.
    UIView::setBounds(b);
    rtDidSet("contentOffset");
    // Observers hear of an unchanged set, but layout, indicators, delegate and refresh control do
    // not.
    if (old == offset) return;
    setNeedsLayout();
    updateScrollIndicators();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
    // Reads the offset afresh, so if the delegate has just moved the content, the refresh control
    // hears the newer place.
    tellRefreshControl();
}

// --- scroll indicators ---------------------------------------------------------------------------

void UIScrollView::updateScrollIndicators() {
    const CGRect b = bounds();
    const UIEdgeInsets i = adjustedContentInset();
    const UIEdgeInsets m = scrollIndicatorInsets_;
    const bool shows[2] = {showsHorizontalScrollIndicator_ && contentSize_.width > b.size.width,
                           showsVerticalScrollIndicator_ && contentSize_.height > b.size.height};
    for (int axis = 0; axis < 2; ++axis) {
        const bool show = shows[axis] && contentIsMoving();
        auto& bar = indicators_[axis];
        if (!show) {
            // The bar is kept and only hidden, ready for the next motion.
            if (bar) bar->setHidden(true);
            continue;
        }
        if (!bar) {
            bar = makeView(CGRectZero);
            bar->setUserInteractionEnabled(false);
            bar->layer()->setCornerRadius(kIndicatorThickness / 2);
        }
        bar->setBackgroundColor(indicatorStyle_ == UIScrollViewIndicatorStyleWhite
                                    ? UIColor::colorWithWhiteAlpha(1, 0.5)
                                    : UIColor::colorWithWhiteAlpha(0, 0.35));
        // The visible share of the content, along the track between the insets.
        const bool vertical = axis == 1;
        const CGFloat view = vertical ? b.size.height : b.size.width;
        const CGFloat lead = vertical ? i.top + m.top : i.left + m.left;
        const CGFloat trail = vertical ? i.bottom + m.bottom : i.right + m.right;
        const CGFloat content = vertical ? contentSize_.height : contentSize_.width;
        const CGFloat offset = (vertical ? b.origin.y + i.top : b.origin.x + i.left);
        // What the bar can travel along, leaving one bar thickness free at each end. It is floored
        // at 0 for views smaller than their insets.
        const CGFloat track = std::max<CGFloat>(0, view - lead - trail - kIndicatorThickness * 2);
        CGFloat length = std::max(kIndicatorMinimumLength, track * (view - i.top - i.bottom) / content);
        const CGFloat range = content - (view - (vertical ? i.top + i.bottom : i.left + i.right));
        // Position as a fraction of the scrollable range: content of 2000 in a view of 500 without
        // insets has a range of 1500, so an offset of 750 gives 0.5. An empty range would divide
        // by zero, so it counts as 0.
        CGFloat at = range > 0 ? offset / range : 0;
        // Past an edge the bar shrinks instead of leaving the track.
        if (at < 0) length = std::max(kIndicatorThickness * 2, length + at * view), at = 0;
        // At 1.1 in a view of 500 the bar loses 50 points, but never drops below twice its
        // thickness here.
        if (at > 1) length = std::max(kIndicatorThickness * 2, length - (at - 1) * view), at = 1;
        // The minimum length can exceed a very short track; the cap keeps track - length from
        // going negative in the next line.
        length = std::min(length, track);
        const CGFloat start = lead + kIndicatorThickness + (track - length) * at;
        const CGFloat across = (vertical ? b.size.width : b.size.height) - kIndicatorThickness * 2;
        // The bar is a subview, so its frame is in content coordinates; adding the bounds origin
        // keeps it in place on screen while the content moves.
        bar->setFrame(vertical ? CGRectMake(b.origin.x + across, b.origin.y + start, kIndicatorThickness, length)
                               : CGRectMake(b.origin.x + start, b.origin.y + across, length, kIndicatorThickness));
        bar->setHidden(false);
        // Adds the bar again when something else lies in front of it. The superview test comes
        // first because back() needs at least one subview.
        if (bar->superview().get() != this || subviews().back() != bar) addSubview(bar);
    }
}

void UIScrollView::flashScrollIndicators() {
    // A counter, not a flag, so overlapping flashes add up: with a second call 0.3 seconds after
    // the first, the bars stay until 0.8 seconds, when the last timer brings it to zero.
    ++flashing_;
    updateScrollIndicators();
    std::weak_ptr<UIScrollView> weak = std::static_pointer_cast<UIScrollView>(shared_from_this());
    NSRunLoop::mainRunLoop()->performAfterDelay(kIndicatorFlashDuration,
                                                [weak] {
                                                    if (auto s = weak.lock()) {
                                                        --s->flashing_;
                                                        s->updateScrollIndicators();
                                                    }
                                                },
                                                {NSRunLoopCommonModes});
}

void UIScrollView::setContentOffsetAnimated(CGPoint offset, bool animated) {
    if (!animated) return setContentOffset(offset);
    stopMotion();
    if (offset == contentOffset()) return;
    // The rate of 0 makes tick use the cosine curve instead of decay.
    startMotion(Motion::Animating, offset, 0, kOffsetAnimationDuration);
}

void UIScrollView::scrollRectToVisibleAnimated(CGRect rect, bool animated) {
    const UIEdgeInsets i = adjustedContentInset();
    const CGRect b = bounds();
    // Works on one axis, with min and max the ends of the rectangle. At offset 0 in a view of 500
    // without insets, 600 to 700 gives min(700 - 500, 600) = 200, just bringing its far end in. A
    // rectangle of 600 to 1400 does not fit, and min(900, 600) = 600 shows its start.
    auto axis = [](CGFloat offset, CGFloat lead, CGFloat trail, CGFloat size, CGFloat min, CGFloat max) {
        const CGFloat visible = size - lead - trail;
        if (min < offset + lead) return min - lead;
        if (max > offset + lead + visible) return std::min(max - visible, min) - lead;
        return offset;
    };
    const CGPoint o = contentOffset();
    const CGPoint target{axis(o.x, i.left, i.right, b.size.width, CGRectGetMinX(rect), CGRectGetMaxX(rect)),
                         axis(o.y, i.top, i.bottom, b.size.height, CGRectGetMinY(rect), CGRectGetMaxY(rect))};
    setContentOffsetAnimated(clamped(target), animated);
}

bool UIScrollView::scrollToTop() {
    if (!scrollsToTop_) return false;
    if (auto d = delegate(); d && !d->scrollViewShouldScrollToTop(*this)) return false;
    // Keeps the horizontal position and jumps without animation; any motion under way stops
    // without its end callback.
    setContentOffset({contentOffset().x, minimumContentOffset().y});
    if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
    return true;
}

void UIScrollView::contentSizeDidChange() {}

void UIScrollView::contentInsetDidChange() {
    if (auto d = delegate()) d->scrollViewDidChangeAdjustedContentInset(*this);
}

void UIScrollView::scrollEnabledDidChange() {
    if (pan_) pan_->setEnabled(scrollEnabled_);
}

// --- dragging ---------------------------------------------------------------------------------

bool UIScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    if (&recognizer != pan_.get()) return UIView::gestureRecognizerShouldBegin(recognizer);
    // A touch the content already has stays with it when it may not be
    // taken away.
    if (!canCancelContentTouches_)
        for (const auto& touch : pan_->trackedTouches())
            if (touch->viewSawBegin() && !touch->isTakenFromView() && touch->view().get() != this) return false;
    // Only along an axis this view scrolls; otherwise the drag is left to
    // the views around it.
    const CGPoint t = pan_->translationInView(this);
    // Only the dominant direction is asked: a translation of (30, 10) begins only if the view
    // scrolls horizontally. A tie counts as vertical.
    if (std::fabs(t.x) > std::fabs(t.y)) return canScrollHorizontally();
    return canScrollVertically();
}

void UIScrollView::holdTracking(bool hold) {
    // Makes repeated calls harmless, so each holdMode is matched by one releaseHeldMode although
    // touch, drag and motion all call this freely.
    if (hold == holdingMode_) return;
    holdingMode_ = hold;
    if (hold) NSRunLoop::mainRunLoop()->holdMode(UITrackingRunLoopMode);
    else NSRunLoop::mainRunLoop()->releaseHeldMode();
}

bool UIScrollView::looksMoving() const {
    return dragging_ || motion_ == Motion::Animating ||
           (motion_ == Motion::Decelerating && motionSpeed() >= kStillSpeed);
}

bool UIScrollView::panTouchDown() {
    // This and the look of the motion must be read before finishMotion, which clears the motion.
    const Motion stopped = motion_;
    const bool looksMoving = this->looksMoving();
    // A finger on moving content stops it; the motion it stops has ended,
    // and the delegate hears so (one may wait for the end before it acts).
    finishMotion(stopped != Motion::None);
    // Set for a slow glide too, although its touch goes on to the content: the glide was cut short
    // all the same and may have left a pager between pages.
    settleOnLift_ = stopped != Motion::None;
    tracking_ = true;
    holdTracking(true);
    return looksMoving;
}

void UIScrollView::panTouchesLeft() {
    if (!tracking_) return;
    tracking_ = false;
    // Stopped between pages or past an edge, it must not stay there.
    if (std::exchange(settleOnLift_, false) && !dragging_) settle();
    // If settle started a deceleration, the tracking mode stays held and finishMotion releases it.
    if (motion_ != Motion::Decelerating && !dragging_) holdTracking(false);
}

void UIScrollView::settle() {
    const CGPoint now = contentOffset();
    // No velocity and a start at the current place: a pager 320 wide stopped at 450 goes to 320,
    // at 500 to 640. Without paging this only clamps, so content stopped inside its bounds does
    // not move and the delegate hears nothing.
    const CGPoint target = restingOffset(now, CGPointZero, now);
    if (target == now) return;
    decelerateTo(target);
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
    switch (pan.state()) {
        case UIGestureRecognizerStateBegan:
            beginDragging();
            // The finger has already moved by the time the pan is recognised, so the translation
            // so far is applied at once.
            dragTo(pan.translationInView(this));
            break;
        case UIGestureRecognizerStateChanged: dragTo(pan.translationInView(this)); break;
        case UIGestureRecognizerStateEnded: endDragging(pan.velocityInView(this)); break;
        // A cancelled pan takes the same way out as a lift, with no velocity, so the delegate
        // still hears the end and the content still settles.
        case UIGestureRecognizerStateCancelled: endDragging(CGPointZero); break;
        default: break;
    }
}

void UIScrollView::beginDragging() {
    stopMotion();
    // Set before the indicators are updated, which then count the content as moving and show the
    // bars.
    dragging_ = true;
    settleOnLift_ = false;
    updateScrollIndicators();
    holdTracking(true);
    // Recorded before the delegate is called, so an offset set from scrollViewWillBeginDragging
    // shifts it correctly.
    dragStart_ = contentOffset();
    if (keyboardDismissMode_ != UIScrollViewKeyboardDismissModeNone)
        if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void UIScrollView::dragTo(CGPoint translation) {
    if (!dragging_) return;
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // The translation is the total since the pan started, so each move is worked out from the
    // start offset and not added to the last one. The offset runs against the finger: from a start
    // of 10, a finger 50 points down gives -40, which the rubber band turns into -20. An axis that
    // cannot scroll keeps its start value.
    CGPoint p = dragStart_;
    if (canScrollHorizontally()) p.x = dragStart_.x - translation.x;
    if (canScrollVertically()) p.y = dragStart_.y - translation.y;
    if (bounces_) p = {rubberBand(p.x, lo.x, hi.x), rubberBand(p.y, lo.y, hi.y)};
    else p = clamped(p);
    applyContentOffset(p);
}

CGPoint UIScrollView::restingOffset(CGPoint from, CGPoint velocity, CGPoint start) const {
    if (pagingEnabled_) {
        const CGSize page = bounds().size;
        auto axis = [&](CGFloat offset, CGFloat v, CGFloat size, CGFloat start) {
            // A view without size has no pages, and dividing by it would give no usable number.
            if (size <= 0) return offset;
            const CGFloat at = offset / size;
            // Width 320, released at 400, so 1.25 pages: at 500 points per second ceil gives page
            // 2 (640), at -500 floor gives page 1 (320), and at 100 the nearest page, 1, wins.
            CGFloat target = v > kPageTurnVelocity    ? std::ceil(at)
                             : v < -kPageTurnVelocity ? std::floor(at)
                                                      : std::round(at);
            const CGFloat startPage = std::round(start / size);
            // However far the drag went, it ends at most one page from where it started: from page
            // 1, a release at 1000 with ceil gives page 4, held to 2.
            target = clampTo(target, startPage - 1, startPage + 1);
            return target * size;
        };
        return clamped({axis(from.x, velocity.x, page.width, start.x), axis(from.y, velocity.y, page.height, start.y)});
    }
    // Where the velocity decays to nothing: v / (1000 ln(1 / rate)) further on.
    const double reach = 1.0 / (1000 * -std::log(decelerationRate_));
    const CGPoint out{canScrollHorizontally() ? from.x + velocity.x * reach : from.x,
                      canScrollVertically() ? from.y + velocity.y * reach : from.y};
    return clamped(out);
}

void UIScrollView::endDragging(CGPoint fingerVelocity) {
    if (!dragging_) return;
    if (auto control = std::dynamic_pointer_cast<UIScrollViewRefreshing>(refreshControl_))
        control->scrollViewDidEndDragging(*this);
    // The content moves against the finger's way.
    const CGPoint velocity{canScrollHorizontally() ? -fingerVelocity.x : 0,
                           canScrollVertically() ? -fingerVelocity.y : 0};
    const CGPoint from = contentOffset();
    CGPoint target = restingOffset(from, velocity, dragStart_);
    if (auto d = delegate()) {
        d->scrollViewWillEndDraggingWithVelocityTargetContentOffset(*this, {velocity.x / 1000, velocity.y / 1000},
                                                                    &target);
        // The delegate may have written any offset, so its choice is held to the content's limits.
        target = clamped(target);
    }
    dragging_ = false;
    // Compared with the current offset, not `from`, as the delegate may have moved the content
    // meanwhile.
    const bool decelerate = target != contentOffset();
    if (!decelerate) updateScrollIndicators();
    if (auto d = delegate()) d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
    // The delegate may have started a new drag or motion in the callback just made; that one wins
    // over this deceleration. With none, the tracking mode is released here unless a finger is
    // still counted, in which case panTouchesLeft does it.
    if (!decelerate || dragging_ || motion_ != Motion::None) {
        if (!tracking_ && motion_ == Motion::None) holdTracking(false);
        return;
    }
    decelerateTo(target);
}

void UIScrollView::decelerateTo(CGPoint target) {
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    // Read after the delegate call, so the distance and duration fit an offset it may have set.
    const CGPoint now = contentOffset();
    const bool outside = now != clamped(now);
    // Page turns and returns from beyond an edge use the fast rate, whatever decelerationRate
    // says: a 320 point page then takes about 0.64 seconds.
    const double rate = pagingEnabled_ || outside ? UIScrollViewDecelerationRateFast : decelerationRate_;
    // Both axes share one clock and one progress fraction, so the longer way sets the duration.
    const double distance = std::max(std::fabs(target.x - now.x), std::fabs(target.y - now.y));
    startMotion(Motion::Decelerating, target, rate, decayDuration(distance, rate));
}

// --- motion on the clock -------------------------------------------------------------------------

void UIScrollView::startMotion(Motion motion, CGPoint target, double rate, double duration) {
    // Ends the previous motion silently and drops its display link, so two links never drive one
    // view.
    stopMotion();
    motion_ = motion;
    motionFrom_ = contentOffset();
    motionTo_ = target;
    motionRate_ = rate;
    motionDuration_ = duration;
    motionStart_ = CACurrentMediaTime();
    // An animated move does not take the hold, so default-mode work is not kept waiting by it.
    if (motion == Motion::Decelerating) holdTracking(true);
    // With no way worth animating the move is made at once, and the end callback still follows.
    if (duration <= 0) {
        applyContentOffset(target);
        finishMotion(true);
        return;
    }
    std::weak_ptr<UIScrollView> weak = std::static_pointer_cast<UIScrollView>(shared_from_this());
    link_ = CADisplayLink::displayLinkWithBlock([weak](const std::shared_ptr<CADisplayLink>&) {
        if (auto s = weak.lock()) s->tick();
    });
    link_->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
}

void UIScrollView::tick() {
    if (motion_ == Motion::None) return;
    const double t = CACurrentMediaTime() - motionStart_;
    if (t >= motionDuration_) {
        // Sets the exact target instead of evaluating the curve, so a late frame neither
        // overshoots nor leaves a rounding remainder.
        applyContentOffset(motionTo_);
        finishMotion(true);
        return;
    }
    double f;
    // The rate also selects the curve: positive for a deceleration, 0 for an animated offset.
    // Plain decay over 320 points stops at 1 - 0.5 / 320 = 0.9984 of the way; dividing by that
    // value makes the fraction reach 1.
    if (motionRate_ > 0) {
        // Exponential decay, scaled to arrive at the target at the end.
        f = (1 - std::pow(motionRate_, 1000 * t)) / (1 - std::pow(motionRate_, 1000 * motionDuration_));
    } else {
        f = 0.5 - 0.5 * std::cos(M_PI * t / motionDuration_);  // ease in and out
    }
    applyContentOffset(
        {motionFrom_.x + (motionTo_.x - motionFrom_.x) * f, motionFrom_.y + (motionTo_.y - motionFrom_.y) * f});
}

double UIScrollView::motionSpeed() const {
    const double t = CACurrentMediaTime() - motionStart_;
    // Past its duration a motion has no speed, even if the final tick has not run yet.
    if (motion_ == Motion::None || t >= motionDuration_) return 0;
    const double distance = std::hypot(motionTo_.x - motionFrom_.x, motionTo_.y - motionFrom_.y);
    if (motionRate_ > 0) {
        // The derivative of tick's decay.
        const double decay = 1000 * -std::log(motionRate_);
        // A 400 point glide at 0.998 starts near 800 points per second and falls below kStillSpeed
        // after about 2.2 of its 3.3 seconds.
        return distance * decay * std::pow(motionRate_, 1000 * t) / (1 - std::pow(motionRate_, 1000 * motionDuration_));
    }
    // The derivative of the ease curve, highest halfway: 300 points in 0.3 seconds peak at about
    // 1570 points per second.
    return distance * M_PI / (2 * motionDuration_) * std::sin(M_PI * t / motionDuration_);
}

void UIScrollView::finishMotion(bool notify) {
    if (motion_ == Motion::None) return;
    const Motion ended = motion_;
    // Cleared before anything else, so the indicators hide, a repeated call does nothing, and a
    // motion the delegate starts in its callback is not wiped out.
    motion_ = Motion::None;
    if (link_) {
        link_->invalidate();
        link_.reset();
    }
    // A finger still down or a drag under way needs the tracking mode, and its own end releases
    // it.
    if (!tracking_ && !dragging_) holdTracking(false);
    updateScrollIndicators();
    if (!notify) return;
    // Keeps the view alive through the callback, in which the delegate may drop the last reference
    // to it.
    auto keep = shared_from_this();
    if (auto d = delegate()) {
        if (ended == Motion::Decelerating) d->scrollViewDidEndDecelerating(*this);
        else d->scrollViewDidEndScrollingAnimation(*this);
    }
}

// --- refresh control -----------------------------------------------------------------------------

void UIScrollView::setRefreshControl(std::shared_ptr<UIView> control) {
    if (control == refreshControl_) return;
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    // Index 0 places the control behind the other subviews. When it is removed, no control is left
    // to close the room it held open, so the inset goes back to 0.
    if (refreshControl_) insertSubviewAtIndex(refreshControl_, 0);
    else setRefreshControlInsetTop(0);
}

void UIScrollView::setRefreshControlInsetTop(CGFloat top) {
    if (top == refreshInsetTop_) return;
    // Only the limits change here; the offset itself is left alone.
    refreshInsetTop_ = top;
    if (auto d = delegate()) d->scrollViewDidChangeAdjustedContentInset(*this);
}

void UIScrollView::tellRefreshControl() {
    auto control = std::dynamic_pointer_cast<UIScrollViewRefreshing>(refreshControl_);
    if (!control) return;
    // Measured from contentInset alone, so the control's own room counts as pull: with a top inset
    // of 20 and an offset of -70 it is 50. Content scrolled upwards gives a negative number,
    // reported as 0.
    const CGFloat pulled = -contentInset_.top - contentOffset().y;
    control->scrollViewDidPull(*this, std::max<CGFloat>(0, pulled), tracking_);
}

RT_REGISTER(UIScrollView, RT_OP("setContentOffset:animated:", &UIScrollView::setContentOffsetAnimated),
            RT_OP("scrollRectToVisible:animated:", &UIScrollView::scrollRectToVisibleAnimated));
RT_CLASS_DEFINED(UIScrollView)
RT_REGISTER(UIScrollViewPanGestureRecognizer);
RT_CLASS_DEFINED(UIScrollViewPanGestureRecognizer)
