/*
 * Keeps a stack of controllers, moves their views under a bar and lets a finger drag the top one
 * away. Stack methods first settle any running transition, then change stack_, refresh the bar
 * through stackDidChange and hand the pair of controllers to transitionFromTo. That method places
 * the views and stores a Transition, which finishTransition later takes out to send the closing
 * calls. The drag takes its own path and changes the stack only once a release commits it. Both
 * paths share transition_, and the ids tell an animation's late completion whether its transition
 * is still the current one.
 */
#include "platform/ui/UINavigationController.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/MainThreadCheck.h"
#include "platform/runtime/Log.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScreenEdgePanGestureRecognizer.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

namespace {

// How far the view below a pushed one moves (a share of the width).
constexpr CGFloat kUnderShift = 0.3;

// The recogniser's own delegate until code sets another: no pop at the root
// or while a transition runs.
class PopGestureGuard : public UIGestureRecognizerDelegate {
public:
    // Holds the controller weakly: the controller owns this guard through popGuard_, so a strong
    // pointer here would keep both alive forever.
    explicit PopGestureGuard(std::weak_ptr<UINavigationController> nav) : nav_(std::move(nav)) {}
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override {
        auto nav = nav_.lock();
        return nav && nav->viewControllers().size() > 1 && !nav->isTransitioning();
    }

private:
    std::weak_ptr<UINavigationController> nav_;
};

}  // namespace

// How the controllers of a transition get their appearance calls: fully
// (the navigation controller is on screen), joining (it is appearing itself:
// the coming one finishes with it), or not at all.
enum class AppearanceMode { None, Joining, Full };

// The state of one move from start to end. It holds from and to strongly, because a popped
// controller is already off stack_ while its view is still sliding out.
struct UINavigationController::Transition {
    uint64_t id = 0;
    Kind kind = Kind::Push;
    std::shared_ptr<UIViewController> from, to;
    bool animated = false;
    // Chosen once at the start and kept, so the end calls match the begin calls even if the
    // navigation controller leaves the window in between.
    AppearanceMode appearance = AppearanceMode::None;
    std::vector<std::shared_ptr<UIViewController>> leaving;   // removed from the parent at the end
    std::vector<std::shared_ptr<UIViewController>> arriving;  // told didMoveToParent at the end
    // The last dragged share of the width, 0 to 1. Only an interactive pop sets it, and the
    // release uses it to work out the time left.
    CGFloat progress = 0;
};

// Defined here and not in the header, because destroying the unique_ptr to Transition needs the
// complete struct.
UINavigationController::UINavigationController() = default;
UINavigationController::~UINavigationController() = default;

void UINavigationController::init() {
    UIViewController::init();
    ensureParts();
}

// Safe to call repeatedly, since a bar that exists ends it at once. It uses shared_from_this, so
// the controller must already be owned by a shared_ptr; a call from the constructor would throw.
// The members it fills are mutable so that const getters can trigger it.
void UINavigationController::ensureParts() const {
    if (navigationBar_) return;
    auto self = std::static_pointer_cast<UINavigationController>(std::const_pointer_cast<NSObject>(shared_from_this()));
    // The handlers below are stored in objects this controller owns. Capturing it weakly avoids a
    // cycle that would stop it from ever being destroyed.
    std::weak_ptr<UINavigationController> weak = self;
    navigationBar_ = makeView<UINavigationBar>(
        CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, UINavigationBar::kHeight));
    navigationBar_->setBackHandler([weak] {
        if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
    });
    auto recognizer = make<UIScreenEdgePanGestureRecognizer>();
    recognizer->setEdges(UIRectEdgeLeft);
    recognizer->setMaximumNumberOfTouches(1);
    recognizer->setDelaysTouchesEnded(false);
    recognizer->addAction([weak](UIGestureRecognizer& r) {
        if (auto nav = weak.lock()) nav->handlePopGesture(r);
    });
    popRecognizer_ = recognizer;
    popGuard_ = std::make_shared<PopGestureGuard>(weak);
    popRecognizer_->setDelegate(popGuard_);
}

