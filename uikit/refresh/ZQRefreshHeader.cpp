/*
 * Turns scroll offsets into pull progress and state changes, and moves the scroll view's top inset
 * to hold the header in view. Offset changes move the header between idle and pulling while a
 * finger drags, and begin refreshing once it lets go. Entering refreshing queues the inset
 * animation and then the callbacks; leaving it stores the time and undoes the inset. The two
 * halves share insetTDelta_, which the offset handler records during refreshing and
 * leaveRefreshing adds back.
 */
#include "uikit/refresh/ZQRefreshHeader.h"

#include <algorithm>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSUserDefaults.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshConst.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace ZQRefreshConst;

using namespace UIView_ZQExtension;
using namespace UIScrollView_ZQExtension;

std::shared_ptr<ZQRefreshHeader> ZQRefreshHeader::headerWithRefreshingBlock(rt::ReceivingClass cls, Block block) {
    auto header = rt::makeInstance<ZQRefreshHeader>(cls);
    header->initWithFrame(CGRectZero);
    header->setRefreshingBlock(std::move(block));
    return header;
}

std::shared_ptr<ZQRefreshHeader> ZQRefreshHeader::headerWithRefreshingTargetRefreshingAction(
    rt::ReceivingClass cls, const std::shared_ptr<NSObject>& target, const std::string& action) {
    auto header = rt::makeInstance<ZQRefreshHeader>(cls);
    header->initWithFrame(CGRectZero);
    header->setRefreshingTargetRefreshingAction(target, action);
    return header;
}

void ZQRefreshHeader::prepare() {
    ZQRefreshComponent::prepare();
    // Goes through the virtual setter, so a subclass that overrides it also sees the default key.
    setLastUpdatedTimeKey(ZQRefreshHeaderLastUpdatedTimeKey);
    setZQ_h(*this, kHeight);
}

void ZQRefreshHeader::placeSubviews() {
    ZQRefreshComponent::placeSubviews();
    // A negative y puts the header above the content's origin. With a height of 54 and an ignored
    // inset of 10, y is -64.
    setZQ_y(*this, -ZQ_h(*this) - ignoredScrollViewContentInsetTop_);
}

void ZQRefreshHeader::scrollViewContentOffsetDidChange(const Value& change) {
    ZQRefreshComponent::scrollViewContentOffsetDidChange(change);
    auto scroll = scrollView();
    if (!scroll) return;
    const CGFloat offsetY = ZQ_offsetY(*scroll);
    const CGFloat h = ZQ_h(*this);
    if (state() == ZQRefreshStateRefreshing) {
        // The content may be pushed up while refreshing; the inset follows it.
        if (!window()) return;
        const CGFloat top = scrollViewOriginalInset().top;
        // The inset is kept between the original top and that top plus the header's height. With a
        // top of 0 and a height of 54, offset -30 gives 30, offset 100 gives 0 and offset -80
        // gives 54.
        CGFloat insetT = std::max(-offsetY, top);
        insetT = std::min(insetT, h + top);
        setZQ_insetT(*scroll, insetT);
        // Zero or negative: the amount to add to the current inset to get back to the original
        // one.
        insetTDelta_ = top - insetT;
        return;
    }
    // Read again only outside refreshing, because during refreshing the inset includes the
    // header's share and would be mistaken for the original.
    setScrollViewOriginalInset(scroll->contentInset());
    const CGFloat happenOffsetY = -scrollViewOriginalInset().top;
    // Above this offset the header is still hidden behind the top edge, so there is no pull to
    // measure.
    if (offsetY > happenOffsetY) return;
    const CGFloat pullingToRefreshOffsetY = happenOffsetY - h;
    // With a top inset of 20 and a height of 54, the pull starts at -20 and the threshold is -74;
    // an offset of -47 gives 27 / 54 = 0.5.
    const CGFloat percent = (happenOffsetY - offsetY) / h;
    if (scroll->isDragging()) {
        setPullingPercent(percent);
        if (state() == ZQRefreshStateIdle && offsetY < pullingToRefreshOffsetY) setState(ZQRefreshStatePulling);
        else if (state() == ZQRefreshStatePulling && offsetY >= pullingToRefreshOffsetY) setState(ZQRefreshStateIdle);
    } else if (state() == ZQRefreshStatePulling) {
        // Reached on the first offset change after the finger lifts, since the state is still
        // pulling but the drag is over.
        beginRefreshing();
    } else if (percent < 1) {
        setPullingPercent(percent);
    }
}

void ZQRefreshHeader::setState(ZQRefreshState next) {
    // Kept before the base class replaces it, because only idle reached from refreshing stores a
    // time and slides back; idle reached from pulling does not.
    const ZQRefreshState old = state();
    if (next == old) return;
    ZQRefreshComponent::setState(next);
    if (next == ZQRefreshStateRefreshing) enterRefreshing();
    else if (next == ZQRefreshStateIdle && old == ZQRefreshStateRefreshing) leaveRefreshing();
}

void ZQRefreshHeader::enterRefreshing() {
    std::weak_ptr<ZQRefreshHeader> weak = std::static_pointer_cast<ZQRefreshHeader>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = weak.lock();
        auto scroll = self ? self->scrollView() : nullptr;
        if (!scroll) return;
        UIView::animateWithDurationAnimationsCompletion(
            kFastAnimation,
            [self, scroll] {
                const CGFloat top = self->scrollViewOriginalInset().top + ZQ_h(*self);
                setZQ_insetT(*scroll, top);
                // Follows the inset so that the header is fully in view. The offset change also
                // reaches the refreshing branch above, which records insetTDelta_.
                scroll->setContentOffsetAnimated(CGPointMake(0, -top), false);
            },
            [weak](bool) {
                // Runs after the animation, so the caller's work starts with the header already in
                // place.
                if (auto header = weak.lock()) header->executeRefreshingCallback();
            });
    });
}

void ZQRefreshHeader::leaveRefreshing() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(Value::date(PlatformClock::now()), lastUpdatedTimeKey_);
    defaults->synchronize();
    std::weak_ptr<ZQRefreshHeader> weak = std::static_pointer_cast<ZQRefreshHeader>(shared_from_this());
    UIView::animateWithDurationAnimationsCompletion(
        kSlowAnimation,
        [this] {
            // Adds the recorded difference to the present inset: 54 + (-54) = 0 for a list without
            // an inset of its own.
            if (auto scroll = scrollView()) setZQ_insetT(*scroll, ZQ_insetT(*scroll) + insetTDelta_);
            if (isAutomaticallyChangeAlpha()) setAlpha(0.0);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->setPullingPercent(0.0);
            if (self->endRefreshingCompletionBlock()) self->endRefreshingCompletionBlock()();
        });
}

void ZQRefreshHeader::endRefreshing() {
    std::weak_ptr<ZQRefreshHeader> weak = std::static_pointer_cast<ZQRefreshHeader>(shared_from_this());
    // The state stays refreshing until the next main-queue turn, so callers see the change only
    // after they return to the run loop.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) self->setState(ZQRefreshStateIdle);
    });
}

Value ZQRefreshHeader::lastUpdatedTime() const {
    return NSUserDefaults::standardUserDefaults()->objectForKey(lastUpdatedTimeKey_);
}

RT_REGISTER(ZQRefreshHeader, RT_CLASS_OP("headerWithRefreshingBlock:", &ZQRefreshHeader::headerWithRefreshingBlock),
            RT_OP("endRefreshing", &ZQRefreshHeader::endRefreshing));
RT_CLASS_DEFINED(ZQRefreshHeader)
