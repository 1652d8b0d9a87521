/*
 * Runs the input steps that login panes share, with the fields and checks supplied by the
 * subclass. A tap on the login button ends editing, isOK walks the checks, and the two texts go to
 * loginBlock_ only when none failed. The agreement links go to protocolBlock_ with an address
 * built from the route table.
 */
#include "channel/screens/ZQLoginPane.h"

#include "channel/core/ZQRouteTable.h"
#include "channel/views/DUVMessage.h"
#include "platform/foundation/NSString.h"

void ZQLoginPane::awakeFromNib() {
    UIView::awakeFromNib();
    // The pointer shares ownership with self() but points at the delegate base, so the pane does
    // not get a second, separate owner count.
    auto delegate = std::shared_ptr<UITextFieldDelegate>(self(), this);
    for (auto field : {firstField(), secondField()})
        if (field) field->setDelegate(delegate);
}

void ZQLoginPane::loginBtnClick(const std::shared_ptr<UIButton>&) {
    endEditing(true);
    if (!isOK() || !loginBlock_) return;
    auto first = firstField(), second = secondField();
    // A missing field is passed on as an empty string, so the block gets two values either way.
    loginBlock_(first ? first->text() : Value(""), second ? second->text() : Value(""));
}

bool ZQLoginPane::isOK() {
    // The list is asked for anew on each call; an empty one passes.
    for (const auto& check : checks()) {
        if (check.passes()) continue;
        toast(Value(check.message));
        return false;
    }
    return true;
}

void ZQLoginPane::doProtocalBtnClick(const std::shared_ptr<UIButton>& sender) {
    if (sender) sender->setSelected(!sender->isSelected());
}

void ZQLoginPane::goToWebVc(const std::shared_ptr<UIButton>& sender) {
    const bool agreement = sender && sender->tag() == 10;
    const Value url(ZQRouteTable::apiBase() +
                    ZQRouteTable::entry(agreement ? ZQRouteTable::kAgreement : ZQRouteTable::kPrivacy));
    const Value title(agreement ? "用户协议" : "隐私协议");
    if (protocolBlock_) protocolBlock_(url, title);
}

bool ZQLoginPane::textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
    if (!field) return true;
    field->resignFirstResponder();
    if (field == firstField())
        if (auto second = secondField()) second->becomeFirstResponder();
    return true;
}

void ZQLoginPane::touchesBegan(const UITouchSet&, UIEvent*) { endEditing(true); }

bool ZQLoginPane::agreed() const {
    auto box = protocolBtn();
    return box && box->isSelected();
}

size_t ZQLoginPane::length(const std::shared_ptr<UITextField>& field) {
    // A missing field or a text that is not a string counts as 0, so a check can compare lengths
    // without testing for null first.
    return field && field->text().isString() ? NSString::length(field->text().str()) : 0;
}

void ZQLoginPane::toast(const Value& message) { DUVMessage::showMessageWithSuperView(message, self()); }

RT_REGISTER(ZQLoginPane, RT_OP("loginBtnClick:", &ZQLoginPane::loginBtnClick), RT_OP("isOK", &ZQLoginPane::isOK),
            RT_OP("doProtocalBtnClick:", &ZQLoginPane::doProtocalBtnClick),
            RT_OP("goToWebVc:", &ZQLoginPane::goToWebVc));
RT_CLASS_DEFINED(ZQLoginPane)
