/*
 * Runs a pull-up footer that lies past the end of the content. Offset changes during a drag move
 * the state between idle and pulling, and the first offset change after the finger lifts starts
 * refreshing. setState() then widens the bottom inset to hold the footer in view, runs the
 * callback after that animation, and later takes back the amount recorded in lastBottomDelta_. All
 * positions are worked out from the original inset, so the footer's own added room does not
 * disturb them.
 */
#include "uikit/refresh/ZQRefreshBackFooter.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;
using namespace UIScrollView_ZQExtension;

void ZQRefreshBackFooter::willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) {
    ZQRefreshFooter::willMoveToSuperview(newSuperview);
    // Places the footer at once for the content already there, rather than waiting for the next
    // size change.
    scrollViewContentSizeDidChange(Value());
}

void ZQRefreshBackFooter::scrollViewContentSizeDidChange(const Value& change) {
    ZQRefreshFooter::scrollViewContentSizeDidChange(change);
    auto scroll = scrollView();
    if (!scroll) return;
    const UIEdgeInsets inset = scrollViewOriginalInset();
    const CGFloat ignored = ignoredScrollViewContentInsetBottom();
    // The larger value wins: in a 600-point view without insets, 2000 points of content give y =
    // 2000 and 300 points give 600.
    setZQ_y(*this, std::max(ZQ_contentH(*scroll) + ignored, ZQ_h(*scroll) - inset.top - inset.bottom + ignored));
}

CGFloat ZQRefreshBackFooter::heightForContentBreakView() const {
    auto scroll = scrollView();
    if (!scroll) return 0;
    const UIEdgeInsets inset = scrollViewOriginalInset();
    return ZQ_contentH(*scroll) - (scroll->frame().size.height - inset.bottom - inset.top);
}

CGFloat ZQRefreshBackFooter::happenOffsetY() const {
    const CGFloat breakHeight = heightForContentBreakView();
    const CGFloat top = scrollViewOriginalInset().top;
    // With a top inset of 64, a 600-point view and 2000 points of content, breakHeight is 1464 and
    // the result 1400. Content that fits gives the resting offset, -64.
    return breakHeight > 0 ? breakHeight - top : -top;
}

void ZQRefreshBackFooter::scrollViewContentOffsetDidChange(const Value& change) {
    ZQRefreshFooter::scrollViewContentOffsetDidChange(change);
    auto scroll = scrollView();
    // While refreshing, the inset includes the footer's own room and must not be recorded as the
    // original below.
    if (!scroll || state() == ZQRefreshStateRefreshing) return;
    setScrollViewOriginalInset(scroll->contentInset());
    const CGFloat offsetY = ZQ_offsetY(*scroll);
    const CGFloat happen = happenOffsetY();
    if (offsetY <= happen) return;
    const CGFloat h = ZQ_h(*this);
    const CGFloat percent = (offsetY - happen) / h;
    // Only the percentage follows here, and it may pass 1; no state change can start from this
    // branch.
    if (state() == ZQRefreshStateNoMoreData) {
        setPullingPercent(percent);
        return;
    }
    if (scroll->isDragging()) {
        setPullingPercent(percent);
        const CGFloat pullingOffsetY = happen + h;
        // Strictly greater: with happen at 1400 and a height of 44, offset 1444 stays idle and
        // 1445 becomes pulling. Going back to 1444 or less returns to idle.
        if (state() == ZQRefreshStateIdle && offsetY > pullingOffsetY) setState(ZQRefreshStatePulling);
        else if (state() == ZQRefreshStatePulling && offsetY <= pullingOffsetY) setState(ZQRefreshStateIdle);
    } else if (state() == ZQRefreshStatePulling) {
        beginRefreshing();
    } else if (percent < 1) {
        setPullingPercent(percent);
    }
}

void ZQRefreshBackFooter::setState(ZQRefreshState next) {
    // Read before the base call replaces it; the slide back below runs only when leaving the
    // refreshing state.
    const ZQRefreshState old = state();
    if (next == old) return;
    ZQRefreshFooter::setState(next);
    auto scroll = scrollView();
    if (!scroll) return;
    std::weak_ptr<ZQRefreshBackFooter> weak = std::static_pointer_cast<ZQRefreshBackFooter>(shared_from_this());
    if ((next == ZQRefreshStateIdle || next == ZQRefreshStateNoMoreData) && old == ZQRefreshStateRefreshing) {
        UIView::animateWithDurationAnimationsCompletion(
            kSlowAnimation,
            [this, scroll] {
                // Subtracts just what refreshing added, so other changes made to the inset
                // meanwhile survive.
                setZQ_insetB(*scroll, ZQ_insetB(*scroll) - lastBottomDelta_);
                if (isAutomaticallyChangeAlpha()) setAlpha(0.0);
            },
            [weak](bool) {
                // The footer may be gone by the time the slide ends, in which case the completion
                // block is not run.
                auto self = weak.lock();
                if (!self) return;
                self->setPullingPercent(0.0);
                if (self->endRefreshingCompletionBlock()) self->endRefreshingCompletionBlock()();
            });
        // New rows: stop any running deceleration where it is.
        if (heightForContentBreakView() > 0 && UIScrollView_ZQRefresh::ZQ_totalDataCount(*scroll) != lastRefreshCount_)
            setZQ_offsetY(*scroll, ZQ_offsetY(*scroll));
    } else if (next == ZQRefreshStateRefreshing) {
        // Remembered for the end of refreshing, where a different count means that the rows
        // changed.
        lastRefreshCount_ = UIScrollView_ZQRefresh::ZQ_totalDataCount(*scroll);
        UIView::animateWithDurationAnimationsCompletion(
            kFastAnimation,
            [this, scroll] {
                // Short content needs the missing height as well: 300 points in a 600-point view
                // give 44 + 300 = 344, while long content gives 44.
                CGFloat bottom = ZQ_h(*this) + scrollViewOriginalInset().bottom;
                const CGFloat breakHeight = heightForContentBreakView();
                if (breakHeight < 0) bottom -= breakHeight;  // short content
                // Has to be taken before the inset is overwritten on the next line.
                lastBottomDelta_ = bottom - ZQ_insetB(*scroll);
                setZQ_insetB(*scroll, bottom);
                setZQ_offsetY(*scroll, happenOffsetY() + ZQ_h(*this));
            },
            [weak](bool) {
                if (auto self = weak.lock()) self->executeRefreshingCallback();
            });
    }
}

void ZQRefreshBackFooter::endRefreshing() {
    std::weak_ptr<ZQRefreshBackFooter> weak = std::static_pointer_cast<ZQRefreshBackFooter>(shared_from_this());
    // The state is still refreshing when this returns; callers see idle only after the main queue
    // has run. A footer released before then is skipped.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) self->setState(ZQRefreshStateIdle);
    });
}

void ZQRefreshBackFooter::endRefreshingWithNoMoreData() {
    std::weak_ptr<ZQRefreshBackFooter> weak = std::static_pointer_cast<ZQRefreshBackFooter>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) self->setState(ZQRefreshStateNoMoreData);
    });
}

RT_REGISTER(ZQRefreshBackFooter);
RT_CLASS_DEFINED(ZQRefreshBackFooter)
