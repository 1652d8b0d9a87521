// The back normal footer on a table in a window: where it sits, pulling it
// up and letting go, and the extra room it needs on short content.
#include "uikit/refresh/ZQRefreshBackNormalFooter.h"

#include <gtest/gtest.h>

#include "platform/ui/ViewRendering.h"
#include "uikit/refresh/RefreshTestSupport.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"

namespace {

// Fixture for the back footer: attach() hangs a new one on a table of the given content height,
// and refreshes counts its callbacks. The view is 600 high and the footer 44, which gives the
// offsets used below.
class ZQRefreshBackFooterTest : public RefreshTest {
protected:
    void SetUp() override {
        RefreshTest::SetUp();
        preferLanguage("en");
    }
    void TearDown() override {
        // Lets go of the footer before the base fixture takes down the rest.
        footer.reset();
        RefreshTest::TearDown();
    }
    void attach(CGFloat contentHeight) {
        makeTable(contentHeight);
        footer =
            std::static_pointer_cast<ZQRefreshBackNormalFooter>(ZQRefreshBackNormalFooter::footerWithRefreshingBlock(
                ZQRefreshBackNormalFooter::staticClass(), [this] { ++refreshes; }));
        UIScrollView_ZQRefresh::setZQ_footer(*table, footer);
        updateScreen();
    }
    std::string text() { return footer->stateLabel()->text().str(); }
    // Where the arrow's drawing is widest, in its frame: a row above the middle
    // for an arrow pointing up (its head on top), below it for one pointing down.
    // -1 when nothing is drawn there.
    double widestRowOfTheArrow() {
        // Draws the whole footer and scans only the arrow's frame, in half-point steps.
        auto picture = renderViewToContext(*footer);
        CGRect frame = footer->arrowView()->frame();
        double widestY = -1;
        int widest = 0;
        for (double y = CGRectGetMinY(frame); y < CGRectGetMaxY(frame); y += 0.5) {
            int ink = 0;
            for (double x = CGRectGetMinX(frame); x < CGRectGetMaxX(frame); x += 0.5)
                if ((pixelAt(picture, x, y) & 0xFF) > 128) ++ink;
            // Strictly wider, so among equally wide rows the topmost is kept.
            if (ink > widest) widest = ink, widestY = y;
        }
        // A fraction of the frame's height: a widest row 10 points down a 40-point frame gives
        // 0.25.
        return widestY < 0 ? -1 : (widestY - CGRectGetMinY(frame)) / CGRectGetHeight(frame);
    }

    std::shared_ptr<ZQRefreshBackNormalFooter> footer;
    int refreshes = 0;
};

TEST_F(ZQRefreshBackFooterTest, LongContentPullsPastTheHeightThenRefreshesAndSlidesBack) {
    attach(2000);
    EXPECT_EQ(footer->frame().origin.y, 2000);
    // The content's end meets the bottom of the view at 2000 - 600 = 1400.
    EXPECT_EQ(footer->happenOffsetY(), 1400);
    EXPECT_EQ(table->contentInset().bottom, 0) << "it lies behind the content";
    EXPECT_EQ(text(), "Pull up for more");
    hold();
    scrollTo(1444);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle) << "exactly the height is not enough";
    EXPECT_NEAR(footer->pullingPercent(), 1.0, 1e-9);
    // One point past 1400 + 44, the first whole offset that arms the release.
    scrollTo(1445);
    EXPECT_EQ(footer->state(), ZQRefreshStatePulling);
    EXPECT_EQ(text(), "Let go for more");
    ASSERT_TRUE(driver().releaseInside());
    // Long enough for the state to change, but far short of the 0.25 s animation that comes before
    // the callback. Inset and offset already hold their final values.
    advance(0.02);
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
    EXPECT_EQ(text(), "Fetching more...");
    EXPECT_EQ(table->contentInset().bottom, 44);
    EXPECT_EQ(footer->lastBottomDelta(), 44);
    EXPECT_EQ(table->contentOffset().y, 1444);
    EXPECT_TRUE(footer->arrowView()->isHidden());
    EXPECT_TRUE(footer->loadingView()->isAnimating());
    // Brings the time since the release to 0.32 s, past the 0.25 s animation.
    advance(0.3);
    EXPECT_EQ(refreshes, 1);

