/*
 * Makes the notice text read-only on load and, on close, passes the page itself to the hidden
 * block. The page never dismisses itself, so taking it away is up to the block.
 */
#include "channel/screens/ZQNoticeVC.h"

void ZQNoticeVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (auto text = textView()) text->setEditable(false);
}

void ZQNoticeVC::doCloseBtnClick() {
    if (noticeHiddenBlock_) noticeHiddenBlock_(std::static_pointer_cast<ZQNoticeVC>(shared_from_this()));
}

RT_REGISTER(ZQNoticeVC, RT_OP("doCloseBtnClick", &ZQNoticeVC::doCloseBtnClick));
RT_CLASS_DEFINED(ZQNoticeVC)