void UINavigationController::initWithRootViewController(const std::shared_ptr<UIViewController>& root) {
    init();
    // Through push, as on the platform: a subclass's push override sees the root arrive.
    if (root) pushViewControllerAnimated(root, false);
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

// Follows the chain of presented controllers to its end: if the top presents P and P presents Q,
// the answer is Q. It is null for an empty stack.
std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    if (!top) return nullptr;
    auto shown = top;
    while (auto presented = shown->presentedViewController()) {
        // A controller that names itself as presented would otherwise keep this loop running
        // forever.
        if (presented == shown) break;
        shown = presented;
    }
    return shown;
}

// --- the view -------------------------------------------------------------------------------

void UINavigationController::loadView() {
    ensureParts();
    auto view = makeView<UIView>(UIScreen::mainScreen()->bounds());
    view->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    view->setBackgroundColor(UIColor::whiteColor());
    navigationBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    view->addSubview(navigationBar_);
    view->addGestureRecognizer(popRecognizer_);
    // The view must be set before layoutBar, which does nothing without a loaded view, and the bar
    // must be placed before contentFrame reads its bottom edge.
    setView(view);
    layoutBar();
    // Controllers pushed before the view existed had their transitions finished without any view
    // work, so the top one's view is put in here.
    if (auto top = topViewController()) {
        auto topView = top->view();
        topView->setFrame(contentFrame());
        view->insertSubviewBelowSubview(topView, navigationBar_);
    }
}

// Puts the bar below the status bar or the safe area, whichever reaches lower, and brings it back
// to the front. It does nothing until the view is loaded.
void UINavigationController::layoutBar() {
    auto view = viewIfLoaded();
    if (!view) return;
    const CGRect b = view->bounds();
    CGFloat top = 0;
    auto app = UIApplication::sharedApplication();
    const CGFloat statusBar = app->isStatusBarHidden() ? 0 : app->statusBarFrame().size.height;
    if (auto window = view->window()) {
        // Only the part of the status bar that overlaps this view counts. With a status bar of 20,
        // a view starting at window y 0 needs 20, and one starting at y 20 needs 0. A view further
        // down gives a negative number, which the clamp below turns into 0.
        const CGFloat y = view->convertPointToView(CGPointZero, window.get()).y;
        top = std::max<CGFloat>(view->safeAreaInsets().top, statusBar - y);
    } else {
        top = statusBar;
    }
    navigationBar_->setFrame(CGRectMake(0, std::max<CGFloat>(0, top), b.size.width, UINavigationBar::kHeight));
    navigationBar_->setNeedsLayout();  // the safe area its items keep to may have changed
    navigationBar_->setHidden(navigationBarHidden_);
    view->bringSubviewToFront(navigationBar_);
}

// The bar's frame must be up to date, so callers that change the bar run layoutBar first. With an
// opaque bar ending at 64 in a view 480 high, the content starts at 64 and is 416 high. Without a
// loaded view the screen's bounds stand in.
CGRect UINavigationController::contentFrame() const {
    auto view = viewIfLoaded();
    if (!view) return UIScreen::mainScreen()->bounds();
    const CGRect b = view->bounds();
    if (navigationBarHidden_ || navigationBar_->isTranslucent()) return b;
    const CGFloat top = CGRectGetMaxY(navigationBar_->frame());
    return CGRectMake(b.origin.x, b.origin.y + top, b.size.width, std::max<CGFloat>(0, b.size.height - top));
}

void UINavigationController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    layoutBar();
    // During a transition the frames belong to the animation or the finger; setting them here
    // would make the views jump. The end of the transition applies contentFrame again.
    if (transition_) return;
    if (auto top = topViewController(); top && top->viewIfLoaded() && top->viewIfLoaded()->superview() == view())
        top->viewIfLoaded()->setFrame(contentFrame());
}

