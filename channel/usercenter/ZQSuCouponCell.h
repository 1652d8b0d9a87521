// ZQSuCouponCell: one coupon of the coupon centre, from the nib
// "ZQSuCouponCell" of the SDK bundle: a ticket (its value and minimum
// payment on the coloured stub; the game, the validity, the condition and
// how many are left beside it).
//
// Main thread only.
#pragma once

#include <memory>

#include "channel/usercenter/ZQSuCouponModel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQSuCouponCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQSuCouponCell, UITableViewCell)
    RT_PROPERTY_WEAK(UILabel, moneyL, setMoneyL)
    RT_PROPERTY_WEAK(UILabel, manL, setManL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UILabel, leftL, setLeftL)
    RT_PROPERTY_WEAK(UILabel, numberL, setNumberL)
    RT_PROPERTY_WEAK(UIImageView, bgPic, setBgPic)

public:
    void awakeFromNib() override;
    std::shared_ptr<ZQSuCouponModel> model() const { return model_; }
    void setModel(std::shared_ptr<ZQSuCouponModel> model);

private:
    std::shared_ptr<ZQSuCouponModel> model_;
};
