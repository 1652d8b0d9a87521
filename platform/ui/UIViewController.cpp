/*
 * Runs a controller through its life: it makes the view on first use, sends the appearance
 * callbacks, presents and dismisses other controllers, and keeps the parent and child links.
 * Appearance is a small state machine moved by begin and end calls, which come either from the
 * view entering or leaving a window or from a presentation. Presenting and dismissing each have
 * two halves: the first checks, links and starts an animation, and the second runs in its
 * completion. Between them the `transitioning_` counts turn away new requests. Parents own
 * children and presenters own what they present; the links back are weak.
 */
#include "platform/ui/UIViewController.h"

#include <algorithm>

#include "platform/dispatch/MainThreadCheck.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UICoding.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace {

// How many ManagedAppearance scopes are open. It is a count and not a flag because a callback run
// inside one scope may open another, and the inner one ending must not end the outer one.
int gManagedAppearance = 0;

// Presentation styles that leave the presenter's view on screen.
bool keepsPresenter(UIModalPresentationStyle style) {
    // Any style not listed here counts as full screen: the presenter gets disappearance callbacks
    // and its view leaves the tree when the presentation ends.
    return style == UIModalPresentationCustom || style == UIModalPresentationOverFullScreen ||
           style == UIModalPresentationOverCurrentContext;
}

// Seconds, for both presenting and dismissing. Without animation they use 0 but take the same path
// through the completion.
constexpr double kTransitionDuration = 0.3;

}  // namespace

// While one of these lives, viewWillMoveToWindow starts no appearance steps, because the code
// holding it sends them itself.
UIViewController::ManagedAppearance::ManagedAppearance() { ++gManagedAppearance; }
UIViewController::ManagedAppearance::~ManagedAppearance() { --gManagedAppearance; }

UIViewController::UIViewController() { modalPresentationStyle_ = UIModalPresentationAutomatic; }

// The view may be held elsewhere and outlive its controller, so its link back is cleared.
UIViewController::~UIViewController() {
    if (view_) view_->setViewController({});
}

void UIViewController::init() { initWithNibNameBundle(Value(), Value()); }

// Records where the view is to come from; nothing is loaded until loadViewIfNeeded.
void UIViewController::initWithNibNameBundle(const Value& nibName, const Value& bundle) {
    setNibName(nibName);
    setNibBundle(bundle);
}

bool UIViewController::initWithCoder(NSCoder& coder) { return UICoding::decodeDeclaredProperties(*this, coder); }

void UIViewController::encodeWithCoder(NSCoder& coder) {
    // The view is coded apart (a nib holds it as the controller's view).
    for (const PropertyInfo* p : getClass()->allProperties()) {
        // Skips weak properties, marked by W in the property's attribute string, and those without
        // a getter. The comma in the search keeps a type name with a W in it, such as UIWindow,
        // from matching.
        if (p->name == "view" || p->attributes.find(",W") != std::string::npos || !p->get) continue;
        coder.encodeObjectForKey(p->get(*this), p->name);
    }
}

void UIViewController::titleDidChange() { navigationItem()->setTitle(title_); }

