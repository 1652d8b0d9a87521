// UIScrollView: a view whose bounds origin (the content offset) moves over a
// larger content area (the content size, padded by the content inset). The
// user drags the content through the scroll view's pan recogniser; on lift it
// decelerates, pages or bounces back, frame by frame on a display link (so on
// the platform clock), then rests.
//
// What the rest of the library relies on:
//  - contentOffset, contentSize and contentInset tell key-value observers of
//    every set, even of an unchanged value (boxed as NSValue); any set of the
//    offset from outside stops a deceleration or offset animation where it is,
//    without its end callback; set during a drag, the finger drags on from
//    the new offset. A changed offset marks the view for layout and tells
//    the delegate scrollViewDidScroll.
//  - Delegate order for a drag: scrollViewWillBeginDragging, scrollViewDidScroll
//    for each move, scrollViewWillEndDragging (velocity in points per
//    millisecond; the target offset may be changed), scrollViewDidEndDragging
//    (whether it decelerates), then, when it does, scrollViewWillBeginDecelerating,
//    scrollViewDidScroll for each frame, scrollViewDidEndDecelerating. An
//    animated setContentOffset or scrollRectToVisible ends in
//    scrollViewDidEndScrollingAnimation.
//  - The pan recogniser begins only where the view can scroll: content larger
//    than the view along the pan's main direction, or alwaysBounce on that
//    axis, so a vertical list inside a horizontal pager lets sideways drags
//    through to the pager.
//  - From touch-down until it rests again (dragging, decelerating) the main
//    run loop's clock-driven passes run in UITrackingRunLoopMode: work
//    scheduled in the default mode waits; common-mode work runs.
//  - Deceleration: velocity decays by decelerationRate per millisecond; the
//    resting place is clamped to the content and, with paging, is the page
//    (the bounds size) the release velocity points to. Without bounces the
//    drag stops at the edges; with them it pulls half as far beyond them and
//    springs back.
//  - Content touches (delaysContentTouches, the default): a touch that goes
//    down in the content reaches its view only once it has stayed
//    kContentTouchDelay on the clock without becoming a drag, or when it
//    lifts sooner (then began and ended at once); a touch that moves as a
//    drag before then never reaches the content. A touch the content
//    already has and that then drags is taken from it (touchesCancelled)
//    and scrolls, unless canCancelContentTouches is off: then the content
//    keeps it and the view does not scroll. A scroll view that cannot be
//    scrolled (scrollEnabled off) delays nothing.
//  - A touch that goes down while the content moves by itself (a glide,
//    a settle or spring back, an animated setContentOffset or
//    scrollRectToVisible) stops it, and the delegate hears at once that
//    the motion ended (scrollViewDidEndDecelerating, or
//    scrollViewDidEndScrollingAnimation for an animated move). That touch
//    only stops it: its content never sees it (no view's touches... calls,
//    and the content's recognisers drop it), so a row or control that moved
//    under the finger is not acted on. Should the finger drag, the view
//    scrolls. Lifted without a drag, the view settles as a drag ending there
//    would: a pager to its nearest page, content past an edge back inside
//    (a deceleration, told as one); stopped inside its bounds it stays.
//  - A glide slower than kStillSpeed looks still (a glide runs on for
//    about a second at a few points a second before it ends): a touch on it
//    stops it as above, but then goes on to the content as on content at
//    rest. An animated move counts as moving throughout: it is slow only
//    for a frame at either end, and was asked for a moment before.
//  - With a keyboard dismiss mode, a drag that begins resigns the first
//    responder (the keyboard goes; interactive dismissal is not followed).
//  - Insets are used as set (adjustedContentInset adds only a refresh
//    control's room); the behaviour is recorded, no safe-area adjustment is made.
//  - The refresh-control seam: a view set as refreshControl sits at index 0;
//    when it implements UIScrollViewRefreshing it hears how far the content
//    is pulled past its top and when the drag ends, and may add room above
//    the content (setRefreshControlInsetTop).
//
//  - Scroll indicators: thin bars (subviews that take no touches, kept in
//    front) show where the visible part lies along each axis whose content
//    is larger than the view, while the content moves (dragging,
//    decelerating, animating) and for kIndicatorFlashDuration after
//    flashScrollIndicators; they hide when it rests.
//
// Zooming is not built.
// Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UIView.h"

