/*
 * Sets the look of a navigation stack once its view has loaded, then answers questions about the
 * stack as it stands at the moment of asking. Orientation is passed on to the last controller, so
 * a push or a pop changes the answers with no state kept here. Recognisers are judged by the
 * stack's depth and the platform's transition flag.
 */
#include "channel/screens/ZQBaseNav.h"

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationBar.h"

void ZQBaseNav::viewDidLoad() {
    UINavigationController::viewDidLoad();
    initView();
}

void ZQBaseNav::initView() {
    UIBarButtonItem::appearance()->setValueForPropertyState(
        Value::dictionary({{Value(NSForegroundColorAttributeName), Value::object(UIColor::blackColor())}}),
        "titleTextAttributes", UIControlStateNormal);
    navigationBar()->setBarTintColor(UIColor::whiteColor());
}

bool ZQBaseNav::shouldAutorotate() const {
    const auto& stack = viewControllers();
    // back() on an empty vector is undefined, so the empty stack is handled first.
    return stack.empty() ? UINavigationController::shouldAutorotate() : stack.back()->shouldAutorotate();
}

uint64_t ZQBaseNav::supportedInterfaceOrientations() const {
    const auto& stack = viewControllers();
    return stack.empty() ? UINavigationController::supportedInterfaceOrientations()
                         : stack.back()->supportedInterfaceOrientations();
}

UIInterfaceOrientation ZQBaseNav::preferredInterfaceOrientationForPresentation() const {
    const auto& stack = viewControllers();
    return stack.empty() ? UINavigationController::preferredInterfaceOrientationForPresentation()
                         : stack.back()->preferredInterfaceOrientationForPresentation();
}

bool ZQBaseNav::gestureRecognizerShouldBegin(UIGestureRecognizer&) {
    if (viewControllers().size() <= 1) return false;
    // Read by key on every call, never cached, so the answer changes as soon as the transition
    // ends.
    return !valueForKey("_isTransitioning").boolValue();
}

RT_REGISTER(ZQBaseNav, RT_OP("initView", &ZQBaseNav::initView));
RT_CLASS_DEFINED(ZQBaseNav)
