/*
 * Puts a message into a row that the table may reuse; a missing text is set as an empty string, so
 * the label does not keep the former message's.
 */
#include "channel/usercenter/ZQUserMsgCell.h"

void ZQUserMsgCell::setModel(std::shared_ptr<ZQUserMsgModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    auto show = [](const std::shared_ptr<UILabel>& label, const Value& text) {
        if (label) label->setText(text ? text : Value(""));
    };
    show(nameL(), model_->title());
    show(timeL(), model_->addtime());
    show(showL(), model_->content());
    if (auto dot = pointView()) dot->setHidden(model_->isRead());
}

RT_REGISTER(ZQUserMsgCell);
RT_CLASS_DEFINED(ZQUserMsgCell)
