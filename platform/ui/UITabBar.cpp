/*
 * Builds a button for each tab item, styles and lays out the buttons, and passes taps to a handler
 * without changing the selection itself. A look change recomputes background and shadow and then
 * restyles; a selection or tint change only restyles; a change inside an item marks the bar dirty,
 * and the next layout rebuilds the buttons. The bar owns its items, but the selection is a weak
 * reference and the buttons hold bare item pointers, so replacing the items has to rebuild the
 * buttons at once.
 */
#include "platform/ui/UITabBar.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIScreen.h"

namespace {

constexpr CGFloat kIconSize = 25;
constexpr CGFloat kTitleHeight = 14;

// Gives null when there is no dictionary or no colour in it, which lets titleColorForItem try one
// source after another.
std::shared_ptr<UIColor> colorIn(const Value& attributes) {
    return attributes.isDictionary() ? attributes[Value(NSForegroundColorAttributeName)].as<UIColor>() : nullptr;
}

}  // namespace

// --- appearances ------------------------------------------------------------------------------

UITabBarItemAppearance::UITabBarItemAppearance()
    : normal_(make<UITabBarItemStateAppearance>()),
      selected_(make<UITabBarItemStateAppearance>()),
      disabled_(make<UITabBarItemStateAppearance>()) {}

UITabBarAppearance::UITabBarAppearance() : stacked_(make<UITabBarItemAppearance>()) {}

// Each configure method sets all four background and shadow properties, so nothing remains from an
// earlier configuration. The item appearance in stacked_ is left alone.
void UITabBarAppearance::configureWithOpaqueBackground() {
    setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 1));
    setBackgroundImage(nullptr);
    setShadowColor(UIColor::colorWithWhiteAlpha(0, 0.3));
    setShadowImage(nullptr);
}

void UITabBarAppearance::configureWithDefaultBackground() {
    setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 0.94));
    setBackgroundImage(nullptr);
    setShadowColor(UIColor::colorWithWhiteAlpha(0, 0.3));
    setShadowImage(nullptr);
}

void UITabBarAppearance::configureWithTransparentBackground() {
    // Clear colours are set rather than null ones, because lookDidChange takes null as unset and
    // would fall back to the bar tint or the default grey, and to the default shadow line.
    setBackgroundColor(UIColor::clearColor());
    setBackgroundImage(nullptr);
    setShadowColor(UIColor::clearColor());
    setShadowImage(nullptr);
}

// --- UITabBar -----------------------------------------------------------------------------------

std::shared_ptr<UIAppearance> UITabBar::appearance() { return UIAppearance::of<UITabBar>(); }

void UITabBar::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    translucent_ = true;
    // The shadow view has to exist before lookDidChange, which styles it, and before the first
    // rebuild, which brings it to the front.
    shadowView_ = makeView<UIImageView>();
    shadowView_->setUserInteractionEnabled(false);
    addSubview(shadowView_);
    lookDidChange();
}

void UITabBar::lookDidChange() {
    auto look = standardAppearance_;
    std::shared_ptr<UIImage> background = look && look->backgroundImage() ? look->backgroundImage() : backgroundImage_;
    // With a background image, only the appearance's own colour is put behind it; otherwise the
    // colour is clear, so the bar tint does not show through the image's transparent parts.
    if (background)
        setBackgroundColor(look && look->backgroundColor() ? look->backgroundColor() : UIColor::clearColor());
    else if (look && look->backgroundColor()) setBackgroundColor(look->backgroundColor());
    else if (barTintColor_) setBackgroundColor(barTintColor_);
    else setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, translucent_ ? 0.94 : 1));
    setOpaque(false);
    if (shadowView_) {
        // A shadow image wins over a shadow colour, and the appearance's image over the bar's own.
        std::shared_ptr<UIImage> shadow = look && look->shadowImage() ? look->shadowImage() : shadowImage_;
        shadowView_->setImage(shadow);
        if (shadow) shadowView_->setBackgroundColor(UIColor::clearColor());
        else if (look && look->shadowColor()) shadowView_->setBackgroundColor(look->shadowColor());
        else shadowView_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.3));
    }
    restyle();
    setNeedsDisplay();
    // A new shadow image can change the height of the shadow, which layoutSubviews works out.
    setNeedsLayout();
}

