// ZQLoginRzView: the real-name form (full name and ID-card number), shown on
// the login card when the login answer asks for it, and on a cover by the
// user centre. Forced mode (the login answer's isMustRZ) hides the close
// button and moves the commit button to the left; then only a successful
// check ("login/idcheck") ends the form.
//
// Finishing: a successful check stores the new status (ShareVale isRz and
// the login answer), runs rzBlock, empties the fields and removes the form
// (and its cover with isShowCover). Closing empties the fields and removes
// the form; at login it runs rzBlock, on a cover it does not. While the
// check is in flight the commit button ignores taps.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "channel/core/ZQBaseResponse.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

class ZQLoginRzView : public UIView, public UITextFieldDelegate {
    RT_CLASS_DECLARED(ZQLoginRzView, UIView)
    RT_PROPERTY_WEAK(UITextField, nameF, setNameF)
    RT_PROPERTY_WEAK(UITextField, codeF, setCodeF)
    RT_PROPERTY_WEAK(NSLayoutConstraint, rzBtnLeft, setRzBtnLeft)
    RT_PROPERTY_WEAK(UIButton, closeBtn, setCloseBtn)
    RT_PROPERTY(bool, isShowCover, setIsShowCover)

public:
    using Block = std::function<void()>;

    std::shared_ptr<LoginResult> loginData() const { return loginData_; }
    // Stores the answer and applies its forced mode.
    void setLoginData(std::shared_ptr<LoginResult> data);
    void setRzBlock(Block block) { rzBlock_ = std::move(block); }
    void setGoToDetail(Block block) { goToDetail_ = std::move(block); }
    void setGoToReceive(std::function<void(const Value&)> block) { goToReceive_ = std::move(block); }
    const std::function<void(const Value&)>& goToReceive() const { return goToReceive_; }

    void awakeFromNib() override;
    void doCommit();
    void doClose();
    void showDetail();
    void doReceive();
    bool isOK();
    bool isChecking() const { return checking_; }

    bool textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

private:
    void finish();
    std::shared_ptr<LoginResult> loginData_;
    Block rzBlock_, goToDetail_;
    std::function<void(const Value&)> goToReceive_;
    bool checking_ = false;
};
