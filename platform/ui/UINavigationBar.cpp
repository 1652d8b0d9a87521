/*
 * Turns the top item of a stack into a back button, item views and a title, and keeps a shadow
 * line under the bar. A change to the stack, an item or the tint ends in contentDidChange, which
 * only sets dirty_ and asks for layout. The next layoutSubviews or rebuildIfNeeded then makes the
 * views anew in rebuild, which hands over to placeContent for the frames. A layout with nothing
 * dirty runs placeContent alone and keeps the views. Background changes go through
 * backgroundDidChange and do not remake the item views.
 */
#include "platform/ui/UINavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIScreen.h"

namespace {

// Gap between the safe area's side and the outermost item.
constexpr CGFloat kEdgeMargin = 8;
constexpr CGFloat kItemSpacing = 8;
// Added on both sides of a button's content, so a title 40 points wide makes a button of 56.
constexpr CGFloat kButtonPadding = 8;

// Translucency changes only the alpha; the grey itself depends on the style alone.
std::shared_ptr<UIColor> defaultBackground(bool translucent, UIBarStyle style) {
    if (style == UIBarStyleBlack) return UIColor::colorWithWhiteAlpha(0.11, translucent ? 0.92 : 1);
    return UIColor::colorWithWhiteAlpha(0.97, translucent ? 0.94 : 1);
}

// Font and colour from a title-attribute dictionary onto a button's normal state.
void applyTitleAttributes(UIButton& button, const Value& attributes) {
    if (!attributes.isDictionary()) return;
    // A missing key leaves the button's present font or colour alone, so callers set their
    // defaults first and apply attributes over them.
    if (auto font = attributes[Value(NSFontAttributeName)].as<UIFont>()) button.titleLabel()->setFont(font);
    if (auto color = attributes[Value(NSForegroundColorAttributeName)].as<UIColor>())
        button.setTitleColorForState(color, UIControlStateNormal);
}

std::shared_ptr<UIButton> makeBarButton(const Value& title, const std::shared_ptr<UIColor>& color) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitleForState(title, UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    button->setTitleColorForState(color, UIControlStateNormal);
    button->setAccessibilityLabel(title);
    return button;
}

// A frame counts only when both sides are positive; a view of 0 by 30 is measured afresh in both
// directions. Negative intrinsic sides, which mean no size of its own, become 0.
CGSize sizeOf(UIView& view) {
    CGSize s = view.frame().size;
    if (s.width > 0 && s.height > 0) return s;
    s = view.intrinsicContentSize();
    return CGSizeMake(std::max<CGFloat>(0, s.width), std::max<CGFloat>(0, s.height));
}

}  // namespace

std::shared_ptr<UIAppearance> UINavigationBar::appearance() { return UIAppearance::of<UINavigationBar>(); }

void UINavigationBar::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // Written to the field and not through the setter, so the background is worked out once, at
    // the end, when the shadow view exists.
    translucent_ = true;
    shadowView_ = makeView<UIImageView>();
    shadowView_->setUserInteractionEnabled(false);
    addSubview(shadowView_);
    backgroundDidChange();
}

// There is no fallback between metrics: an image set for the compact bar is not found under the
// default one.
std::shared_ptr<UIImage> UINavigationBar::backgroundImageForBarMetrics(UIBarMetrics metrics) const {
    auto it = backgroundImages_.find(metrics);
    return it == backgroundImages_.end() ? nullptr : it->second;
}

void UINavigationBar::setBackgroundImageForBarMetrics(const std::shared_ptr<UIImage>& image, UIBarMetrics metrics) {
    if (image) backgroundImages_[metrics] = image;
    else backgroundImages_.erase(metrics);
    backgroundDidChange();
}

void UINavigationBar::backgroundDidChange() {
    // Only the default-metrics image counts here, as in drawRect, which paints it over the cleared
    // background.
    if (backgroundImageForBarMetrics(UIBarMetricsDefault)) setBackgroundColor(UIColor::clearColor());
    else if (barTintColor_)
        setBackgroundColor(translucent_ ? barTintColor_ : barTintColor_->colorWithAlphaComponent(1));
    else setBackgroundColor(defaultBackground(translucent_, barStyle_));
    setOpaque(false);
    if (shadowView_) {
        shadowView_->setImage(shadowImage_);
        shadowView_->setBackgroundColor(shadowImage_ ? UIColor::clearColor() : UIColor::colorWithWhiteAlpha(0, 0.3));
        // The shadow image's height decides the line's height in placeContent, so a new image
        // needs a layout.
        setNeedsLayout();
    }
    // Translucency decides where the container puts its content.
    if (auto container = superview()) container->setNeedsLayout();
    setNeedsDisplay();
}

