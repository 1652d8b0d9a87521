// Accessibility posts: what an app announces to assistive technology. No
// screen reader runs here, so each post is recorded in order for tests and
// logs to read; nothing else happens.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/runtime/Value.h"

using UIAccessibilityNotifications = uint32_t;
inline constexpr UIAccessibilityNotifications UIAccessibilityScreenChangedNotification = 1000;
inline constexpr UIAccessibilityNotifications UIAccessibilityLayoutChangedNotification = 1001;
inline constexpr UIAccessibilityNotifications UIAccessibilityAnnouncementNotification = 1008;

struct UIAccessibilityPost {
    UIAccessibilityNotifications notification;
    Value argument;
};

void UIAccessibilityPostNotification(UIAccessibilityNotifications notification, const Value& argument);
// The posts since the last clear, oldest first.
std::vector<UIAccessibilityPost> UIAccessibilityRecordedPosts();
void UIAccessibilityClearRecordedPosts();
