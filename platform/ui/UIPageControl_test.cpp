/*
 * Checks the page control through driven taps in a shown window and through direct calls to its
 * setters. The taps cover both directions, the stop at the last page and the deferred display; the
 * setters cover clamping, size and hiding.
 */
#include "platform/ui/UIPageControl.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"

namespace {

using UIPageControlTest = UITest;

TEST_F(UIPageControlTest, TapsEitherSideMoveOnePage) {
    auto window = makeShownWindow();
    auto pages = makeView<UIPageControl>(CGRectMake(0, 100, 320, 37));
    window->addSubview(pages);
    pages->setNumberOfPages(3);
    int changes = 0;
    pages->addActionForControlEvents([&](UIControl&, UIEvent*) { ++changes; }, UIControlEventValueChanged);
    const CGRect dot0 = pages->dotRectForPage(0);
    const CGRect dot2 = pages->dotRectForPage(2);
    // The dots' centres are 144 and 176: the row starts at 140.5, half a dot is 3.5, and two steps
    // of 16 lie between them.
    EXPECT_EQ(CGRectGetMidX(dot0) + CGRectGetMidX(dot2), 320);  // centred
    ASSERT_TRUE(driver().tapAt(CGPointMake(300, 118)));
    EXPECT_EQ(pages->currentPage(), 1);
    ASSERT_TRUE(driver().tapAt(CGPointMake(300, 118)));
    ASSERT_TRUE(driver().tapAt(CGPointMake(300, 118)));  // already last
    EXPECT_EQ(pages->currentPage(), 2);
    // Three taps but two changes: the one on the last page is clamped back to the same index and
    // returns before sending.
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(driver().tapAt(CGPointMake(10, 118)));
    EXPECT_EQ(pages->currentPage(), 1);

    pages->setDefersCurrentPageDisplay(true);
    ASSERT_TRUE(driver().tapAt(CGPointMake(10, 118)));
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(pages->displayedPage(), 1);
    pages->updateCurrentPageDisplay();
    EXPECT_EQ(pages->displayedPage(), 0);
}

TEST_F(UIPageControlTest, PagesClampAndASinglePageMayHide) {
    auto pages = makeView<UIPageControl>();
    pages->setNumberOfPages(4);
    pages->setCurrentPage(9);
    EXPECT_EQ(pages->currentPage(), 3);
    // Shrinking the count pulls the current page from 3 to 1 without a call to setCurrentPage
    // here.
    pages->setNumberOfPages(2);
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(pages->intrinsicContentSize(), CGSizeMake(2 * 7 + 9, 37));
    pages->setHidesForSinglePage(true);
    EXPECT_FALSE(pages->isHidden());
    pages->setNumberOfPages(1);
    EXPECT_TRUE(pages->isHidden());
}

}  // namespace
