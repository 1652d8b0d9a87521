/*
 * Rounds the notice's corners and sends each button to its block with the error and status held at
 * that moment, so a change to either while the notice is up reaches the block.
 */
#include "channel/screens/ZQPayNoticeView.h"

void ZQPayNoticeView::awakeFromNib() {
    UIView::awakeFromNib();
    layer()->setCornerRadius(5);
    setClipsToBounds(true);
}

void ZQPayNoticeView::doCancel(const Value&) {
    if (!goToGameBlock_) return;
    auto keep = shared_from_this();  // the block may drop the last owner
    removeFromSuperview();
    // Calling a copy keeps the running function alive if the block replaces or clears the member.
    auto block = goToGameBlock_;
    block(payError(), payStatus());
}

void ZQPayNoticeView::doGo(const Value&) {
    if (!goToApplyBlock_) return;
    auto keep = shared_from_this();
    auto block = goToApplyBlock_;
    block(payError(), payStatus());
}

RT_REGISTER(ZQPayNoticeView, RT_OP("doCancel:", &ZQPayNoticeView::doCancel), RT_OP("doGo:", &ZQPayNoticeView::doGo));
RT_CLASS_DEFINED(ZQPayNoticeView)
