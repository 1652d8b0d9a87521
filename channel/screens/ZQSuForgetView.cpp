/*
 * Turns the phone number, new password and SMS code into one password-change request. doCommit
 * sends only when no commit is in flight and isOK accepts the fields; a yes is toasted and leads
 * to doClose after a pause, while a refusal or failure leaves the form open for another try. Code
 * requests run apart from this, in the base class.
 */
#include "channel/screens/ZQSuForgetView.h"

#include "channel/core/NetWorkManager.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UIButton.h"

void ZQSuForgetView::doSendCode(const Value& sender) {
    requestCode(sender, numF() ? numF()->text() : Value(""), Value(""), "5");
}

bool ZQSuForgetView::isOK() {
    // The first failed check ends the test, so one tap gives one message: 10 characters and a
    // 5-character password complain of the number alone. Only lengths are compared, not what the
    // characters are.
    if (length(numF()->text()) != 11) {
        toast(Value("请输入正确的手机号"));
        return false;
    }
    if (length(pwdF()->text()) < 6) {
        toast(Value("密码不少于6位"));
        return false;
    }
    if (length(codeF()->text()) == 0) {
        toast(Value("请输入验证码"));
        return false;
    }
    return true;
}

void ZQSuForgetView::doCommit() {
    if (isCommitting() || !isOK()) return;
    beginCommit();
    const Value parameters =
        Value::dictionary({{"phone", numF()->text()}, {"yzm", codeF()->text()}, {"password", pwdF()->text()}});
    // postCommit would show nothing on a yes, so this form posts by itself. The weak pointer keeps
    // a pending request from holding a closed form.
    std::weak_ptr<ZQSuForgetView> weak = std::static_pointer_cast<ZQSuForgetView>(shared_from_this());
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kForgetPassword), parameters,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->endCommit();
            if (!reply.isDictionary()) {
                self->toast(Value(kServerError));
                return;
            }
            if (reply["a"].integerValue() != 1) {
                self->toastRefusal(reply);
                return;
            }
            self->toast(reply["b"]);
            // 0.5 becomes 500,000,000 ns. The form may be gone by then, hence the second lock.
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kCloseDelay * NSEC_PER_SEC)),
                           dispatch_get_main_queue(), [weak] {
                               if (auto form = weak.lock()) form->doClose();
                           });
        },
        [weak](const Value&) {
            if (auto self = weak.lock()) {
                self->endCommit();
                self->toast(Value(kServerError));
            }
        });
}

void ZQSuForgetView::doClose() {
    clearFields();
    closeWithCover(isShowCover());
}

void ZQSuForgetView::showPwdOrHide(const Value& sender) {
    auto eye = sender.as<UIButton>();
    if (!eye) return;
    eye->setSelected(!eye->isSelected());
    // Runs after the flip: a selected eye means readable text.
    if (auto field = pwdF()) field->setSecureTextEntry(!eye->isSelected());
}

RT_REGISTER(ZQSuForgetView, RT_OP("doSendCode:", &ZQSuForgetView::doSendCode),
            RT_OP("doCommit", &ZQSuForgetView::doCommit), RT_OP("doClose", &ZQSuForgetView::doClose),
            RT_OP("showPwdOrHide:", &ZQSuForgetView::showPwdOrHide));
RT_CLASS_DEFINED(ZQSuForgetView)