class UIScrollView;

enum UIScrollViewIndicatorStyle : int64_t {
    UIScrollViewIndicatorStyleDefault = 0,
    UIScrollViewIndicatorStyleBlack = 1,
    UIScrollViewIndicatorStyleWhite = 2,
};

enum UIScrollViewKeyboardDismissMode : int64_t {
    UIScrollViewKeyboardDismissModeNone = 0,
    UIScrollViewKeyboardDismissModeOnDrag = 1,
    UIScrollViewKeyboardDismissModeInteractive = 2,
};

enum UIScrollViewContentInsetAdjustmentBehavior : int64_t {
    UIScrollViewContentInsetAdjustmentAutomatic = 0,
    UIScrollViewContentInsetAdjustmentScrollableAxes = 1,
    UIScrollViewContentInsetAdjustmentNever = 2,
    UIScrollViewContentInsetAdjustmentAlways = 3,
};

using UIScrollViewDecelerationRate = CGFloat;
inline constexpr UIScrollViewDecelerationRate UIScrollViewDecelerationRateNormal = 0.998;
inline constexpr UIScrollViewDecelerationRate UIScrollViewDecelerationRateFast = 0.99;

// Every method is optional; the base bodies are what the platform does when
// the delegate does not implement them.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
    // `velocity` in points per millisecond; `targetContentOffset` may be changed.
    virtual void scrollViewWillEndDraggingWithVelocityTargetContentOffset(UIScrollView& scrollView, CGPoint velocity,
                                                                          CGPoint* targetContentOffset) {
        (void)scrollView, (void)velocity, (void)targetContentOffset;
    }
    virtual void scrollViewDidEndDraggingWillDecelerate(UIScrollView& scrollView, bool decelerate) {
        (void)scrollView, (void)decelerate;
    }
    virtual void scrollViewWillBeginDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
    virtual bool scrollViewShouldScrollToTop(UIScrollView& scrollView) {
        (void)scrollView;
        return true;
    }
    virtual void scrollViewDidScrollToTop(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidChangeAdjustedContentInset(UIScrollView& scrollView) { (void)scrollView; }
};

// What a refresh control implements to follow the scroll view it sits in.
class UIScrollViewRefreshing {
public:
    virtual ~UIScrollViewRefreshing() = default;
    // After every offset change: how far the content is pulled down beyond
    // its resting top (0 when it is not), and whether the finger is down.
    virtual void scrollViewDidPull(UIScrollView& scrollView, CGFloat distance, bool tracking) = 0;
    // The finger lifted after a drag, before the scroll view decelerates or
    // springs back (a control that starts refreshing adds its room here).
    virtual void scrollViewDidEndDragging(UIScrollView& scrollView) { (void)scrollView; }
};

// The scroll view's own pan recogniser: also tells its scroll view when a
// finger goes down and when the last one lifts.
class UIScrollViewPanGestureRecognizer : public UIPanGestureRecognizer {
    RT_CLASS_DECLARED(UIScrollViewPanGestureRecognizer, UIPanGestureRecognizer)

public:
    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    // Also after a failed pan's touches lifted (it no longer sees them).
    void reset() override;
    // While possible and the content touch delay runs (see UIScrollView).
    bool isDelayingTouch(const UITouch& touch) const override;
    void setScrollView(std::weak_ptr<UIScrollView> scrollView) { scrollView_ = std::move(scrollView); }

private:
    void afterTouchesLeft();
    void keepFromContent(const std::shared_ptr<UITouch>& touch, UIEvent& event);
    void startContentDelay();
    void endContentDelay();
    std::weak_ptr<UIScrollView> scrollView_;
    uint64_t delayTimer_ = 0;
    bool delayOver_ = false;
};

