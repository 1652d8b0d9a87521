/*
 * Runs the form that binds a phone number: it requests a code, checks the two fields, posts them
 * and, on success, reports the masked number and closes. Sending and the committing state come
 * from the form base; this class supplies the parameters and the success step.
 */
#include "channel/screens/ZQSuBangView.h"

#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/foundation/NSString.h"

void ZQSuBangView::doSendCode(const Value& sender) {
    requestCode(sender, numF() ? numF()->text() : Value(""), Value(""), "4");
}

bool ZQSuBangView::isOK() {
    if (length(numF()->text()) != 11) {
        toast(Value("请输入正确的手机号"));
        return false;
    }
    if (length(codeF()->text()) == 0) {
        toast(Value("请输入验证码"));
        return false;
    }
    return true;
}

// Keeps the first three UTF-16 units and all from the eighth on: "12345678901" gives
// "123****8901". With seven units or fewer there is no tail, so "12345" gives "123****".
Value ZQSuBangView::maskedPhone(const Value& phone) {
    const std::u16string text = NSString::utf16(phone.isString() ? phone.str() : "");
    const std::u16string head = text.substr(0, 3), tail = text.size() > 7 ? text.substr(7) : u"";
    return Value(NSString::utf8(head) + "****" + NSString::utf8(tail));
}

void ZQSuBangView::doCommit() {
    // The committing test comes first, so a repeated tap neither posts again nor shows a toast.
    if (isCommitting() || !isOK()) return;
    beginCommit();
    endEditing(true);
    auto share = ShareVale::sharedInstance();
    // Captured by the callback below, so the number reported is the one that was sent, whatever
    // the field holds by then.
    const Value phone = numF()->text();
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"tel", phone},
                                                {"newcode", codeF()->text()},
                                                {"cpsId", share->chanelid()},
                                                {"appid", share->appID()}});
    postCommit(ZQRouteTable::entry(ZQRouteTable::kBindPhone), parameters, [phone](ZQSuFormView& form) {
        auto& self = static_cast<ZQSuBangView&>(form);
        if (self.backBlock_) {
            // The local copy keeps the block alive while it runs, even if it replaces backBlock_.
            auto block = self.backBlock_;
            block(maskedPhone(phone));
        }
        self.doClose();
    });
}

void ZQSuBangView::doClose() {
    clearFields();
    closeWithCover(true);
}

RT_REGISTER(ZQSuBangView, RT_OP("doSendCode:", &ZQSuBangView::doSendCode), RT_OP("doCommit", &ZQSuBangView::doCommit),
            RT_OP("doClose", &ZQSuBangView::doClose));
RT_CLASS_DEFINED(ZQSuBangView)
