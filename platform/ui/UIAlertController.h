// UIAlertController and UIAlertAction: the modern alert and action sheet.
// An alert controller is presented like any controller (custom style with a
// cross-dissolve: the presenter stays on screen and gets no appearance
// calls). Its view dims the window and shows a card: title, message, text
// fields (alert style only), then one row per action. A tap on an enabled
// action dismisses the alert (animated) and runs the action's handler after
// the dismissal, on the main run loop; further taps while it goes are
// ignored. The preferred action's title is bold.
//
// Layout as on the platform: an alert with two actions puts them side by
// side (the cancel action on the left); otherwise rows, the cancel action
// last. While the keyboard is up an alert rises into the room above it. An action sheet sits at the bottom with the
// cancel action in a card of its own below the others. At most one cancel action (a second is refused, logged).
//
// The first text field becomes first responder when the alert has appeared,
// so typing (TouchDriver::type) goes there; the return key moves to the
// next field, and in the last takes the preferred (or only default) action. Title and message are UILabels,
// each action a system UIButton (touch up inside taps it), the fields
// UITextFields.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

enum UIAlertControllerStyle : int64_t {
    UIAlertControllerStyleActionSheet = 0,
    UIAlertControllerStyleAlert = 1,
};

enum UIAlertActionStyle : int64_t {
    UIAlertActionStyleDefault = 0,
    UIAlertActionStyleCancel = 1,
    UIAlertActionStyleDestructive = 2,
};

class UIAlertAction : public NSObject {
    RT_CLASS_DECLARED(UIAlertAction, NSObject)
    RT_PROPERTY_READONLY(Value, title, setTitle)
    RT_PROPERTY_READONLY(UIAlertActionStyle, style, setStyle)
    RT_PROPERTY_DIDSET(bool, enabled, setEnabled, enabledDidChange)  // true

public:
    using Handler = std::function<void(std::shared_ptr<UIAlertAction> action)>;

    UIAlertAction();
    static std::shared_ptr<UIAlertAction> actionWithTitleStyleHandler(Value title, UIAlertActionStyle style,
                                                                      Handler handler);
    bool isEnabled() const { return enabled(); }
    const Handler& handler() const { return handler_; }
    // The alert showing the action listens here (one listener).
    void setEnabledChangeHandler(std::function<void()> handler) { enabledChange_ = std::move(handler); }

private:
    void enabledDidChange();
    Handler handler_;
    std::function<void()> enabledChange_;
};
using UIAlertActionRef = std::shared_ptr<UIAlertAction>;

class UIAlertController : public UIViewController {
    RT_CLASS_DECLARED(UIAlertController, UIViewController)
    RT_PROPERTY_COPY_DIDSET(message, setMessage, messageDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_READONLY(UIAlertControllerStyle, preferredStyle, setPreferredStyle)

public:
    UIAlertController();
    ~UIAlertController() override;
    static std::shared_ptr<UIAlertController> alertControllerWithTitleMessagePreferredStyle(
        Value title, Value message, UIAlertControllerStyle style);

    void addAction(const std::shared_ptr<UIAlertAction>& action);
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    // Must be one of the actions (else ignored).
    void setPreferredAction(const std::shared_ptr<UIAlertAction>& action);
    std::shared_ptr<UIAlertAction> preferredAction() const { return preferred_.lock(); }

    // Alert style only (an action sheet refuses, logged). The handler runs at once.
    void addTextFieldWithConfigurationHandler(std::function<void(std::shared_ptr<UITextField>)> configure);
    const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

    // What a tap on the action's row does (tests may call it).
    void tapAction(const std::shared_ptr<UIAlertAction>& action);
    // The return key in one of the fields: the next field takes the
    // keyboard; in the last one the preferred action is taken, else the
    // only action of the default style (none when there are several).
    void returnPressedIn(UITextField& field);
    // The row showing the action, once the view is loaded.
    std::shared_ptr<UIButton> viewForAction(const UIAlertAction* action) const;
    // The card (title, message, fields, rows).
    std::shared_ptr<UIView> cardView() const { return card_; }

    void loadView() override;
    void viewWillLayoutSubviews() override;
    void viewDidAppear(bool animated) override;

private:
    void messageDidChange();
    void observeKeyboard();
    void build();
    void layoutCard();
    void styleRow(const std::shared_ptr<UIAlertAction>& action);

    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::weak_ptr<UIAlertAction> preferred_;
    std::vector<std::shared_ptr<UITextField>> textFields_;
    std::shared_ptr<UIView> card_;
    std::shared_ptr<UIView> cancelCard_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> messageLabel_;
    std::vector<std::pair<const UIAlertAction*, std::shared_ptr<UIButton>>> rows_;
    CGRect keyboardFrame_{};  // on screen; empty while the keyboard is down
    bool observingKeyboard_ = false;
    bool dismissing_ = false;
};
using UIAlertControllerRef = std::shared_ptr<UIAlertController>;
