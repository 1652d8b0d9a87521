/*
 * Fills a guide's row from its dictionary and gives the card its shadow at layout; an outlet that
 * is not connected is skipped.
 */
#include "channel/usercenter/community/ZQStrategyCell.h"

#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"

void ZQStrategyCell::setDic(const Value& guide) {
    dic_ = guide;
    // Cells are reused, so a title that is no string must clear the label, or the previous guide's
    // title would remain.
    if (auto name = nameL()) name->setText(guide["post_title"].isString() ? guide["post_title"] : Value(""));
    if (auto time = timeL()) time->setText(Value(NSStringWithFormat("发布时间：%@", guide["post_date"])));
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(picView(), guide["pic1"], "");
}

void ZQStrategyCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    if (auto card = bgView()) UIView_Extension::setShadowWithRadius(*card, 10);
}

RT_REGISTER(ZQStrategyCell);
RT_CLASS_DEFINED(ZQStrategyCell)
