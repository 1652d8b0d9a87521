// The on-screen keyboard, simulated: when a responder that takes typing
// (UIKeyInput) or has an input view becomes first responder, the keyboard
// comes up; when none does any more, it goes down. Each move posts the
// platform's notifications on the default centre, on the main thread:
//
//   up:     UIKeyboardWillShowNotification, UIKeyboardWillChangeFrameNotification
//           ... kAnimationDuration s on the clock ...
//           UIKeyboardDidShowNotification, UIKeyboardDidChangeFrameNotification
//   down:   UIKeyboardWillHideNotification, UIKeyboardWillChangeFrameNotification
//           ... kAnimationDuration s ...
//           UIKeyboardDidHideNotification, UIKeyboardDidChangeFrameNotification
//
// with user info: UIKeyboardFrameBeginUserInfoKey and ...FrameEndUserInfoKey
// (screen rectangles boxed as NSValue; a keyboard coming up begins just
// below the screen), UIKeyboardAnimationDurationUserInfoKey (0.25),
// UIKeyboardAnimationCurveUserInfoKey (7) and UIKeyboardIsLocalUserInfoKey.
// Moving between two responders that type, or reloadInputViews, posts the
// "up" sequence again with the new frame.
//
// What shows: the responder's inputView (its own height; the width of the
// screen), else the system keyboard stand-in (a plain grey UIKeyboard view
// of the platform's height for the orientation plus the bottom safe area),
// with the inputAccessoryView on top. The stand-in spans the screen's
// width and draws its keys inside the safe area. While the keyboard is up (from the
// will-show notice until the did-hide one), the application's windows hold a
// non-opaque, never key UIKeyboardWindow above every other level, holding
// UIInputSetContainerView > UIInputSetHostView > the accessory and input
// views. Points outside the host view pass through to the windows behind.
//
// The keyboard installs itself in UIResponder::firstResponderChangeHook()
// the first time a text field or text view is made (or install() is called);
// it keeps no state across a reset of the application.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

// The notification names and most keys are declared with the notification
// centre (platform/dispatch/NSNotificationCenter.h); these two are the
// keyboard's own.
inline constexpr const char* UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
inline constexpr const char* UIKeyboardIsLocalUserInfoKey = "UIKeyboardIsLocalUserInfoKey";

// The system keyboard's stand-in: a grey panel.
class UIKeyboard : public UIView {
    RT_CLASS_DECLARED(UIKeyboard, UIView)
public:
    void initWithFrame(CGRect frame) override;
    void drawRect(CGRect rect) override;
};

// The full-window view of the keyboard window; takes no touches itself.
class UIInputSetContainerView : public UIView {
    RT_CLASS_DECLARED(UIInputSetContainerView, UIView)
public:
    std::shared_ptr<UIView> hitTestWithEvent(CGPoint point, UIEvent* event) override;
};

// The keyboard's area: the accessory view on top, the input view below.
class UIInputSetHostView : public UIView {
    RT_CLASS_DECLARED(UIInputSetHostView, UIView)
};

// The window that holds the keyboard while it is up; never key.
class UIKeyboardWindow : public UIWindow {
    RT_CLASS_DECLARED(UIKeyboardWindow, UIWindow)
public:
    static constexpr UIWindowLevel kLevel = 10000000;
    void initWithFrame(CGRect frame) override;
    std::shared_ptr<UIView> hitTestWithEvent(CGPoint point, UIEvent* event) override;
};

class UIKeyboardManager {
public:
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int64_t kAnimationCurve = 7;

    // Joins the first-responder hook (once; later calls do nothing).
    static void install();
    // While one lives, a responder taking over from another: the old one's
    // resigning does not bring the keyboard down unless the new one does
    // not want it (text fields and views hold one in becomeFirstResponder,
    // so moving between them posts no hide).
    class HandOver {
    public:
        HandOver();
        ~HandOver();
        HandOver(const HandOver&) = delete;
        HandOver& operator=(const HandOver&) = delete;
    };
    // Whether the keyboard is up (from will-show to will-hide).
    static bool isShown();
    // The keyboard's frame on screen now (zero while down).
    static CGRect frame();
    // The keyboard window while it is in the application's windows, or null.
    static std::shared_ptr<UIKeyboardWindow> window();
    // The view showing as the keyboard (an input view or the stand-in).
    static std::shared_ptr<UIView> keyboardView();
    // The system keyboard's height for the screen as it is now.
    static CGFloat systemKeyboardHeight();
};
