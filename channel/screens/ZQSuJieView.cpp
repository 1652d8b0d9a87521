/*
 * Unbinds the phone of the user named in ShareVale: doGetCode asks for a code by user name, and
 * doCommit sends that code with the user, channel and app values. The base class posts it and
 * handles refusals; only a yes reaches backBlock and then doClose.
 */
#include "channel/screens/ZQSuJieView.h"

#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"

void ZQSuJieView::doGetCode(const Value& sender) {
    requestCode(sender, Value(""), ShareVale::sharedInstance()->userName(), "7");
}

void ZQSuJieView::doCommit() {
    // Comes before the field check, so a tap during a commit shows no message at all.
    if (isCommitting()) return;
    if (length(codeF()->text()) == 0) {
        toast(Value("请输入验证码"));
        return;
    }
    beginCommit();
    endEditing(true);
    auto share = ShareVale::sharedInstance();
    const Value parameters = Value::dictionary({{"code", codeF()->text()},
                                                {"username", share->userName()},
                                                {"cpsId", share->chanelid()},
                                                {"appid", share->appID()}});
    postCommit(ZQRouteTable::entry(ZQRouteTable::kUnbindPhone), parameters, [](ZQSuFormView& form) {
        // The cast holds because postCommit hands back the form it was called on.
        auto& self = static_cast<ZQSuJieView&>(form);
        if (self.backBlock_) {
            // The copy keeps the running function alive even if it sets another backBlock on the
            // form.
            auto block = self.backBlock_;
            block();
        }
        self.doClose();
    });
}

void ZQSuJieView::doClose() {
    clearFields();
    // Removes the superview as well, so the form must sit on a cover of its own.
    closeWithCover(true);
}

RT_REGISTER(ZQSuJieView, RT_OP("doGetCode:", &ZQSuJieView::doGetCode), RT_OP("doCommit", &ZQSuJieView::doCommit),
            RT_OP("doClose", &ZQSuJieView::doClose));
RT_CLASS_DEFINED(ZQSuJieView)
