/*
 * Keeps a screen's bar button items as a left and a right list and tells one listener after a
 * change. The single-item and animated setters end in the two list setters, which store the list
 * between rtWillSet and rtDidSet and then call itemDidChange.
 */
#include "platform/ui/UINavigationItem.h"

#include "platform/ui/UIView.h"

std::shared_ptr<UINavigationItem> UINavigationItem::itemWithTitle(const Value& title) {
    auto item = make<UINavigationItem>();
    item->setTitle(title);
    return item;
}

void UINavigationItem::itemDidChange() {
    // With no listener set, a change is just stored.
    if (changeHandler_) changeHandler_();
}

std::shared_ptr<UIBarButtonItem> UINavigationItem::leftBarButtonItem() const {
    return left_.empty() ? nullptr : left_.front();
}

void UINavigationItem::setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    // A null item gives an empty list, not a list holding null, so the getter's front() is not
    // reached for it.
    setLeftBarButtonItems(item ? std::vector<std::shared_ptr<UIBarButtonItem>>{item}
                               : std::vector<std::shared_ptr<UIBarButtonItem>>{});
}

std::shared_ptr<UIBarButtonItem> UINavigationItem::rightBarButtonItem() const {
    return right_.empty() ? nullptr : right_.front();
}

void UINavigationItem::setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    setRightBarButtonItems(item ? std::vector<std::shared_ptr<UIBarButtonItem>>{item}
                                : std::vector<std::shared_ptr<UIBarButtonItem>>{});
}

void UINavigationItem::setLeftBarButtonItemAnimated(std::shared_ptr<UIBarButtonItem> item, bool) {
    setLeftBarButtonItem(std::move(item));
}

void UINavigationItem::setRightBarButtonItemAnimated(std::shared_ptr<UIBarButtonItem> item, bool) {
    setRightBarButtonItem(std::move(item));
}

void UINavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
    // The whole list is announced under the single item's key. The listener runs after the store,
    // so it reads the new list.
    rtWillSet("leftBarButtonItem");
    left_ = std::move(items);
    rtDidSet("leftBarButtonItem");
    itemDidChange();
}

void UINavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
    rtWillSet("rightBarButtonItem");
    right_ = std::move(items);
    rtDidSet("rightBarButtonItem");
    itemDidChange();
}

void UINavigationItem::setHidesBackButtonAnimated(bool hides, bool) { setHidesBackButton(hides); }

RT_REGISTER(UINavigationItem);
RT_CLASS_DEFINED(UINavigationItem)
