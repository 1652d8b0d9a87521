/*
 * Ties a window to the application, its root view controller and its touches. Initialising,
 * showing or making a window key registers it with the application, which also holds the key
 * window. Changes of root or visibility send paired begin and end appearance calls to the
 * controllers concerned. Events go from sendEvent through a replaceable hook to deliverEvent,
 * which serves gesture recognisers before views. Two lists carry touch state from one event to the
 * next: the touches in progress and, among them, those refused at their start.
 */
#include "platform/ui/UIWindow.h"

#include <algorithm>

#include "platform/dispatch/MainThreadCheck.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindowScene.h"

namespace {

void post(const std::string& name, UIWindow& window) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, window.selfValue());
}

bool isFinalPhase(UITouchPhase phase) { return phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled; }

}  // namespace

UIWindow::UIWindow() = default;

UIWindow::~UIWindow() = default;

void UIWindow::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    ensureRegistered();
    UIUpdateCycle::install();
}

bool UIWindow::initWithCoder(NSCoder& coder) {
    // A failed decode leaves the window unregistered.
    if (!UIView::initWithCoder(coder)) return false;
    ensureRegistered();
    UIUpdateCycle::install();
    return true;
}

// Needs a shared_ptr that already owns the window, so it cannot run from the constructor. The flag
// is set before the call, so a nested call returns at once and the window registers once.
void UIWindow::ensureRegistered() {
    if (registered_) return;
    registered_ = true;
    UIApplication::sharedApplication()->registerWindow(std::static_pointer_cast<UIWindow>(shared_from_this()));
}

void UIWindow::windowLevelDidChange() {}

std::shared_ptr<UIScreen> UIWindow::screen() const { return UIScreen::mainScreen(); }

std::shared_ptr<UIWindowScene> UIWindow::windowScene() const {
    return UIApplication::sharedApplication()->windowScene();
}

// --- root view controller ----------------------------------------------------------------

void UIWindow::installRootView() {
    if (!root_) return;
    auto view = root_->view();
    // A view that is already a direct child keeps its frame and its place among the subviews.
    if (!view || view->superview().get() == this) return;
    view->setFrame(bounds());
    view->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    addSubview(view);
}

// Swaps the root in a fixed order: the old one begins to disappear and its view leaves, the new
// view is installed and its controller appears, then the old one finishes disappearing. In a
// hidden window the views are exchanged without appearance calls; hiddenDidChange makes them when
// the window is shown.
void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    MAIN_THREAD_ONLY();
    if (controller == root_) return;
    // Controller callbacks may drop the last outside reference to the window, so this one holds it
    // to the end.
    auto keep = shared_from_this();
    const bool shown = !hidden();
    auto old = root_;
    rtWillSet("rootViewController");
    {
        // Lives as long as this block, so it spans all transition calls of the swap and is gone
        // before rtDidSet.
        UIViewController::ManagedAppearance managed;
        if (old && shown) old->beginAppearanceTransition(false, false);
        // viewIfLoaded avoids loading a view just to remove it, and the superview check leaves
        // alone a view that has since moved elsewhere.
        if (old)
            if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
        root_ = std::move(controller);
        if (root_) {
            installRootView();
            if (shown) {
                root_->beginAppearanceTransition(true, false);
                root_->endAppearanceTransition();
            }
        }
        if (old && shown) old->endAppearanceTransition();
    }
    rtDidSet("rootViewController");
}

// --- showing and key status ------------------------------------------------------------------

std::vector<std::shared_ptr<UIViewController>> UIWindow::shownControllers() const {
    // The root and the controllers it presents, from the topmost down to the
    // first that covers the screen (the root counts as covering).
    std::vector<std::shared_ptr<UIViewController>> chain;
    for (auto c = root_; c; c = c->presentedViewController()) {
        // Stops at a controller that names itself as the one it presents, which would otherwise
        // loop forever.
        if (!chain.empty() && chain.back() == c) break;
        chain.push_back(c);
    }
    std::vector<std::shared_ptr<UIViewController>> shown;
    // Example: the root presents A full screen and A presents B over full screen. The walk takes
    // B, which keeps what is below, then A, which does not, and stops; the root is left out. With
    // a root set the result has at least one entry, so callers may use back().
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        shown.push_back(*it);
        const auto style = (*it)->modalPresentationStyle();
        const bool keepsBelow = style == UIModalPresentationCustom || style == UIModalPresentationOverFullScreen ||
                                style == UIModalPresentationOverCurrentContext;
        if (*it == root_ || !keepsBelow) break;
    }
    return shown;
}

