/*
 * Fills the account pane from the stored user name, lists its checks and puts the
 * forgotten-password form on the card. The form is held by a strong property, so it is built once
 * and later taps show the same view.
 */
#include "channel/screens/ZQPwdLoginView.h"

#include "channel/core/ShareVale.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/Class.h"

void ZQPwdLoginView::awakeFromNib() {
    ZQLoginPane::awakeFromNib();
    const Value name = ShareVale::sharedInstance()->userName();
    if (name.isString() && !name.str().empty())
        if (auto field = nameF()) field->setText(name);
}

std::vector<ZQLoginPane::Check> ZQPwdLoginView::checks() {
    return {{[this] { return length(nameF()) >= 6; }, "用户名不少于6位"},
            {[this] { return length(pwdF()) > 0; }, "请输入密码"},
            {[this] { return agreed(); }, "请确认用户协议"}};
}

void ZQPwdLoginView::forgetPwd() {
    if (!forgetView()) {
        // The account views' form, looked up by name: it lives in its own files.
        auto cls = NSClassFromString("ZQSuForgetView");
        // When the class is not found the property stays empty, and the next tap tries again.
        if (cls) setForgetView(UIView_Extension::ViewFromXib(cls));
    }
    auto form = forgetView();
    auto card = loginView();
    // The card is a weak outlet, so it can be gone even when the form exists.
    if (!form || !card) {
        NSLog("ZQPwdLoginView: the forgotten-password form is not available");
        return;
    }
    form->setFrame(CGRectMake(0, 0, 300, 310));
    card->addSubview(form);
}

RT_REGISTER(ZQPwdLoginView, RT_OP("forgetPwd", &ZQPwdLoginView::forgetPwd));
RT_CLASS_DEFINED(ZQPwdLoginView)
