/*
 * Fills the head view with one comment and sends its like. The filling, the like request and the
 * help page all go through ZQPingCell's functions, so the head matches the comment rows. What a
 * like changes on screen is set here, and only while the head still holds the comment that was
 * liked.
 */
#include "channel/usercenter/community/ZQPingTwoHead.h"

#include <cmath>

#include "channel/usercenter/community/ZQPingCell.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "uikit/widgets/UIImage+ZQColor.h"

void ZQPingTwoHead::awakeFromNib() {
    UIView::awakeFromNib();
    const CGAffineTransform turn = CGAffineTransformMakeRotation(-M_PI_4);
    if (auto pic = goldPic()) pic->setTransform(turn);
    if (auto label = goldL()) label->setTransform(turn);
    if (auto badge = payPic()) {
        auto tap = make<UITapGestureRecognizer>();
        // The badge holds the recognizer and the recognizer its action, so a strong reference here
        // would keep the head alive through its own subview.
        std::weak_ptr<ZQPingTwoHead> weak = std::static_pointer_cast<ZQPingTwoHead>(shared_from_this());
        tap->addAction([weak](UIGestureRecognizer&) {
            if (auto self = weak.lock()) self->goToWebVc();
        });
        badge->addGestureRecognizer(tap);
    }
}

void ZQPingTwoHead::setModel(std::shared_ptr<ZQPingModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    ZQPingCell::fill({iconView(), nameL(), timeL(), showL(), goodL(), goldL(), goodPic(), goldPic(), vipPic(), payPic(),
                      goodBtn(), goldView(), payPicLeft()},
                     *model_);
}

void ZQPingTwoHead::doGoodBtnClick() {
    auto button = goodBtn();
    // A direct call does not pass through the button, so its enabled state is tested here too.
    if (!model_ || (button && !button->isEnabled())) return;
    if (button) button->setEnabled(false);
    std::weak_ptr<ZQPingTwoHead> weak = std::static_pointer_cast<ZQPingTwoHead>(shared_from_this());
    auto model = model_;
    ZQPingCell::like(model, [weak, model](bool liked) {
        auto self = weak.lock();
        // Another comment may have been set while the request ran; its count and button must not
        // change.
        if (!self || self->model_ != model) return;
        if (auto b = self->goodBtn()) b->setEnabled(!liked);
        if (!liked) return;
        if (auto count = self->goodL()) count->setText(Value(std::to_string(model->good().integerValue())));
        if (auto icon = self->goodPic()) icon->setImage(UIImage_ZQColor::sdkImageNamed("zq_tab_ping_good1.png"));
    });
}

void ZQPingTwoHead::goToWebVc() { ZQPingCell::openTitleHelp(myVC()); }

RT_REGISTER(ZQPingTwoHead, RT_OP("doGoodBtnClick", &ZQPingTwoHead::doGoodBtnClick));
RT_CLASS_DEFINED(ZQPingTwoHead)
