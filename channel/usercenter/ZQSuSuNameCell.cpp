/*
 * Fills a table cell from a model and lets its arrow button fold the titles view open and shut.
 * The open state is kept in the model as well as in the cell, so setModel() restores it when the
 * cell is reused; setModel() and the button both apply it through setBtnIsShow().
 */
#include "channel/usercenter/ZQSuSuNameCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/graphics/UIImage.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

void ZQSuSuNameCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    if (auto background = bgView()) {
        background->layer()->setBorderWidth(1);
        background->layer()->setBorderColor(UIColor_XTExtention::colorWithHexString("#6137E7")->CGColor());
    }
    if (auto arrow = btn()) {
        // The nib's arrow, turned to point the other way while expanded.
        if (auto image = UIImage_ZQColor::sdkImageNamed("zq_login_subArrow.png"))
            arrow->setImageForState(
                UIImage::imageWithCGImage(image->CGImage(), image->scale(), UIImageOrientationRight),
                UIControlStateSelected);
    }
}

void ZQSuSuNameCell::setModel(std::shared_ptr<ZQSuSubNameModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    if (auto label = nameL()) label->setText(Value(NSString_URLEncode::textString(model_->nickname())));
    // The marker shows only when lasttime is present and true.
    if (auto marker = lastL()) marker->setHidden(!(model_->lasttime() && model_->lasttime().boolValue()));
    if (auto label = roleL()) label->setText(Value("角色名：" + NSString_URLEncode::textString(model_->rolename())));
    if (auto label = levelL()) label->setText(Value("等级：" + NSString_URLEncode::textString(model_->rolelevel())));
    if (auto label = serverL()) label->setText(Value("区服：" + NSString_URLEncode::textString(model_->zonename())));
    setBtnIsShow(model_->isShow());
}

void ZQSuSuNameCell::doBtnClick(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    sender->setSelected(!sender->isSelected());
    setBtnIsShow(sender->isSelected());
    // Written before the block runs, so a reload started by it finds the new state.
    if (model_) model_->setIsShow(sender->isSelected());
    if (doRefreshBlock_) {
        // Runs a copy, as the block may replace doRefreshBlock_ while it is running.
        auto block = doRefreshBlock_;
        block(indexPath_);
    }
}

// Changes arrow, spacing and titles together so that they cannot disagree; the bottom constant is
// 40 when open and 10 when shut.
void ZQSuSuNameCell::setBtnIsShow(bool show) {
    if (auto arrow = btn()) arrow->setSelected(show);
    if (auto bottom = btnBottom()) bottom->setConstant(show ? 40 : 10);
    if (auto titles = titlesView()) titles->setHidden(!show);
}

RT_REGISTER(ZQSuSuNameCell, RT_OP("doBtnClick:", &ZQSuSuNameCell::doBtnClick));
RT_CLASS_DEFINED(ZQSuSuNameCell)
