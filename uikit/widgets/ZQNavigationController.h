// ZQNavigationController: the navigation controller that roots the login
// window and each tab of the user centre. A white bar with black titles and a
// thin grey shadow line; every controller pushed onto a non-empty stack gets
// the SDK's back button (and hides the bottom bar), and pushes are always
// animated, whatever the caller asks. The controller is its own interactive
// pop recogniser's delegate and answers none of its questions, so the edge
// swipe still pops although the back button is custom (at the root the
// navigation controller itself refuses to start a pop).
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"

class ZQNavigationController : public UINavigationController, public UIGestureRecognizerDelegate {
    RT_CLASS_DECLARED(ZQNavigationController, UINavigationController)

public:
    static constexpr CGFloat kBackButtonSide = 25.0;

    void viewDidLoad() override;
    // The `animated` flag is not consulted: a push always animates.
    void pushViewControllerAnimated(const std::shared_ptr<UIViewController>& controller, bool animated) override;
    // Puts the back button on the controller's navigation item (left item).
    void addbackBtn(const std::shared_ptr<UIViewController>& controller);
    // The back button's action: pops the top controller, animated.
    void backBtnClick();
};