// Made on first use, even from a const controller, and given the current title. Later titles reach
// it through titleDidChange.
std::shared_ptr<UINavigationItem> UIViewController::navigationItem() const {
    if (!navigationItem_) {
        navigationItem_ = make<UINavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return navigationItem_;
}

// --- the view ------------------------------------------------------------------------

HookPoint<bool(UIViewController&)>& UIViewController::nibViewLoaderHook() {
    // The default handler answers false, for no view from a nib, so loadView falls back to a plain
    // view until another handler is put in.
    static NeverDestroyed<HookPoint<bool(UIViewController&)>> hook("UIViewController.loadViewFromNib",
                                                                   [](UIViewController&) { return false; });
    return *hook;
}

void UIViewController::loadView() {
    // Both are needed: the hook must report success and must have set the view. Otherwise an empty
    // view the size of the screen is made, which resizes with its superview.
    if (nibViewLoaderHook()(*this) && view_) return;
    auto view = makeView<UIView>(UIScreen::mainScreen()->bounds());
    view->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    setView(view);
}

// Makes the view once and then calls viewDidLoad. It is const because the view() getter calls it.
// The controller must already be held by a shared_ptr, since shared_from_this is used.
void UIViewController::loadViewIfNeeded() const {
    MAIN_THREAD_ONLY();
    // `loading_` stops recursion: a loadView that calls view() gets null back instead of starting
    // another load.
    if (view_ || loading_) return;
    auto self =
        std::const_pointer_cast<UIViewController>(std::static_pointer_cast<const UIViewController>(shared_from_this()));
    self->loading_ = true;
    self->loadView();
    self->loading_ = false;
    // With no view made, viewDidLoad is skipped and the next call to view() tries again.
    if (!view_) {
        LogWrite(self->className() + " loadView made no view");
        return;
    }
    self->viewDidLoad();
}

// Calling this may load the view. Code here that must not cause a load reads `view_` directly.
std::shared_ptr<UIView> UIViewController::view() const {
    loadViewIfNeeded();
    return view_;
}

// Keeps the link between view and controller one to one. The old view lets go of this controller,
// and a controller that held the new view loses it.
void UIViewController::setView(std::shared_ptr<UIView> view) {
    if (view_ == view) return;
    rtWillSet("view");
    // Cleared only if the old view still points here, since another controller may have taken it
    // over.
    if (view_ && view_->viewController().get() == this) view_->setViewController({});
    view_ = std::move(view);
    if (view_) {
        if (auto other = view_->viewController(); other && other.get() != this) other->view_.reset();
        view_->setViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
    }
    rtDidSet("view");
}

// --- appearance -------------------------------------------------------------------------

void UIViewController::forwardAppearance(const std::function<void(UIViewController&)>& step) {
    if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return;
    // Works on a copy because the callbacks may add or remove children. Only children whose view
    // is loaded and lies inside this view are told, so a child kept off screen gets no callbacks.
    auto children = children_;
    for (auto& child : children)
        if (child->view_ && child->view_->isDescendantOfView(view_.get())) step(*child);
}

// First half of an appearance change. Repeating the current direction does nothing, while the
// opposite direction may interrupt: a controller that is Disappearing goes straight to Appearing.
// The state is set before the callback, so a nested call in the same direction returns at once.
// Children follow their parent.
void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    // A callback may drop the last outside reference to this controller; this keeps it alive to
    // the end of the call.
    auto keep = shared_from_this();
    if (isAppearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        loadViewIfNeeded();
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    forwardAppearance([&](UIViewController& child) { child.beginAppearanceTransition(isAppearing, animated); });
}

// Second half. It completes whichever direction beginAppearanceTransition started, with the
// animated value given there. If nothing was begun it returns without reaching the children.
void UIViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    forwardAppearance([](UIViewController& child) { child.endAppearanceTransition(); });
}

// Sends appearance callbacks for views that are simply added to or removed from a window. A hidden
// window does not count as appearing, and moving between two visible windows changes nothing, as
// the state is already Appeared.
void UIViewController::viewWillMoveToWindow(const std::shared_ptr<UIWindow>& window) {
    viewDrivenAppearance_ = false;
    if (gManagedAppearance > 0) return;
    if (window && !window->hidden()) {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) {
            beginAppearanceTransition(true, false);
            // Tells viewDidMoveToWindow that this move began a transition which it has to end.
            viewDrivenAppearance_ = true;
        }
    } else if (!window) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) {
            beginAppearanceTransition(false, false);
            viewDrivenAppearance_ = true;
        }
    }
}

void UIViewController::viewDidMoveToWindow(const std::shared_ptr<UIWindow>&) {
    // Without a matching begin from viewWillMoveToWindow, the transition belongs to other code and
    // is not ended here.
    if (!viewDrivenAppearance_) return;
    viewDrivenAppearance_ = false;
    endAppearanceTransition();
}

