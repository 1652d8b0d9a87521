#include "channel/screens/ZQSuJieView.h"

#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"

void ZQSuJieView::doGetCode(const Value& sender) {
    requestCode(sender, Value(""), ShareVale::sharedInstance()->userName(), "7");
}

void ZQSuJieView::doCommit() {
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
    std::weak_ptr<ZQSuJieView> weak = std::static_pointer_cast<ZQSuJieView>(shared_from_this());
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "Sdkhome/jiebang", parameters,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->endCommit();
            if (!reply.isDictionary() || reply["a"].integerValue() != 1) {
                self->toast(reply.isDictionary() ? reply["b"] : Value(kServerError));
                return;
            }
            if (self->backBlock_) {
                auto block = self->backBlock_;
                block();
            }
            self->doClose();
        },
        [weak](const Value&) {
            if (auto self = weak.lock()) {
                self->endCommit();
                self->toast(Value(kServerError));
            }
        });
}

void ZQSuJieView::doClose() {
    clearFields();
    closeWithCover(true);
}

RT_REGISTER(ZQSuJieView, RT_OP("doGetCode:", &ZQSuJieView::doGetCode), RT_OP("doCommit", &ZQSuJieView::doCommit),
            RT_OP("doClose", &ZQSuJieView::doClose));
