#include "channel/usercenter/ZQActivityCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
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

void ZQActivityCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    if (auto card = bgView()) UIView_Extension::setShadowWithRadius(*card, 10);
}

RT_REGISTER(ZQActivityCell);