void UINavigationController::setNavigationBarHiddenAnimated(bool hidden, bool) {
    if (navigationBarHidden_ == hidden) return;
    navigationBarHidden_ = hidden;
    layoutBar();
    if (auto view = viewIfLoaded()) view->setNeedsLayout();
    if (!transition_)
        if (auto top = topViewController(); top && top->viewIfLoaded() && top->viewIfLoaded()->superview() == view())
            top->viewIfLoaded()->setFrame(contentFrame());
}

// --- the stack ------------------------------------------------------------------------------

void UINavigationController::adopt(const std::shared_ptr<UIViewController>& controller) {
    addChildViewController(controller);
}

// Call it after stack_ has its new content, since the bar's items and the tab bar's visibility are
// both worked out afresh from the whole stack.
void UINavigationController::stackDidChange(bool animated) {
    ensureParts();
    std::vector<std::shared_ptr<UINavigationItem>> items;
    for (auto& c : stack_) items.push_back(c->navigationItem());
    navigationBar_->setItemsAnimated(std::move(items), animated);
    navigationBar_->rebuildIfNeeded();
    updateBottomBar();
}

void UINavigationController::updateBottomBar() {
    auto tab = tabBarController();
    if (!tab) return;
    // Only the selected tab's stack decides.
    if (tab->selectedViewController().get() != this) return;
    // Looks at the whole stack and not just the top: in A, B, C with the flag on B, the tab bar
    // stays hidden under C and returns when B is popped.
    const bool hides =
        std::any_of(stack_.begin(), stack_.end(), [](const auto& c) { return c->hidesBottomBarWhenPushed(); });
    tab->setTabBarHiddenByContent(hides);
}

void UINavigationController::pushViewControllerAnimated(const std::shared_ptr<UIViewController>& controller,
                                                        bool animated) {
    MAIN_THREAD_ONLY();
    if (!controller) return;
    // Refusals come before the running transition is settled, so a rejected push leaves that
    // transition and the stack untouched.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() || controller->parentViewController() ||
        controller->presentingViewController() || controller.get() == this) {
        LogWrite("Pushing a view controller " + controller->description() +
                 " that is already on a stack or in a container is not supported");
        return;
    }
    finishRunningTransitionNow();
    // Read after the running transition is settled, because the callbacks sent while settling it
    // can change the stack.
    auto from = topViewController();
    adopt(controller);
    stack_.push_back(controller);
    stackDidChange(animated);
    transitionFromTo(from, controller, Kind::Push, animated, {});
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    MAIN_THREAD_ONLY();
    finishRunningTransitionNow();
    if (stack_.size() < 2) return nullptr;
    auto from = stack_.back();
    // Told while it is still on the stack. Its removal from the parent waits in the leaving list
    // until the transition ends.
    from->willMoveToParentViewController(nullptr);
    stack_.pop_back();
    stackDidChange(animated);
    transitionFromTo(from, stack_.back(), Kind::Pop, animated, {from});
    return from;
}

// Takes off everything above the given controller in a single transition from the old top. With A,
// B, C, D and target B, only D and B take part in the move, and C just leaves its parent at the
// end. If the target is already on top, nothing happens and the result is empty.
std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewControllerAnimated(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
    MAIN_THREAD_ONLY();
    // Must come before the search: settling can run callbacks that change stack_, which would
    // invalidate the iterator.
    finishRunningTransitionNow();
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end()) {
        if (controller) LogWrite("Tried to pop to a view controller that doesn't exist.");
        return {};
    }
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
    if (popped.empty()) return {};
    auto from = stack_.back();
    // The topmost controller hears first, D before C in that example, while the returned list
    // stays bottom first.
    for (auto p = popped.rbegin(); p != popped.rend(); ++p) (*p)->willMoveToParentViewController(nullptr);
    stack_.erase(it + 1, stack_.end());
    stackDidChange(animated);
    transitionFromTo(from, controller, Kind::Pop, animated, popped);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    MAIN_THREAD_ONLY();
    if (stack_.empty()) return {};
    return popToViewControllerAnimated(stack_.front(), animated);
}

