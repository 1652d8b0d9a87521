// UINavigationItem: what a view controller shows in a navigation bar: its
// title (kept equal to the controller's title when that is set), a title
// view, the bar button items on either side, the item the next screen shows
// as its back button, the back button's visibility and a prompt. The bar
// showing the item listens for changes (setChangeHandler) and rebuilds.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIView.h"

class UINavigationItem : public NSObject {
    RT_CLASS_DECLARED(UINavigationItem, NSObject)
    RT_PROPERTY_COPY_DIDSET(title, setTitle, itemDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(std::shared_ptr<UIView>, titleView, setTitleView, itemDidChange)
    RT_PROPERTY_DIDSET(bool, hidesBackButton, setHidesBackButton, itemDidChange)
    RT_PROPERTY_COPY(prompt, setPrompt, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(std::shared_ptr<UIBarButtonItem>, backBarButtonItem, setBackBarButtonItem, itemDidChange)
    RT_PROPERTY_DIDSET(bool, leftItemsSupplementBackButton, setLeftItemsSupplementBackButton, itemDidChange)

public:
    static std::shared_ptr<UINavigationItem> itemWithTitle(const Value& title);

    // The first of the left (right) items; setting one replaces them all.
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
    RT_PROPERTY_ACCESSORS(leftBarButtonItem, leftBarButtonItem, setLeftBarButtonItem)
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
    RT_PROPERTY_ACCESSORS(rightBarButtonItem, rightBarButtonItem, setRightBarButtonItem)
    void setLeftBarButtonItemAnimated(std::shared_ptr<UIBarButtonItem> item, bool animated);
    void setRightBarButtonItemAnimated(std::shared_ptr<UIBarButtonItem> item, bool animated);
    // Left items from the outside in; right items from the outside (right edge) in.
    const std::vector<std::shared_ptr<UIBarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items);
    const std::vector<std::shared_ptr<UIBarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items);
    void setHidesBackButtonAnimated(bool hides, bool animated);

    // For the bar showing the item (one listener).
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

private:
    void itemDidChange();
    std::vector<std::shared_ptr<UIBarButtonItem>> left_;
    std::vector<std::shared_ptr<UIBarButtonItem>> right_;
    std::function<void()> changeHandler_;
};