// Several changes before the next layout cost a single rebuild.
void UINavigationBar::contentDidChange() {
    dirty_ = true;
    setNeedsLayout();
}

// The tint is copied into the buttons when they are made, so a new tint needs new buttons.
void UINavigationBar::tintColorDidChange() { contentDidChange(); }

// --- items -----------------------------------------------------------------------------------

void UINavigationBar::listenTo(const std::shared_ptr<UINavigationItem>& item) {
    // The bar owns the item and the item owns this handler, so a strong reference would keep both
    // alive for ever. shared_from_this requires the bar to be held by a shared_ptr already.
    std::weak_ptr<UINavigationBar> self = std::static_pointer_cast<UINavigationBar>(shared_from_this());
    item->setChangeHandler([self] {
        if (auto bar = self.lock()) bar->contentDidChange();
    });
}

void UINavigationBar::setItemsAnimated(std::vector<std::shared_ptr<UINavigationItem>> items, bool) {
    // Items leaving the stack are silenced, or their later changes would still rebuild this bar.
    // This has to run before items_ is replaced. The animated flag is not used.
    for (auto& old : items_)
        if (std::find(items.begin(), items.end(), old) == items.end()) old->setChangeHandler(nullptr);
    items_ = std::move(items);
    for (auto& item : items_) listenTo(item);
    contentDidChange();
}

void UINavigationBar::pushNavigationItemAnimated(const std::shared_ptr<UINavigationItem>& item, bool animated) {
    if (!item) return;
    // Edits a copy, because setItemsAnimated compares the new list with the old one still in
    // items_.
    auto list = items_;
    list.push_back(item);
    setItemsAnimated(std::move(list), animated);
}

std::shared_ptr<UINavigationItem> UINavigationBar::popNavigationItemAnimated(bool animated) {
    if (items_.empty()) return nullptr;
    auto list = items_;
    auto top = list.back();
    list.pop_back();
    setItemsAnimated(std::move(list), animated);
    return top;
}

std::shared_ptr<UINavigationItem> UINavigationBar::topItem() const { return items_.empty() ? nullptr : items_.back(); }

std::shared_ptr<UINavigationItem> UINavigationBar::backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void UINavigationBar::tapBack() {
    if (backHandler_) {
        // The copy keeps the callable alive while it runs, even if it sets another back handler.
        auto handler = backHandler_;
        handler();
    } else {
        popNavigationItemAnimated(true);
    }
}

// --- the item views ---------------------------------------------------------------------------

std::shared_ptr<UIView> UINavigationBar::viewForItem(const UIBarButtonItem* item) const {
    // The raw item pointer is only a key to compare, never followed; a view that has since gone
    // gives null.
    for (auto& [i, view] : itemViews_)
        if (i == item) return view.lock();
    return nullptr;
}

void UINavigationBar::clearContent() {
    // A custom view may have been moved to another parent since it was added here; only views
    // still in this bar are taken out.
    auto mine = [this](const std::shared_ptr<UIView>& v) { return v && v->superview().get() == this; };
    if (mine(titleView_)) titleView_->removeFromSuperview();
    if (mine(backView_)) backView_->removeFromSuperview();
    for (auto& v : leftViews_)
        if (mine(v)) v->removeFromSuperview();
    for (auto& v : rightViews_)
        if (mine(v)) v->removeFromSuperview();
    titleView_.reset();
    backView_.reset();
    leftViews_.clear();
    rightViews_.clear();
    itemViews_.clear();
}

