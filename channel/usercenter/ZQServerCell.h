// ZQServerCell: one server opening of the server page, from the nib
// "ZQServerCell" of the SDK bundle: the server's name, its opening day and
// hour, and "已开服" (grey) or "未开服" (purple); the dot is drawn in purple.
//
// Main thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQServerCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQServerCell, UITableViewCell)
    RT_PROPERTY_WEAK(UILabel, serverL, setServerL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UILabel, statusL, setStatusL)
    RT_PROPERTY_WEAK(UIImageView, pointIcon, setPointIcon)

public:
    void awakeFromNib() override;
    const Value& dic() const { return dic_; }
    void setDic(const Value& dic);

private:
    Value dic_;
};
