// ZQPingTwoHead: the head of a comment's reply page, from the nib
// "ZQPingTwoHead" of the SDK bundle: the answered comment with its avatar,
// name, time and text, the like count with its button, the author's gold
// reward for a title level and the VIP and payer badges, above a "全部回复"
// strip. The page sizes it (its width, the model's headH) before filling
// it. The payer badge opens the title-level help page on myVC's navigation
// controller.
//
// Liking works as on the comment rows: the button is disabled while its
// request runs and after a success, which marks the shared comment liked
// and adds one to its count (the list shows it when the row fills again);
// a refusal or a failed request enables it again and shows nothing.
//
// Main thread only; the like's reply arrives on the main queue.
#pragma once

#include <memory>

#include "channel/usercenter/community/ZQPingModel.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class ZQPingTwoHead : public UIView {
    RT_CLASS_DECLARED(ZQPingTwoHead, UIView)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UIButton, goodBtn, setGoodBtn)
    RT_PROPERTY_WEAK(UILabel, goodL, setGoodL)
    RT_PROPERTY_WEAK(UIImageView, goodPic, setGoodPic)
    RT_PROPERTY_WEAK(UIView, goldView, setGoldView)
    RT_PROPERTY_WEAK(UILabel, goldL, setGoldL)
    RT_PROPERTY_WEAK(UIImageView, goldPic, setGoldPic)
    RT_PROPERTY_WEAK(UIImageView, vipPic, setVipPic)
    RT_PROPERTY_WEAK(UIImageView, payPic, setPayPic)
    RT_PROPERTY_WEAK(NSLayoutConstraint, payPicLeft, setPayPicLeft)

public:
    void awakeFromNib() override;

    std::shared_ptr<ZQPingModel> model() const { return model_; }
    void setModel(std::shared_ptr<ZQPingModel> model);
    std::shared_ptr<UIViewController> myVC() const { return myVC_.lock(); }
    void setMyVC(const std::shared_ptr<UIViewController>& page) { myVC_ = page; }

    void doGoodBtnClick();
    void goToWebVc();

private:
    std::shared_ptr<ZQPingModel> model_;
    std::weak_ptr<UIViewController> myVC_;
};