std::shared_ptr<UIView> UINavigationBar::makeItemView(const std::shared_ptr<UIBarButtonItem>& item) {
    std::weak_ptr<UINavigationBar> self = std::static_pointer_cast<UINavigationBar>(shared_from_this());
    item->setChangeHandler([self] {
        if (auto bar = self.lock()) bar->contentDidChange();
    });
    // A custom view skips the button setup and keeps its own size and look.
    std::shared_ptr<UIView> view = item->customView();
    if (!view) {
        auto button = makeBarButton(item->title(), item->tintColor() ? item->tintColor() : tintColor());
        // The title wins: an image is used only when the title is not a string.
        if (!item->title().isString()) button->setImageForState(item->image(), UIControlStateNormal);
        // Set before the title attributes, so a font given there replaces the bold one.
        if (item->style() == UIBarButtonItemStyleDone) button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
        applyTitleAttributes(*button, item->effectiveTitleTextAttributesForState(0, this));
        // A disabled item keeps its own disabled attributes, else dims its normal colour.
        Value disabled = item->titleTextAttributesForState(UIControlStateDisabled);
        // Only the colour is read from the disabled attributes. Without one, the normal colour
        // keeps 0.35 of its alpha, so 0.8 becomes 0.28.
        auto dimmed = disabled.isDictionary() ? disabled[Value(NSForegroundColorAttributeName)].as<UIColor>() : nullptr;
        if (!dimmed)
            if (auto normal = button->titleColorForState(UIControlStateNormal))
                dimmed = normal->colorWithAlphaComponent(normal->alpha() * 0.35);
        button->setTitleColorForState(dimmed, UIControlStateDisabled);
        button->setEnabled(item->isEnabled());
        // Weak, so the button does not keep its item alive; a tap after the item has gone does
        // nothing.
        std::weak_ptr<UIBarButtonItem> weakItem = item;
        button->addActionForControlEvents(
            [weakItem](UIControl&, UIEvent*) {
                if (auto i = weakItem.lock()) i->sendAction();
            },
            UIControlEventTouchUpInside);
        CGSize s = button->intrinsicContentSize();
        if (s.width <= 0 || s.height <= 0) s = CGSizeMake(24, 24);
        // The item's width is a minimum. With a 40-point title, a width of 0 gives 56 and a width
        // of 80 gives 80. The button is as tall as the standard bar whatever its content.
        button->setFrame(CGRectMake(0, 0, std::max<CGFloat>(item->width(), s.width + 2 * kButtonPadding), kHeight));
        view = button;
    }
    itemViews_.push_back({item.get(), view});
    addSubview(view);
    return view;
}

