// ZQSuFormView: what the account forms (bind, unbind, forgotten password,
// real name) share: the SMS-code button, toasts on the form itself, the
// keyboard (a touch on the form ends editing, the return key moves on to
// the next field), and one request at a time: while a code request or a
// commit is in flight, further taps on it are ignored.
//
// The code button asks for the code at once, whatever the fields hold. On
// success it toasts the server's message and counts down "剩余%d秒" from 30,
// disabled, ending enabled as "重新获取"; on failure it toasts the message
// and is enabled again as "获取验证码".
//
// Main thread only; replies arrive on the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

class ZQSuFormView : public UIView, public UITextFieldDelegate {
    RT_CLASS_DECLARED(ZQSuFormView, UIView)

public:
    static constexpr int32_t kCodeSeconds = 30;
    static constexpr const char* kServerError = "服务器错误";

    void awakeFromNib() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    // The field resigns; the next one in returnOrder() (if any) takes the keyboard.
    bool textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;

    // A commit in flight (tests wait for its reply).
    bool isCommittingForTesting() const { return committing_; }

protected:
    // The fields in the order the return key walks them (those it moves on from).
    virtual std::vector<std::shared_ptr<UITextField>> returnOrder() { return {}; }
    // Every text field of the form (their delegate becomes the form).
    virtual std::vector<std::shared_ptr<UITextField>> fields() = 0;

    // Asks for an SMS code of `type` for `number` / `name`, driving `sender`
    // (a ZQCountDownButton) as above.
    void requestCode(const Value& sender, const Value& number, const Value& name, const char* type);
    void toast(const Value& message);
    // A refusing reply's "b", or the server error when it says nothing.
    void toastRefusal(const Value& reply);
    // Ends a commit: true when one may start now (none in flight).
    bool beginCommit();
    void endCommit() { committing_ = false; }
    bool isCommitting() const { return committing_; }
    // Posts the commit in flight to `route`: a yes ("a" 1) runs `accepted` on
    // the form, a refusal toasts the server's word, a failure the server error;
    // either way the commit ends. Nothing runs once the form is gone.
    void postCommit(const std::string& route, const Value& parameters, std::function<void(ZQSuFormView&)> accepted);
    std::shared_ptr<ZQSuFormView> formSelf() { return std::static_pointer_cast<ZQSuFormView>(shared_from_this()); }
    // Empties the fields.
    void clearFields();
    // Takes the form off the screen, with its cover (its superview) when asked.
    void closeWithCover(bool cover);

    static size_t length(const Value& text);

private:
    bool requestingCode_ = false, committing_ = false;
};
