// UINavigationController: a stack of view controllers under a navigation
// bar. The top controller's view fills the controller's view (below the bar
// when the bar is opaque; under it when translucent or hidden); the bar shows
// the stack's navigation items.
//
// Push, pop, pop-to, pop-to-root and setViewControllers change the stack at
// once (viewControllers and topViewController answer the new stack inside
// the call); the views then move, animated through UIView's block animations
// (0.35 s on the clock) or at once. When the controller's view is on screen
// the controllers leaving and coming get their appearance calls in the
// platform's order: the leaving one "will disappear", the coming one "will
// appear", the move, the leaving one "did disappear", the coming one "did
// appear"; a pushed controller is told didMoveToParentViewController after
// that, a popped one willMoveToParentViewController(nil) at the pop and
// didMoveToParentViewController(nil) at the end. The delegate hears
// willShow before the move and didShow after it. A new change while a
// transition runs first finishes the running one at once, so appearance
// calls always pair.
//
// The interactive pop recogniser (a UIScreenEdgePanGestureRecognizer on the
// left edge, attached to the controller's view)
// pops by the finger: it starts only when its delegate allows it (by default
// a guard that refuses at the root or during a transition; code may set its
// own delegate, whose gestureRecognizerShouldBegin then decides), moves the
// views with the touch, and on release pops when past half the width, else
// puts everything back (the two controllers then get the reverse appearance
// calls, as on the platform).
//
// hidesBottomBarWhenPushed: while any controller on the stack has it, the
// tab bar of the enclosing tab bar controller is hidden.
//
// "_isTransitioning" (by key) answers whether a transition runs.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIViewController.h"

class UINavigationController;

// Every method is optional; the base bodies are the platform's answers when
// the delegate does not implement them.
class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewControllerAnimated(UINavigationController& navigationController,
                                                                    const std::shared_ptr<UIViewController>& controller,
                                                                    bool animated) {
        (void)navigationController, (void)controller, (void)animated;
    }
    virtual void navigationControllerDidShowViewControllerAnimated(UINavigationController& navigationController,
                                                                   const std::shared_ptr<UIViewController>& controller,
                                                                   bool animated) {
        (void)navigationController, (void)controller, (void)animated;
    }
};

class UINavigationController : public UIViewController {
    RT_CLASS_DECLARED(UINavigationController, UIViewController)

public:
    static constexpr double kTransitionDuration = 0.35;

    UINavigationController();
    ~UINavigationController() override;

    void init() override;
    // Pushes the root (not animated) through pushViewControllerAnimated.
    void initWithRootViewController(const std::shared_ptr<UIViewController>& root);

    // --- the stack ---------------------------------------------------------------------------
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
        setViewControllersAnimated(std::move(controllers), false);
    }
    virtual void setViewControllersAnimated(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    std::shared_ptr<UIViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<UIViewController> visibleViewController() const;

    // A controller already on a stack or in a container is refused (logged).
    virtual void pushViewControllerAnimated(const std::shared_ptr<UIViewController>& controller, bool animated);
    // Null (nothing popped) at the root.
    virtual std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    // The popped controllers, bottom first; empty when `controller` is not on the stack.
    virtual std::vector<std::shared_ptr<UIViewController>> popToViewControllerAnimated(
        const std::shared_ptr<UIViewController>& controller, bool animated);
    virtual std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);

    // --- the bar --------------------------------------------------------------------------------
    // Made with the controller (before its view loads).
    std::shared_ptr<UINavigationBar> navigationBar() const {
        ensureParts();
        return navigationBar_;
    }
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { setNavigationBarHiddenAnimated(hidden, false); }
    void setNavigationBarHiddenAnimated(bool hidden, bool animated);

    // --- gestures and delegate ----------------------------------------------------------------------
    std::shared_ptr<UIGestureRecognizer> interactivePopGestureRecognizer() const {
        ensureParts();
        return popRecognizer_;
    }
    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UINavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isTransitioning() const { return transition_ != nullptr; }

    void loadView() override;
    void viewWillLayoutSubviews() override;
    // The area the top controller's view fills.
    CGRect contentFrame() const;

private:
    struct Transition;
    enum class Kind { Push, Pop, Interactive };
    // The bar and the recogniser, made once (also for a controller made
    // without init, as a nib makes it).
    void ensureParts() const;
    void adopt(const std::shared_ptr<UIViewController>& controller);
    void stackDidChange(bool animated);
    void updateBottomBar();
    void layoutBar();
    void transitionFromTo(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
                          Kind kind, bool animated, std::vector<std::shared_ptr<UIViewController>> leaving);
    void finishTransition(uint64_t id);
    void finishRunningTransitionNow();
    bool onScreen() const;
    void handlePopGesture(UIGestureRecognizer& recognizer);
    void interactivePopBegan();
    void interactivePopMoved(CGFloat progress);
    void interactivePopEnded(bool commit);
    void cancelInteractiveTransition(uint64_t id);

    std::vector<std::shared_ptr<UIViewController>> stack_;
    mutable std::shared_ptr<UINavigationBar> navigationBar_;
    bool navigationBarHidden_ = false;
    mutable std::shared_ptr<UIGestureRecognizer> popRecognizer_;
    mutable std::shared_ptr<UIGestureRecognizerDelegate> popGuard_;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
    std::unique_ptr<Transition> transition_;
    uint64_t nextTransition_ = 1;
};
using UINavigationControllerRef = std::shared_ptr<UINavigationController>;
