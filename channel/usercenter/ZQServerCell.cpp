/*
 * Fills a server row from its dictionary and tints its icon, checking each weakly held outlet
 * before use.
 */
#include "channel/usercenter/ZQServerCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/graphics/UIColor.h"
#include "uikit/widgets/UIColor+XTExtention.h"

using NSString_URLEncode::textString;

void ZQServerCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    if (auto icon = pointIcon()) {
        // Template mode makes the image take the tint colour set below instead of its own colours.
        if (auto image = icon->image())
            icon->setImage(image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
        icon->setTintColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    }
}

void ZQServerCell::setDic(const Value& dic) {
    // Every label present is rewritten from the new dictionary, so a reused cell shows no text
    // from its previous row.
    dic_ = dic;
    if (auto label = serverL()) label->setText(Value(textString(dic["servername"])));
    if (auto label = timeL()) label->setText(Value(textString(dic["day"]) + " " + textString(dic["hour"])));
    if (auto label = statusL()) {
        const bool open = dic["status"].boolValue();
        label->setText(Value(open ? "已开服" : "未开服"));
        label->setBackgroundColor(open ? UIColor::lightGrayColor()
                                       : UIColor_XTExtention::colorWithHexString("#6137E7"));
    }
}

RT_REGISTER(ZQServerCell);
RT_CLASS_DEFINED(ZQServerCell)
