// ZQPingTwoCell: one row of a comment's replies, from the nib
// "ZQPingTwoCell" of the SDK bundle: avatar, name, time and text with the
// VIP and payer badges (no likes, no gold). Its height follows the text
// (the table's automatic heights through the nib's constraints). The payer
// badge opens the title-level help page on myVC's navigation controller.
//
// Main thread only.
#pragma once

#include <memory>

#include "channel/usercenter/community/ZQPingModel.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"

class ZQPingTwoCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQPingTwoCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UIImageView, vipPic, setVipPic)
    RT_PROPERTY_WEAK(UIImageView, payPic, setPayPic)
    RT_PROPERTY_WEAK(NSLayoutConstraint, payPicLeft, setPayPicLeft)

public:
    void awakeFromNib() override;

    std::shared_ptr<ZQPingModel> model() const { return model_; }
    void setModel(std::shared_ptr<ZQPingModel> model);
    std::shared_ptr<UIViewController> myVC() const { return myVC_.lock(); }
    void setMyVC(const std::shared_ptr<UIViewController>& page) { myVC_ = page; }

    void goToWebVc();

private:
    std::shared_ptr<ZQPingModel> model_;
    std::weak_ptr<UIViewController> myVC_;
};
