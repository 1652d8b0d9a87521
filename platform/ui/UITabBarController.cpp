/*
 * Keeps three things in step: the ordered child list tabs_, the weak selection selected_ and one
 * tab bar made on demand. Changes to the tabs end in setViewControllersAnimated, which fixes
 * parenthood first, then the bar's items, then the selection. Taps and selection by code both meet
 * in select(), which swaps the content views and sends the appearance calls. Layout runs in a
 * fixed order: layoutBar places the bar, and contentFrame then reads the bar's position, so a
 * content frame taken before layoutBar is stale. The last part gives view controllers their bar
 * item and their way up to the enclosing tab controller.
 */
#include "platform/ui/UITabBarController.h"

#include <algorithm>

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

UITabBarController::UITabBarController() = default;
UITabBarController::~UITabBarController() = default;

void UITabBarController::init() {
    UIViewController::init();
    ensureBar();
}

void UITabBarController::ensureBar() const {
    // Runs at the start of several methods, so a repeat call has to cost nothing. tabBar_ is
    // mutable because the const getter tabBar() may be the first to need the bar.
    if (tabBar_) return;
    const CGRect screen = UIScreen::mainScreen()->bounds();
    tabBar_ =
        makeView<UITabBar>(CGRectMake(0, screen.size.height - UITabBar::kHeight, screen.size.width, UITabBar::kHeight));
    // The bar belongs to this controller and holds the handler, so a strong capture would be a
    // cycle that keeps both alive. shared_from_this needs an owning shared_ptr, which is why the
    // bar cannot be made in the constructor.
    std::weak_ptr<UITabBarController> self =
        std::static_pointer_cast<UITabBarController>(std::const_pointer_cast<NSObject>(shared_from_this()));
    tabBar_->setTapHandler([self](const std::shared_ptr<UITabBarItem>& item) {
        if (auto tab = self.lock()) tab->tapped(item);
    });
}

void UITabBarController::setViewControllersAnimated(std::vector<std::shared_ptr<UIViewController>> controllers, bool) {
    // The child callbacks below can drop the last outside reference to this controller; the local
    // one holds it until the method returns.
    auto keep = shared_from_this();
    auto previous = selectedViewController();
    std::vector<std::shared_ptr<UIViewController>> list;
    // Nulls, the controller itself and repeats are dropped, so {a, null, a, b} becomes {a, b}.
    // Later lookups count on tabs_ holding no null and no child twice.
    for (auto& c : controllers)
        if (c && c.get() != this && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    for (auto& old : tabs_)
        if (std::find(list.begin(), list.end(), old) == list.end()) {
            // Deselecting while the old child still has its parent lets select() send the
            // disappearance calls and take the view out. The removal below then finds work just
            // for a view that is still in place.
            if (old == previous) select(nullptr);
            old->willMoveToParentViewController(nullptr);
            if (auto v = old->viewIfLoaded(); v && isViewLoaded() && v->superview() == view()) {
                ManagedAppearance managed;
                v->removeFromSuperview();
            }
            old->removeFromParentViewController();
        }
    // While this is set, the overridden addChildViewController goes straight to the base, so an
    // add that arrives during the loop does not start a second pass over the tabs.
    settingTabs_ = true;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    for (auto& c : list)
        if (c->parentViewController() != self) {
            UIViewController::addChildViewController(c);
            c->didMoveToParentViewController(self);
        }
    settingTabs_ = false;
    tabs_ = list;
    refreshItems();
    // A selected child that is still listed stays selected even if its place changes: with b
    // selected in {a, b}, setting {b, c} keeps b and moves the index from 1 to 0. Otherwise the
    // first tab is taken, or none for an empty list.
    auto keepSelected = selectedViewController();
    if (keepSelected && std::find(tabs_.begin(), tabs_.end(), keepSelected) != tabs_.end()) return;
    select(tabs_.empty() ? nullptr : tabs_.front());
}

void UITabBarController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    if (settingTabs_ || !child) return UIViewController::addChildViewController(child);
    auto list = tabs_;
    if (std::find(list.begin(), list.end(), child) != list.end()) return;
    list.push_back(child);
    setViewControllersAnimated(std::move(list), false);
}

