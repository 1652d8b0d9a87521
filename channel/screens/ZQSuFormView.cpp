/*
 * Carries the shared course of the account forms, which supply their fields and their checks. Two
 * independent flags, one for code requests and one for commits, are raised before sending and
 * lowered in the reply handlers, so every reply path has to lower its flag or the form stops
 * responding to that tap. Handlers hold the form weakly.
 */
#include "channel/screens/ZQSuFormView.h"

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/views/DUVMessage.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSString.h"
#include "uikit/widgets/ZQCountDownButton.h"

void ZQSuFormView::awakeFromNib() {
    UIView::awakeFromNib();
    auto self = formSelf();
    // Shares the form's ownership but points at its delegate part; stored weakly, so the fields
    // don't keep their own form alive.
    std::weak_ptr<UITextFieldDelegate> delegate = std::shared_ptr<UITextFieldDelegate>(self, self.get());
    for (auto& field : fields())
        if (field) field->setDelegate(delegate);
}

void ZQSuFormView::touchesBegan(const UITouchSet&, UIEvent*) { endEditing(true); }

bool ZQSuFormView::textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
    if (!field) return true;
    field->resignFirstResponder();
    auto order = returnOrder();
    // Writing i + 1 < size avoids the underflow that size - 1 would give for an empty order. The
    // last field finds no successor and just drops the keyboard.
    for (size_t i = 0; i + 1 < order.size(); ++i)
        if (order[i] == field && order[i + 1]) order[i + 1]->becomeFirstResponder();
    return true;
}

void ZQSuFormView::requestCode(const Value& sender, const Value& number, const Value& name, const char* type) {
    auto button = sender.as<ZQCountDownButton>();
    // The button stays enabled until the reply, so the flag stops a second tap before it and the
    // disabled state stops taps during the count-down.
    if (requestingCode_ || (button && !button->isEnabled())) return;
    requestingCode_ = true;
    std::weak_ptr<ZQSuFormView> weak = formSelf();
    NSObject_ZQLoginAPI::getSdkCodeWithNumberNameTypeSuccessFailed(
        number, name, Value(type),
        [weak, button](const std::shared_ptr<ZQBaseResponse>& response) {
            // The button is captured strongly and handled apart from the form, so its count-down
            // starts even if the form has gone.
            auto self = weak.lock();
            if (self) {
                self->requestingCode_ = false;
                self->toast(response ? response->mesage() : Value());
            }
            if (!button) return;
            button->setEnabled(false);
            button->setTitleForState(Value(NSStringWithFormat("剩余%d秒", kCodeSeconds)), UIControlStateNormal);
            button->didChange(
                [](ZQCountDownButton&, int32_t second) { return Value(NSStringWithFormat("剩余%d秒", second)); });
            // The returned text becomes the final title. Both callbacks are set before the count
            // starts.
            button->didFinished([](ZQCountDownButton& b, int32_t) {
                b.setEnabled(true);
                return Value("重新获取");
            });
            button->startWithSecond(kCodeSeconds);
        },
        [weak, button](const Value& message) {
            if (auto self = weak.lock()) {
                self->requestingCode_ = false;
                self->toast(message);
            }
            if (!button) return;
            button->setEnabled(true);
            button->setTitleForState(Value("获取验证码"), UIControlStateNormal);
        });
}

void ZQSuFormView::toast(const Value& message) { DUVMessage::showMessageWithSuperView(message, formSelf()); }

void ZQSuFormView::toastRefusal(const Value& reply) {
    const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply["b"]) : "";
    toast(said.empty() ? Value(kServerError) : Value(said));
}

bool ZQSuFormView::beginCommit() {
    if (committing_) return false;
    committing_ = true;
    return true;
}

void ZQSuFormView::postCommit(const std::string& route, const Value& parameters,
                              std::function<void(ZQSuFormView&)> accepted) {
    // The caller must have called beginCommit. The flag falls before `accepted` runs, and the
    // locked pointer keeps the form alive while `accepted` closes it.
    std::weak_ptr<ZQSuFormView> weak = formSelf();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        route, parameters,
        [weak, accepted = std::move(accepted)](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->endCommit();
            if (!reply.isDictionary() || reply["a"].integerValue() != 1) {
                self->toastRefusal(reply);
                return;
            }
            if (accepted) accepted(*self);
        },
        [weak](const Value&) {
            if (auto self = weak.lock()) {
                self->endCommit();
                self->toast(Value(kServerError));
            }
        });
}

void ZQSuFormView::clearFields() {
    for (auto& field : fields())
        if (field) field->setText(Value(""));
}

void ZQSuFormView::closeWithCover(bool cover) {
    // Removing the cover can drop the last other reference to the form; without this one the call
    // below could run on a destroyed object.
    auto keep = formSelf();
    if (cover)
        if (auto holder = superview()) holder->removeFromSuperview();
    removeFromSuperview();
}

// Counts UTF-16 units, so a character outside the basic plane counts as 2; a value that is not a
// string counts as 0.
size_t ZQSuFormView::length(const Value& text) { return text.isString() ? NSString::utf16(text.str()).size() : 0; }

RT_REGISTER(ZQSuFormView);
RT_CLASS_DEFINED(ZQSuFormView)
