/*
 * Plays the scroll view's part by calling the pull and release methods directly, then checks the
 * refreshing state, the number of actions sent and the spinner's look.
 */
#include "platform/ui/UIRefreshControl.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"

namespace {

using UIRefreshControlTest = UITest;

TEST_F(UIRefreshControlTest, APullPastTheTriggerAndReleasedBeginsRefreshing) {
    auto control = makeView<UIRefreshControl>();
    EXPECT_EQ(control->bounds().size.height, UIRefreshControl::kHeight);
    int actions = 0;
    control->addActionForControlEvents([&](UIControl&, UIEvent*) { ++actions; }, UIControlEventValueChanged);
    // The steps build on each other, as they share one control: actions is the running total after
    // each step, not the count for that step.
    struct Step {
        CGFloat pull;
        bool release;
        bool refreshing;
        int actions;
    } steps[] = {
        {30, false, false, 0},  // half way: not yet
        {30, true, false, 0},   // released short of the trigger
        {70, false, false, 0},  // past it, still held
        {70, true, true, 1},    // released: refreshing, one action
        {80, true, true, 1},    // already refreshing: no second action
    };
    int i = 0;
    for (auto& s : steps) {
        // The trace adds the step's index to a failure message, since the checks are the same for
        // each step.
        SCOPED_TRACE(i++);
        control->scrollViewDidPull(s.pull);
        if (s.release) control->scrollViewDidEndDragging();
        EXPECT_EQ(control->isRefreshing(), s.refreshing);
        EXPECT_EQ(actions, s.actions);
    }
    EXPECT_TRUE(control->spinner()->isAnimating());
    control->endRefreshing();
    EXPECT_FALSE(control->isRefreshing());
    EXPECT_FALSE(control->spinner()->isAnimating());
    // In code: no action.
    control->beginRefreshing();
    EXPECT_TRUE(control->valueForKey("refreshing").boolValue());
    // The total is still the 1 from the released pull, so neither endRefreshing nor
    // beginRefreshing sent an action.
    EXPECT_EQ(actions, 1);
}

TEST_F(UIRefreshControlTest, TheSpinnerFadesInWithThePull) {
    auto control = makeView<UIRefreshControl>(CGRectMake(0, 0, 320, 60));
    // 15 of the 60-point trigger distance gives 0.25; the 600 below would give 10 and is capped at
    // 1.
    control->scrollViewDidPull(15);
    EXPECT_NEAR(control->spinner()->alpha(), 0.25, 1e-6);
    control->scrollViewDidPull(600);
    EXPECT_NEAR(control->spinner()->alpha(), 1, 1e-6);
    control->setAttributedTitle(make<NSAttributedString>("Pull to refresh"));
    control->layoutIfNeeded();
    EXPECT_EQ(control->attributedTitle()->string(), "Pull to refresh");
    // The title takes room under the spinner, which must still end above the control's bottom edge
    // at 60.
    EXPECT_LT(CGRectGetMaxY(control->spinner()->frame()), 60);
}

}  // namespace