// A selected title with no colour from its item or an appearance uses the tint colour, so it must
// be looked up again.
void UITabBar::tintColorDidChange() { restyle(); }

void UITabBar::contentDidChange() {
    // The rebuild waits for the next layout, so several changes to the items before then cost only
    // one.
    dirty_ = true;
    setNeedsLayout();
}

void UITabBar::setItemsAnimated(std::vector<std::shared_ptr<UITabBarItem>> items, bool) {
    // The old handlers are cleared before the new ones are set. An item in both lists would
    // otherwise lose its new handler.
    for (auto& old : items_) old->setChangeHandler(nullptr);
    items_ = std::move(items);
    // The bar owns the items and each item keeps its handler, so a strong reference to the bar
    // here would form a cycle.
    std::weak_ptr<UITabBar> self = std::static_pointer_cast<UITabBar>(shared_from_this());
    for (auto& item : items_)
        item->setChangeHandler([self] {
            if (auto bar = self.lock()) bar->contentDidChange();
        });
    // A selected item that is not among the new ones is deselected, even if someone else still
    // keeps it alive.
    if (auto sel = selected_.lock(); sel && std::find(items_.begin(), items_.end(), sel) == items_.end())
        selected_.reset();
    rebuild();
}

void UITabBar::setSelectedItem(const std::shared_ptr<UITabBarItem>& item) {
    selected_ = item;
    restyle();
}

std::shared_ptr<UITabBarItemStateAppearance> UITabBar::stateAppearance(bool selected) const {
    if (!standardAppearance_) return nullptr;
    auto stacked = standardAppearance_->stackedLayoutAppearance();
    if (!stacked) return nullptr;
    return selected ? stacked->selected() : stacked->normal();
}

// The first source with a colour wins: the item's own attributes for its state, the standard
// appearance, the item's effective attributes, then the tint or the unselected grey. For a
// selected item with red of its own and green in the appearance, the title is red; without the red
// it is green.
std::shared_ptr<UIColor> UITabBar::titleColorForItem(const UITabBarItem* item) const {
    if (!item) return nullptr;
    const bool selected = selected_.lock().get() == item;
    const uint64_t state = selected ? 4 : 0;
    if (auto c = colorIn(item->titleTextAttributesForState(state))) return c;
    if (auto look = stateAppearance(selected))
        if (auto c = colorIn(look->titleTextAttributes())) return c;
    if (!selected)
        if (auto c = colorIn(item->titleTextAttributesForState(0))) return c;
    if (auto c = colorIn(item->effectiveTitleTextAttributesForState(state, this))) return c;
    if (selected) return tintColor();
    return unselectedItemTintColor_ ? unselectedItemTintColor_ : UIColor::colorWithWhiteAlpha(0.6, 1);
}

std::shared_ptr<UIView> UITabBar::viewForItem(const UITabBarItem* item) const {
    for (auto& b : buttons_)
        if (b.item == item) return b.view;
    return nullptr;
}

std::shared_ptr<UILabel> UITabBar::titleViewForItem(const UITabBarItem* item) const {
    for (auto& b : buttons_)
        if (b.item == item) return b.title;
    return nullptr;
}

void UITabBar::rebuild() {
    dirty_ = false;
    for (auto& b : buttons_) b.view->removeFromSuperview();
    buttons_.clear();
    std::weak_ptr<UITabBar> self = std::static_pointer_cast<UITabBar>(shared_from_this());
    for (auto& item : items_) {
        Button b{item.get(), makeView<UIControl>(), makeView<UIImageView>(), makeView<UILabel>()};
        b.title->setText(item->title());
        b.title->setFont(UIFont::systemFontOfSize(10));
        b.title->setTextAlignment(NSTextAlignmentCenter);
        b.view->addSubview(b.icon);
        b.view->addSubview(b.title);
        b.view->setAccessibilityLabel(item->title());
        // The button keeps this closure, so it holds the bar and the item weakly and does nothing
        // once either is gone. Whether the item is enabled is checked at the time of the tap.
        std::weak_ptr<UITabBarItem> weakItem = item;
        b.view->addActionForControlEvents(
            [self, weakItem](UIControl&, UIEvent*) {
                auto bar = self.lock();
                auto it = weakItem.lock();
                if (bar && it && it->isEnabled() && bar->tapHandler_) bar->tapHandler_(it);
            },
            UIControlEventTouchUpInside);
        addSubview(b.view);
        buttons_.push_back(std::move(b));
    }
    // The new buttons were added above the shadow view, so it has to be raised again.
    bringSubviewToFront(shadowView_);
    restyle();
    setNeedsLayout();
}

