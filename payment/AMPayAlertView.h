// AMPayAlertView: the payment SDK's alert wrapper (title, message, a cancel
// button at index 0 and further buttons from 1). It is shown through the
// installed AMPayAlertPresenter, which reports the tapped button back with
// clickedButtonAtIndex; the answer goes to the weakly held delegate once.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class AMPayAlertView;

class AMPayAlertViewDelegate {
public:
    virtual ~AMPayAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AMPayAlertView& alert, long index) = 0;
};

class AMPayAlertView : public NSObject {
    RT_CLASS(AMPayAlertView, NSObject)
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(message, setMessage, rt::objectTypeCode("NSString"))
public:
    static std::shared_ptr<AMPayAlertView> initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        const Value& title, const Value& message, std::weak_ptr<AMPayAlertViewDelegate> delegate,
        const Value& cancelTitle, std::vector<Value> otherTitles);

    void show();
    // The presenter's answer (also dismissWithClickedButtonIndex). Later answers are ignored.
    void clickedButtonAtIndex(long index);
    long cancelButtonIndex() const { return cancelButtonIndex_; }
    // Cancel title first (when there is one), then the others.
    const std::vector<Value>& buttonTitles() const { return buttons_; }
    bool isAnswered() const { return answered_; }

private:
    std::weak_ptr<AMPayAlertViewDelegate> delegate_;
    std::vector<Value> buttons_;
    long cancelButtonIndex_ = -1;
    bool answered_ = false;
};
