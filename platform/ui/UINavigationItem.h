// UINavigationItem: what a view controller shows in a navigation bar: its
// title (kept equal to the controller's title when that is set), a title
// view, the back button's visibility and a prompt. The bar items and the
// bars themselves belong to the navigation classes.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"
#include "platform/ui/UIView.h"

class UINavigationItem : public NSObject {
    RT_CLASS(UINavigationItem, NSObject)
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))
    RT_PROPERTY(std::shared_ptr<UIView>, titleView, setTitleView)
    RT_PROPERTY(bool, hidesBackButton, setHidesBackButton)
    RT_PROPERTY_COPY(prompt, setPrompt, rt::objectTypeCode("NSString"))

public:
    static std::shared_ptr<UINavigationItem> itemWithTitle(const Value& title);
};