void UIWindow::hiddenDidChange() {
    // Holds the window alive through the callbacks and notifications below.
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    if (!hidden()) {
        ensureRegistered();
        UIApplication::sharedApplication()->windowDidAppear(self);
        if (root_) {
            UIViewController::ManagedAppearance managed;
            auto shown = shownControllers();
            // A root that presents full screen stays out of the window.
            if (shown.back() == root_) installRootView();
            // The list runs from the top down, so the reverse walk makes the lowest controller
            // appear first. All of them begin before any ends; hiding goes from the top down
            // instead.
            for (auto it = shown.rbegin(); it != shown.rend(); ++it) (*it)->beginAppearanceTransition(true, false);
            for (auto it = shown.rbegin(); it != shown.rend(); ++it) (*it)->endAppearanceTransition();
        }
        // Posted last, when the controllers have already finished appearing.
        post(UIWindowDidBecomeVisibleNotification, *this);
    } else {
        if (root_) {
            UIViewController::ManagedAppearance managed;
            auto shown = shownControllers();
            for (auto& c : shown) c->beginAppearanceTransition(false, false);
            for (auto& c : shown) c->endAppearanceTransition();
        }
        post(UIWindowDidBecomeHiddenNotification, *this);
    }
}

void UIWindow::makeKeyWindow() {
    MAIN_THREAD_ONLY();
    ensureRegistered();
    UIApplication::sharedApplication()->setKeyWindow(std::static_pointer_cast<UIWindow>(shared_from_this()));
}

void UIWindow::makeKeyAndVisible() {
    MAIN_THREAD_ONLY();
    // Key status is requested before showing, so controllers that appear during setHidden run
    // after that request.
    makeKeyWindow();
    setHidden(false);
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow().get() == this; }

void UIWindow::becomeKeyWindow() { post(UIWindowDidBecomeKeyNotification, *this); }

void UIWindow::resignKeyWindow() { post(UIWindowDidResignKeyNotification, *this); }

// Takes from each screen inset the gap between window and screen on that side, not going below 0.
// With a bottom inset of 34 and a window ending 20 points above the screen's bottom, 14 remain. An
// edge beyond the screen makes the gap negative, so the inset grows by the part outside.
UIEdgeInsets UIWindow::windowSafeAreaInsets() const {
    auto s = UIScreen::mainScreen();
    const UIEdgeInsets insets = s->safeAreaInsets();
    const CGRect screen = s->bounds();
    const CGRect f = frame();
    UIEdgeInsets out;
    out.top = std::max<CGFloat>(0, insets.top - CGRectGetMinY(f));
    out.left = std::max<CGFloat>(0, insets.left - CGRectGetMinX(f));
    out.bottom = std::max<CGFloat>(0, insets.bottom - (CGRectGetMaxY(screen) - CGRectGetMaxY(f)));
    out.right = std::max<CGFloat>(0, insets.right - (CGRectGetMaxX(screen) - CGRectGetMaxX(f)));
    return out;
}

std::shared_ptr<UIResponder> UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }

std::string UIWindow::description() const {
    std::string base = UIView::description();
    // Replaces the last character of the base text, which must not be empty, by the level and a
    // new closing bracket.
    base.pop_back();
    char level[48];
    std::snprintf(level, sizeof level, "; level = %g>", windowLevel());
    return base + level;
}

// --- events --------------------------------------------------------------------------------------

