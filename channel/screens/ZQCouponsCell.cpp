/*
 * Fills one row of the coupon list and reports a tap on its button. awakeFromNib sets the fixed
 * styling once per cell, while setModel rewrites the labels and the button's state for each coupon
 * the cell is given. A tap passes the stored model to the block set by the owner, so the cell
 * itself decides nothing about the order.
 */
#include "channel/screens/ZQCouponsCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

std::shared_ptr<UIColor> rgb(int r, int g, int b) {
    // Dividing by 255.0 keeps the fraction: 48 becomes about 0.188, where integer division would
    // give 0.
    return UIColor::colorWithRedGreenBlueAlpha(r / 255.0, g / 255.0, b / 255.0, 1);
}

}  // namespace

void ZQCouponsCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    setBackgroundColor(UIColor::clearColor());
    setSelectionStyle(UITableViewCellSelectionStyleNone);
    if (auto button = btn()) {
        if (auto label = button->titleLabel()) label->setLineBreakMode(NSLineBreakByWordWrapping);
        button->layer()->setCornerRadius(5);
        // Without clipping, the background images would be drawn square over the rounded corners.
        button->setClipsToBounds(true);
        button->setBackgroundImageForState(UIImage_ZQColor::imageWithColor(rgb(48, 146, 246)), UIControlStateNormal);
        button->setBackgroundImageForState(UIImage_ZQColor::imageWithColor(rgb(170, 170, 170)), UIControlStateDisabled);
    }
    if (auto background = bgView()) {
        background->layer()->setCornerRadius(5);
        background->setClipsToBounds(true);
    }
}

void ZQCouponsCell::setModel(const std::shared_ptr<ZQCouponsModel>& model) {
    model_ = model;
    if (!model) return;
    // A coupon without an id cannot be sent with the order: it is shown, not chosen.
    const bool usable = model->av().description() == "1" && !NSString_URLEncode::textString(model->cid()).empty();
    if (auto button = btn()) {
        button->setEnabled(usable);
        button->layer()->setBackgroundColor(rgb(40, 144, 249)->CGColor());
    }
    // What the reply leaves out is left blank, never shown as "(null)".
    auto text = [](const Value& v) { return Value(NSString_URLEncode::textString(v)); };
    if (auto label = nameL()) label->setText(text(model->coupon_name()));
    if (auto label = couponsL()) label->setText(NSStringWithFormat("%@元", text(model->coupon_money())));
    if (auto label = moneyL()) label->setText(NSStringWithFormat("满%@元可用", text(model->pay_money())));
    if (auto label = timeL()) {
        const Value validity = text(model->av_time());
        // An empty validity blanks the whole label, so the prefix never stands alone.
        label->setText(validity.str().empty() ? Value("") : NSStringWithFormat("有效期:%@", validity));
    }
    // A gid of 0 reads as "通用券"; any other number, such as 7, as "专用券".
    if (auto label = showL()) label->setText(Value(model->gid().integerValue() != 0 ? "专用券" : "通用券"));
}

void ZQCouponsCell::btnClick() {
    // Calling an empty std::function throws, so a cell with no block set ignores the tap.
    if (couponsBlock_) couponsBlock_(model_);
}

RT_REGISTER(ZQCouponsCell, RT_OP("btnClick", &ZQCouponsCell::btnClick));
RT_CLASS_DEFINED(ZQCouponsCell)
