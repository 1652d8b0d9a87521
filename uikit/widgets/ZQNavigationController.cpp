/*
 * Styles the navigation bar once when the view loads and steps into each push to fit the new
 * controller out before the base class takes over. A tap on the added button comes back here by
 * action name and pops the stack. The style and the gesture delegate do not depend on the stack,
 * while the back button and bottom bar setting depend on whether it is empty at the time of the
 * push.
 */
#include "uikit/widgets/ZQNavigationController.h"

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationItem.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

void ZQNavigationController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    auto bar = navigationBar();
    bar->setTitleTextAttributes(
        Value::dictionary({{Value(NSForegroundColorAttributeName), Value::object(UIColor::blackColor())}}));
    bar->setShadowImage(UIImage_ZQColor::imageWithColor(UIColor_XTExtention::colorWithHexString("#f0f0f0")));
    bar->setBarTintColor(UIColor::whiteColor());
    auto self = std::static_pointer_cast<ZQNavigationController>(shared_from_this());
    // This pointer shares ownership with the controller but points at its delegate base.
    interactivePopGestureRecognizer()->setDelegate(std::shared_ptr<UIGestureRecognizerDelegate>(self, self.get()));
}

void ZQNavigationController::pushViewControllerAnimated(const std::shared_ptr<UIViewController>& controller, bool) {
    // The stack is looked at before the base class adds the controller, so a root pushed onto an
    // empty stack is left as it is.
    if (controller && !viewControllers().empty()) {
        addbackBtn(controller);
        // Has to be set before the push below, since UIKit reads it as the controller is pushed.
        controller->setHidesBottomBarWhenPushed(true);
    }
    UINavigationController::pushViewControllerAnimated(controller, true);
}

void ZQNavigationController::addbackBtn(const std::shared_ptr<UIViewController>& controller) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, kBackButtonSide, kBackButtonSide));
    button->setImageForState(UIImage_ZQColor::sdkImageNamed("ZQ_nav_back.png"), UIControlStateNormal);
    // The string must match the operation name registered at the end, so rename both together.
    button->addTargetActionForControlEvents(shared_from_this(), "backBtnClick", UIControlEventTouchUpInside);
    auto item = make<UIBarButtonItem>();
    item->initWithCustomView(button);
    // This replaces a left item the controller set before the push; one it sets later takes the
    // back button's place.
    controller->navigationItem()->setLeftBarButtonItem(item);
}

void ZQNavigationController::backBtnClick() { popViewControllerAnimated(true); }

RT_REGISTER(ZQNavigationController, RT_OP("backBtnClick", &ZQNavigationController::backBtnClick),
            RT_OP("addbackBtn:", &ZQNavigationController::addbackBtn));
RT_CLASS_DEFINED(ZQNavigationController)
