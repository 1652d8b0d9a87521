// ZQSuBangView: the form that binds a phone number to the account (nib
// "ZQSuBangView"): phone number, SMS code (type "4"), commit to
// "Sdkhome/bdtel". A bind that succeeds hands backBlock the masked number
// (its first 3 characters, "****", its characters from the 8th on) and
// closes the form with its cover. The user centre's home page opens it on
// a cover view.
//
// Main thread only.
#pragma once

#include <functional>

#include "channel/screens/ZQSuFormView.h"

class ZQSuBangView : public ZQSuFormView {
    RT_CLASS_DECLARED(ZQSuBangView, ZQSuFormView)
    RT_PROPERTY_WEAK(UITextField, numF, setNumF)
    RT_PROPERTY_WEAK(UITextField, codeF, setCodeF)

public:
    void setBackBlock(std::function<void(const Value& maskedPhone)> block) { backBlock_ = std::move(block); }

    void doSendCode(const Value& sender);
    bool isOK();
    void doCommit();
    // Clears both fields; removes the cover and the form.
    void doClose();

    // "138****8000" for "13800138000".
    static Value maskedPhone(const Value& phone);

protected:
    std::vector<std::shared_ptr<UITextField>> fields() override { return {numF(), codeF()}; }
    std::vector<std::shared_ptr<UITextField>> returnOrder() override { return {numF(), codeF()}; }

private:
    std::function<void(const Value&)> backBlock_;
};
