/*
 * Fills a reservation row from its model in one pass, turning each field into text first. Optional
 * parts are both rewritten and shown or hidden every time, which is what lets a cell be reused.
 */
#include "channel/usercenter/ZQSuOrderCell.h"

#include "channel/core/NSString+URLEncode.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"

// Index 0 to 2 maps to tags 10 to 12; null if the tagged view is missing or is no label.
std::shared_ptr<UILabel> ZQSuOrderCell::tagLabel(int index) {
    return std::dynamic_pointer_cast<UILabel>(viewWithTag(kFirstTagLabel + index));
}

void ZQSuOrderCell::setModel(std::shared_ptr<ZQSuOrderModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    auto text = [](const Value& value) { return NSString_URLEncode::textString(value); };
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(iconView(), Value(text(model_->pic1())),
                                                            Value("zq_tab_gamePlace.png"));
    if (auto label = nameL()) label->setText(Value(text(model_->gamename())));
    if (auto label = showL())
        label->setText(Value(text(model_->welfare()) + " " + text(model_->gamesize()) + " " +
                             text(model_->downloadnum()) + "人在玩"));
    for (int i = 0; i < 3; ++i) {
        auto label = tagLabel(i);
        if (!label) continue;
        // With two tags in the model, labels 0 and 1 are shown and label 2 is cleared and hidden.
        const bool shown = static_cast<size_t>(i) < model_->fuli().size();
        label->setText(Value(shown ? " " + model_->fuli()[static_cast<size_t>(i)] + " " : ""));
        label->setHidden(!shown);
    }
    if (auto badge = tagL()) {
        const std::string discount = text(model_->box_discount());
        badge->setHidden(discount.empty());
        badge->setText(Value(discount.empty() ? "" : "  " + discount + "  "));
        if (!discount.empty()) {
            // Laid out after the text is set, so the badge has its new size when the corners are
            // rounded.
            badge->layoutIfNeeded();
            UIView_Extension::setCornerRadiusCorners(*badge, 7, 6);  // top right and bottom left
        }
    }
}

RT_REGISTER(ZQSuOrderCell);
RT_CLASS_DEFINED(ZQSuOrderCell)
