// The auto normal footer on a table in a window: when scrolling starts it,
// what stops it, its inset, its labels and what it looks like.
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

#include <gtest/gtest.h>

#include "platform/ui/ViewRendering.h"
#include "uikit/refresh/RefreshTestSupport.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"

namespace {

// Fixture shared by the tests below: attach() builds a table of a given content height and hangs a
// fresh footer on it, and refreshes counts how often the footer's callback ran. The numbers in the
// tests come from a view 375 wide and 600 high and a footer 44 high.
class ZQRefreshAutoFooterTest : public RefreshTest {
protected:
    void SetUp() override {
        RefreshTest::SetUp();
        preferLanguage("en");
    }
    void TearDown() override {
        // Drops the fixture's own reference to the footer before the base fixture tears down.
        footer.reset();
        RefreshTest::TearDown();
    }
    void attach(CGFloat contentHeight) {
        makeTable(contentHeight);
        // The factory takes the class to make and returns a less specific pointer. The unchecked
        // cast holds because the class passed in is the one cast to.
        footer =
            std::static_pointer_cast<ZQRefreshAutoNormalFooter>(ZQRefreshAutoNormalFooter::footerWithRefreshingBlock(
                ZQRefreshAutoNormalFooter::staticClass(), [this] { ++refreshes; }));
        UIScrollView_ZQRefresh::setZQ_footer(*table, footer);
        updateScreen();
    }
    // Turns a label without a string into "(nil)", so that a test can tell a missing title from an
    // empty one.
    std::string text() {
        return footer->stateLabel()->text().isString() ? footer->stateLabel()->text().str() : "(nil)";
    }

    std::shared_ptr<ZQRefreshAutoNormalFooter> footer;
    int refreshes = 0;
};

TEST_F(ZQRefreshAutoFooterTest, SitsBelowTheContentInRoomItAdds) {
    attach(2000);
    EXPECT_EQ(footer->frame(), CGRectMake(0, 2000, 375, 44));
    EXPECT_EQ(table->contentInset().bottom, 44);
    // The content grows after attaching, so the footer has to move without being attached again.
    setContentHeight(2500);
    EXPECT_EQ(footer->frame().origin.y, 2500);
    footer->removeFromSuperview();
    EXPECT_EQ(table->contentInset().bottom, 0) << "leaving takes the room back";
}

TEST_F(ZQRefreshAutoFooterTest, LongContentStartsWhenTheWholeFooterComesIntoViewMovingDown) {
    attach(2000);
    EXPECT_EQ(text(), "Tap or pull up for more");
    hold();
    // The end of the content is at 1400; the footer is wholly in view at 1444.
    scrollTo(1400);
    // One point short of 1444, so a sliver of the footer is still out of view and nothing may
    // start.
    scrollTo(1443);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    // Reaching the limit is enough here: 2000 - 600 + 44 = 1444.
    scrollTo(1444);
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
    EXPECT_EQ(text(), "Fetching more...");
    EXPECT_TRUE(footer->loadingView()->isAnimating());
    // Stops just before the 0.5 s delay runs out; the next step brings the total to 0.54 s.
    advance(0.49);
    EXPECT_EQ(refreshes, 0) << "the callbacks wait half a second";
    advance(0.05);
    EXPECT_EQ(refreshes, 1);

    int ended = 0;
    footer->endRefreshingWithCompletionBlock([&] { ++ended; });
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle) << "at once";
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(footer->loadingView()->isAnimating());
    EXPECT_EQ(table->contentInset().bottom, 44) << "the room stays";
}

TEST_F(ZQRefreshAutoFooterTest, ScrollingBackTowardTheTopNeverStartsIt) {
    attach(2000);
    hold();
    // Jumps past 1444 in one step, which starts a first refresh that is then ended with the finger
    // still down.
    scrollTo(1500);
    ASSERT_EQ(footer->state(), ZQRefreshStateRefreshing);
    footer->endRefreshing();
    // Both offsets are beyond 1444, so the footer is in full view and only the direction of the
    // move can hold it back. The later step from 1460 to 1470 turns toward the end and starts it.
    scrollTo(1490);
    scrollTo(1460);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle) << "in view, but moving up";
    scrollTo(1470);
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
}

TEST_F(ZQRefreshAutoFooterTest, ShortContentStartsOnlyWhenADragEndsAtOrAboveItsRestingPlace) {
    // 300 points of content in a 600-point view: the list rests at offset 0, and the release rule
    // applies instead of the scrolling rule.
    attach(300);
    hold();
    scrollTo(200);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle) << "scrolling never starts it on short content";
    // Below the resting offset 0, so letting go must not count. The second after the release gives
    // the list time to settle before the next drag.
    scrollTo(-30);
    ASSERT_TRUE(driver().releaseInside());
    advance(1);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle) << "a pull downward does not count";
    hold();
    // 20 is past the resting offset, and the start comes with the release, not with the scroll.
    scrollTo(20);
    ASSERT_TRUE(driver().releaseInside());
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
    advance(0.6);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ZQRefreshAutoFooterTest, NoMoreDataIgnoresScrollsAndDragsUntilReset) {
    attach(2000);
    footer->setTitleForState(Value("All loaded"), ZQRefreshStateNoMoreData);
    // The auto footer changes state within this call, so the title can be checked without
    // advancing the clock.
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(text(), "All loaded");
    hold();
    scrollTo(1400);
    scrollTo(1500);
    ASSERT_TRUE(driver().releaseInside());
    advance(1);
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
    EXPECT_EQ(refreshes, 0);
    footer->resetNoMoreData();
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    EXPECT_EQ(text(), "Tap or pull up for more");
    // The earlier drag was released, so a new one is needed. Going to 1400 first makes the step to
    // 1450 a move toward the end that passes 1444.
    hold();
    scrollTo(1400);
    scrollTo(1450);
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
}

