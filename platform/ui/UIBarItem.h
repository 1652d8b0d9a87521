// UIBarItem and its kinds: what a bar shows for one entry. A bar button
// item (navigation bars, toolbars) has a title or image or a custom view and
// sends its action when tapped; a tab bar item has a title, an image and a
// selected image and a badge. Items are models: the bars make the views
// that show them and rebuild those views when an item changes.
//
// Title text attributes are kept per control state (0 normal, 1 highlighted,
// 2 disabled, 4 selected); a state without its own falls back to normal,
// then to the class's appearance proxy (UIAppearance), then to the bar's
// tint.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/runtime/Object.h"
#include "platform/ui/UIView.h"

class UIAppearance;

class UIBarItem : public NSObject {
    RT_CLASS_DECLARED(UIBarItem, NSObject)
    RT_PROPERTY_COPY_DIDSET(title, setTitle, itemDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, image, setImage, itemDidChange)
    RT_PROPERTY_DIDSET(bool, enabled, setEnabled, itemDidChange)  // true
    RT_PROPERTY(int64_t, tag, setTag)

public:
    UIBarItem();
    bool isEnabled() const { return enabled(); }

    // `state` is a control state value (0 normal, 1 highlighted, 2 disabled, 4 selected).
    void setTitleTextAttributesForState(const Value& attributes, uint64_t state);
    // This item's own attributes for the state (nil when unset).
    Value titleTextAttributesForState(uint64_t state) const;
    // Own attributes for the state, else own normal ones, else those of the
    // class's appearance proxy for the state, then for normal; nil when none.
    // `container` is the bar showing the item (for contained proxies), or null.
    Value effectiveTitleTextAttributesForState(uint64_t state, const UIView* container = nullptr) const;

    // Bars listen here to rebuild their views (one listener: the bar showing the item).
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

protected:
    void itemDidChange();

private:
    std::map<uint64_t, Value> titleTextAttributes_;
    std::function<void()> changeHandler_;
};

enum UIBarButtonItemStyle : int64_t {
    UIBarButtonItemStylePlain = 0,
    UIBarButtonItemStyleBordered = 1,
    UIBarButtonItemStyleDone = 2,
};

enum UIBarButtonSystemItem : int64_t {
    UIBarButtonSystemItemDone = 0,
    UIBarButtonSystemItemCancel = 1,
    UIBarButtonSystemItemEdit = 2,
    UIBarButtonSystemItemSave = 3,
    UIBarButtonSystemItemAdd = 4,
    UIBarButtonSystemItemFlexibleSpace = 5,
    UIBarButtonSystemItemFixedSpace = 6,
    UIBarButtonSystemItemRefresh = 13,
};

class UIBarButtonItem : public UIBarItem {
    RT_CLASS_DECLARED(UIBarButtonItem, UIBarItem)
    RT_PROPERTY(UIBarButtonItemStyle, style, setStyle)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIView>, customView, setCustomView, itemDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, tintColor, setTintColor, itemDidChange)
    RT_PROPERTY(CGFloat, width, setWidth)
    RT_PROPERTY(Value, action, setAction, rt::kSelectorTypeCode)

public:
    static std::shared_ptr<UIAppearance> appearance();

    void initWithTitleStyleTargetAction(const Value& title, UIBarButtonItemStyle style,
                                        const std::shared_ptr<NSObject>& target, const std::string& action);
    void initWithImageStyleTargetAction(const std::shared_ptr<UIImage>& image, UIBarButtonItemStyle style,
                                        const std::shared_ptr<NSObject>& target, const std::string& action);
    void initWithCustomView(const std::shared_ptr<UIView>& view);
    // Done, Cancel, Edit, Save and Add show their usual titles.
    void initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem item, const std::shared_ptr<NSObject>& target,
                                                 const std::string& action);
    std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }

    std::shared_ptr<NSObject> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<NSObject>& target) { target_ = target; }
    // A C++ action, sent after the named one.
    void setActionHandler(std::function<void(UIBarButtonItem&)> handler) { handler_ = std::move(handler); }

    // What a tap on the item's view does: the action by name on the target
    // (with the item as sender when the selector takes one), then the handler.
    void sendAction();

private:
    std::weak_ptr<NSObject> target_;
    std::function<void(UIBarButtonItem&)> handler_;
    std::optional<UIBarButtonSystemItem> systemItem_;
};
using UIBarButtonItemRef = std::shared_ptr<UIBarButtonItem>;

class UITabBarItem : public UIBarItem {
    RT_CLASS_DECLARED(UITabBarItem, UIBarItem)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, selectedImage, setSelectedImage, itemDidChange)
    RT_PROPERTY_COPY_DIDSET(badgeValue, setBadgeValue, itemDidChange, rt::objectTypeCode("NSString"))

public:
    static std::shared_ptr<UIAppearance> appearance();
    void initWithTitleImageSelectedImage(const Value& title, const std::shared_ptr<UIImage>& image,
                                         const std::shared_ptr<UIImage>& selectedImage);
    void initWithTitleImageTag(const Value& title, const std::shared_ptr<UIImage>& image, int64_t tag);
};
using UITabBarItemRef = std::shared_ptr<UITabBarItem>;
