// ZQSuCouponSubViewCol: one sub-account of the coupon picker, from the nib
// "ZQSuCouponSubViewCol" of the SDK bundle: its name in a bordered box
// (purple while chosen) and its claim state, tinted once claimed ("未领"
// stays plain).
//
// Main thread only.
#pragma once

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UILabel.h"

class ZQSuCouponSubViewCol : public UICollectionViewCell {
    RT_CLASS_DECLARED(ZQSuCouponSubViewCol, UICollectionViewCell)
    RT_PROPERTY_WEAK(UILabel, subL, setSubL)
    RT_PROPERTY_WEAK(UILabel, statusL, setStatusL)

public:
    void awakeFromNib() override;
    const Value& dic() const { return dic_; }
    void setDic(const Value& dic);
    void setSelected(bool selected) override;

private:
    Value dic_;
};
