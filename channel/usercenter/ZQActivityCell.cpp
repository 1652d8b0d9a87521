/*
 * Fills an activity row from one server dictionary and works out that row's height without
 * building a cell. The static height function repeats the nib's vertical layout in numbers, so the
 * two must change together. Texts pass through textString before they reach a label.
 */
#include "channel/usercenter/ZQActivityCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIFont.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include "uikit/widgets/UIColor+XTExtention.h"

using NSString_URLEncode::textString;

void ZQActivityCell::setDic(const Value& dic) {
    dic_ = dic;
    if (auto tag = tagL()) {
        tag->setText(Value(textString(dic["flag"])));
        tag->setBackgroundColor(UIColor_XTExtention::colorWithHexString(textString(dic["flag_color"])));
    }
    if (auto name = nameL()) name->setText(Value(textString(dic["post_title"])));
    if (auto time = timeL()) time->setText(Value("发布时间：" + textString(dic["post_date"])));
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(picView(), dic["pic1"], Value(""));
}

CGFloat ZQActivityCell::heightForDic(const Value& dic, CGFloat width) {
    // The nib's layout: card insets 6, picture 160, gaps 12 and 10, date 18,
    // bottom 18; the title between the 40-point flag and the card's edge.
    const Value attributes = Value::dictionary(
        {{Value(NSFontAttributeName), Value(UIFont::systemFontOfSizeWeight(15, UIFontWeightMedium))}});
    // The 96 points are what the row's width loses beside the title: a 375-point table leaves 279.
    // The floor of 1 keeps the measuring width positive while the table has no width yet.
    const CGFloat titleWidth = std::max<CGFloat>(1, width - 96);
    const CGFloat title =
        std::ceil(NSStringBoundingRectWithSize(textString(dic["post_title"]), CGSizeMake(titleWidth, FLT_MAX),
                                               NSStringDrawingUsesLineFragmentOrigin, attributes)
                      .size.height);
    // A title of up to 20 points gives 250 in all; one measuring 36 gives 266.
    return 6 + 160 + 12 + std::max<CGFloat>(20, title) + 10 + 18 + 18 + 6;
}

void ZQActivityCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // The shadow is set again after each layout, once super has placed the subviews.
    if (auto card = bgView()) UIView_Extension::setShadowWithRadius(*card, 10);
}

RT_REGISTER(ZQActivityCell);
RT_CLASS_DEFINED(ZQActivityCell)