// --- presentation ------------------------------------------------------------------------

std::shared_ptr<UIViewController> UIViewController::presentationRoot() {
    // The outermost container presents for all controllers inside it, so the presentation state is
    // kept in one place per container tree.
    auto root = std::static_pointer_cast<UIViewController>(shared_from_this());
    while (auto p = root->parentViewController()) root = p;
    return root;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    // Looks at this controller and then up its parents, so a child inside a presented container
    // finds the presenter too.
    for (const UIViewController* c = this; c; c = c->parent_.lock().get())
        if (auto p = c->presenting_.lock()) return p;
    return nullptr;
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
    for (const UIViewController* c = this; c; c = c->parent_.lock().get())
        if (c->presented_) return c->presented_;
    return nullptr;
}

// Starts a presentation from the outermost container. The checks come before any state is changed,
// so a refused request leaves both controllers as they were; it is logged, and its completion is
// not called.
void UIViewController::presentViewControllerAnimatedCompletion(const std::shared_ptr<UIViewController>& controller,
                                                               bool animated, std::function<void()> completion) {
    MAIN_THREAD_ONLY();
    if (!controller) return;
    auto presenter = presentationRoot();
    // Counts are above zero from the start of a presentation or dismissal until its finishing
    // step.
    if (presenter->transitioning_ > 0) {
        LogWrite("Attempt to present " + controller->description() + " on " + presenter->description() +
                 " while a presentation is in progress!");
        return;
    }
    if (presenter->presented_) {
        LogWrite("Attempt to present " + controller->description() + " on " + presenter->description() +
                 " which is already presenting " + presenter->presented_->description());
        return;
    }
    if (controller->presenting_.lock() || controller->parentViewController() || controller.get() == presenter.get()) {
        LogWrite("Application tried to present " + controller->description() +
                 " modally, which is already presented or contained");
        return;
    }
    // Reads `view_` so that the check itself does not load the presenter's view.
    auto window = presenter->view_ ? presenter->view_->window() : nullptr;
    if (!window) {
        LogWrite("Attempt to present " + controller->description() + " on " + presenter->description() +
                 " whose view is not in the window hierarchy!");
        return;
    }
    // Settled once and handed to the completion, so both halves agree even if the style is changed
    // in between.
    const bool fullScreen = !keepsPresenter(controller->modalPresentationStyle());
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;
    // Both sides are counted, so neither can start another presentation or be dismissed until
    // finishPresentation lowers the counts.
    ++presenter->transitioning_;
    ++controller->transitioning_;
    // May load the view and so run viewDidLoad. The links are already set, so
    // presentingViewController() works there.
    auto view = controller->view();
    const CGRect target = window->bounds();
    {
        ManagedAppearance managed;
        if (fullScreen) presenter->beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
        view->setFrame(target);
        view->setAutoresizingMask(
            static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        window->addSubview(view);
    }
    const bool dissolve = controller->modalTransitionStyle() == UIModalTransitionStyleCrossDissolve;
    // Where a dissolve must end, read before the view is made transparent.
    const CGFloat alpha = view->alpha();
    if (animated) {
        // Sets the starting point without animating it. In a window 480 high a slide starts at y
        // 480 and the block below brings it to 0.
        UIView::performWithoutAnimation([&] {
            if (dissolve) view->setAlpha(0);
            else view->setFrame(CGRectOffset(target, 0, target.size.height));
        });
    }
    auto self = presenter;
    // The captured pointers keep both controllers alive until the end. The finished flag is
    // ignored: an animation cut short must still run finishPresentation, or the counts would stay
    // raised.
    UIView::animateWithDurationAnimationsCompletion(
        animated ? kTransitionDuration : 0,
        [view, target, alpha, dissolve] {
            if (dissolve) view->setAlpha(alpha);
            else view->setFrame(target);
        },
        [self, controller, fullScreen, completion](bool) {
            self->finishPresentation(controller, fullScreen, completion);
        });
}

void UIViewController::finishPresentation(const std::shared_ptr<UIViewController>& presented, bool fullScreen,
                                          std::function<void()> completion) {
    {
        ManagedAppearance managed;
        presented->endAppearanceTransition();
        // The presenter's view leaves only now, because it can be seen behind the incoming view
        // during the animation. Its superview and index are kept so that dismissPresented can put
        // it back: for subviews a, v, b the index of v is 1.
        if (fullScreen && view_) {
            if (auto superview = view_->superview()) {
                auto& list = superview->subviews();
                hiddenViewSuperview_ = superview;
                hiddenViewIndex_ = static_cast<size_t>(std::find(list.begin(), list.end(), view_) - list.begin());
                view_->removeFromSuperview();
            }
        }
        // Comes after the removal, so viewDidDisappear finds the view already out of the tree.
        if (fullScreen) endAppearanceTransition();
    }
    presented->beingPresented_ = false;
    // The counts go down before the completion runs, so the completion may present or dismiss
    // right away.
    --presented->transitioning_;
    --transitioning_;
    if (completion) completion();
}

// Finds who has to dismiss. A controller that presents something dismisses that, otherwise the
// question goes to its parent, and last to its presenter. So a child in a sheet can close the
// sheet, while a call on the presenter closes what lies above it.
void UIViewController::dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) {
    MAIN_THREAD_ONLY();
    if (presented_) return dismissPresented(animated, std::move(completion));
    if (auto parent = parentViewController())
        return parent->dismissViewControllerAnimatedCompletion(animated, std::move(completion));
    if (auto presenter = presenting_.lock()) return presenter->dismissPresented(animated, std::move(completion));
}