class UIScrollView : public UIView {
    RT_CLASS_DECLARED(UIScrollView, UIView)

public:
    UIScrollView();
    ~UIScrollView() override;
    void initWithFrame(CGRect frame) override;
    bool initWithCoder(NSCoder& coder) override;

    // --- content -------------------------------------------------------------------
    CGPoint contentOffset() const { return bounds().origin; }
    // Stops a deceleration or offset animation, then sets.
    void setContentOffset(CGPoint offset);
    RT_PROPERTY_ACCESSORS(contentOffset, contentOffset, setContentOffset)
    RT_PROPERTY_DIDSET(CGSize, contentSize, setContentSize, contentSizeDidChange)
    RT_PROPERTY_DIDSET(UIEdgeInsets, contentInset, setContentInset, contentInsetDidChange)
    RT_PROPERTY(UIScrollViewContentInsetAdjustmentBehavior, contentInsetAdjustmentBehavior,
                setContentInsetAdjustmentBehavior)
    // The inset the offsets are bounded by: contentInset plus a refresh
    // control's room.
    UIEdgeInsets adjustedContentInset() const;
    // Animated: over kOffsetAnimationDuration on the clock, ending in
    // scrollViewDidEndScrollingAnimation (no animation when unchanged).
    void setContentOffsetAnimated(CGPoint offset, bool animated);
    // The least scrolling that shows `rect` (content coordinates), within the content.
    void scrollRectToVisibleAnimated(CGRect rect, bool animated);
    // Offsets the content may rest at.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

    // --- behaviour -------------------------------------------------------------------
    RT_PROPERTY_DIDSET(bool, scrollEnabled, setScrollEnabled, scrollEnabledDidChange)  // true
    bool isScrollEnabled() const { return scrollEnabled(); }
    RT_PROPERTY(bool, pagingEnabled, setPagingEnabled)
    bool isPagingEnabled() const { return pagingEnabled(); }
    RT_PROPERTY(bool, bounces, setBounces)  // true
    RT_PROPERTY(bool, alwaysBounceVertical, setAlwaysBounceVertical)
    RT_PROPERTY(bool, alwaysBounceHorizontal, setAlwaysBounceHorizontal)
    RT_PROPERTY(bool, directionalLockEnabled, setDirectionalLockEnabled)
    RT_PROPERTY(UIScrollViewDecelerationRate, decelerationRate, setDecelerationRate)      // normal
    RT_PROPERTY(bool, showsHorizontalScrollIndicator, setShowsHorizontalScrollIndicator)  // true
    RT_PROPERTY(bool, showsVerticalScrollIndicator, setShowsVerticalScrollIndicator)      // true
    RT_PROPERTY(UIScrollViewIndicatorStyle, indicatorStyle, setIndicatorStyle)
    RT_PROPERTY(UIEdgeInsets, scrollIndicatorInsets, setScrollIndicatorInsets)
    RT_PROPERTY(bool, scrollsToTop, setScrollsToTop)                        // true
    RT_PROPERTY(bool, delaysContentTouches, setDelaysContentTouches)        // true
    RT_PROPERTY(bool, canCancelContentTouches, setCanCancelContentTouches)  // true
    RT_PROPERTY(UIScrollViewKeyboardDismissMode, keyboardDismissMode, setKeyboardDismissMode)

    // --- state -----------------------------------------------------------------------
    // A finger is down on the content (touch-down until lift).
    bool isTracking() const { return tracking_; }
    RT_PROPERTY_GETTER(tracking, isTracking)
    // The content follows a finger (the pan began).
    bool isDragging() const { return dragging_; }
    RT_PROPERTY_GETTER(dragging, isDragging)
    // Moving on by itself after a drag.
    bool isDecelerating() const { return motion_ == Motion::Decelerating; }
    RT_PROPERTY_GETTER(decelerating, isDecelerating)

    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer() const { return pan_; }

