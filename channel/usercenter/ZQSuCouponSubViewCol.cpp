/*
 * Draws one sub-account of the picker. setDic writes the name and the claim state and colours the
 * state; setSelected colours the name box. Neither touches the other's colours, so filling a cell
 * again leaves its chosen look alone.
 */
#include "channel/usercenter/ZQSuCouponSubViewCol.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/graphics/UIColor.h"
#include "uikit/widgets/UIColor+XTExtention.h"

using NSString_URLEncode::textString;

void ZQSuCouponSubViewCol::awakeFromNib() {
    UICollectionViewCell::awakeFromNib();
    if (auto label = subL()) label->layer()->setBorderColor(UIColor::lightGrayColor()->CGColor());
    if (auto label = statusL())
        label->layer()->setBorderColor(
            UIColor::colorWithRedGreenBlueAlpha(200 / 255.0, 200 / 255.0, 200 / 255.0, 1)->CGColor());
}

void ZQSuCouponSubViewCol::setDic(const Value& dic) {
    dic_ = dic;
    const std::string status = textString(dic["status"]);
    if (auto label = subL()) label->setText(Value(textString(dic["nickname"])));
    if (auto label = statusL()) {
        label->setText(Value(status));
        // Any other text is tinted, an empty one included. Both branches set both colours, because
        // a reused cell still wears those of its last sub-account.
        if (status == "未领") {
            label->setBackgroundColor(UIColor::clearColor());
            label->setTextColor(UIColor::lightGrayColor());
        } else {
            label->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#b5bcd5"));
            label->setTextColor(UIColor_XTExtention::colorWithHexString("#4958A7"));
        }
    }
}

void ZQSuCouponSubViewCol::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    auto label = subL();
    if (!label) return;
    if (selected) {
        const auto purple = UIColor_XTExtention::colorWithHexString("#4958A7");
        label->layer()->setBorderColor(purple->CGColor());
        label->setTextColor(purple);
    } else {
        // Puts back the border from awakeFromNib; the name turns dark grey whatever colour it had
        // before its first selection.
        label->layer()->setBorderColor(UIColor::lightGrayColor()->CGColor());
        label->setTextColor(UIColor::darkGrayColor());
    }
}

RT_REGISTER(ZQSuCouponSubViewCol);
RT_CLASS_DEFINED(ZQSuCouponSubViewCol)