void UIViewController::dismissPresented(bool animated, std::function<void()> completion) {
    if (!presented_) return;
    if (transitioning_ > 0 || presented_->transitioning_ > 0) {
        LogWrite("Attempt to dismiss from view controller " + description() +
                 " while a presentation or dismiss is in progress!");
        return;
    }
    // The presented controller and everything it presents go together.
    std::vector<std::shared_ptr<UIViewController>> chain;
    // Runs from the lowest to the topmost. If A presents B and B presents C, dismissing from A
    // gives B, C.
    for (auto c = presented_; c; c = c->presented_) chain.push_back(c);
    auto top = chain.back();
    const bool fullScreen = !keepsPresenter(presented_->modalPresentationStyle());
    ++transitioning_;
    for (auto& c : chain) {
        ++c->transitioning_;
        c->beingDismissed_ = true;
    }
    {
        ManagedAppearance managed;
        // Topmost first, the reverse of the order in which they were presented.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
        if (fullScreen) {
            // Puts the presenter's view back at its old place before the animation, so it shows
            // behind the leaving view. This is skipped if the old superview is gone or the view
            // has a superview again.
            if (auto superview = hiddenViewSuperview_.lock(); superview && view_ && !view_->superview()) {
                superview->insertSubviewAtIndex(view_, static_cast<int64_t>(hiddenViewIndex_));
                // The window may have changed size while the view was out of it, so a view placed
                // directly in the window takes the current bounds.
                if (auto w = superview->window(); w && superview.get() == w.get()) view_->setFrame(w->bounds());
            }
            hiddenViewSuperview_.reset();
            beginAppearanceTransition(true, animated);
        }
    }
    auto view = presented_->view_;
    const bool dissolve = presented_->modalTransitionStyle() == UIModalTransitionStyleCrossDissolve;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // No starting point is set here, as the view leaves from where it is: it fades to 0 or moves
    // down by its own height. The copied chain keeps the controllers alive until finishDismissal
    // has cut their links.
    UIView::animateWithDurationAnimationsCompletion(
        animated ? kTransitionDuration : 0,
        [view, dissolve] {
            if (!view) return;
            if (dissolve) view->setAlpha(0);
            else view->setFrame(CGRectOffset(view->frame(), 0, view->bounds().size.height));
        },
        [self, chain, fullScreen, completion](bool) { self->finishDismissal(chain, fullScreen, completion); });
}

