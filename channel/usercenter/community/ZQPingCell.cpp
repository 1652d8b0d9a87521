/*
 * Shows a game comment in a table row and handles the taps on its like button and payer badge.
 * setModel gathers the row's views and hands them to the static fill, which writes a model into
 * whichever views it is given, so other comment views can use it with fewer parts. A like goes
 * from doGoodBtnClick to the static like, which updates the shared model before reporting back;
 * the row then redraws only if it still shows that model.
 */
#include "channel/usercenter/community/ZQPingCell.h"

#include <cmath>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

void ZQPingCell::pinContentView(UITableViewCell& cell) {
    // The content view's edges are the cell's, so the nib's constraints on
    // the content decide the cell's fitting height.
    auto content = cell.contentView();
    if (!content) return;
    // Left on, the constraints generated from the autoresizing mask could conflict with the four
    // edges added below.
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The cell must already be owned by a shared_ptr, or shared_from_this throws.
    auto me = std::static_pointer_cast<UIView>(cell.shared_from_this());
    for (auto attribute :
         {NSLayoutAttributeTop, NSLayoutAttributeLeading, NSLayoutAttributeBottom, NSLayoutAttributeTrailing})
        cell.addConstraint(NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
            content, attribute, NSLayoutRelationEqual, me, attribute, 1, 0));
}

void ZQPingCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    pinContentView(*this);
    // Minus 45 degrees, given to picture and label alike so that the text stays in line with the
    // picture behind it.
    const CGAffineTransform turn = CGAffineTransformMakeRotation(-M_PI_4);
    if (auto pic = goldPicView()) pic->setTransform(turn);
    if (auto label = goldL()) label->setTransform(turn);
    if (auto badge = payPic()) {
        auto tap = make<UITapGestureRecognizer>();
        // The cell's badge holds the recognizer, so a strong capture would form a cycle and keep
        // the cell alive.
        std::weak_ptr<ZQPingCell> weak = std::static_pointer_cast<ZQPingCell>(shared_from_this());
        tap->addAction([weak](UIGestureRecognizer&) {
            if (auto self = weak.lock()) self->goToWebVc();
        });
        badge->addGestureRecognizer(tap);
    }
}

// The shadow is set again on each layout pass, after the base class has done its layout.
void ZQPingCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    if (auto card = bgView()) UIView_Extension::setShadowWithRadius(*card, 10);
}

// The values are matched to the fields of Outlets by position. Several share a type, so two
// swapped entries would compile and fill the wrong view; keep this list and the struct in the same
// order.
ZQPingCell::Outlets ZQPingCell::outlets() {
    return {iconView(),    nameL(),  timeL(),  showL(),   numberL(),  goldL(),     goodIcon(),
            goldPicView(), vipPic(), payPic(), goodBtn(), goldView(), payPicLeft()};
}

// Cells are reused, so hidden states are set both ways and a text that isn't a string becomes
// empty, or the previous comment's parts would stay visible.
void ZQPingCell::fill(const Outlets& o, const ZQPingModel& m) {
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(o.icon, m.avatar(), "zq_noPic.png");
    auto show = [](const std::shared_ptr<UILabel>& label, const Value& text) {
        if (label) label->setText(text.isString() ? text : Value(""));
    };
    show(o.name, m.full_name());
    show(o.time, m.createtime());
    show(o.show, m.content());
    if (o.count) o.count->setText(Value(std::to_string(m.good().integerValue())));
    const int64_t liked = m.isgood().integerValue();
    // The number is part of the image name: isgood 0 gives "zq_tab_ping_good0.png" and 1 gives
    // "zq_tab_ping_good1.png".
    if (o.goodIcon)
        o.goodIcon->setImage(UIImage_ZQColor::sdkImageNamed("zq_tab_ping_good" + std::to_string(liked) + ".png"));
    if (o.good) o.good->setEnabled(!m.isgood().boolValue());
    // Below 1, which includes a missing level if it reads as 0, the reward is hidden and its
    // picture and text are left untouched. Level 2 loads "zq_tab_ping_gold2.png" and takes the
    // colour used for levels other than 1.
    const int64_t level = m.level().integerValue();
    if (o.gold) o.gold->setHidden(level < 1);
    if (level >= 1) {
        if (o.goldPic)
            o.goldPic->setImage(
                UIImage_ZQColor::sdkImageNamed(NSStringWithFormat("zq_tab_ping_gold%@.png", m.level())));
        if (o.goldText) {
            // "%@": a reward of 12.5 reads 12.5, not 12.
            o.goldText->setText(Value(NSStringWithFormat("奖励%@金币", m.goldcoin())));
            o.goldText->setTextColor(UIColor_XTExtention::colorWithHexString(level == 1 ? "#6137E7" : "#e6a04d"));
        }
    }
    const bool vip = m.vippic().isString() && !m.vippic().str().empty();
    if (o.vip) {
        o.vip->setHidden(!vip);
        if (vip) UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(o.vip, m.vippic(), "");
    }
    const bool pay = m.paypic().isDictionary() && m.paypic().count() > 0;
    if (o.pay) {
        o.pay->setHidden(!pay);
        if (pay) {
            // The payer badge starts at 60 when the VIP badge is shown and moves to 5 when it
            // isn't.
            if (o.payLeft) o.payLeft->setConstant(vip ? 60 : 5);
            UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(o.pay, m.paypic()["pic"], "");
        }
    }
}

