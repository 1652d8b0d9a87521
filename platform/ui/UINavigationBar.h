// UINavigationBar: the bar at the top of a navigation controller, a real view
// that draws its background (background image, else bar tint colour, else
// the platform's light grey, lighter when translucent) and a shadow line
// below itself (the shadow image, else a thin dark line), and shows the top
// item: a back button to the previous item (its back item's title, its
// title, or "Back"), the left items, the title (title view, else the title
// text in the title text attributes) and the right items.
//
// The views it makes for the items are its own and are rebuilt whenever an
// item, the stack or the attributes change; subviews added by others (a
// title picture tagged by the caller) are left alone. Bar button items show
// their custom view as it is, else a tappable title (or image) in their
// title attributes, else the class's appearance, else the bar's tint.
//
// The items sit inside the bar's safe area (out of a landscape phone's side
// strips); the background spans the whole bar.
//
// The title is a UILabel, the back button and titled items are system
// UIButtons sending their action on touch up inside, and the shadow line is
// a UIImageView.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIView.h"

class UIAppearance;

enum UIBarMetrics : int64_t {
    UIBarMetricsDefault = 0,
    UIBarMetricsCompact = 1,
};

enum UIBarStyle : int64_t {
    UIBarStyleDefault = 0,
    UIBarStyleBlack = 1,
};

class UINavigationBar : public UIView {
    RT_CLASS_DECLARED(UINavigationBar, UIView)
    RT_PROPERTY_DIDSET(UIBarStyle, barStyle, setBarStyle, backgroundDidChange)
    RT_PROPERTY_DIDSET(bool, translucent, setTranslucent, backgroundDidChange)  // true
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, barTintColor, setBarTintColor, backgroundDidChange)
    RT_PROPERTY_DIDSET(Value, titleTextAttributes, setTitleTextAttributes, contentDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, shadowImage, setShadowImage, backgroundDidChange)

public:
    static constexpr CGFloat kHeight = 44;
    static std::shared_ptr<UIAppearance> appearance();

    void initWithFrame(CGRect frame) override;
    bool isTranslucent() const { return translucent(); }

    std::shared_ptr<UIImage> backgroundImageForBarMetrics(UIBarMetrics metrics) const;
    void setBackgroundImageForBarMetrics(const std::shared_ptr<UIImage>& image, UIBarMetrics metrics);

    // --- items -------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
    void setItemsAnimated(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated);
    void pushNavigationItemAnimated(const std::shared_ptr<UINavigationItem>& item, bool animated);
    std::shared_ptr<UINavigationItem> popNavigationItemAnimated(bool animated);
    std::shared_ptr<UINavigationItem> topItem() const;
    std::shared_ptr<UINavigationItem> backItem() const;
    // What a tap on the back button does (the navigation controller pops);
    // without one the bar pops its own top item.
    void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }

    // --- the views it shows (for tests and the controller) --------------------------------------
    // The title (title view or text view), the back button, the item views
    // (custom views included) left and right; null / empty when not shown.
    std::shared_ptr<UIView> titleContentView() const { return titleView_; }
    std::shared_ptr<UIButton> backButtonView() const { return backView_; }
    const std::vector<std::shared_ptr<UIView>>& leftItemViews() const { return leftViews_; }
    const std::vector<std::shared_ptr<UIView>>& rightItemViews() const { return rightViews_; }
    std::shared_ptr<UIView> shadowView() const { return shadowView_; }
    // The view made for a bar button item shown now (its custom view or the
    // bar's button), or null.
    std::shared_ptr<UIView> viewForItem(const UIBarButtonItem* item) const;
    // Rebuilds the item views now when anything changed.
    void rebuildIfNeeded();

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override;
    std::vector<std::string> shownTexts() const override;

private:
    void backgroundDidChange();
    void contentDidChange();
    void rebuild();
    void clearContent();
    void listenTo(const std::shared_ptr<UINavigationItem>& item);
    std::shared_ptr<UIView> makeItemView(const std::shared_ptr<UIBarButtonItem>& item);
    void placeContent();
    void tapBack();

    std::vector<std::shared_ptr<UINavigationItem>> items_;
    std::map<int64_t, std::shared_ptr<UIImage>> backgroundImages_;
    std::function<void()> backHandler_;
    std::shared_ptr<UIView> titleView_;
    std::shared_ptr<UIButton> backView_;
    std::vector<std::shared_ptr<UIView>> leftViews_;
    std::vector<std::shared_ptr<UIView>> rightViews_;
    std::vector<std::pair<const UIBarButtonItem*, std::weak_ptr<UIView>>> itemViews_;
    std::shared_ptr<UIImageView> shadowView_;
    bool dirty_ = true;
};
