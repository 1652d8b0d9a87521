// ZQSuJieView: the form that unbinds the account's phone (nib
// "ZQSuJieView"): an SMS code sent to the bound phone (type "7", asked by
// user name) and a commit to "Sdkhome/jiebang". An unbind that succeeds
// calls backBlock and closes the form with its cover.
//
// Main thread only.
#pragma once

#include <functional>

#include "channel/screens/ZQSuFormView.h"

class ZQSuJieView : public ZQSuFormView {
    RT_CLASS_DECLARED(ZQSuJieView, ZQSuFormView)
    RT_PROPERTY_WEAK(UITextField, codeF, setCodeF)

public:
    void setBackBlock(std::function<void()> block) { backBlock_ = std::move(block); }

    void doGetCode(const Value& sender);
    void doCommit();
    // Clears the code; removes the cover and the form.
    void doClose();

protected:
    std::vector<std::shared_ptr<UITextField>> fields() override { return {codeF()}; }

private:
    std::function<void()> backBlock_;
};
