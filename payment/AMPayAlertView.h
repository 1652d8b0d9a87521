// AMPayAlertView: the payment SDK's alert wrapper. It shows an alert
// controller when the platform has one (the class "UIAlertController" by
// name), presented from a clear controller of its own in a window of its own
// at the alert level, above every screen (a host screen that lays its own
// notice on its window, or hides that window, neither covers nor takes the
// question away), else the older alert view. The window goes once the alert
// is answered. Buttons are numbered in the order they
// are added: with the controller the cancel action (added first) is 0 and
// the others 1, 2, ...; with the older view its own numbering.
//
// Taps and dismissals reach the weakly held delegate asynchronously on the
// main queue, after the call that caused them has returned. Resigning active
// dismisses the alert with the cancel index. The alert lives only as long
// as its owner keeps the wrapper: releasing it takes the alert off the
// screen and tells the delegate nothing.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/ui/UIAlertView.h"

class AMPayAlertView;
class UIAlertController;
class UIViewController;
class UIWindow;

class AMPayAlertViewDelegate {
public:
    virtual ~AMPayAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AMPayAlertView& alert, long index) = 0;
};

class AMPayAlertView : public NSObject, public UIAlertViewDelegate {
    RT_CLASS_DECLARED(AMPayAlertView, NSObject)
public:
    static constexpr long kStyleDefault = 0;
    static constexpr long kStyleCancel = 1;

    // A wrapper with no alert yet (observing resign-active).
    static std::shared_ptr<AMPayAlertView> init();
    // Untitled buttons (nil) are skipped.
    static std::shared_ptr<AMPayAlertView> initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        const Value& title, const Value& message, std::weak_ptr<AMPayAlertViewDelegate> delegate,
        const Value& cancelTitle, std::vector<Value> otherTitles);
    ~AMPayAlertView() override;

    // Adds a button; its index with the controller, else (or for a nil title) -1.
    long actionWithTitleStyle(const Value& title, long style);
    void show();
    // Tells the delegate the index and takes the alert off the screen.
    void dismissWithClickedButtonIndexAnimated(long index, bool animated);
    long cancelButtonIndex() const;

    // The older alert view's callback; the controller's actions call it too.
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t index) override;
    void clickedButtonAtIndex(long index);
    void applicationEnterBackground();

    std::shared_ptr<UIAlertController> alertController() const { return alertController_; }
    std::shared_ptr<UIAlertView> alertView() const { return alertView_; }
    std::shared_ptr<UIViewController> bottomController() const { return bottomController_; }
    // The alert's own window while it is shown.
    std::shared_ptr<UIWindow> window() const { return window_; }

private:
    void internalInit();
    void tellDelegate(long index);
    void stopObserving();
    void takeWindowAway();

    std::weak_ptr<AMPayAlertViewDelegate> delegate_;
    std::shared_ptr<UIAlertView> alertView_;
    std::shared_ptr<UIAlertController> alertController_;
    std::shared_ptr<UIViewController> bottomController_;
    std::shared_ptr<UIWindow> window_;
    long cancelButtonIndex_ = -1;
    long totalIndex_ = 0;
};