void UITabBar::restyle() {
    auto sel = selected_.lock();
    for (auto& b : buttons_) {
        std::shared_ptr<UITabBarItem> item;
        // Finds the owning pointer for the button's bare one; a button whose item is no longer in
        // items_ is skipped.
        for (auto& i : items_)
            if (i.get() == b.item) item = i;
        if (!item) continue;
        const bool selected = item == sel;
        b.title->setText(item->title());
        b.title->setTextColor(titleColorForItem(item.get()));
        const uint64_t state = selected ? 4 : 0;
        Value attributes = item->titleTextAttributesForState(state);
        // The normal attributes count only when the selected state has none at all.
        if (attributes.isNil()) attributes = item->titleTextAttributesForState(0);
        if (auto font = attributes.isDictionary() ? attributes[Value(NSFontAttributeName)].as<UIFont>() : nullptr)
            b.title->setFont(font);
        b.icon->setImage(selected && item->selectedImage() ? item->selectedImage() : item->image());
        b.view->setEnabled(item->isEnabled());
        b.view->setAccessibilityTraits(selected ? UIAccessibilityTraitButton | UIAccessibilityTraitSelected
                                                : UIAccessibilityTraitButton);
    }
}

// The bottom safe area is added only when the bar is in a window: an inset of 34 gives 49 + 34 =
// 83.
CGSize UITabBar::sizeThatFits(CGSize size) const {
    CGFloat bottom = 0;
    if (window()) bottom = safeAreaInsets().bottom;
    return CGSizeMake(size.width, kHeight + bottom);
}

void UITabBar::layoutSubviews() {
    UIView::layoutSubviews();
    // This must come before the buttons are counted and placed, or the layout would use the old
    // set.
    if (dirty_) rebuild();
    const CGRect b = bounds();
    const CGFloat scale = std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
    if (shadowView_) {
        // Without an image the line is one pixel thick, a third of a point at scale 3. The
        // negative y below puts it just above the bar.
        const CGFloat h = shadowView_->image() ? shadowView_->image()->size().height : 1 / scale;
        shadowView_->setFrame(CGRectMake(0, -h, b.size.width, h));
    }
    // Without this return, the width below would be divided by zero.
    if (buttons_.empty()) return;
    const CGFloat w = b.size.width / static_cast<CGFloat>(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto& button = buttons_[i];
        // The position is rounded from the exact width, so rounding errors do not add up. For 375
        // points and 4 items, w is 93.75, and the buttons are 94 wide at x = 0, 94, 188 and 281,
        // ending exactly at 375.
        button.view->setFrame(CGRectMake(std::round(w * static_cast<CGFloat>(i)), 0, std::round(w), kHeight));
        button.icon->setFrame(CGRectMake(std::round((w - kIconSize) / 2), 6, kIconSize, kIconSize));
        // The title starts at 49 - 14 - 3 = 32, one point below the icon's bottom edge at 6 + 25 =
        // 31.
        button.title->setFrame(CGRectMake(0, kHeight - kTitleHeight - 3, std::round(w), kTitleHeight));
    }
}

void UITabBar::drawRect(CGRect) {
    auto look = standardAppearance_;
    // The image is chosen by the same rule as in lookDidChange, which has already set the colour
    // behind it as the view's background.
    std::shared_ptr<UIImage> background = look && look->backgroundImage() ? look->backgroundImage() : backgroundImage_;
    if (background) background->drawInRect(bounds());
}

RT_REGISTER(UITabBarItemStateAppearance);
RT_CLASS_DEFINED(UITabBarItemStateAppearance)
RT_REGISTER(UITabBarItemAppearance);
RT_CLASS_DEFINED(UITabBarItemAppearance)
RT_REGISTER(UITabBarAppearance);
RT_CLASS_DEFINED(UITabBarAppearance)
RT_REGISTER(UITabBar, RT_CLASS_OP("appearance", &UIAppearance::appearanceOfReceivingClass));
RT_CLASS_DEFINED(UITabBar)