void ZQPingCell::setModel(std::shared_ptr<ZQPingModel> model) {
    model_ = std::move(model);
    // A null model leaves the row's views as they were.
    if (model_) fill(outlets(), *model_);
}

// The callbacks hold the model, so the like is recorded even if the row is gone by then. Only a
// dictionary with "a" equal to 1 counts as success: a count of 4 becomes 5 before `done` runs, so
// the caller can read the new value.
void ZQPingCell::like(const std::shared_ptr<ZQPingModel>& model, std::function<void(bool)> done) {
    auto share = ShareVale::sharedInstance();
    const Value parameters =
        Value::dictionary({{"username", share->userName()}, {"appid", share->appID()}, {"comments_id", model->Id()}});
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkcomments/good", parameters,
        [model, done](const Value& reply) {
            const bool liked = reply.isDictionary() && reply["a"].integerValue() == 1;
            if (liked) {
                model->setIsgood(Value(int64_t{1}));
                model->setGood(Value(model->good().integerValue() + 1));
            }
            done(liked);
        },
        [done](const Value&) { done(false); });
}

void ZQPingCell::doGoodBtnClick() {
    auto button = goodBtn();
    if (!model_ || (button && !button->isEnabled())) return;
    if (button) button->setEnabled(false);
    std::weak_ptr<ZQPingCell> weak = std::static_pointer_cast<ZQPingCell>(shared_from_this());
    auto model = model_;
    like(model, [weak, model](bool liked) {
        // Compares the model objects, not their ids. If the row moved on, the liked model still
        // carries the new count for its next fill.
        auto self = weak.lock();
        // A cell reused for another comment meanwhile is left alone.
        if (!self || self->model_ != model) return;
        if (auto b = self->goodBtn()) b->setEnabled(!liked);
        if (!liked) return;
        if (auto count = self->numberL()) count->setText(Value(std::to_string(model->good().integerValue())));
        if (auto icon = self->goodIcon()) icon->setImage(UIImage_ZQColor::sdkImageNamed("zq_tab_ping_good1.png"));
    });
}

void ZQPingCell::openTitleHelp(const std::shared_ptr<UIViewController>& page) {
    auto web = ZQSuWebVC::fromStoryboard();
    auto navigation = page ? page->navigationController() : nullptr;
    if (!web || !navigation) return;
    // The name, address and flag are set before the push, so they are in place when the page
    // appears.
    web->setName(Value("用户头衔等级说明"));
    web->setUrl(Value(ZQRouteTable::urlFor("Agreement/tx")));
    web->setIsShowSuperVc(true);
    navigation->pushViewControllerAnimated(web, true);
}

void ZQPingCell::goToWebVc() { openTitleHelp(myVC()); }

// Registers the like handler under a string name, which has to be kept in step with whatever
// invokes it by that name.
RT_REGISTER(ZQPingCell, RT_OP("doGoodBtnClick", &ZQPingCell::doGoodBtnClick));
RT_CLASS_DEFINED(ZQPingCell)
