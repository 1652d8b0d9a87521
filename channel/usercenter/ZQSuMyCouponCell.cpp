/*
 * Fills a coupon row in two independent steps: setModel writes the labels, and setStatus picks one
 * of the two ticket pictures. Both pictures are prepared once in awakeFromNib, so that has to run
 * before setStatus can show one. Each outlet is checked before use, so a label the nib leaves
 * unconnected is skipped.
 */
#include "channel/usercenter/ZQSuMyCouponCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/graphics/UIFont.h"
#include "uikit/widgets/UIImage+ZQColor.h"

using NSString_URLEncode::textString;

namespace {
std::shared_ptr<UIImage> ticket(const char* name) {
    auto image = UIImage_ZQColor::sdkImageNamed(name);
    // Keeps the left 226 and right 18 points unscaled; only the strip between them stretches with
    // the row's width.
    return image ? image->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 226, 0, 18), UIImageResizingModeStretch)
                 : nullptr;
}
}  // namespace

void ZQSuMyCouponCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    image0_ = ticket("zq_tab_myCouponBg0.png");
    image1_ = ticket("zq_tab_myCouponBg1.png");
}

void ZQSuMyCouponCell::setModel(std::shared_ptr<ZQSuCouponModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    auto show = [](const std::shared_ptr<UILabel>& label, const std::string& text) {
        if (label) label->setText(Value(text));
    };
    // With money "10" and pay "100" the rule below reads "满100减10".
    const std::string money = textString(model_->coupon_money()), pay = textString(model_->pay_money());
    if (auto label = moneyL())
        label->setAttributedText(
            NSString_URLEncode::getPriceAttributeFirstFont("¥" + money, UIFont::systemFontOfSize(20)));
    show(manL(), "满" + pay + "可用");
    show(showL(), "满" + pay + "减" + money);
    show(nameL(), textString(model_->gamename()) + "可用");
    show(timeL(), textString(model_->end_time()) + "到期");
}

void ZQSuMyCouponCell::setStatus(const Value& status) {
    status_ = status;
    // The page passes its status as text, so "1" is compared by its integer value.
    if (auto background = bgPic()) background->setImage(status.integerValue() == 1 ? image1_ : image0_);
}

RT_REGISTER(ZQSuMyCouponCell);
RT_CLASS_DEFINED(ZQSuMyCouponCell)