HookPoint<void(UIWindow&, UIEvent&)>& UIWindow::sendEventHook() {
    // Built on first use and never destroyed, so it stays valid during program exit. The base
    // calls the virtual deliverEvent, so a subclass's override is still reached.
    static NeverDestroyed<HookPoint<void(UIWindow&, UIEvent&)>> hook(
        "UIWindow.sendEvent", [](UIWindow& window, UIEvent& event) { window.deliverEvent(event); });
    return *hook;
}

void UIWindow::sendEvent(UIEvent& event) {
    MAIN_THREAD_ONLY();
    auto keep = shared_from_this();
    sendEventHook()(*this, event);
}

bool UIWindow::touchIsIgnored(const std::shared_ptr<UITouch>& touch) const {
    return std::find(ignoredTouches_.begin(), ignoredTouches_.end(), touch) != ignoredTouches_.end();
}

void UIWindow::deliverEvent(UIEvent& event) {
    auto keep = shared_from_this();
    // An event may carry touches of several windows; only this window's are handled. The copies
    // keep the touches alive while handlers run.
    std::vector<std::shared_ptr<UITouch>> touches;
    for (auto& t : event.allTouches())
        if (t->window().get() == this) touches.push_back(t);

    // New touches: their view, whether they may be delivered, their recognisers.
    for (auto& t : touches) {
        if (t->phase() != UITouchPhaseBegan) continue;
        // A touch that still reads Began but is already listed was set up by an earlier delivery.
        if (std::find(activeTouches_.begin(), activeTouches_.end(), t) != activeTouches_.end()) continue;
        // A view chosen beforehand is kept, and hit testing may find none.
        if (!t->view()) t->setView(hitTestWithEvent(t->locationInWindow(), &event));
        auto view = t->view();
        bool blocked = false;
        // Compares the new touch with those in progress that were not refused. It is blocked if it
        // lands on another view and either view is exclusive, or on the same view without
        // multipleTouchEnabled. Two fingers landing in one event are covered as well, since the
        // first is listed before the second is tested.
        for (auto& other : activeTouches_) {
            if (touchIsIgnored(other)) continue;
            auto ov = other->view();
            if (!ov || !view) continue;
            if (ov != view && (ov->exclusiveTouch() || view->exclusiveTouch())) blocked = true;
            if (ov == view && !view->multipleTouchEnabled()) blocked = true;
        }
        activeTouches_.push_back(t);
        // A refused touch stays refused until it ends, even if the touch that blocked it lifts
        // first.
        if (blocked) {
            ignoredTouches_.push_back(t);
            continue;
        }
        std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers;
        // Climbs from the touched view to the window, so recognisers of ancestors join in, the
        // nearest first. The list is fixed here: a recogniser enabled or added later does not get
        // this touch.
        for (auto v = view; v; v = v->superview())
            for (auto& g : v->gestureRecognizers()) {
                if (!g->enabled()) continue;
                if (auto d = g->delegate(); d && !d->gestureRecognizerShouldReceiveTouch(*g, *t)) continue;
                recognizers.push_back(g);
            }
        t->setGestureRecognizers(std::move(recognizers));
    }
    // Refused touches drop out of this delivery but stay in both member lists.
    std::erase_if(touches, [&](const auto& t) { return touchIsIgnored(t); });

    UIGestureRecognizer::setDelivering(true);
    // Recognisers first, phase by phase.
    const UITouchPhase phases[] = {UITouchPhaseBegan, UITouchPhaseMoved, UITouchPhaseEnded, UITouchPhaseCancelled};
    // Each recogniser is listed once, however many touches it follows, so two fingers in the same
    // phase reach it as one set in a single call.
    std::vector<std::shared_ptr<UIGestureRecognizer>> involved;
    for (auto& t : touches)
        for (auto& g : t->gestureRecognizers())
            if (std::find(involved.begin(), involved.end(), g) == involved.end()) involved.push_back(g);
    for (UITouchPhase phase : phases) {
        for (auto& g : involved) {
            // Read afresh for each phase: a recogniser that failed on Began gets no Moved from the
            // same event.
            const auto s = g->state();
            if (!g->enabled() || s == UIGestureRecognizerStateFailed || s == UIGestureRecognizerStateCancelled ||
                s == UIGestureRecognizerStateEnded)
                continue;
            UITouchSet set;
            for (auto& t : touches) {
                if (t->phase() != phase || g->ignoresTouch(t.get())) continue;
                auto& list = t->gestureRecognizers();
                if (std::find(list.begin(), list.end(), g) != list.end()) set.add(t);
            }
            if (set.empty()) continue;
            switch (phase) {
                case UITouchPhaseBegan: g->touchesBegan(set, event); break;
                case UITouchPhaseMoved: g->touchesMoved(set, event); break;
                case UITouchPhaseEnded: g->touchesEnded(set, event); break;
                default: g->touchesCancelled(set, event); break;
            }
        }
        // Settled after each phase and before any view is called, so that a touch a recogniser has
        // taken is already marked when the views' loop checks isTakenFromView.
        UIGestureRecognizer::settlePending(&event);
    }

    // Then the views, one call per view and phase.
    for (UITouchPhase phase : phases) {
        // Groups by view in order of first touch. The pairs own their views, so a handler that
        // removes a view does not destroy it during the loop.
        std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> byView;
        for (auto& t : touches) {
            if (t->phase() != phase || t->isTakenFromView() || !t->view()) continue;
            if (phase == UITouchPhaseBegan) {
                // One delaying recogniser is enough to hold the touch back. The view then gets no
                // later phases from this loop either.
                bool delay = false;
                for (auto& g : t->gestureRecognizers())
                    if (g->isDelayingTouch(*t)) delay = true;
                if (delay) {
                    t->setDelayed(true);
                    continue;
                }
                // Recorded so that a view gets Moved, Ended or Cancelled only for a touch whose
                // Began it was given.
                t->setViewSawBegin(true);
            } else if (t->isDelayed() || !t->viewSawBegin()) {
                continue;
            }
            auto it = std::find_if(byView.begin(), byView.end(), [&](const auto& p) { return p.first == t->view(); });
            if (it == byView.end()) byView.emplace_back(t->view(), UITouchSet{t});
            else it->second.add(t);
        }
        for (auto& [view, set] : byView) {
            switch (phase) {
                case UITouchPhaseBegan: view->touchesBegan(set, &event); break;
                case UITouchPhaseMoved: view->touchesMoved(set, &event); break;
                case UITouchPhaseEnded: view->touchesEnded(set, &event); break;
                default: view->touchesCancelled(set, &event); break;
            }
        }
    }
    UIGestureRecognizer::settlePending(&event);

    // Touches that ended: delayed ones reach their view after all, and the
    // window forgets them.
    for (auto& t : touches) {
        if (!isFinalPhase(t->phase())) continue;
        // A quick tap held back by a recogniser that did not take it reaches the view here as
        // touchesBegan followed directly by touchesEnded. The touch's phase already reads Ended
        // during that touchesBegan.
        if (t->isDelayed() && !t->isTakenFromView() && t->view()) {
            t->setDelayed(false);
            t->setViewSawBegin(true);
            t->view()->touchesBegan(UITouchSet{t}, &event);
            if (t->phase() == UITouchPhaseEnded) t->view()->touchesEnded(UITouchSet{t}, &event);
            else t->view()->touchesCancelled(UITouchSet{t}, &event);
        }
    }
    // Goes through the event again because refused touches were erased from the local list;
    // otherwise they would stay in both member lists for good.
    for (auto& t : event.allTouches()) {
        if (t->window().get() != this || !isFinalPhase(t->phase())) continue;
        std::erase(activeTouches_, t);
        std::erase(ignoredTouches_, t);
    }
    // Runs after ended touches are forgotten and covers only recognisers that had a touch in this
    // event.
    UIGestureRecognizer::resetFinished(involved);
    UIGestureRecognizer::setDelivering(false);
    // Settles once more with the delivering flag cleared, after the finished recognisers were
    // reset.
    UIGestureRecognizer::settlePending(&event);
}

RT_REGISTER(UIWindow, RT_OP("makeKeyAndVisible", &UIWindow::makeKeyAndVisible),
            RT_OP("makeKeyWindow", &UIWindow::makeKeyWindow));
RT_CLASS_DEFINED(UIWindow)
