// ZQPingCell: one row of the game comments, from the nib "ZQPingCell" of the
// SDK bundle: avatar, name, time and text, the like count with its button,
// the author's gold reward for a title level and the VIP and payer badges.
// Its height follows the text (the table's automatic heights through the
// nib's constraints). The payer badge opens the title-level help page on
// myVC's navigation controller.
//
// Liking: the button is disabled while its request runs (a double tap sends
// one request) and stays disabled after a success, which marks the comment
// liked and adds one to its count; a refusal or a failed request enables
// it again and shows nothing.
//
// Main thread only; the like's reply arrives on the main queue.
#pragma once

#include <memory>

#include "channel/usercenter/community/ZQPingModel.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"

class ZQPingCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQPingCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIView, bgView, setBgView)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UIButton, goodBtn, setGoodBtn)
    RT_PROPERTY_WEAK(UILabel, numberL, setNumberL)
    RT_PROPERTY_WEAK(UIImageView, goodIcon, setGoodIcon)
    RT_PROPERTY_WEAK(UIView, goldView, setGoldView)
    RT_PROPERTY_WEAK(UILabel, goldL, setGoldL)
    RT_PROPERTY_WEAK(UIImageView, goldPicView, setGoldPicView)
    RT_PROPERTY_WEAK(UIImageView, vipPic, setVipPic)
    RT_PROPERTY_WEAK(UIImageView, payPic, setPayPic)
    RT_PROPERTY_WEAK(NSLayoutConstraint, payPicLeft, setPayPicLeft)

public:
    void awakeFromNib() override;
    void layoutSubviews() override;

    std::shared_ptr<ZQPingModel> model() const { return model_; }
    void setModel(std::shared_ptr<ZQPingModel> model);
    std::shared_ptr<UIViewController> myVC() const { return myVC_.lock(); }
    void setMyVC(const std::shared_ptr<UIViewController>& page) { myVC_ = page; }

    void doGoodBtnClick();
    void goToWebVc();

    // Fills a comment view's shared parts (also the reply page's head).
    struct Outlets {
        std::shared_ptr<UIImageView> icon;
        std::shared_ptr<UILabel> name, time, show, count, goldText;
        std::shared_ptr<UIImageView> goodIcon, goldPic, vip, pay;
        std::shared_ptr<UIButton> good;
        std::shared_ptr<UIView> gold;
        std::shared_ptr<NSLayoutConstraint> payLeft;
    };
    static void fill(const Outlets& outlets, const ZQPingModel& model);
    // Posts the like of `model`; `done` runs on the main queue with whether
    // the server took it (the model is already updated then).
    static void like(const std::shared_ptr<ZQPingModel>& model, std::function<void(bool liked)> done);
    // Pushes the title-level help page on the page's navigation controller.
    static void openTitleHelp(const std::shared_ptr<UIViewController>& page);
    // Ties a nib cell's content view to its edges: the nib's constraints on
    // the content then give the table's automatic row height.
    static void pinContentView(UITableViewCell& cell);

private:
    Outlets outlets();
    std::shared_ptr<ZQPingModel> model_;
    std::weak_ptr<UIViewController> myVC_;
};
