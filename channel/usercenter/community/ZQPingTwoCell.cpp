/*
 * Shows a reply in a table row by lending its views to ZQPingCell, which does the filling, the
 * edge constraints and the opening of the help page.
 */
#include "channel/usercenter/community/ZQPingTwoCell.h"

#include "channel/usercenter/community/ZQPingCell.h"
#include "platform/ui/UITapGestureRecognizer.h"

void ZQPingTwoCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    ZQPingCell::pinContentView(*this);
    if (auto badge = payPic()) {
        auto tap = make<UITapGestureRecognizer>();
        // Held weakly, because the badge inside this cell owns the recognizer and its closure.
        std::weak_ptr<ZQPingTwoCell> weak = std::static_pointer_cast<ZQPingTwoCell>(shared_from_this());
        tap->addAction([weak](UIGestureRecognizer&) {
            if (auto self = weak.lock()) self->goToWebVc();
        });
        badge->addGestureRecognizer(tap);
    }
}

void ZQPingTwoCell::setModel(std::shared_ptr<ZQPingModel> model) {
    model_ = std::move(model);
    // Without a model the old contents stay on view.
    if (!model_) return;
    // Only the parts a reply shows: the like and gold outlets stay empty.
    ZQPingCell::Outlets outlets;
    outlets.icon = iconView();
    outlets.name = nameL();
    outlets.time = timeL();
    outlets.show = showL();
    outlets.vip = vipPic();
    outlets.pay = payPic();
    outlets.payLeft = payPicLeft();
    // fill skips the outlets left empty above, so a reply's like count and reward are not drawn.
    ZQPingCell::fill(outlets, *model_);
}

void ZQPingTwoCell::goToWebVc() { ZQPingCell::openTitleHelp(myVC()); }

RT_REGISTER(ZQPingTwoCell);
RT_CLASS_DEFINED(ZQPingTwoCell)
