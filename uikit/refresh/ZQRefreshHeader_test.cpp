// The header on a table in a window, driven by a held finger on the virtual
// clock; offsets are set while the finger holds (it drags on from there).
#include "uikit/refresh/ZQRefreshHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITestSupport.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"

namespace {

// Puts a 600-point-high table with 2000 points of content in a shown window, with a header whose
// refreshing block records an event. Tests compare the recorded events to see whether and how
// often refreshing ran.
class ZQRefreshHeaderTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        table = makeView<UITableView>(CGRectMake(0, 0, 375, 600));
        table->setContentSize(CGSizeMake(375, 2000));
        window->addSubview(table);
        header = ZQRefreshHeader::headerWithRefreshingBlock(ZQRefreshHeader::staticClass(),
                                                            [this] { events.push_back("refresh"); });
        UIScrollView_ZQRefresh::setZQ_header(*table, header);
        updateScreen();
    }
    void TearDown() override {
        // A finger still held by a test is lifted first, while the table it touches still exists.
        if (driver().isHolding()) driver().cancel();
        header.reset();
        table.reset();
        window.reset();
        UITest::TearDown();
    }
    // Holds a finger on the table and drags it a little, so the table is dragging.
    void hold() {
        // The 30-point move turns the press into a drag; without it the header would treat offset
        // changes as coming from a released list.
        ASSERT_TRUE(driver().pressAt(CGPointMake(100, 200)));
        ASSERT_TRUE(driver().moveTo(CGPointMake(100, 230)));
        ASSERT_TRUE(table->isDragging());
    }
    // Sets the offset directly, so the thresholds are hit exactly and do not depend on how finger
    // travel maps to scrolling.
    void pullTo(CGFloat offsetY) { table->setContentOffset(CGPointMake(0, offsetY)); }
    // Pulls past the height and lets go: refreshing, inset in place, callbacks run.
    void pullAndRelease() {
        // A failed ASSERT in a helper ends only the helper, so the calling test would still go on.
        hold();
        pullTo(-60);
        ASSERT_EQ(header->state(), ZQRefreshStatePulling);
        ASSERT_TRUE(driver().releaseInside());
        // Half a second covers the first bounce step, which begins refreshing, and the 0.25 s
        // inset animation before the callbacks.
        advance(0.5);
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<ZQRefreshHeader> header;
    std::vector<std::string> events;
};

TEST_F(ZQRefreshHeaderTest, SitsJustAboveTheContent) {
    EXPECT_EQ(header->frame(), CGRectMake(0, -54, 375, 54));
    EXPECT_EQ(header->lastUpdatedTimeKey(), "ZQRefreshHeaderLastUpdatedTimeKey");
    header->setIgnoredScrollViewContentInsetTop(10);
    // The setter only stores the value, so a layout pass is needed before the frame moves from -54
    // to -64.
    header->setNeedsLayout();
    header->layoutIfNeeded();
    EXPECT_EQ(header->frame().origin.y, -64);
}

TEST_F(ZQRefreshHeaderTest, PullingNeedsStrictlyMoreThanTheHeight) {
    hold();
    struct Step {
        CGFloat offsetY;
        ZQRefreshState state;
        double percent;
    };
    // The steps cross the threshold in both directions. Exactly -54 is idle whether it is reached
    // from -20 or from -70, and one point further is pulling.
    const Step steps[] = {{-20, ZQRefreshStateIdle, 20.0 / 54},    {-54, ZQRefreshStateIdle, 1.0},
                          {-55, ZQRefreshStatePulling, 55.0 / 54}, {-70, ZQRefreshStatePulling, 70.0 / 54},
                          {-54, ZQRefreshStateIdle, 1.0},          {-55, ZQRefreshStatePulling, 55.0 / 54}};
    for (const auto& s : steps) {
        pullTo(s.offsetY);
        EXPECT_EQ(header->state(), s.state) << s.offsetY;
        EXPECT_NEAR(header->pullingPercent(), s.percent, 1e-9) << s.offsetY;
    }
    EXPECT_TRUE(events.empty());
    // Only leaving the refreshing state stores a time, and this pull never reached it.
    EXPECT_TRUE(header->lastUpdatedTime().isNil()) << "pulling back to idle stores no time";
}

