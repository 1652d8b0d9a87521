// UIViewController: manages a view (loaded on first use: loadView, then
// viewDidLoad), its appearance, the controllers it presents and its child
// controllers.
//
// Appearance: each controller moves through disappeared -> appearing ->
// appeared -> disappearing with viewWillAppear/viewDidAppear/
// viewWillDisappear/viewDidDisappear (beginAppearanceTransition and
// endAppearanceTransition drive it; children whose views are inside the
// controller's view follow their parent). Who drives it:
//  - a window being shown or hidden, or getting a new root while shown,
//    drives its root controller;
//  - presenting and dismissing drive both sides, in this order: the side
//    going away "will", the side coming "will", the animation, the side
//    coming "did", the side going away "did", then the completion;
//  - a controller's view put into or taken out of a shown window by other
//    means (addSubview of a child's view, a view added straight to a window)
//    drives that controller: will and did around the move.
//
// Presentation (presentViewControllerAnimatedCompletion): the presented
// controller is presented by the root-most ancestor of the receiver, which
// must be in a window and present nothing yet (else a log line and nothing
// happens: "Attempt to present <B> on <A> which is already presenting <C>",
// "... while a presentation is in progress!", "... whose view is not in the
// window hierarchy!"). Its view fills the presenter's window. Full-screen
// styles (all but custom and the "over" styles) take the presenter's view
// out of the window and make the presenter disappear; custom and over
// styles leave it. The transition style is kept; cross-dissolve fades the
// view in, others slide it up. Transitions animate through UIView's block
// animations, so they finish on the main run loop (never inside the call);
// completions run on the main run loop.
//
// Dismissal (dismissViewControllerAnimatedCompletion): a controller that
// presents something dismisses it (and all it presents); one that presents
// nothing passes the call to its parent (so the parent's override runs), and
// a presented controller without a parent asks its presenter to dismiss it.
//
// Views are loaded through nibViewLoaderHook() first (the nib loader
// installs there; the base finds no nib), else a plain view the size of the
// screen.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/HookPoint.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UIView.h"

class UIView;
class UIWindow;
class UINavigationItem;
class UINavigationController;
class UITabBarController;
class UISplitViewController;
class UITabBarItem;

enum UIModalPresentationStyle : int64_t {
    UIModalPresentationFullScreen = 0,
    UIModalPresentationPageSheet = 1,
    UIModalPresentationFormSheet = 2,
    UIModalPresentationCurrentContext = 3,
    UIModalPresentationCustom = 4,
    UIModalPresentationOverFullScreen = 5,
    UIModalPresentationOverCurrentContext = 6,
    UIModalPresentationPopover = 7,
    UIModalPresentationNone = -1,
    UIModalPresentationAutomatic = -2,
};

enum UIModalTransitionStyle : int64_t {
    UIModalTransitionStyleCoverVertical = 0,
    UIModalTransitionStyleFlipHorizontal = 1,
    UIModalTransitionStyleCrossDissolve = 2,
    UIModalTransitionStylePartialCurl = 3,
};