int64_t UITabBarController::selectedIndex() const {
    auto sel = selected_.lock();
    auto it = std::find(tabs_.begin(), tabs_.end(), sel);
    return it == tabs_.end() ? -1 : static_cast<int64_t>(it - tabs_.begin());
}

void UITabBarController::setSelectedIndex(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(tabs_.size())) return;
    select(tabs_[static_cast<size_t>(index)]);
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
    auto sel = selected_.lock();
    // A controller that is still alive but has left tabs_ counts as no selection. An expired weak
    // pointer gives null, which tabs_ does not hold, so it ends the same way.
    return std::find(tabs_.begin(), tabs_.end(), sel) == tabs_.end() ? nullptr : sel;
}

void UITabBarController::setSelectedViewController(const std::shared_ptr<UIViewController>& controller) {
    if (std::find(tabs_.begin(), tabs_.end(), controller) == tabs_.end()) return;
    select(controller);
}

void UITabBarController::select(const std::shared_ptr<UIViewController>& controller) {
    ensureBar();
    auto from = selected_.lock();
    if (from == controller) return;
    // Stored before any appearance call, so a callback that asks for the selection already sees
    // the new one. Without a loaded view the change ends after the bar is updated, and loadView
    // places the content later.
    selected_ = controller;
    tabBar_->setSelectedItem(controller ? controller->tabBarItem() : nullptr);
    // Worked out again for the new tab before layoutBar and contentFrame read it; otherwise the
    // bar state of the tab being left would size the new content.
    barHiddenByContent_ = false;
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(controller))
        barHiddenByContent_ = std::any_of(nav->viewControllers().begin(), nav->viewControllers().end(),
                                          [](const auto& c) { return c->hidesBottomBarWhenPushed(); });
    auto view = viewIfLoaded();
    if (!view) return;
    layoutBar();
    const bool onScreen = view->window() && appearance() == Appearance::Appeared;
    auto fromView = from ? from->viewIfLoaded() : nullptr;
    // A view that has been moved elsewhere is not ours to remove, and its controller gets no
    // disappearance calls from here.
    if (fromView && fromView->superview() != view) fromView = nullptr;
    ManagedAppearance managed;
    // Both begin calls come before the views move and both end calls after, which gives the order
    // will disappear, will appear, did disappear, did appear. Off screen the views are swapped
    // without these calls.
    if (onScreen && from && fromView) from->beginAppearanceTransition(false, false);
    if (onScreen && controller) controller->beginAppearanceTransition(true, false);
    if (controller) {
        auto v = controller->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(
            static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        view->insertSubviewBelowSubview(v, tabBar_);
    }
    if (fromView) fromView->removeFromSuperview();
    if (onScreen && from && fromView) from->endAppearanceTransition();
    if (onScreen && controller) controller->endAppearanceTransition();
}

void UITabBarController::tapped(const std::shared_ptr<UITabBarItem>& item) {
    std::shared_ptr<UIViewController> target;
    // Items are matched by identity, so this works because tabBarItem() stores what it makes and
    // returns the same object next time.
    for (auto& c : tabs_)
        if (c->tabBarItem() == item) target = c;
    if (!target) return;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->tabBarControllerShouldSelectViewController(*this, target)) return;
    if (target == selectedViewController()) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(target))
            nav->popToRootViewControllerAnimated(true);
    } else {
        select(target);
    }
    // The delegate is fetched again because the selection may have released it. It is told about a
    // tap on the already selected tab too.
    if (auto d = delegate()) d->tabBarControllerDidSelectViewController(*this, target);
}

void UITabBarController::refreshItems() {
    ensureBar();
    std::vector<std::shared_ptr<UITabBarItem>> items;
    for (auto& c : tabs_) items.push_back(c->tabBarItem());
    tabBar_->setItemsAnimated(std::move(items), false);
    if (auto sel = selectedViewController()) tabBar_->setSelectedItem(sel->tabBarItem());
}

