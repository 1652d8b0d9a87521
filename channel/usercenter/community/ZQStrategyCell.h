// ZQStrategyCell: one guide of the strategy tab, from the nib
// "ZQStrategyCell" of the SDK bundle: its picture, title and date on a card.
//
// Main thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQStrategyCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQStrategyCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIView, bgView, setBgView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UIImageView, picView, setPicView)

public:
    const Value& dic() const { return dic_; }
    // "post_title", "发布时间：" and "post_date", the picture "pic1".
    void setDic(const Value& guide);
    void layoutSubviews() override;

private:
    Value dic_;
};
