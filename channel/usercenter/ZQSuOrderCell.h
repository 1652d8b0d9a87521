// ZQSuOrderCell: one game of the reservation lists, from the nib
// "ZQSuOrderCell" of the SDK bundle: its picture, name, a line of welfare,
// size and players, up to three welfare tags (the labels tagged 10 to 12;
// unused ones hidden) and a discount badge (hidden without a discount). A
// reused cell shows nothing of its previous game.
//
// Main thread only.
#pragma once

#include <memory>

#include "channel/usercenter/ZQSuOrderModel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQSuOrderCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQSuOrderCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UILabel, tagL, setTagL)

public:
    static constexpr int64_t kFirstTagLabel = 10;

    std::shared_ptr<ZQSuOrderModel> model() const { return model_; }
    void setModel(std::shared_ptr<ZQSuOrderModel> model);
    std::shared_ptr<UILabel> tagLabel(int index);

private:
    std::shared_ptr<ZQSuOrderModel> model_;
};
