// ZQPwdLoginView: the login card's account pane: user name, password, the
// agreement box and the forgotten-password link. Checks, in order: a name of
// 6 or more, a password typed, the box ticked. It shows the last signed-in
// user name when there is one.
//
// The forgotten-password form is the account views' ZQSuForgetView, made
// from its nib on first use and put on the card (loginView).
//
// Main thread only.
#pragma once

#include "channel/screens/ZQLoginPane.h"

class ZQPwdLoginView : public ZQLoginPane {
    RT_CLASS_DECLARED(ZQPwdLoginView, ZQLoginPane)
    RT_PROPERTY_WEAK(UITextField, nameF, setNameF)
    RT_PROPERTY_WEAK(UITextField, pwdF, setPwdF)
    RT_PROPERTY_WEAK(UIView, loginView, setLoginView)
    RT_PROPERTY(std::shared_ptr<UIView>, forgetView, setForgetView)

public:
    void awakeFromNib() override;
    // The forgotten-password link: the form, frame (0, 0, 300, 310), on the card.
    void forgetPwd();

    std::shared_ptr<UITextField> firstField() const override { return nameF(); }
    std::shared_ptr<UITextField> secondField() const override { return pwdF(); }

protected:
    std::vector<Check> checks() override;
};
