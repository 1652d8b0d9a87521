/*
 * Fills a coupon row from its model and lays the ticket picture behind it. setModel copies the
 * values into the labels once, so a later change to the model shows when it is set again.
 */
#include "channel/usercenter/ZQSuCouponCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "uikit/widgets/UIImage+ZQColor.h"

using NSString_URLEncode::textString;

void ZQSuCouponCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    // The caps hold the left 36 and right 179 points at their size; just the strip between them
    // widens with the cell.
    if (auto background = bgPic())
        if (auto image = UIImage_ZQColor::sdkImageNamed("zq_su_couponCellBg.png"))
            background->setImage(
                image->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 36, 0, 179), UIImageResizingModeStretch));
}

void ZQSuCouponCell::setModel(std::shared_ptr<ZQSuCouponModel> model) {
    model_ = std::move(model);
    // A null model is stored, but the labels keep the former texts.
    if (!model_) return;
    auto show = [](const std::shared_ptr<UILabel>& label, const std::string& text) {
        if (label) label->setText(Value(text));
    };
    show(moneyL(), textString(model_->coupon_money()));
    show(manL(), "满" + textString(model_->pay_money()) + "元可用");
    show(showL(), "适用于《" + textString(model_->gamename()) + "》");
    show(timeL(), textString(model_->time()));
    show(leftL(), textString(model_->condition()));
    show(numberL(), "剩余数量:" + textString(model_->remain_counts()));
}

RT_REGISTER(ZQSuCouponCell);
RT_CLASS_DEFINED(ZQSuCouponCell)
