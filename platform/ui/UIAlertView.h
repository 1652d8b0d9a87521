// UIAlertView: the older alert. It shows itself (show) in a window of its own
// at the alert level, above everything, and keeps itself alive while shown.
// Buttons are numbered in the order they are added: the cancel button given
// to the initialiser is 0, the other titles follow; addButtonWithTitle
// appends. Two buttons sit side by side (cancel on the left), more are rows
// with the cancel button last.
//
// The delegate (held weakly; every method optional) hears, for a tap:
// clickedButtonAtIndex, willDismissWithButtonIndex, then after the fade
// didDismissWithButtonIndex; for dismissWithClickedButtonIndexAnimated (code)
// only the two dismissal calls. Showing: willPresentAlertView, then after the
// fade didPresentAlertView. All on the main run loop and the clock.
//
// Styles with text input add fields (secure for passwords) under the
// message; the first one takes typing once shown. Title and message are
// UILabels, buttons system UIButtons (touch up inside taps them), fields
// UITextFields.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

class UIAlertView;
class UIWindow;

enum UIAlertViewStyle : int64_t {
    UIAlertViewStyleDefault = 0,
    UIAlertViewStyleSecureTextInput = 1,
    UIAlertViewStylePlainTextInput = 2,
    UIAlertViewStyleLoginAndPasswordInput = 3,
};

// Every method is optional; the base bodies are the platform's answers when
// the delegate does not implement them.
class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) {
        (void)alertView, (void)buttonIndex;
    }
    virtual void willPresentAlertView(UIAlertView& alertView) { (void)alertView; }
    virtual void didPresentAlertView(UIAlertView& alertView) { (void)alertView; }
    virtual void alertViewWillDismissWithButtonIndex(UIAlertView& alertView, int64_t buttonIndex) {
        (void)alertView, (void)buttonIndex;
    }
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int64_t buttonIndex) {
        (void)alertView, (void)buttonIndex;
    }
    // Whether the first other button is enabled (asked as the text changes).
    virtual bool alertViewShouldEnableFirstOtherButton(UIAlertView& alertView) {
        (void)alertView;
        return true;
    }
};

class UIAlertView : public UIView {
    RT_CLASS_DECLARED(UIAlertView, UIView)
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(message, setMessage, rt::objectTypeCode("NSString"))
    RT_PROPERTY(int64_t, cancelButtonIndex, setCancelButtonIndex)  // -1
    RT_PROPERTY_DIDSET(UIAlertViewStyle, alertViewStyle, setAlertViewStyle, styleDidChange)

public:
    static constexpr double kFadeDuration = 0.2;

    UIAlertView();
    ~UIAlertView() override;
    void initWithFrame(CGRect frame) override;
    // `others` are the other button titles (a nil title is skipped).
    void initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(const Value& title, const Value& message,
                                                                        std::weak_ptr<UIAlertViewDelegate> delegate,
                                                                        const Value& cancelButtonTitle,
                                                                        const std::vector<Value>& others = {});

    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIAlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The new button's index; -1 for a nil title.
    int64_t addButtonWithTitle(const Value& title);
    int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
    // nil out of range.
    Value buttonTitleAtIndex(int64_t index) const;
    // The first button that is not the cancel button, -1 when none.
    int64_t firstOtherButtonIndex() const;
    // Null for styles without fields or an index out of range.
    std::shared_ptr<UITextField> textFieldAtIndex(int64_t index) const;

    bool isVisible() const { return visible_; }
    void show();
    void dismissWithClickedButtonIndexAnimated(int64_t index, bool animated);
    // What a tap on a button does (tests may call it).
    void tapButton(int64_t index);
    // The view of a button, once shown.
    std::shared_ptr<UIButton> buttonView(int64_t index) const;

    // The alerts shown now, oldest first.
    static std::vector<std::shared_ptr<UIAlertView>> visibleAlertViews();

    void layoutSubviews() override;

private:
    void styleDidChange();
    void build();
    void dismiss(int64_t index, bool animated, bool tapped);
    void updateFirstOtherButton();

    std::weak_ptr<UIAlertViewDelegate> delegate_;
    std::vector<Value> buttons_;
    std::vector<std::shared_ptr<UITextField>> fields_;
    std::vector<std::shared_ptr<UILabel>> labels_;
    std::vector<std::shared_ptr<UIButton>> buttonViews_;
    std::shared_ptr<UIWindow> window_;
    bool visible_ = false;
    bool dismissing_ = false;
};