class UIViewController : public UIResponder, public NSCoding {
    RT_CLASS_DECLARED(UIViewController, UIResponder)
    RT_PROPERTY_COPY_DIDSET(title, setTitle, titleDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY(UIModalPresentationStyle, modalPresentationStyle, setModalPresentationStyle)  // automatic
    RT_PROPERTY(UIModalTransitionStyle, modalTransitionStyle, setModalTransitionStyle)
    RT_PROPERTY(bool, definesPresentationContext, setDefinesPresentationContext)
    RT_PROPERTY(bool, hidesBottomBarWhenPushed, setHidesBottomBarWhenPushed)
    RT_PROPERTY(CGSize, preferredContentSize, setPreferredContentSize)
    RT_PROPERTY_READONLY(Value, nibName, setNibName)
    RT_PROPERTY_READONLY(Value, nibBundle, setNibBundle)

public:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    UIViewController();
    ~UIViewController() override;

    // Sets the defaults; initWithNibNameBundle(nil, nil).
    virtual void init();
    // Remembers the nib the view is loaded from (nil: the loader's default).
    virtual void initWithNibNameBundle(const Value& nibName, const Value& bundle);
    bool initWithCoder(NSCoder& coder) override;
    void encodeWithCoder(NSCoder& coder) override;
    virtual void awakeFromNib() {}

    // --- the view -----------------------------------------------------------------
    // Loads the view when needed.
    std::shared_ptr<UIView> view() const;
    void setView(std::shared_ptr<UIView> view);
    RT_PROPERTY_ACCESSORS(view, view, setView)
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() const;
    // Makes the view: the nib loader hook, else a plain screen-sized view.
    virtual void loadView();
    virtual void viewDidLoad() {}
    // The nib loader: loads the controller's view and answers true, or
    // answers false when it has no nib for it. The base answers false.
    static HookPoint<bool(UIViewController&)>& nibViewLoaderHook();

    // --- appearance -----------------------------------------------------------------
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    Appearance appearance() const { return appearance_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // --- presentation ---------------------------------------------------------------
    virtual void presentViewControllerAnimatedCompletion(const std::shared_ptr<UIViewController>& controller,
                                                         bool animated, std::function<void()> completion);
    virtual void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);
    // The controller presenting this one or its nearest presented ancestor.
    std::shared_ptr<UIViewController> presentingViewController() const;
    // The controller presented by this one or by its nearest ancestor that presents.
    std::shared_ptr<UIViewController> presentedViewController() const;
    // A presentation or dismissal of this controller is under way.
    bool isInTransition() const { return transitioning_ > 0; }

    // --- containment ---------------------------------------------------------------
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    // Calls child->willMoveToParentViewController(this) first; the container
    // calls didMoveToParentViewController itself.
    virtual void addChildViewController(const std::shared_ptr<UIViewController>& child);
    // The container calls willMoveToParentViewController(nullptr) first; this
    // calls didMoveToParentViewController(nullptr) last.
    virtual void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) { (void)parent; }
    virtual void didMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) { (void)parent; }

    // --- orientation and status bar ---------------------------------------------------
    virtual uint64_t supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskAllButUpsideDown; }
    virtual bool shouldAutorotate() const { return true; }
    // The current interface orientation when supported, else the first supported.
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
    // Applies prefersStatusBarHidden and preferredStatusBarStyle to the
    // application when this controller is the top one of the key window.
    void setNeedsStatusBarAppearanceUpdate();

    // --- navigation item and containers --------------------------------------------------
    std::shared_ptr<UINavigationItem> navigationItem() const;
    // The nearest parent (upward, never the controller itself) of each
    // container kind, or null. Defined with the containers.
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UITabBarController> tabBarController() const;
    std::shared_ptr<UISplitViewController> splitViewController() const;
    // What a tab bar shows for this controller (made on first use, titled
    // like the controller). Defined with the tab bar controller.
    std::shared_ptr<UITabBarItem> tabBarItem() const;
    void setTabBarItem(std::shared_ptr<UITabBarItem> item);

    virtual void didReceiveMemoryWarning() {}

    // The view's superview, else the presenting controller.
    std::shared_ptr<UIResponder> nextResponder() const override;

    // --- for views, windows and transitions -----------------------------------------------
    void viewWillMoveToWindow(const std::shared_ptr<UIWindow>& window);
    void viewDidMoveToWindow(const std::shared_ptr<UIWindow>& window);
    // While alive, views moving into or out of windows do not drive
    // appearance (a transition drives it itself).
    class ManagedAppearance {
    public:
        ManagedAppearance();
        ~ManagedAppearance();
        ManagedAppearance(const ManagedAppearance&) = delete;
        ManagedAppearance& operator=(const ManagedAppearance&) = delete;
    };

private:
    void titleDidChange();
    void forwardAppearance(const std::function<void(UIViewController&)>& step);
    std::shared_ptr<UIViewController> presentationRoot();
    void finishPresentation(const std::shared_ptr<UIViewController>& presented, bool fullScreen,
                            std::function<void()> completion);
    void dismissPresented(bool animated, std::function<void()> completion);
    void finishDismissal(const std::vector<std::shared_ptr<UIViewController>>& chain, bool fullScreen,
                         std::function<void()> completion);

    mutable std::shared_ptr<UIView> view_;
    mutable bool loading_ = false;
    mutable std::shared_ptr<UINavigationItem> navigationItem_;
    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    // Where the presenter's view was before a full-screen presentation took it out.
    std::weak_ptr<UIView> hiddenViewSuperview_;
    size_t hiddenViewIndex_ = 0;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool viewDrivenAppearance_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    int transitioning_ = 0;
};
using UIViewControllerRef = std::shared_ptr<UIViewController>;
