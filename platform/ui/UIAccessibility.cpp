/*
 * Keeps the posts in one list shared by the whole process, which grows until cleared; reading
 * returns a copy, so later posts or a clear don't change it.
 */
#include "platform/ui/UIAccessibility.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {
std::vector<UIAccessibilityPost>& posts() {
    static NeverDestroyed<std::vector<UIAccessibilityPost>> list;
    return *list;
}
}  // namespace

void UIAccessibilityPostNotification(UIAccessibilityNotifications notification, const Value& argument) {
    posts().push_back({notification, argument});
}

std::vector<UIAccessibilityPost> UIAccessibilityRecordedPosts() { return posts(); }

void UIAccessibilityClearRecordedPosts() { posts().clear(); }
