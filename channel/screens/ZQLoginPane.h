// ZQLoginPane: what the login card's input panes share (ZQPhoneLoginView,
// ZQPwdLoginView, ZQRandomLoginView). A pane is a view from its nib with two
// text fields, a login button, the agreement check box and two agreement
// links. It checks its input in a fixed order, toasts the first failing
// check's message on itself, and hands accepted input to its controller
// through loginBlock; the agreement links go out through protocolBlock.
//
// A pane makes no request of its own for the login: the controller does.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

class ZQLoginPane : public UIView, public UITextFieldDelegate {
    RT_CLASS_DECLARED(ZQLoginPane, UIView)
    RT_PROPERTY_WEAK(UIButton, protocolBtn, setProtocolBtn)
    RT_PROPERTY_WEAK(UIButton, loginBtn, setLoginBtn)

public:
    using LoginBlock = std::function<void(const Value& first, const Value& second)>;
    using ProtocolBlock = std::function<void(const Value& url, const Value& title)>;

    // One input check: passes, or its message is toasted.
    struct Check {
        std::function<bool()> passes;
        const char* message;
    };

    void setLoginBlock(LoginBlock block) { loginBlock_ = std::move(block); }
    void setProtocolBlock(ProtocolBlock block) { protocolBlock_ = std::move(block); }

    void awakeFromNib() override;
    // The login button: ends editing; when the checks pass, loginBlock gets
    // the two fields' texts.
    void loginBtnClick(const std::shared_ptr<UIButton>& sender);
    // Runs checks() in order; the first that fails is toasted on the pane.
    bool isOK();
    // The check box: toggles its selected (agreed) state.
    void doProtocalBtnClick(const std::shared_ptr<UIButton>& sender);
    // An agreement link: tag 10 the user agreement, any other the privacy policy.
    void goToWebVc(const std::shared_ptr<UIButton>& sender);

    bool textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    virtual std::shared_ptr<UITextField> firstField() const = 0;
    virtual std::shared_ptr<UITextField> secondField() const = 0;

protected:
    virtual std::vector<Check> checks() = 0;
    // The check box is ticked.
    bool agreed() const;
    // The field's text length in UTF-16 units.
    static size_t length(const std::shared_ptr<UITextField>& field);
    void toast(const Value& message);
    std::shared_ptr<ZQLoginPane> self() { return std::static_pointer_cast<ZQLoginPane>(shared_from_this()); }

private:
    LoginBlock loginBlock_;
    ProtocolBlock protocolBlock_;
};
