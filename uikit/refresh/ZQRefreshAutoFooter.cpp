/*
 * Keeps a footer at the end of a scroll view's content and starts a refresh when the user reaches
 * that end. Two paths here lead to beginRefreshing: offset changes, for content taller than the
 * view, and the end of a pan, for short content too. A shown footer adds its height to the bottom
 * inset and a hidden one adds nothing; willMoveToSuperview and hiddenDidChange keep this balance
 * together. setState schedules the refreshing callback and reports the end of a refresh.
 */
#include "uikit/refresh/ZQRefreshAutoFooter.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/CGGeometry.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;
using namespace UIScrollView_ZQExtension;

void ZQRefreshAutoFooter::prepare() {
    ZQRefreshFooter::prepare();
    triggerPercent_ = 1.0;
    automaticallyRefresh_ = true;
}

void ZQRefreshAutoFooter::willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) {
    ZQRefreshFooter::willMoveToSuperview(newSuperview);
    auto scroll = scrollView();
    if (!scroll) return;
    if (newSuperview) {
        if (newSuperview != scroll) return;
        if (!isHidden()) setZQ_insetB(*scroll, ZQ_insetB(*scroll) + ZQ_h(*this));
        setZQ_y(*this, ZQ_contentH(*scroll));
    } else if (!isHidden()) {
        // Takes back what the shown footer had added; a hidden one has no share in the inset to
        // return.
        setZQ_insetB(*scroll, ZQ_insetB(*scroll) - ZQ_h(*this));
    }
}

void ZQRefreshAutoFooter::scrollViewContentSizeDidChange(const Value& change) {
    ZQRefreshFooter::scrollViewContentSizeDidChange(change);
    if (auto scroll = scrollView()) setZQ_y(*this, ZQ_contentH(*scroll));
}

void ZQRefreshAutoFooter::scrollViewContentOffsetDidChange(const Value& change) {
    ZQRefreshFooter::scrollViewContentOffsetDidChange(change);
    auto scroll = scrollView();
    // A y of 0 means that no content lies above the footer yet, so there is no end to reach.
    if (!scroll || state() != ZQRefreshStateIdle || !automaticallyRefresh_ || ZQ_y(*this) == 0) return;
    const CGFloat h = ZQ_h(*this);
    if (ZQ_insetT(*scroll) + ZQ_contentH(*scroll) <= ZQ_h(*scroll)) return;  // shorter than the view
    // The offset at which the triggerPercent_ share of the footer shows. With content 1000, view
    // 600, footer 44 and a bottom inset of 44, a share of 1.0 gives 1000 - 600 + 44 + 44 - 44 =
    // 444, and 0.5 gives 422.
    const CGFloat trigger = ZQ_contentH(*scroll) - ZQ_h(*scroll) + h * triggerPercent_ + ZQ_insetB(*scroll) - h;
    if (ZQ_offsetY(*scroll) < trigger) return;
    const Value oldValue = change[Value(NSKeyValueChangeOldKey)];
    const Value newValue = change[Value(NSKeyValueChangeNewKey)];
    const auto oldPoint = oldValue.unbox<CGPoint>(kCGPointTypeCode);
    const auto newPoint = newValue.unbox<CGPoint>(kCGPointTypeCode);
    // Only while moving toward the end.
    if (!oldPoint || !newPoint || newPoint->y <= oldPoint->y) return;
    beginRefreshing();
}

void ZQRefreshAutoFooter::scrollViewPanStateDidChange(const Value& change) {
    ZQRefreshFooter::scrollViewPanStateDidChange(change);
    auto scroll = scrollView();
    auto recogniser = pan();
    if (!scroll || !recogniser || state() != ZQRefreshStateIdle) return;
    if (recogniser->state() != UIGestureRecognizerStateEnded) return;
    const CGFloat offsetY = ZQ_offsetY(*scroll);
    if (ZQ_insetT(*scroll) + ZQ_contentH(*scroll) <= ZQ_h(*scroll)) {
        // Short content: released at its resting place or pushed up from it.
        if (offsetY >= -ZQ_insetT(*scroll)) beginRefreshing();
    } else if (offsetY >= ZQ_contentH(*scroll) + ZQ_insetB(*scroll) - ZQ_h(*scroll)) {
        beginRefreshing();
    }
}

void ZQRefreshAutoFooter::setState(ZQRefreshState next) {
    const ZQRefreshState old = state();
    // Without this return a repeated Refreshing would queue a second callback.
    if (next == old) return;
    ZQRefreshFooter::setState(next);
    if (next == ZQRefreshStateRefreshing) {
        // Weak, so the pending call neither keeps the footer alive nor runs after it is gone.
        // shared_from_this needs the footer to be owned by a shared_ptr.
        std::weak_ptr<ZQRefreshAutoFooter> weak = std::static_pointer_cast<ZQRefreshAutoFooter>(shared_from_this());
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kCallbackDelay * NSEC_PER_SEC)),
                       dispatch_get_main_queue(), [weak] {
                           if (auto self = weak.lock()) self->executeRefreshingCallback();
                       });
    } else if ((next == ZQRefreshStateIdle || next == ZQRefreshStateNoMoreData) && old == ZQRefreshStateRefreshing) {
        // Reached only on leaving Refreshing; a change from NoMoreData to Idle ends no refresh.
        if (endRefreshingCompletionBlock()) endRefreshingCompletionBlock()();
    }
}

void ZQRefreshAutoFooter::hiddenDidChange() {
    ZQRefreshFooter::hiddenDidChange();
    auto scroll = scrollView();
    if (isHidden()) {
        // Hiding during a refresh ends it, so the completion block runs here, before the inset
        // shrinks.
        setState(ZQRefreshStateIdle);
        if (scroll) setZQ_insetB(*scroll, ZQ_insetB(*scroll) - ZQ_h(*this));
    } else if (scroll) {
        setZQ_insetB(*scroll, ZQ_insetB(*scroll) + ZQ_h(*this));
        setZQ_y(*this, ZQ_contentH(*scroll));
    }
}

RT_REGISTER(ZQRefreshAutoFooter);
RT_CLASS_DEFINED(ZQRefreshAutoFooter)