    std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Scrolls to the top, as a tap on the status bar does, when scrollsToTop
    // and the delegate agrees; then scrollViewDidScrollToTop.
    bool scrollToTop();
    // Shows the scroll indicators for a moment.
    void flashScrollIndicators();
    // The indicator bars (made on first show), for tests and renderers.
    std::shared_ptr<UIView> horizontalScrollIndicator() const { return indicators_[0]; }
    std::shared_ptr<UIView> verticalScrollIndicator() const { return indicators_[1]; }

    // --- refresh control seam ------------------------------------------------------------
    std::shared_ptr<UIView> refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<UIView> control);
    // Room above the content the refresh control holds open (0 when idle).
    void setRefreshControlInsetTop(CGFloat top);
    CGFloat refreshControlInsetTop() const { return refreshInsetTop_; }

    // --- platform constants ----------------------------------------------------------------
    static constexpr double kOffsetAnimationDuration = 0.3;
    // How long a touch in the content waits to become a drag before the
    // content sees it (delaysContentTouches).
    static constexpr double kContentTouchDelay = 0.15;
    // Released slower than this (points per second), a paging scroll view
    // settles on the nearest page instead of turning one.
    static constexpr double kPageTurnVelocity = 200;
    // Slower than this (points per second) a glide looks still to touches.
    static constexpr double kStillSpeed = 10;
    static constexpr double kIndicatorFlashDuration = 0.5;
    static constexpr CGFloat kIndicatorThickness = 3;
    static constexpr CGFloat kIndicatorMinimumLength = 36;

    // Whether the content looks moving to the player: dragged, moved by code
    // (animated), or gliding at kStillSpeed or faster (a glide's slow tail
    // looks still).
    bool looksMoving() const;

    // For the pan recogniser. panTouchDown answers whether the touch
    // stopped content that looked moving (the touch then goes no further).
    bool panTouchDown();
    void panTouchesLeft();
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

protected:
    // Sets the offset without stopping motion; tells observers, marks layout
    // and tells the delegate of a change. Subclasses hook scrolling here.
    virtual void applyContentOffset(CGPoint offset);
    void contentSizeDidChange();
    void contentInsetDidChange();
    void scrollEnabledDidChange();
    // Places the indicators (shown while the content moves) in front;
    // subclasses that add subviews in their layout call it after.
    void updateScrollIndicators();

private:
    enum class Motion { None, Decelerating, Animating };
    void setUpScrolling();
    void handlePan(UIPanGestureRecognizer& pan);
    void beginDragging();
    void dragTo(CGPoint translation);
    void endDragging(CGPoint velocity);
    // Where motion from `from` at `velocity` ends; a pager turns at most
    // one page from `start`.
    CGPoint restingOffset(CGPoint from, CGPoint velocity, CGPoint start) const;
    void decelerateTo(CGPoint target);
    void settle();
    CGPoint clamped(CGPoint offset) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    void startMotion(Motion motion, CGPoint target, double rate, double duration);
    void tick();
    // How fast the content moves by itself now, in points per second.
    double motionSpeed() const;
    void finishMotion(bool notify);
    void stopMotion() { finishMotion(false); }
    void holdTracking(bool hold);
    void tellRefreshControl();
    bool contentIsMoving() const { return dragging_ || motion_ != Motion::None || flashing_ > 0; }

    std::shared_ptr<UIScrollViewPanGestureRecognizer> pan_;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    std::shared_ptr<UIView> refreshControl_;
    CGFloat refreshInsetTop_ = 0;
    bool tracking_ = false;
    bool dragging_ = false;
    bool holdingMode_ = false;
    bool settleOnLift_ = false;
    CGPoint dragStart_{};
    Motion motion_ = Motion::None;
    std::shared_ptr<CADisplayLink> link_;
    std::shared_ptr<UIView> indicators_[2];
    int flashing_ = 0;
    CGPoint motionFrom_{}, motionTo_{};
    double motionStart_ = 0, motionDuration_ = 0, motionRate_ = 0;
};
using UIScrollViewRef = std::shared_ptr<UIScrollView>;
