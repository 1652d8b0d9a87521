/*
 * Asks for a free user name as the pane loads, checks the registration fields and switches the
 * password between hidden and clear. The reply arrives through a callback that holds the pane
 * weakly, since the request may outlast it.
 */
#include "channel/screens/ZQRandomLoginView.h"

#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"

void ZQRandomLoginView::awakeFromNib() {
    ZQLoginPane::awakeFromNib();
    std::weak_ptr<ZQRandomLoginView> weakSelf = std::static_pointer_cast<ZQRandomLoginView>(self());
    auto params = Value::mutableDictionary();
    params.set(Value("z"), ShareVale::sharedInstance()->appID());
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kOneRegister), params,
        [weakSelf](const Value& reply) {
            auto pane = weakSelf.lock();
            // A name is taken only with status 1 in "z" and a string in "b"; anything else leaves
            // the field as it is, just like a failed request.
            if (!pane || reply["z"].integerValue() != 1 || !reply["b"].isString()) return;
            if (auto field = pane->nameF()) field->setText(reply["b"]);
        },
        [](const Value&) {});
}

std::vector<ZQLoginPane::Check> ZQRandomLoginView::checks() {
    return {{[this] { return agreed(); }, "请确认用户协议"},
            {[this] { return length(nameF()) >= 6; }, "用户名不少于6位"},
            {[this] { return length(pwdF()) >= 6; }, "密码不能少于6位"}};
}

void ZQRandomLoginView::showOrHidePwd(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    sender->setSelected(!sender->isSelected());
    // Uses the state after the flip: a first tap selects the button and turns secure entry off, a
    // second deselects it and turns it on again.
    if (auto field = pwdF()) field->setSecureTextEntry(!sender->isSelected());
}

RT_REGISTER(ZQRandomLoginView, RT_OP("doLoginBtnClick:", &ZQRandomLoginView::doLoginBtnClick),
            RT_OP("showOrHidePwd:", &ZQRandomLoginView::showOrHidePwd));
RT_CLASS_DEFINED(ZQRandomLoginView)
