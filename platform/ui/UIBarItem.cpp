/*
 * Keeps the model side of bar entries: setters store values and report through one change handler,
 * so whoever shows the item can rebuild its view. Title attributes are stored by control state and
 * resolved on demand, from the item first and the appearance proxy after it. The init methods go
 * through the same setters, so calling one on an item already shown also reports changes. A tap
 * enters at sendAction, which calls the weakly held target by selector name and then the C++
 * handler.
 */
#include "platform/ui/UIBarItem.h"

#include "platform/ui/UIAppearance.h"

// --- UIBarItem ---------------------------------------------------------------------------

UIBarItem::UIBarItem() { enabled_ = true; }

// The handler is empty until a bar attaches, and calling an empty std::function would throw.
void UIBarItem::itemDidChange() {
    if (changeHandler_) changeHandler_();
}

void UIBarItem::setTitleTextAttributesForState(const Value& attributes, uint64_t state) {
    // Nil removes the entry instead of storing nil, so the state falls back again. Other values
    // are copied, which keeps later edits by the caller out of the item.
    if (attributes.isNil()) titleTextAttributes_.erase(state);
    else titleTextAttributes_[state] = attributes.copy();
    itemDidChange();
}

// Matches the exact state with no fallback: 5 (highlighted and selected) is a key of its own and
// does not find entries for 1 or 4.
Value UIBarItem::titleTextAttributesForState(uint64_t state) const {
    auto it = titleTextAttributes_.find(state);
    return it == titleTextAttributes_.end() ? Value() : it->second;
}

Value UIBarItem::effectiveTitleTextAttributesForState(uint64_t state, const UIView* container) const {
    // Both own lookups come before the proxy, so an item with attributes only for 0 uses them for
    // state 1 even if the proxy has a value for 1.
    if (Value own = titleTextAttributesForState(state); !own.isNil()) return own;
    if (Value own = titleTextAttributesForState(0); !own.isNil()) return own;
    if (Value proxy = UIAppearance::resolvedValueForState(getClass(), "titleTextAttributes", state, container);
        !proxy.isNil())
        return proxy;
    return UIAppearance::resolvedValueForState(getClass(), "titleTextAttributes", 0, container);
}

// --- UIBarButtonItem ---------------------------------------------------------------------

std::shared_ptr<UIAppearance> UIBarButtonItem::appearance() { return UIAppearance::of<UIBarButtonItem>(); }

void UIBarButtonItem::initWithTitleStyleTargetAction(const Value& title, UIBarButtonItemStyle style,
                                                     const std::shared_ptr<NSObject>& target,
                                                     const std::string& action) {
    setTitle(title);
    setStyle(style);
    target_ = target;
    // An empty name leaves the current action as it was. The target is held weakly, so the caller
    // must keep it alive.
    if (!action.empty()) setAction(Value(action));
}

void UIBarButtonItem::initWithImageStyleTargetAction(const std::shared_ptr<UIImage>& image, UIBarButtonItemStyle style,
                                                     const std::shared_ptr<NSObject>& target,
                                                     const std::string& action) {
    setImage(image);
    setStyle(style);
    target_ = target;
    if (!action.empty()) setAction(Value(action));
}

void UIBarButtonItem::initWithCustomView(const std::shared_ptr<UIView>& view) { setCustomView(view); }

void UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem item,
                                                              const std::shared_ptr<NSObject>& target,
                                                              const std::string& action) {
    // Set ahead of the title, because setting the title runs the change handler, which may ask for
    // systemItem().
    systemItem_ = item;
    const char* title = nullptr;
    switch (item) {
        case UIBarButtonSystemItemDone: title = "Done"; break;
        case UIBarButtonSystemItemCancel: title = "Cancel"; break;
        case UIBarButtonSystemItemEdit: title = "Edit"; break;
        case UIBarButtonSystemItemSave: title = "Save"; break;
        case UIBarButtonSystemItemAdd: title = "+"; break;
        // Spaces and Refresh get a nil title; systemItem() is then what tells them apart.
        default: break;
    }
    initWithTitleStyleTargetAction(
        title ? Value(title) : Value(),
        item == UIBarButtonSystemItemDone ? UIBarButtonItemStyleDone : UIBarButtonItemStylePlain, target, action);
}

void UIBarButtonItem::sendAction() {
    // Holds the item for the whole call, since the action or handler may drop the last other
    // reference. The item must already be owned by a shared_ptr, or shared_from_this throws, even
    // when disabled.
    auto keep = std::static_pointer_cast<UIBarButtonItem>(shared_from_this());
    if (!enabled()) return;
    if (auto target = target_.lock(); target && action_.isString() && !action_.str().empty()) {
        // A copy, so the target may change the item's action during the call.
        const std::string selector = action_.str();
        // "save:" receives the item as sender, "save" receives nothing. The non-empty test above
        // is what permits back().
        if (selector.back() == ':') target->performSelector(selector, {Value(keep)});
        else target->performSelector(selector);
    }
    if (handler_) {
        // Copied so that a handler which replaces itself does not destroy the function being run.
        auto handler = handler_;
        handler(*keep);
    }
}

// --- UITabBarItem -----------------------------------------------------------------------

std::shared_ptr<UIAppearance> UITabBarItem::appearance() { return UIAppearance::of<UITabBarItem>(); }

void UITabBarItem::initWithTitleImageSelectedImage(const Value& title, const std::shared_ptr<UIImage>& image,
                                                   const std::shared_ptr<UIImage>& selectedImage) {
    setTitle(title);
    setImage(image);
    setSelectedImage(selectedImage);
}

void UITabBarItem::initWithTitleImageTag(const Value& title, const std::shared_ptr<UIImage>& image, int64_t tag) {
    setTitle(title);
    setImage(image);
    setTag(tag);
}

// Only the two subclasses register an "appearance" class operation; UIBarItem has none.
RT_REGISTER(UIBarItem);
RT_CLASS_DEFINED(UIBarItem)
RT_REGISTER(UIBarButtonItem, RT_CLASS_OP("appearance", &UIAppearance::appearanceOfReceivingClass));
RT_CLASS_DEFINED(UIBarButtonItem)
RT_REGISTER(UITabBarItem, RT_CLASS_OP("appearance", &UIAppearance::appearanceOfReceivingClass));
RT_CLASS_DEFINED(UITabBarItem)
