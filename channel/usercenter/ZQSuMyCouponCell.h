// ZQSuMyCouponCell: one of the player's own coupons, from the nib
// "ZQSuMyCouponCell" of the SDK bundle: the value (its currency sign
// smaller) and minimum payment on the ticket's stub, the rule, the game and
// the expiry beside it. The ticket is in colour for a usable coupon (status
// 1) and grey for the used and unusable ones.
//
// Main thread only.
#pragma once

#include <memory>

#include "channel/usercenter/ZQSuCouponModel.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQSuMyCouponCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQSuMyCouponCell, UITableViewCell)
    RT_PROPERTY_WEAK(UILabel, moneyL, setMoneyL)
    RT_PROPERTY_WEAK(UILabel, manL, setManL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UIImageView, bgPic, setBgPic)

public:
    void awakeFromNib() override;
    std::shared_ptr<ZQSuCouponModel> model() const { return model_; }
    void setModel(std::shared_ptr<ZQSuCouponModel> model);
    const Value& status() const { return status_; }
    void setStatus(const Value& status);
    // The grey ticket and the coloured one.
    std::shared_ptr<UIImage> image0() const { return image0_; }
    std::shared_ptr<UIImage> image1() const { return image1_; }

private:
    std::shared_ptr<ZQSuCouponModel> model_;
    Value status_;
    std::shared_ptr<UIImage> image0_, image1_;
};
