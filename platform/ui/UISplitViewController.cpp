/*
 * Keeps up to two child controllers and lays their views out in one container, side by side or
 * with just the last one filling it. Replacing the children, loading the view, a layout pass and a
 * display mode change all end in place(), which works out the arrangement afresh from the current
 * bounds and can be run repeatedly.
 */
#include "platform/ui/UISplitViewController.h"

#include <algorithm>

#include "platform/ui/UIScreen.h"

void UISplitViewController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
    if (controllers.size() > 2) controllers.resize(2);
    // shared_from_this() needs this object to be owned by a shared_ptr already, so children cannot
    // be set from a constructor.
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // Controllers present in both lists are skipped here and below, so they keep their parent and
    // their view stays attached.
    for (auto& old : controllers_)
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
            old->willMoveToParentViewController(nullptr);
            if (auto v = old->viewIfLoaded()) {
                ManagedAppearance managed;
                const bool shown = appearance() == Appearance::Appeared && v->superview();
                if (shown) old->beginAppearanceTransition(false, false);
                v->removeFromSuperview();
                if (shown) old->endAppearanceTransition();
            }
            old->removeFromParentViewController();
        }
    for (auto& c : controllers)
        if (c && c->parentViewController() != self) {
            addChildViewController(c);
            c->didMoveToParentViewController(self);
        }
    controllers_ = std::move(controllers);
    place();
}

bool UISplitViewController::isCollapsed() const {
    // Before the view loads, the main screen's width stands in for it. A width of exactly 768 is
    // not collapsed.
    const CGFloat width =
        isViewLoaded() ? viewIfLoaded()->bounds().size.width : UIScreen::mainScreen()->bounds().size.width;
    return width < kWideWidth;
}

void UISplitViewController::displayModeDidChange() { place(); }

void UISplitViewController::loadView() {
    UIViewController::loadView();
    place();
}

void UISplitViewController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    place();
}

void UISplitViewController::place() {
    auto view = viewIfLoaded();
    if (!view || controllers_.empty()) return;
    const CGRect b = view->bounds();
    const bool shown = appearance() == Appearance::Appeared && view->window();
    auto show = [&](const std::shared_ptr<UIViewController>& c, CGRect frame) {
        auto v = c->view();
        v->setFrame(frame);
        // The frame is set before this check, so a view already in place still follows a resize
        // but gets no second appearance transition.
        if (v->superview() == view) return;
        ManagedAppearance managed;
        if (shown) c->beginAppearanceTransition(true, false);
        view->addSubview(v);
        if (shown) c->endAppearanceTransition();
    };
    auto hide = [&](const std::shared_ptr<UIViewController>& c) {
        // Hiding must not load a view that was never needed.
        auto v = c->viewIfLoaded();
        if (!v || v->superview() != view) return;
        ManagedAppearance managed;
        if (shown) c->beginAppearanceTransition(false, false);
        v->removeFromSuperview();
        if (shown) c->endAppearanceTransition();
    };
    const bool sideBySide = controllers_.size() == 2 && !isCollapsed() &&
                            preferredDisplayMode() != UISplitViewControllerDisplayModePrimaryHidden;
    if (sideBySide) {
        show(controllers_[0], CGRectMake(0, 0, kPrimaryWidth, b.size.height));
        // At a width of 1024 the secondary starts at x = 320 and is 704 wide.
        show(controllers_[1], CGRectMake(kPrimaryWidth, 0, b.size.width - kPrimaryWidth, b.size.height));
        return;
    }
    // With a single controller this loop does nothing.
    for (size_t i = 0; i + 1 < controllers_.size(); ++i) hide(controllers_[i]);
    show(controllers_.back(), b);
}

std::shared_ptr<UISplitViewController> UIViewController::splitViewController() const {
    // The search starts at the parent, so a split controller never returns itself, and the nearest
    // enclosing one wins.
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto split = std::dynamic_pointer_cast<UISplitViewController>(p)) return split;
    return nullptr;
}

RT_REGISTER(UISplitViewController);
RT_CLASS_DEFINED(UISplitViewController)
