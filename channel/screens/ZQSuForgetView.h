// ZQSuForgetView: the form that sets a new password with an SMS code (nib
// "ZQSuForgetView"): phone number, new password (hidden unless the eye
// button is selected), SMS code (type "5"), commit to
// "Sdkhome/forgetpassword". Every reply's message is toasted; a change that
// succeeds closes the form half a second later. The stored credentials are
// not touched. The login card's password pane shows it without a cover;
// the user centre sets isShowCover and puts it on a cover view.
//
// Main thread only.
#pragma once

#include "channel/screens/ZQSuFormView.h"

class ZQSuForgetView : public ZQSuFormView {
    RT_CLASS_DECLARED(ZQSuForgetView, ZQSuFormView)
    RT_PROPERTY(bool, isShowCover, setIsShowCover)
    RT_PROPERTY_WEAK(UITextField, numF, setNumF)
    RT_PROPERTY_WEAK(UITextField, pwdF, setPwdF)
    RT_PROPERTY_WEAK(UITextField, codeF, setCodeF)

public:
    static constexpr double kCloseDelay = 0.5;

    void doSendCode(const Value& sender);
    bool isOK();
    void doCommit();
    // Clears the fields; removes the form (and its cover with isShowCover).
    void doClose();
    void showPwdOrHide(const Value& sender);

protected:
    std::vector<std::shared_ptr<UITextField>> fields() override { return {numF(), pwdF(), codeF()}; }
    std::vector<std::shared_ptr<UITextField>> returnOrder() override { return {numF(), pwdF(), codeF()}; }
};
