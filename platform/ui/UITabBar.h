// UITabBar: the bar of a tab bar controller, a real view. It draws its
// background and a shadow line above itself and shows one button per item
// (image above title); the selected item shows its selected image and the
// selected colours. What it looks like comes, strongest first, from its
// standard appearance (UITabBarAppearance), then from its own properties
// (background image, shadow image, bar tint, tint for the selected item,
// unselected item tint), then from the platform's defaults (light grey
// background, blue selected and grey unselected items). Item title
// attributes of the item itself count before the appearance's colours.
//
// Tapping an item tells the handler (the tab bar controller), which decides
// whether it becomes selected. Item images are drawn as they are (template
// images are not tinted yet). Each button is a UIControl sending its tap on
// touch up inside, with a UIImageView for the image and a UILabel for the
// title; the shadow line is a UIImageView.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class UIAppearance;

// The look of an item in one state.
class UITabBarItemStateAppearance : public NSObject {
    RT_CLASS_DECLARED(UITabBarItemStateAppearance, NSObject)
    RT_PROPERTY(Value, titleTextAttributes, setTitleTextAttributes)
    RT_PROPERTY(std::shared_ptr<UIColor>, iconColor, setIconColor)
    RT_PROPERTY(std::shared_ptr<UIColor>, badgeBackgroundColor, setBadgeBackgroundColor)
};

class UITabBarItemAppearance : public NSObject {
    RT_CLASS_DECLARED(UITabBarItemAppearance, NSObject)
public:
    UITabBarItemAppearance();
    std::shared_ptr<UITabBarItemStateAppearance> normal() const { return normal_; }
    std::shared_ptr<UITabBarItemStateAppearance> selected() const { return selected_; }
    std::shared_ptr<UITabBarItemStateAppearance> disabled() const { return disabled_; }

private:
    std::shared_ptr<UITabBarItemStateAppearance> normal_, selected_, disabled_;
};

class UITabBarAppearance : public NSObject {
    RT_CLASS_DECLARED(UITabBarAppearance, NSObject)
    RT_PROPERTY(std::shared_ptr<UIColor>, backgroundColor, setBackgroundColor)
    RT_PROPERTY(std::shared_ptr<UIImage>, backgroundImage, setBackgroundImage)
    RT_PROPERTY(std::shared_ptr<UIColor>, shadowColor, setShadowColor)
    RT_PROPERTY(std::shared_ptr<UIImage>, shadowImage, setShadowImage)

public:
    UITabBarAppearance();
    // Opaque: the system background, a shadow; default: the translucent
    // default; transparent: no background, no shadow.
    void configureWithOpaqueBackground();
    void configureWithDefaultBackground();
    void configureWithTransparentBackground();
    std::shared_ptr<UITabBarItemAppearance> stackedLayoutAppearance() const { return stacked_; }
    void setStackedLayoutAppearance(std::shared_ptr<UITabBarItemAppearance> a) { stacked_ = std::move(a); }

private:
    std::shared_ptr<UITabBarItemAppearance> stacked_;
};

class UITabBar : public UIView {
    RT_CLASS_DECLARED(UITabBar, UIView)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, barTintColor, setBarTintColor, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, unselectedItemTintColor, setUnselectedItemTintColor, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, backgroundImage, setBackgroundImage, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, shadowImage, setShadowImage, lookDidChange)
    RT_PROPERTY_DIDSET(bool, translucent, setTranslucent, lookDidChange)  // true
    RT_PROPERTY_DIDSET(std::shared_ptr<UITabBarAppearance>, standardAppearance, setStandardAppearance, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UITabBarAppearance>, scrollEdgeAppearance, setScrollEdgeAppearance,
                       lookDidChange)

public:
    static constexpr CGFloat kHeight = 49;
    static std::shared_ptr<UIAppearance> appearance();

    void initWithFrame(CGRect frame) override;

    const std::vector<std::shared_ptr<UITabBarItem>>& items() const { return items_; }
    void setItemsAnimated(std::vector<std::shared_ptr<UITabBarItem>> items, bool animated);
    std::shared_ptr<UITabBarItem> selectedItem() const { return selected_.lock(); }
    void setSelectedItem(const std::shared_ptr<UITabBarItem>& item);
    // Told of a tap on an item (the controller decides about selecting it).
    void setTapHandler(std::function<void(const std::shared_ptr<UITabBarItem>&)> handler) {
        tapHandler_ = std::move(handler);
    }

    // The button shown for an item (title and image inside), or null.
    std::shared_ptr<UIView> viewForItem(const UITabBarItem* item) const;
    // The title view of an item's button, or null.
    std::shared_ptr<UILabel> titleViewForItem(const UITabBarItem* item) const;
    std::shared_ptr<UIView> shadowView() const { return shadowView_; }
    // The colour an item's title shows now.
    std::shared_ptr<UIColor> titleColorForItem(const UITabBarItem* item) const;

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override;

private:
    struct Button {
        const UITabBarItem* item;
        std::shared_ptr<UIControl> view;
        std::shared_ptr<UIImageView> icon;
        std::shared_ptr<UILabel> title;
    };
    void lookDidChange();
    void contentDidChange();
    void rebuild();
    void restyle();
    std::shared_ptr<UITabBarItemStateAppearance> stateAppearance(bool selected) const;

    std::vector<std::shared_ptr<UITabBarItem>> items_;
    std::weak_ptr<UITabBarItem> selected_;
    std::function<void(const std::shared_ptr<UITabBarItem>&)> tapHandler_;
    std::vector<Button> buttons_;
    std::shared_ptr<UIImageView> shadowView_;
    bool dirty_ = true;
};
