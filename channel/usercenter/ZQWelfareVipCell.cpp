/*
 * Fills the two labels of a VIP table row from a dictionary and colours them as header or level;
 * both steps find the labels by tag and pass over a missing one.
 */
#include "channel/usercenter/ZQWelfareVipCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/graphics/UIFont.h"
#include "uikit/widgets/UIColor+XTExtention.h"

std::shared_ptr<UILabel> ZQWelfareVipCell::column(int64_t index) const {
    return std::dynamic_pointer_cast<UILabel>(contentView()->viewWithTag(10 + index));
}

void ZQWelfareVipCell::setDic(const Value& dic) {
    dic_ = dic;
    // Columns count from 0 but the keys from 1: column 0 shows "item1", column 1 "item2".
    for (int64_t i = 0; i < 2; ++i)
        if (auto label = column(i))
            label->setText(Value(NSString_URLEncode::textString(dic["item" + std::to_string(i + 1)])));
}

// The argument is the old value, so isFirst() is read instead. Both looks are set in full, so a
// reused header cell loses its header style.
void ZQWelfareVipCell::isFirstDidChange(bool) {
    for (int64_t i = 0; i < 2; ++i) {
        auto label = column(i);
        if (!label) continue;
        label->setBackgroundColor(UIColor_XTExtention::colorWithHexString(isFirst() ? "#E2EAFD" : "#F2F3F1"));
        label->setTextColor(UIColor_XTExtention::colorWithHexString(isFirst() ? "#4816CA" : "#666666"));
        label->setFont(UIFont::systemFontOfSizeWeight(16, isFirst() ? UIFontWeightSemibold : UIFontWeightRegular));
    }
}

RT_REGISTER(ZQWelfareVipCell);
RT_CLASS_DEFINED(ZQWelfareVipCell)
