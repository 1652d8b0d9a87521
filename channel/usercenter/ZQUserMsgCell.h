// ZQUserMsgCell: one message row of the message centre, from the nib
// "ZQUserMsgCell" of the SDK bundle: title, time, text and the unread dot.
//
// Main thread only.
#pragma once

#include <memory>

#include "channel/usercenter/ZQUserMsgModel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQUserMsgCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQUserMsgCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UIView, pointView, setPointView)

public:
    std::shared_ptr<ZQUserMsgModel> model() const { return model_; }
    // Shows the message; the dot only while it is unread.
    void setModel(std::shared_ptr<ZQUserMsgModel> model);

private:
    std::shared_ptr<ZQUserMsgModel> model_;
};