TEST_F(ZQRefreshAutoFooterTest, HidingTakesTheRoomOnceAndShowingGivesItBackOnce) {
    attach(2000);
    footer->setHidden(true);
    EXPECT_EQ(table->contentInset().bottom, 0);
    // Hiding twice must take the 44 points once; a second subtraction would leave the inset at
    // -44.
    footer->setHidden(true);
    EXPECT_EQ(table->contentInset().bottom, 0) << "no change, no inset";
    setContentHeight(2400);
    EXPECT_EQ(footer->frame().origin.y, 2400) << "a hidden footer still follows the content size";
    hold();
    // With 2400 points of content the whole footer would be in view from 1844, so both offsets
    // would start a visible footer.
    scrollTo(1900);
    scrollTo(1950);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle) << "a hidden footer ignores scrolling";
    footer->setHidden(false);
    // The repeated call would raise the inset to 88 if showing were not tied to a change.
    footer->setHidden(false);
    EXPECT_EQ(table->contentInset().bottom, 44);
}

TEST_F(ZQRefreshAutoFooterTest, HidingWhileRefreshingGoesIdle) {
    attach(2000);
    footer->beginRefreshing();
    ASSERT_EQ(footer->state(), ZQRefreshStateRefreshing);
    footer->setHidden(true);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
}

TEST_F(ZQRefreshAutoFooterTest, TappingTheLabelWhileIdleStarts) {
    attach(2000);
    // Calls the tap's handler directly. It acts only in the idle state, which is why the second
    // call, with no more data, changes nothing.
    footer->stateLabelClick();
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
    footer->endRefreshingWithNoMoreData();
    footer->stateLabelClick();
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
}

TEST_F(ZQRefreshAutoFooterTest, TheIndicatorSitsLeftOfTheTitleOrCentredWithoutIt) {
    attach(2000);
    footer->beginRefreshing();
    // The title has just changed to the refreshing one, and the indicator's place depends on that
    // title's width, so the layout has to catch up before measuring.
    updateScreen();
    const CGFloat width = UILabel_ZQRefresh::ZQ_textWith(*footer->stateLabel());
    // Half of 375, less half the title and the label's left inset of 25. A title 100 wide would
    // put the centre at 187.5 - 50 - 25 = 112.5.
    EXPECT_NEAR(footer->loadingView()->center().x, 187.5 - width * 0.5 - 25, 1e-9);
    EXPECT_EQ(footer->loadingView()->center().y, 22);
    footer->endRefreshing();
    // The flag is read when the state changes, so it is set while idle and shows its effect at the
    // next start.
    footer->setRefreshingTitleHidden(true);
    footer->beginRefreshing();
    EXPECT_EQ(text(), "(nil)") << "no title while refreshing";
    updateScreen();
    EXPECT_EQ(footer->loadingView()->center(), CGPointMake(187.5, 22));
}

TEST_F(ZQRefreshAutoFooterTest, TheReloadCallbackHidesAnEmptyListOnlyWhenAsked) {
    attach(2000);
    // The test calls the stored block by hand with a row count: 0 stands for an empty list, 3 for
    // one with rows.
    auto block = UIScrollView_ZQRefresh::ZQ_reloadDataBlock(*table);
    ASSERT_TRUE(block) << "a table footer stores one";
    block(0);
    EXPECT_FALSE(footer->isHidden()) << "off by default";
    footer->setAutomaticallyHidden(true);
    block(0);
    EXPECT_TRUE(footer->isHidden());
    block(3);
    EXPECT_FALSE(footer->isHidden());
}

// The footer alone: refreshing shows the indicator left of the title; with
// no more data only the title is drawn.
TEST_F(ZQRefreshAutoFooterTest, PixelsRefreshingAndNoMoreData) {
    attach(2000);
    footer->beginRefreshing();
    auto refreshing = renderViewToContext(*footer);
    // Kept by value, because the same spot is looked at again once the indicator has stopped.
    const CGPoint spinner = footer->loadingView()->center();
    // Samples a 19 by 19 grid, 361 points one unit apart, around a centre and counts those whose
    // low byte is above 60.
    auto inkAround = [&](const CGContextRef& picture, CGPoint centre) {
        int inked = 0;
        for (CGFloat dx = -9; dx <= 9; dx += 1)
            for (CGFloat dy = -9; dy <= 9; dy += 1)
                if ((pixelAt(picture, centre.x + dx, centre.y + dy) & 255) > 60) ++inked;
        return inked;
    };
    EXPECT_GT(inkAround(refreshing, spinner), 20);
    EXPECT_GT(inkAround(refreshing, CGPointMake(187.5, 22)), 10) << "the title";

    footer->endRefreshingWithNoMoreData();
    auto done = renderViewToContext(*footer);
    // Zero also requires that the no-more-data title does not reach into the indicator's old spot.
    EXPECT_EQ(inkAround(done, spinner), 0) << "no indicator";
    EXPECT_GT(inkAround(done, CGPointMake(187.5, 22)), 10) << "the no-more-data title";
}

}  // namespace
