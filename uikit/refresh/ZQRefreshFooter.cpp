/*
 * Builds footers and gives them their fixed height, their no-more-data state and optional hiding
 * for an empty list. Both factories follow the same order: make an instance of the receiving
 * class, initialise it, then attach the callback. Moving into a table or collection view installs
 * a callback that receives the item total and reads the hiding flag when it runs, so the flag can
 * be switched after the footer is in place.
 */
#include "uikit/refresh/ZQRefreshFooter.h"

#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

std::shared_ptr<ZQRefreshFooter> ZQRefreshFooter::footerWithRefreshingBlock(rt::ReceivingClass cls, Block block) {
    auto footer = rt::makeInstance<ZQRefreshFooter>(cls);
    footer->initWithFrame(CGRectZero);
    footer->setRefreshingBlock(std::move(block));
    return footer;
}

std::shared_ptr<ZQRefreshFooter> ZQRefreshFooter::footerWithRefreshingTargetRefreshingAction(
    rt::ReceivingClass cls, const std::shared_ptr<NSObject>& target, const std::string& action) {
    auto footer = rt::makeInstance<ZQRefreshFooter>(cls);
    footer->initWithFrame(CGRectZero);
    footer->setRefreshingTargetRefreshingAction(target, action);
    return footer;
}

void ZQRefreshFooter::prepare() {
    ZQRefreshComponent::prepare();
    UIView_ZQExtension::setZQ_h(*this, kHeight);
    automaticallyHidden_ = false;
}

void ZQRefreshFooter::willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) {
    ZQRefreshComponent::willMoveToSuperview(newSuperview);
    // A null superview means the footer is being removed, so there is no list to attach to.
    if (!newSuperview) return;
    auto scroll = scrollView();
    if (!scroll || (!dynamic_cast<UITableView*>(scroll.get()) && !dynamic_cast<UICollectionView*>(scroll.get())))
        return;
    // Weak: the scroll view keeps the callback, and the footer lives in the scroll view.
    std::weak_ptr<ZQRefreshFooter> weak = std::static_pointer_cast<ZQRefreshFooter>(shared_from_this());
    UIScrollView_ZQRefresh::setZQ_reloadDataBlock(*scroll, [weak](int64_t total) {
        auto self = weak.lock();
        // With the flag on, a total of 0 hides the footer and a total of 3 shows it again; with
        // the flag off, visibility is left alone.
        if (self && self->automaticallyHidden_) self->setHidden(total == 0);
    });
}

void ZQRefreshFooter::endRefreshingWithNoMoreData() { setState(ZQRefreshStateNoMoreData); }

void ZQRefreshFooter::resetNoMoreData() { setState(ZQRefreshStateIdle); }

RT_REGISTER(ZQRefreshFooter, RT_CLASS_OP("footerWithRefreshingBlock:", &ZQRefreshFooter::footerWithRefreshingBlock),
            RT_OP("endRefreshingWithNoMoreData", &ZQRefreshFooter::endRefreshingWithNoMoreData),
            RT_OP("resetNoMoreData", &ZQRefreshFooter::resetNoMoreData));
RT_CLASS_DEFINED(ZQRefreshFooter)
