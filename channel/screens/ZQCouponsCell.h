// ZQCouponsCell: one coupon of the coupon list, from the nib "ZQCouponsCell"
// of the SDK bundle (reuse identifier "ZQCouponsCell"): name, value, least
// amount, validity, "专用券" or "通用券", and a button that chooses it,
// enabled only for a coupon that may be used now ("av" "1").
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "channel/core/ZQCouponsModel.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQCouponsCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQCouponsCell, UITableViewCell)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, couponsL, setCouponsL)
    RT_PROPERTY_WEAK(UILabel, moneyL, setMoneyL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UIButton, btn, setBtn)
    RT_PROPERTY_WEAK(UIView, bgView, setBgView)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)

public:
    using Block = std::function<void(const std::shared_ptr<ZQCouponsModel>& coupon)>;

    const std::shared_ptr<ZQCouponsModel>& model() const { return model_; }
    void setModel(const std::shared_ptr<ZQCouponsModel>& model);
    void setCouponsBlock(Block block) { couponsBlock_ = std::move(block); }

    void awakeFromNib() override;
    void btnClick();

private:
    std::shared_ptr<ZQCouponsModel> model_;
    Block couponsBlock_;
};