void UIViewController::finishDismissal(const std::vector<std::shared_ptr<UIViewController>>& chain, bool fullScreen,
                                       std::function<void()> completion) {
    {
        ManagedAppearance managed;
        if (fullScreen) endAppearanceTransition();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto& c = *it;
            if (c->view_) {
                c->view_->removeFromSuperview();
                // A dissolve leaves the view at alpha 0. Presenting reads the view's alpha as its
                // end value, so without this a controller shown again would stay invisible.
                UIView::performWithoutAnimation([&] { c->view_->setAlpha(1); });
            }
            c->endAppearanceTransition();
        }
    }
    // The links are cut after the appearance callbacks, so viewDidDisappear can still ask for the
    // presenter and see that a dismissal is under way.
    for (auto& c : chain) {
        c->beingDismissed_ = false;
        --c->transitioning_;
        if (auto p = c->presenting_.lock()) p->presented_.reset();
        c->presenting_.reset();
    }
    // As in finishPresentation, the count is lowered first so that the completion can start the
    // next transition.
    --transitioning_;
    if (completion) completion();
}

// --- containment ---------------------------------------------------------------------------

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    MAIN_THREAD_ONLY();
    if (!child || child.get() == this) return;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    if (child->parentViewController() == self) return;
    if (child->parentViewController()) child->removeFromParentViewController();
    child->movingToParent_ = true;
    child->willMoveToParentViewController(self);
    children_.push_back(child);
    child->parent_ = self;
    child->movingToParent_ = false;
}

// Cuts both links and then reports a null parent, so the callback already sees the controller on
// its own. The child's view is not touched.
void UIViewController::removeFromParentViewController() {
    MAIN_THREAD_ONLY();
    auto parent = parentViewController();
    if (!parent) return;
    // The parent's list may hold the last reference, and erasing it would otherwise destroy this
    // controller in the middle of the call.
    auto keep = std::static_pointer_cast<UIViewController>(shared_from_this());
    movingFromParent_ = true;
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
    movingFromParent_ = false;
}

// --- orientation and status bar --------------------------------------------------------------

UIInterfaceOrientation UIViewController::preferredInterfaceOrientationForPresentation() const {
    // Stays with the current orientation if it is supported, to avoid a needless turn. Otherwise
    // the first supported one is taken, and portrait if the mask gives none.
    const uint64_t mask = supportedInterfaceOrientations();
    const UIInterfaceOrientation current = UIScreen::mainScreen()->interfaceOrientation();
    if (UIInterfaceOrientationMaskAllows(mask, current)) return current;
    const UIInterfaceOrientation first = UIInterfaceOrientationMaskFirst(mask);
    return first == UIInterfaceOrientationUnknown ? UIInterfaceOrientationPortrait : first;
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
    auto app = UIApplication::sharedApplication();
    auto key = app->keyWindow();
    if (!key) return;
    auto top = key->rootViewController();
    while (top && top->presented_) top = top->presented_;
    // Only the topmost presented controller decides about the status bar. If the root presents a
    // sheet, a call on the root does nothing and a call on the sheet applies its wishes.
    if (top.get() != this) return;
    app->setStatusBarHidden(prefersStatusBarHidden());
    app->setStatusBarStyle(preferredStatusBarStyle());
}

// --- responders -------------------------------------------------------------------------------

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    // Events go from the controller to its view's superview and, if there is none, to the
    // presenter. `view_` is read directly so that walking the chain loads no view.
    if (view_)
        if (auto s = view_->superview()) return s;
    return presentingViewController();
}

RT_REGISTER(UIViewController, RT_OP("viewDidLoad", &UIViewController::viewDidLoad),
            RT_OP("loadViewIfNeeded", &UIViewController::loadViewIfNeeded),
            RT_OP("dismissViewControllerAnimated:completion:",
                  &UIViewController::dismissViewControllerAnimatedCompletion));
RT_CLASS_DEFINED(UIViewController)
