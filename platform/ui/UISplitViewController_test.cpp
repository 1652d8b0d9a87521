/*
 * Checks that a split view controller shows just its last controller when narrow and both side by
 * side when wide, driving one split through both states so that expanding after a collapse is
 * covered too.
 */
#include "platform/ui/UISplitViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"

namespace {

class UISplitViewControllerTest : public UITest {};

TEST_F(UISplitViewControllerTest, APhoneShowsTheLastControllerAWideViewBoth) {
    auto split = make<UISplitViewController>();
    split->init();
    auto primary = make<UIViewController>(), secondary = make<UIViewController>();
    primary->init();
    secondary->init();
    split->setViewControllers({primary, secondary});
    EXPECT_EQ(secondary->splitViewController(), split);
    EXPECT_EQ(split->viewControllers().back(), secondary);
    auto window = makeShownWindow();
    window->setRootViewController(split);
    // The collapsed state is read only once the split is the window's root and the screen has been
    // updated.
    updateScreen();
    ASSERT_TRUE(split->isCollapsed());  // the default profile is a phone
    EXPECT_EQ(secondary->view()->superview(), split->view());
    EXPECT_EQ(secondary->appearance(), UIViewController::Appearance::Appeared);
    EXPECT_EQ(primary->appearance(), UIViewController::Appearance::Disappeared);

    // Wide: side by side, the primary appearing as it comes.
    split->view()->setFrame(CGRectMake(0, 0, 1024, 768));
    updateScreen();
    EXPECT_FALSE(split->isCollapsed());
    EXPECT_EQ(primary->view()->frame(), CGRectMake(0, 0, 320, 768));
    // The secondary gets what the primary's 320 points leave: 1024 - 320 = 704.
    EXPECT_EQ(secondary->view()->frame(), CGRectMake(320, 0, 704, 768));
    EXPECT_EQ(primary->appearance(), UIViewController::Appearance::Appeared);
}

}  // namespace