TEST_F(ZQRefreshHeaderTest, LettingGoWhileIdleOnlyFollowsThePercentBelowOne) {
    hold();
    // At -30 the percentage is 30 / 54, about 0.56, so letting go does not refresh; the bounce
    // then brings it down to 0.
    pullTo(-30);
    ASSERT_TRUE(driver().releaseInside());
    advance(2);
    EXPECT_EQ(header->state(), ZQRefreshStateIdle);
    EXPECT_TRUE(events.empty());
    EXPECT_NEAR(table->contentOffset().y, 0, 1e-6) << "bounced back";
    EXPECT_NEAR(header->pullingPercent(), 0, 1e-6);
}

TEST_F(ZQRefreshHeaderTest, LettingGoWhilePullingRefreshesWithTheHeaderHeldInView) {
    hold();
    pullTo(-60);
    ASSERT_TRUE(driver().releaseInside());
    EXPECT_EQ(header->state(), ZQRefreshStatePulling) << "the bounce-back's first step decides";
    // One small step of the clock is enough for the bounce to change the offset, which is what
    // starts refreshing.
    advance(0.02);
    EXPECT_EQ(header->state(), ZQRefreshStateRefreshing);
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_TRUE(events.empty()) << "the callbacks come after the inset animation";
    // Passes the 0.25 s animation, after which the callbacks have run.
    advance(0.4);
    EXPECT_EQ(events, std::vector<std::string>{"refresh"});
    EXPECT_EQ(table->contentInset().top, 54);
    EXPECT_EQ(table->contentOffset().y, -54);
    // The original top inset is 0 and the held one 54, so the difference is 0 - 54.
    EXPECT_EQ(header->insetTDelta(), -54);
}

TEST_F(ZQRefreshHeaderTest, WhileRefreshingTheInsetFollowsTheContentUpButNeverAboveTheHeight) {
    pullAndRelease();
    struct Step {
        CGFloat offsetY, insetTop;
    };
    // The original top is 0, so the inset equals the distance pulled down, kept between 0 and 54:
    // -30 gives 30, 100 gives 0 and -80 is cut to 54.
    const Step steps[] = {{-30, 30}, {100, 0}, {-80, 54}, {-54, 54}};
    for (const auto& s : steps) {
        pullTo(s.offsetY);
        EXPECT_EQ(table->contentInset().top, s.insetTop) << s.offsetY;
        EXPECT_EQ(header->insetTDelta(), -s.insetTop) << s.offsetY;
    }
}

TEST_F(ZQRefreshHeaderTest, EndingGoesIdleNextTurnStoresTheTimeAndSlidesBack) {
    pullAndRelease();
    int ended = 0;
    header->endRefreshingWithCompletionBlock([&] { ++ended; });
    EXPECT_EQ(header->state(), ZQRefreshStateRefreshing) << "idle only on the next main-queue turn";
    // Enough for the queued turn but far less than the 0.4 s slide, so the state and time are
    // checked while the animation is still running.
    advance(0.01);
    EXPECT_EQ(header->state(), ZQRefreshStateIdle);
    const Value stored = header->lastUpdatedTime();
    ASSERT_TRUE(stored.isDate());
    EXPECT_NEAR(stored.timeIntervalSince1970(), PlatformClock::now(), 0.1);
    // Synchronised: a fresh read of the defaults file sees it.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("ZQRefreshHeaderLastUpdatedTimeKey").isDate());
    EXPECT_EQ(table->contentInset().top, 0) << "the model value is set at once";
    // Passes the end of the 0.4 s slide, whose completion resets the percentage and runs the
    // caller's block once.
    advance(0.45);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(header->pullingPercent(), 0);
}

TEST_F(ZQRefreshHeaderTest, BeginningFromCodeRefreshesOnce) {
    header->beginRefreshing();
    // The second call finds the header already on its way and must not lead to a second callback.
    header->beginRefreshing();
    advance(0.5);
    EXPECT_EQ(events, std::vector<std::string>{"refresh"});
    // Refreshing begun from code holds the header in view just as a pull does.
    EXPECT_EQ(table->contentInset().top, 54);
}

}  // namespace