// Replaces the whole stack by comparing old and new. Controllers in both lists keep their parent
// and get no parent calls; the rest are sorted into leaving and arriving. The animation concerns
// only the old and the new top.
void UINavigationController::setViewControllersAnimated(std::vector<std::shared_ptr<UIViewController>> controllers,
                                                        bool animated) {
    MAIN_THREAD_ONLY();
    finishRunningTransitionNow();
    // Each controller once, in the order given; none from another container.
    std::vector<std::shared_ptr<UIViewController>> list;
    for (auto& c : controllers) {
        // The first occurrence of a duplicate keeps its place: A, B, A becomes A, B, so B ends up
        // on top.
        if (!c || c.get() == this || std::find(list.begin(), list.end(), c) != list.end()) continue;
        if (auto parent = c->parentViewController(); parent && parent.get() != this) {
            LogWrite("Cannot put " + c->description() + " on a navigation stack: it is in another container");
            continue;
        }
        list.push_back(c);
    }
    auto from = topViewController();
    std::vector<std::shared_ptr<UIViewController>> leaving, arriving;
    for (auto& c : stack_)
        if (std::find(list.begin(), list.end(), c) == list.end()) leaving.push_back(c);
    for (auto& c : list)
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) arriving.push_back(c);
    for (auto& c : leaving) c->willMoveToParentViewController(nullptr);
    for (auto& c : arriving) adopt(c);
    // Has to be asked before stack_ is replaced, as afterwards the new top would always be found.
    // Going from A, B, C to A, B counts as a pop to B; going from A, B to A, D counts as a push of
    // D.
    const bool toWasOnStack = !list.empty() && std::find(stack_.begin(), stack_.end(), list.back()) != stack_.end();
    stack_ = list;
    stackDidChange(animated);
    auto to = topViewController();
    // The same top, or an empty stack before and after, means no view has to move, so the parent
    // changes are completed here without a transition.
    if (to == from) {
        for (auto& c : leaving) c->removeFromParentViewController();
        for (auto& c : arriving)
            c->didMoveToParentViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
        return;
    }
    auto t = toWasOnStack ? Kind::Pop : Kind::Push;
    // A leaving top goes with the transition; the others are simply released.
    transitionFromTo(from, to, t, animated, leaving);
    if (transition_) transition_->arriving = arriving;
    else
        for (auto& c : arriving)
            c->didMoveToParentViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
}

// --- transitions ------------------------------------------------------------------------------

bool UINavigationController::onScreen() const {
    auto view = viewIfLoaded();
    return view && view->window() && appearance() == Appearance::Appeared;
}

