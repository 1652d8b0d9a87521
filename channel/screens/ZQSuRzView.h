// ZQSuRzView: a real-name form (nib "ZQSuRzView"): the person's name and
// identity-card number, checked by "login/idcheck". A check that passes
// stores the status (ShareVale isRz), copies it into loginData when one is
// set, calls rzBlock once and takes the form (and its cover with
// isShowCover) off the screen. Closing without a cover counts as done
// (rzBlock); setting loginData hides the close button. The login road and
// the user centre use the login card's real-name form; this one is for
// openers that want it on a cover view.
//
// Main thread only.
#pragma once

#include <functional>

#include "channel/core/ZQBaseResponse.h"
#include "channel/screens/ZQSuFormView.h"
#include "platform/ui/UIButton.h"

class ZQSuRzView : public ZQSuFormView {
    RT_CLASS_DECLARED(ZQSuRzView, ZQSuFormView)
    RT_PROPERTY(bool, isShowCover, setIsShowCover)
    RT_PROPERTY_WEAK(UITextField, nameF, setNameF)
    RT_PROPERTY_WEAK(UITextField, codeF, setCodeF)
    RT_PROPERTY_WEAK(UIButton, closeBtn, setCloseBtn)

public:
    std::shared_ptr<LoginResult> loginData() const { return loginData_; }
    // Hides the close button.
    void setLoginData(std::shared_ptr<LoginResult> data);
    void setRzBlock(std::function<void()> block) { rzBlock_ = std::move(block); }

    bool isOK();
    void doCommit();
    void doClose();

protected:
    std::vector<std::shared_ptr<UITextField>> fields() override { return {nameF(), codeF()}; }
    std::vector<std::shared_ptr<UITextField>> returnOrder() override { return {nameF(), codeF()}; }

private:
    void done();

    std::shared_ptr<LoginResult> loginData_;
    std::function<void()> rzBlock_;
};
