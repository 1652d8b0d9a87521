// ZQRandomLoginView: the login card's one-tap registration pane: a free user
// name offered by the channel API ("login/oneRegister", asked once when the
// pane loads; a failure leaves the field for the player to fill), a
// password with an eye button, the agreement box. Checks, in order: the box
// ticked, a name of 6 or more, a password of 6 or more.
//
// Main thread only.
#pragma once

#include "channel/screens/ZQLoginPane.h"

class ZQRandomLoginView : public ZQLoginPane {
    RT_CLASS_DECLARED(ZQRandomLoginView, ZQLoginPane)
    RT_PROPERTY_WEAK(UITextField, nameF, setNameF)
    RT_PROPERTY_WEAK(UITextField, pwdF, setPwdF)

public:
    void awakeFromNib() override;
    // The register button (the pane's login button).
    void doLoginBtnClick(const std::shared_ptr<UIButton>& sender) { loginBtnClick(sender); }
    // The eye button: the password shows in clear while it is selected.
    void showOrHidePwd(const std::shared_ptr<UIButton>& sender);

    std::shared_ptr<UITextField> firstField() const override { return nameF(); }
    std::shared_ptr<UITextField> secondField() const override { return pwdF(); }

protected:
    std::vector<Check> checks() override;
};
