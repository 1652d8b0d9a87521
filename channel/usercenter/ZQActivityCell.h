// ZQActivityCell: one activity of the activities page, from the nib
// "ZQActivityCell" of the SDK bundle: its picture on a card, its flag in the
// flag's colour (clear when the colour is no hex colour), its title over as
// many lines as it needs (the row's height follows) and its date.
//
// Main thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQActivityCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQActivityCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIView, bgView, setBgView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, tagL, setTagL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UIImageView, picView, setPicView)

public:
    const Value& dic() const { return dic_; }
    void setDic(const Value& dic);
    void layoutSubviews() override;
    // The row's height at the table's width: the picture, the date and the
    // title over as many lines as it takes.
    static CGFloat heightForDic(const Value& dic, CGFloat width);

private:
    Value dic_;
};
