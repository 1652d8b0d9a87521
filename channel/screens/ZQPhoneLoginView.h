// ZQPhoneLoginView: the login card's phone pane: a phone number, the SMS
// code it asks for (a count-down button), the agreement box. Checks, in
// order: the box ticked, the number 11 long, a code typed.
//
// The code button asks the channel API for a login code ("Sdkhome/yzm",
// type "8"); while that request is in flight further taps are ignored.
// After a sent code the button is disabled for a 30 s count-down.
//
// Main thread only.
#pragma once

#include "channel/screens/ZQLoginPane.h"
#include "uikit/widgets/ZQCountDownButton.h"

class ZQPhoneLoginView : public ZQLoginPane {
    RT_CLASS_DECLARED(ZQPhoneLoginView, ZQLoginPane)
    RT_PROPERTY_WEAK(UITextField, phoneF, setPhoneF)
    RT_PROPERTY_WEAK(UITextField, codeF, setCodeF)
    RT_PROPERTY_WEAK(ZQCountDownButton, codeBtn, setCodeBtn)

public:
    static constexpr int kCountDownSeconds = 30;

    // The code button's action.
    void getCode(const std::shared_ptr<ZQCountDownButton>& sender);
    // A code request is in flight.
    bool isAskingForCode() const { return askingForCode_; }

    std::shared_ptr<UITextField> firstField() const override { return phoneF(); }
    std::shared_ptr<UITextField> secondField() const override { return codeF(); }

protected:
    std::vector<Check> checks() override;

private:
    bool askingForCode_ = false;
};