void UITabBarController::setTabBarHiddenByContent(bool hidden) {
    ensureBar();
    if (barHiddenByContent_ == hidden) return;
    barHiddenByContent_ = hidden;
    layoutBar();
    if (auto sel = selectedViewController())
        if (auto v = sel->viewIfLoaded(); v && isViewLoaded() && v->superview() == view()) v->setFrame(contentFrame());
    // A subclass that places the content otherwise does so in its next layout.
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

CGRect UITabBarController::contentFrame() const {
    auto view = viewIfLoaded();
    if (!view) return UIScreen::mainScreen()->bounds();
    const CGRect b = view->bounds();
    if (barHiddenByContent_ || tabBar_->hidden()) return b;
    // The room ends at the bar's top edge, not at a fixed height: in a view 800 high with a
    // 50-point bar the content gets 750. The clamp stops a bar above the origin from giving a
    // negative height.
    return CGRectMake(b.origin.x, b.origin.y, b.size.width, std::max<CGFloat>(0, tabBar_->frame().origin.y));
}

void UITabBarController::layoutBar() {
    auto view = viewIfLoaded();
    if (!view) return;
    const CGRect b = view->bounds();
    const CGFloat height = tabBar_->sizeThatFits(b.size).height;
    tabBar_->setFrame(CGRectMake(0, b.size.height - height, b.size.width, height));
    tabBar_->setHidden(barHiddenByContent_);
    view->bringSubviewToFront(tabBar_);
}

void UITabBarController::loadView() {
    ensureBar();
    auto view = makeView<UIView>(UIScreen::mainScreen()->bounds());
    view->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    view->addSubview(tabBar_);
    setView(view);
    // Needs setView first, since layoutBar does nothing without a loaded view. The content goes in
    // last because its frame depends on the bar and it is inserted below it.
    layoutBar();
    if (auto sel = selectedViewController()) {
        auto v = sel->view();
        v->setFrame(contentFrame());
        view->insertSubviewBelowSubview(v, tabBar_);
    }
}

void UITabBarController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    layoutBar();
    if (auto sel = selectedViewController())
        if (auto v = sel->viewIfLoaded(); v && v->superview() == view()) v->setFrame(contentFrame());
}

// --- the tab bar item of a controller --------------------------------------------------------------

namespace {
// The address is the key for the associated value; the character itself is not read.
const char kTabBarItemKey = 0;
}  // namespace

std::shared_ptr<UITabBarItem> UIViewController::tabBarItem() const {
    auto self = std::const_pointer_cast<NSObject>(shared_from_this());
    if (auto item = self->associatedValue(&kTabBarItemKey).as<UITabBarItem>()) return item;
    // A navigation controller without an item of its own shows its root's:
    // pages set their item and are then wrapped in one.
    if (auto nav = dynamic_cast<const UINavigationController*>(this); nav && !nav->viewControllers().empty())
        return nav->viewControllers().front()->tabBarItem();
    auto item = make<UITabBarItem>();
    // The title is copied once, when the item is made. A later setTitle on the controller does not
    // reach the item through this code.
    item->setTitle(title());
    self->setAssociatedValue(&kTabBarItemKey, Value::object(item));
    return item;
}

void UIViewController::setTabBarItem(std::shared_ptr<UITabBarItem> item) {
    setAssociatedValue(&kTabBarItemKey, item ? Value::object(item) : Value());
    // Setting the same tabs again rebuilds the bar's items and leaves the selection alone. A null
    // item clears the stored one, so the next tabBarItem() call falls back to the root's item or
    // makes a new one.
    if (auto tab = tabBarController()) tab->setViewControllers(tab->viewControllers());
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
    // The search starts at the parent, so a tab controller does not find itself, and nested ones
    // resolve to the nearest.
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto tab = std::dynamic_pointer_cast<UITabBarController>(p)) return tab;
    return nullptr;
}

RT_REGISTER(UITabBarController);
RT_CLASS_DEFINED(UITabBarController)