void UINavigationBar::rebuild() {
    // Cleared first, so a change reported while the views are being made marks the bar dirty again
    // and is not lost.
    dirty_ = false;
    clearContent();
    auto top = topItem();
    if (!top) return;
    // Left side: the back button unless left items replace it.
    auto back = backItem();
    const bool showBack =
        back && !top->hidesBackButton() && (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    if (showBack) {
        // When the previous item has a back bar button item, only that one's title is considered:
        // if it has none, the button says "Back" and not the previous item's title.
        Value title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (!title.isString() || title.str().empty()) title = Value("Back");
        backView_ = makeBarButton(title, tintColor());
        if (back->backBarButtonItem())
            applyTitleAttributes(*backView_, back->backBarButtonItem()->effectiveTitleTextAttributesForState(0, this));
        else if (Value a = UIAppearance::resolvedValueForState(UIBarButtonItem::staticClass(), "titleTextAttributes", 0,
                                                               this);
                 !a.isNil())
            applyTitleAttributes(*backView_, a);
        std::weak_ptr<UINavigationBar> self = std::static_pointer_cast<UINavigationBar>(shared_from_this());
        backView_->addActionForControlEvents(
            [self](UIControl&, UIEvent*) {
                if (auto bar = self.lock()) bar->tapBack();
            },
            UIControlEventTouchUpInside);
        // Measured after the attributes are applied, since their font changes the width.
        const CGSize s = backView_->intrinsicContentSize();
        backView_->setFrame(CGRectMake(0, 0, s.width + 2 * kButtonPadding, kHeight));
        addSubview(backView_);
    }
    for (auto& item : top->leftBarButtonItems()) leftViews_.push_back(makeItemView(item));
    for (auto& item : top->rightBarButtonItems()) rightViews_.push_back(makeItemView(item));
    // The title.
    if (auto custom = top->titleView()) {
        titleView_ = custom;
    } else if (top->title().isString() && !top->title().str().empty()) {
        auto label = makeView<UILabel>();
        label->setText(top->title());
        // Defaults first; the bar's title attributes below replace the font, the colour or both.
        label->setFont(UIFont::boldSystemFontOfSize(17));
        label->setTextColor(UIColor::blackColor());
        label->setTextAlignment(NSTextAlignmentCenter);
        if (titleTextAttributes_.isDictionary()) {
            if (auto font = titleTextAttributes_[Value(NSFontAttributeName)].as<UIFont>()) label->setFont(font);
            if (auto color = titleTextAttributes_[Value(NSForegroundColorAttributeName)].as<UIColor>())
                label->setTextColor(color);
        }
        label->setIsAccessibilityElement(true);
        label->setAccessibilityTraits(UIAccessibilityTraitHeader);
        // As wide as its text, so that placeContent can centre it in the bar; there it may be
        // narrowed.
        label->setFrame(CGRectMake(0, 0, std::max<CGFloat>(0, label->intrinsicContentSize().width), kHeight));
        titleView_ = label;
    }
    if (titleView_) addSubview(titleView_);
    placeContent();
}

void UINavigationBar::placeContent() {
    const CGRect b = bounds();
    // In a bar taller than 44 points the content stays in the top 44.
    const CGFloat h = std::min(b.size.height, kHeight);
    // Rounded to whole points: a view 24 high in 44 sits at y 10.
    auto centreY = [&](CGFloat height) { return std::round((h - height) / 2); };
    // Items keep out of the screen's rounded corners and notch (a landscape
    // phone's side strips); the bar's background still spans them.
    const UIEdgeInsets safe = safeAreaInsets();
    // The left and right edges move inwards as views are placed; what remains between them is the
    // title's room.
    CGFloat left = kEdgeMargin + safe.left;
    auto placeLeft = [&](UIView& v) {
        const CGSize s = sizeOf(v);
        v.setFrame(CGRectMake(left, centreY(s.height), s.width, s.height));
        left += s.width + kItemSpacing;
    };
    if (backView_) placeLeft(*backView_);
    for (auto& v : leftViews_) placeLeft(*v);
    CGFloat right = b.size.width - kEdgeMargin - safe.right;
    // The first right item ends up outermost and later ones go to its left.
    for (auto& v : rightViews_) {
        const CGSize s = sizeOf(*v);
        right -= s.width;
        v->setFrame(CGRectMake(right, centreY(s.height), s.width, s.height));
        right -= kItemSpacing;
    }
    if (titleView_) {
        CGSize s = sizeOf(*titleView_);
        // The title is narrowed to the gap, down to 0 when the two sides meet.
        s.width = std::min(s.width, std::max<CGFloat>(0, right - left));
        CGFloat x = std::round((b.size.width - s.width) / 2);
        // Centred in the whole bar, then pushed off the side items. In a bar 320 wide with left at
        // 120 and right at 304, a title 100 wide would start at 110 and is moved to 120. The inner
        // max keeps the upper limit from falling below the lower one, which std::clamp requires.
        x = std::clamp(x, left, std::max(left, right - s.width));
        titleView_->setFrame(CGRectMake(x, centreY(s.height), s.width, s.height));
    }
    if (shadowView_) {
        // Without an image the line is one pixel thick: half a point at scale 2.
        const CGFloat lineHeight =
            shadowImage_ ? shadowImage_->size().height : 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
        // Starts at the bar's bottom edge, so it lies over the content below and outside the bar's
        // own bounds.
        shadowView_->setFrame(CGRectMake(0, b.size.height, b.size.width, lineHeight));
        bringSubviewToFront(shadowView_);
    }
}

// For callers that need the current item views before the next layout pass.
void UINavigationBar::rebuildIfNeeded() {
    if (dirty_) rebuild();
}

void UINavigationBar::layoutSubviews() {
    UIView::layoutSubviews();
    // With a top item, rebuild ends by placing the content itself, so one of the two calls is
    // enough.
    if (dirty_) rebuild();
    else placeContent();
}

// The width asked is passed through; the height asked is ignored.
CGSize UINavigationBar::sizeThatFits(CGSize size) const { return CGSizeMake(size.width, kHeight); }

void UINavigationBar::drawRect(CGRect) {
    if (auto image = backgroundImageForBarMetrics(UIBarMetricsDefault)) image->drawInRect(bounds());
}

// The bar draws no text of its own; its title label reports what it shows.
std::vector<std::string> UINavigationBar::shownTexts() const { return {}; }

RT_REGISTER(UINavigationBar, RT_CLASS_OP("appearance", &UIAppearance::appearanceOfReceivingClass));
RT_CLASS_DEFINED(UINavigationBar)