    int ended = 0;
    footer->endRefreshingWithCompletionBlock([&] { ++ended; });
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing) << "idle on the next main-queue turn";
    advance(0.01);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    EXPECT_EQ(table->contentInset().bottom, 0);
    // The completion block waits for the 0.4 s slide back, although the inset already reads 0.
    advance(0.5);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(footer->arrowView()->isHidden());
    EXPECT_FALSE(footer->loadingView()->isAnimating());
}

TEST_F(ZQRefreshBackFooterTest, ShortContentSitsAtTheBottomOfTheViewAndAddsTheMissingRoom) {
    attach(300);
    EXPECT_EQ(footer->frame().origin.y, 600) << "the bottom of the visible area";
    EXPECT_EQ(footer->heightForContentBreakView(), -300);
    EXPECT_EQ(footer->happenOffsetY(), 0);
    hold();
    // The footer starts to show at offset 0 on short content, so 45 is one point past its height.
    scrollTo(45);
    EXPECT_EQ(footer->state(), ZQRefreshStatePulling);
    ASSERT_TRUE(driver().releaseInside());
    advance(0.3);
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
    EXPECT_EQ(table->contentInset().bottom, 44 + 300) << "enough to keep the footer in view";
    // Offset 0 plus the footer's height, which leaves the whole footer showing at the bottom.
    EXPECT_EQ(table->contentOffset().y, 44);
    footer->endRefreshing();
    // Covers both the main-queue turn that brings idle and the 0.4 s slide.
    advance(0.5);
    EXPECT_EQ(table->contentInset().bottom, 0);
}

TEST_F(ZQRefreshBackFooterTest, NoMoreDataComesLaterHidesTheArrowAndOnlyFollowsThePercent) {
    attach(2000);
    // Called while idle, so the change waits for the main queue but there is no added inset to
    // take back.
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    advance(0.01);
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
    EXPECT_EQ(text(), "That is everything");
    EXPECT_TRUE(footer->arrowView()->isHidden());
    hold();
    scrollTo(1500);
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
    // 100 points past 1400 over a height of 44, about 2.27: the percentage is not capped at 1.
    EXPECT_NEAR(footer->pullingPercent(), 100.0 / 44, 1e-9);
    // Unlike the two calls that end refreshing, the reset takes effect at once.
    footer->resetNoMoreData();
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    EXPECT_FALSE(footer->arrowView()->isHidden());
}

// Newly attached, the footer rests in its idle pose: the arrow points up,
// beside "pull up", before any pull.
TEST_F(ZQRefreshBackFooterTest, ANewlyAttachedFooterPointsItsArrowUp) {
    attach(2000);
    ASSERT_EQ(footer->state(), ZQRefreshStateIdle);
    // A hair short of a half turn, compared exactly; the picture itself points down, so this pose
    // points up.
    EXPECT_EQ(footer->arrowView()->transform(), CGAffineTransformMakeRotation(0.000001 - M_PI));
    double widest = widestRowOfTheArrow();
    // Rules out -1, the answer for an empty drawing, which would otherwise pass the next check.
    ASSERT_GE(widest, 0);
    EXPECT_LT(widest, 0.5);
    // Pulled, it turns down.
    hold();
    // 20 points past 1400 stays idle; 60 points is beyond the height of 44 and turns to pulling.
    scrollTo(1420);
    scrollTo(1460);
    // Gives the arrow's turn time to finish before its pixels are read.
    advance(0.3);
    updateScreen();
    EXPECT_GT(widestRowOfTheArrow(), 0.5);
}

TEST_F(ZQRefreshBackFooterTest, TheArrowPointsUpAtRestAndDownWhilePulling) {
    attach(2000);
    hold();
    scrollTo(1460);
    advance(0.3);
    EXPECT_EQ(footer->arrowView()->transform(), CGAffineTransformIdentity);
    // Back within the footer's height with the finger still down, so pulling returns to idle and
    // the arrow turns up again without a refresh.
    scrollTo(1420);
    advance(0.3);
    EXPECT_EQ(footer->arrowView()->transform(), CGAffineTransformMakeRotation(0.000001 - M_PI));
}

}  // namespace
