/*
 * Checks that haptic requests and accessibility posts are recorded in order, with their arguments,
 * and stay until cleared.
 */
#include "platform/ui/UIFeedbackGenerator.h"

#include <gtest/gtest.h>

#include "platform/ui/UIAccessibility.h"

namespace {

TEST(RecordedFeedback, HapticsAndAccessibilityPostsAreKeptInOrderUntilCleared) {
    // Both lists are shared by the whole process, so entries left by earlier tests would upset the
    // exact counts below.
    UIFeedbackGenerator::clearRecordedHaptics();
    UIAccessibilityClearRecordedPosts();
    auto generator = make<UINotificationFeedbackGenerator>();
    generator->prepare();
    generator->notificationOccurred(UINotificationFeedbackTypeError);
    auto haptics = UIFeedbackGenerator::recordedHaptics();
    ASSERT_EQ(haptics.size(), 2u);
    EXPECT_EQ(haptics[0].what, "prepare");
    EXPECT_EQ(haptics[1].what, "notification");
    EXPECT_EQ(haptics[1].type, UINotificationFeedbackTypeError);
    // The record holds a bare pointer, so the generator is kept alive here for the comparison.
    EXPECT_EQ(haptics[1].generator, generator.get());

    UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification, Value());
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, Value("Saved"));
    auto posts = UIAccessibilityRecordedPosts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].notification, UIAccessibilityAnnouncementNotification);
    EXPECT_EQ(posts[1].argument, Value("Saved"));

    // Clearing again at the end tests the clearing itself and leaves nothing behind for other
    // tests.
    UIFeedbackGenerator::clearRecordedHaptics();
    UIAccessibilityClearRecordedPosts();
    EXPECT_TRUE(UIFeedbackGenerator::recordedHaptics().empty());
    EXPECT_TRUE(UIAccessibilityRecordedPosts().empty());
}

}  // namespace