// Expects stack_ and the bar to be updated already. It picks the appearance mode, tells the
// delegate, places the coming view, then either finishes at once or animates and lets the
// completion finish.
void UINavigationController::transitionFromTo(const std::shared_ptr<UIViewController>& from,
                                              const std::shared_ptr<UIViewController>& to, Kind kind, bool animated,
                                              std::vector<std::shared_ptr<UIViewController>> leaving) {
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    auto t = std::make_unique<Transition>();
    t->id = nextTransition_++;
    t->kind = kind;
    t->from = from;
    t->to = to;
    t->animated = animated;
    t->leaving = std::move(leaving);
    if (kind == Kind::Push && to) t->arriving = {to};
    const uint64_t id = t->id;
    auto view = viewIfLoaded();
    // With no loaded view or no coming controller there is nothing to slide. The transition is
    // still stored and finished, so that the parent calls in leaving and arriving are made; the
    // delegate is not told of such a change.
    if (!view || !to) {
        transition_ = std::move(t);
        finishTransition(id);
        return;
    }
    if (onScreen()) t->appearance = AppearanceMode::Full;
    else if (view->window() && appearance() == Appearance::Appearing) t->appearance = AppearanceMode::Joining;
    if (auto d = delegate()) d->navigationControllerWillShowViewControllerAnimated(*this, to, animated);
    auto fromView = from ? from->viewIfLoaded() : nullptr;
    // A leaving view that sits in some other superview cannot slide here, so it is treated as
    // absent and the change happens without animation.
    if (fromView && fromView->superview() != view) fromView = nullptr;
    auto toView = to->view();
    // Measured after the delegate call and after the coming view is loaded, because code run by
    // either may hide the bar and so change the area.
    const CGRect content = contentFrame();
    {
        ManagedAppearance managed;
        if (t->appearance != AppearanceMode::None) {
            if (from && from != to) from->beginAppearanceTransition(false, animated);
            to->beginAppearanceTransition(true, animated);
        }
        toView->setFrame(content);
        toView->setAutoresizingMask(
            static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        // A pushed view slides over the old one, while a view being returned to is uncovered from
        // beneath it. The bar is then raised above both.
        if (fromView && kind == Kind::Push) view->insertSubviewAboveSubview(toView, fromView);
        else if (fromView) view->insertSubviewBelowSubview(toView, fromView);
        else view->insertSubviewBelowSubview(toView, navigationBar_);
        view->bringSubviewToFront(navigationBar_);
    }
    transition_ = std::move(t);
    // The first controller on a visible stack has nothing to slide against, so even an animated
    // push of it finishes at once.
    if (!animated || !fromView) {
        finishTransition(id);
        return;
    }
    const CGFloat w = content.size.width;
    const bool push = kind == Kind::Push;
    // Sets the starting place outside any animation. With a width of 320, a pushed view starts at
    // x 320 and the old one moves to -96; a pop starts the lower view at -96 and sends the top one
    // to 320.
    UIView::performWithoutAnimation([&] { toView->setFrame(CGRectOffset(content, push ? w : -w * kUnderShift, 0)); });
    std::weak_ptr<UINavigationController> weak = self;
    UIView::animateWithDurationAnimationsCompletion(
        kTransitionDuration,
        [toView, fromView, content, w, push] {
            toView->setFrame(content);
            fromView->setFrame(CGRectOffset(content, push ? -w * kUnderShift : w, 0));
        },
        [weak, id](bool) {
            // If a newer change has already finished this transition, say id 5, and id 6 is
            // running, the late completion of 5 does not match and leaves 6 alone.
            if (auto nav = weak.lock()) nav->finishTransition(id);
        });
}

// Closes a push or a committed pop, whether from the animation's completion or early from a new
// change. The order is fixed: views settle, appearance calls end, parent links change, and the
// delegate hears last.
void UINavigationController::finishTransition(uint64_t id) {
    if (!transition_ || transition_->id != id) return;
    // The callbacks below may drop the last outside reference to this controller, so it holds
    // itself until the method returns.
    auto keep = shared_from_this();
    // Taken out before any callback runs, so code that pushes or pops from didAppear or didShow
    // finds no running transition and cannot finish this one twice.
    std::unique_ptr<Transition> t = std::move(transition_);
    auto view = viewIfLoaded();
    {
        ManagedAppearance managed;
        if (t->from && t->from != t->to)
            if (auto fromView = t->from->viewIfLoaded(); fromView && view && fromView->superview() == view) {
                fromView->removeFromSuperview();
                // The slide left this view off to the side. Its frame is reset after it is out of
                // the hierarchy, so it is in place if it is shown again.
                UIView::performWithoutAnimation([&] { fromView->setFrame(contentFrame()); });
            }
        if (t->to)
            if (auto toView = t->to->viewIfLoaded(); toView && view && toView->superview() == view)
                UIView::performWithoutAnimation([&] { toView->setFrame(contentFrame()); });
        if (t->appearance != AppearanceMode::None && t->from && t->from != t->to) t->from->endAppearanceTransition();
        // In Joining mode the coming controller's appearance is left open here, because it ends
        // together with the navigation controller's own.
        if (t->appearance == AppearanceMode::Full && t->to) t->to->endAppearanceTransition();
    }
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    for (auto& c : t->leaving) c->removeFromParentViewController();
    for (auto& c : t->arriving) c->didMoveToParentViewController(self);
    if (view && t->to)
        if (auto d = delegate()) d->navigationControllerDidShowViewControllerAnimated(*this, t->to, t->animated);
}

void UINavigationController::finishRunningTransitionNow() {
    if (!transition_) return;
    // A drag that has not been committed is undone, as the stack still holds the dragged
    // controller. Once a release commits it the kind is Pop, and it is finished forward like any
    // other pop.
    if (transition_->kind == Kind::Interactive) cancelInteractiveTransition(transition_->id);
    else finishTransition(transition_->id);
}

// --- the interactive pop -----------------------------------------------------------------------

void UINavigationController::handlePopGesture(UIGestureRecognizer& recognizer) {
    auto* pop = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
    if (!pop) return;
    // The minimum of 1 avoids dividing by zero for an empty view. A drag of 80 in a width of 320
    // gives 0.25, and a drag to the left clamps to 0.
    const CGFloat width = std::max<CGFloat>(1, contentFrame().size.width);
    const CGFloat progress = std::clamp<CGFloat>(pop->translationInView(viewIfLoaded().get()).x / width, 0, 1);
    switch (recognizer.state()) {
        case UIGestureRecognizerStateBegan:
            interactivePopBegan();
            // The touch may already have travelled when the recogniser begins, so the views catch
            // up at once. If interactivePopBegan declined, this and later calls do nothing.
            interactivePopMoved(progress);
            break;
        case UIGestureRecognizerStateChanged: interactivePopMoved(progress); break;
        case UIGestureRecognizerStateEnded:
            interactivePopMoved(progress);
            // Exactly half the width is enough to pop. A cancelled touch puts the views back
            // however far it went.
            interactivePopEnded(progress >= 0.5);
            break;
        case UIGestureRecognizerStateCancelled: interactivePopEnded(false); break;
        default: break;
    }
}

// Sets up the views and the will-appear calls but leaves stack_ and the bar's items alone, so an
// abandoned drag has no stack change to undo. Unlike push and pop it declines while a transition
// runs instead of finishing it.
void UINavigationController::interactivePopBegan() {
    if (stack_.size() < 2 || transition_ || !isViewLoaded()) return;  // nothing to pop (a delegate let it start)
    auto view = viewIfLoaded();
    auto from = stack_.back(), to = stack_[stack_.size() - 2];
    auto fromView = from->viewIfLoaded();
    if (!fromView || fromView->superview() != view) return;
    auto t = std::make_unique<Transition>();
    t->id = nextTransition_++;
    t->kind = Kind::Interactive;
    t->from = from;
    t->to = to;
    t->animated = true;
    t->appearance = onScreen() ? AppearanceMode::Full : AppearanceMode::None;
    if (auto d = delegate()) d->navigationControllerWillShowViewControllerAnimated(*this, to, true);
    auto toView = to->view();
    const CGRect content = contentFrame();
    {
        ManagedAppearance managed;
        if (t->appearance == AppearanceMode::Full) {
            from->beginAppearanceTransition(false, true);
            to->beginAppearanceTransition(true, true);
        }
        toView->setFrame(CGRectOffset(content, -content.size.width * kUnderShift, 0));
        view->insertSubviewBelowSubview(toView, fromView);
    }
    transition_ = std::move(t);
}

void UINavigationController::interactivePopMoved(CGFloat progress) {
    if (!transition_ || transition_->kind != Kind::Interactive) return;
    transition_->progress = progress;
    const CGRect content = contentFrame();
    const CGFloat w = content.size.width;
    // The views must follow the finger directly. At progress 0.25 and width 320 the top view is at
    // 80 and the lower one at -72; at 1 they reach 320 and 0.
    UIView::performWithoutAnimation([&] {
        if (auto v = transition_->from->viewIfLoaded()) v->setFrame(CGRectOffset(content, progress * w, 0));
        if (auto v = transition_->to->viewIfLoaded())
            v->setFrame(CGRectOffset(content, -w * kUnderShift * (1 - progress), 0));
    });
}

void UINavigationController::interactivePopEnded(bool commit) {
    if (!transition_ || transition_->kind != Kind::Interactive) return;
    Transition& t = *transition_;
    const uint64_t id = t.id;
    const CGRect content = contentFrame();
    const CGFloat w = content.size.width;
    auto fromView = t.from->viewIfLoaded(), toView = t.to->viewIfLoaded();
    std::weak_ptr<UINavigationController> weak = std::static_pointer_cast<UINavigationController>(shared_from_this());
    // Only the remaining share of the distance takes time: a release at 0.6 commits in 0.4 of 0.35
    // s, or 0.14 s, and one at 0.2 returns in 0.07 s.
    const double rest = kTransitionDuration * (commit ? 1 - t.progress : t.progress);
    if (commit) {
        // From here it is an ordinary pop: further drag calls and cancelInteractiveTransition
        // ignore it, and finishTransition closes it using the leaving list.
        t.kind = Kind::Pop;
        t.leaving = {t.from};
        t.from->willMoveToParentViewController(nullptr);
        stack_.pop_back();
        stackDidChange(true);
        UIView::animateWithDurationAnimationsCompletion(
            rest,
            [fromView, toView, content, w] {
                if (toView) toView->setFrame(content);
                if (fromView) fromView->setFrame(CGRectOffset(content, w, 0));
            },
            [weak, id](bool) {
                if (auto nav = weak.lock()) nav->finishTransition(id);
            });
    } else {
        UIView::animateWithDurationAnimationsCompletion(
            rest,
            [fromView, toView, content, w] {
                if (fromView) fromView->setFrame(content);
                if (toView) toView->setFrame(CGRectOffset(content, -w * kUnderShift, 0));
            },
            [weak, id](bool) {
                if (auto nav = weak.lock()) nav->cancelInteractiveTransition(id);
            });
    }
}

// Puts an uncommitted drag back. The kind is checked along with the id, because a committed pop
// keeps its id and must not be undone here.
void UINavigationController::cancelInteractiveTransition(uint64_t id) {
    if (!transition_ || transition_->id != id || transition_->kind != Kind::Interactive) return;
    auto keep = shared_from_this();
    std::unique_ptr<Transition> t = std::move(transition_);
    auto view = viewIfLoaded();
    ManagedAppearance managed;
    if (auto toView = t->to->viewIfLoaded(); toView && view && toView->superview() == view) {
        toView->removeFromSuperview();
        UIView::performWithoutAnimation([&] { toView->setFrame(contentFrame()); });
    }
    if (auto fromView = t->from->viewIfLoaded())
        UIView::performWithoutAnimation([&] { fromView->setFrame(contentFrame()); });
    if (t->appearance == AppearanceMode::Full) {
        // Both controllers were already told of the opposite change when the drag began. Starting
        // the reverse one before ending it leaves the top controller appeared and the lower one
        // disappeared.
        t->from->beginAppearanceTransition(true, true);
        t->to->beginAppearanceTransition(false, true);
        t->from->endAppearanceTransition();
        t->to->endAppearanceTransition();
    }
}

// --- the containers of a controller ---------------------------------------------------------------

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller gets the one around it and not itself. The
    // nearest match wins, and subclasses count too.
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
    return nullptr;
}

RT_REGISTER(UINavigationController, RT_OP("_isTransitioning", &UINavigationController::isTransitioning),
            RT_OP("topViewController", &UINavigationController::topViewController),
            RT_OP("popViewControllerAnimated:", &UINavigationController::popViewControllerAnimated),
            RT_OP("pushViewController:animated:", &UINavigationController::pushViewControllerAnimated));
RT_CLASS_DEFINED(UINavigationController)
