#include "platform/ui/UINavigationItem.h"

#include "platform/ui/UIView.h"

std::shared_ptr<UINavigationItem> UINavigationItem::itemWithTitle(const Value& title) {
    auto item = make<UINavigationItem>();
    item->setTitle(title);
    return item;
}

RT_REGISTER(UINavigationItem);
