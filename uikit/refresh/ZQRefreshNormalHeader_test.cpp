// The normal header on a table in a window: its labels, its time line, its
// arrow and indicator, and what it looks like in each state.
#include "uikit/refresh/ZQRefreshNormalHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/refresh/RefreshTestSupport.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshConst.h"

using namespace ZQRefreshConst;

namespace {

// Puts a normal header on a table for each test and counts its refresh callbacks in refreshes.
class ZQRefreshNormalHeaderTest : public RefreshTest {
protected:
    void SetUp() override {
        RefreshTest::SetUp();
        // Has to come before the header is made: prepare() looks the titles up once and stores
        // them, so a later change of language would not reach them.
        preferLanguage("en-GB");
        makeTable(2000);
        header = std::static_pointer_cast<ZQRefreshNormalHeader>(ZQRefreshNormalHeader::headerWithRefreshingBlock(
            ZQRefreshNormalHeader::staticClass(), [this] { ++refreshes; }));
        UIScrollView_ZQRefresh::setZQ_header(*table, header);
        updateScreen();
    }
    void TearDown() override {
        header.reset();
        RefreshTest::TearDown();
    }
    std::string stateText() { return header->stateLabel()->text().str(); }
    std::string timeText() { return header->lastUpdatedTimeLabel()->text().str(); }
    // Brings the header to refreshing the way a finger does: past the threshold, then released,
    // then enough time for the animations to finish.
    void pullAndRelease() {
        hold();
        scrollTo(-60);
        ASSERT_EQ(header->state(), ZQRefreshStatePulling);
        ASSERT_TRUE(driver().releaseInside());
        advance(0.5);
        ASSERT_EQ(header->state(), ZQRefreshStateRefreshing);
    }
    // Writing the date alone leaves the label as it was. Setting the same key again makes the
    // header read the stored value and rewrite the text.
    void storeTime(double date) {
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value::date(date), header->lastUpdatedTimeKey());
        header->setLastUpdatedTimeKey(header->lastUpdatedTimeKey());
    }

    std::shared_ptr<ZQRefreshNormalHeader> header;
    int refreshes = 0;
};

TEST_F(ZQRefreshNormalHeaderTest, TheLabelsFollowTheDragReleaseAndEnd) {
    EXPECT_EQ(stateText(), "Pull down to reload");
    EXPECT_EQ(timeText(), "Updated: never");
    hold();
    // A pull of exactly the header's 54 points still counts as idle; one point more turns it to
    // pulling.
    scrollTo(-54);
    EXPECT_EQ(stateText(), "Pull down to reload");
    scrollTo(-55);
    EXPECT_EQ(stateText(), "Let go to reload");
    ASSERT_TRUE(driver().releaseInside());
    advance(0.5);
    EXPECT_EQ(stateText(), "Reloading...");
    EXPECT_EQ(refreshes, 1);
    // The inset holds the table open by the header's height during the refresh and goes back to 0
    // afterwards.
    EXPECT_EQ(table->contentInset().top, 54);
    header->endRefreshing();
    advance(0.5);
    EXPECT_EQ(header->state(), ZQRefreshStateIdle);
    EXPECT_EQ(stateText(), "Pull down to reload");
    EXPECT_EQ(table->contentInset().top, 0);
    const NSDateComponents now = NSCalendar::componentsFromDate(NSDate::now(), NSTimeZone::localTimeZone());
    char expected[64];
    std::snprintf(expected, sizeof expected, "Updated: today %02d:%02d", now.hour, now.minute);
    EXPECT_EQ(timeText(), expected);
}

// Stores three dates and checks the form of each, then swaps in a custom text function.
TEST_F(ZQRefreshNormalHeaderTest, TheTimeLineNamesTodayTheDayOrTheYear) {
    const NSTimeZone zone = NSTimeZone::localTimeZone();
    const NSDateComponents now = NSCalendar::componentsFromDate(NSDate::now(), zone);
    NSDateComponents today = now;
    // Seven minutes past midnight also shows that hours and minutes keep their leading zeros.
    today.hour = 0, today.minute = 7, today.second = 0;
    NSDateComponents sameYear = now;
    // Picks the 1st of this month, or the 2nd when today is the 1st, so the day always differs
    // from today and exists in every month.
    sameYear.day = now.day == 1 ? 2 : 1, sameYear.hour = 9, sameYear.minute = 5;
    NSDateComponents earlier = now;
    earlier.year = now.year - 1, earlier.month = 3, earlier.day = 4, earlier.hour = 17, earlier.minute = 30;
    char dayText[64], yearText[64];
    std::snprintf(dayText, sizeof dayText, "Updated: %02d-%02d 09:05", sameYear.month, sameYear.day);
    std::snprintf(yearText, sizeof yearText, "Updated: %04lld-03-04 17:30", static_cast<long long>(earlier.year));
    const struct {
        NSDateComponents when;
        std::string text;
    } cases[] = {
        {today, "Updated: today 00:07"},
        {sameYear, dayText},
        {earlier, yearText},
    };
    for (const auto& c : cases) {
        storeTime(NSCalendar::dateFromComponents(c.when, zone));
        EXPECT_EQ(timeText(), c.text);
    }
    // The function is only stored here; the label changes at the next key change, which is why a
    // key is set after it.
    header->setLastUpdatedTimeText([](const Value& date) { return date.isDate() ? "stored" : "none"; });
    header->setLastUpdatedTimeKey("AnotherKey");
    EXPECT_EQ(timeText(), "none");
    // The loop above stored its last date under this key, so the function now receives a real
    // date.
    header->setLastUpdatedTimeKey(ZQRefreshHeaderLastUpdatedTimeKey);
    EXPECT_EQ(timeText(), "stored");
}

TEST_F(ZQRefreshNormalHeaderTest, TitlesCanBeReplacedAndAHiddenTimeLabelGivesTheStateLabelTheWholeHeader) {
    header->setTitleForState(Value(), ZQRefreshStateIdle);
    EXPECT_EQ(stateText(), "Pull down to reload") << "a missing title is ignored";
    header->setTitleForState(Value("Drag me"), ZQRefreshStateIdle);
    EXPECT_EQ(stateText(), "Drag me");
    updateScreen();
    // The 54-point header is split in two rows of 27 points across the full width of 375.
    EXPECT_EQ(header->stateLabel()->frame(), CGRectMake(0, 0, 375, 27));
    EXPECT_EQ(header->lastUpdatedTimeLabel()->frame(), CGRectMake(0, 27, 375, 27));
    header->lastUpdatedTimeLabel()->setHidden(true);
    // Hiding a label does not move the other one by itself; the frames change in the next layout
    // pass.
    header->setNeedsLayout();
    updateScreen();
    EXPECT_EQ(header->stateLabel()->frame(), CGRectMake(0, 0, 375, 54));
}

TEST_F(ZQRefreshNormalHeaderTest, TheArrowSitsLeftOfTheTextsOrInTheMiddleWithoutThem) {
    const CGFloat textHalf = std::max(UILabel_ZQRefresh::ZQ_textWith(*header->stateLabel()),
                                      UILabel_ZQRefresh::ZQ_textWith(*header->lastUpdatedTimeLabel())) *
                             0.5;
    // 187.5 is the middle of the 375-point header and 25 the default label inset.
    EXPECT_NEAR(header->arrowView()->center().x, 187.5 - textHalf - 25, 1e-9);
    EXPECT_EQ(header->arrowView()->center().y, 27);
    // The size comes from the arrow image, as no constraints are set on the view.
    EXPECT_EQ(header->arrowView()->bounds().size, CGSizeMake(15, 40));
    EXPECT_EQ(header->loadingView()->center(), header->arrowView()->center());
    // The user centre's lists hide the state label.
    header->stateLabel()->setHidden(true);
    header->setNeedsLayout();
    updateScreen();
    // With the state label hidden no text width is subtracted, even though the time label was not
    // hidden, so the arrow is centred at 375 / 2 and 54 / 2.
    EXPECT_EQ(header->arrowView()->center(), CGPointMake(187.5, 27));
}

TEST_F(ZQRefreshNormalHeaderTest, TheArrowTurnsWhilePullingAndTheIndicatorSpinsWhileRefreshing) {
    auto arrow = header->arrowView();
    auto loading = header->loadingView();
    EXPECT_FALSE(arrow->isHidden());
    EXPECT_FALSE(loading->isAnimating());
    hold();
    scrollTo(-60);
    advance(0.3);
    // The tiny offset from -pi is part of the expected value, since the transforms are compared
    // exactly.
    EXPECT_EQ(arrow->transform(), CGAffineTransformMakeRotation(0.000001 - M_PI));
    // Forty points is short of the 54-point threshold, so the still held header goes from pulling
    // back to idle and takes the animated turn.
    scrollTo(-40);
    advance(0.3);
    EXPECT_EQ(arrow->transform(), CGAffineTransformIdentity) << "back to idle turns it back";
    scrollTo(-60);
    ASSERT_TRUE(driver().releaseInside());
    advance(0.5);
    EXPECT_TRUE(arrow->isHidden());
    EXPECT_TRUE(loading->isAnimating());
    EXPECT_EQ(loading->alpha(), 1.0);
    header->endRefreshing();
    // Long enough for the state to be idle but too short for the fade to end, which separates what
    // happens at once from what waits for the completion.
    advance(0.01);
    EXPECT_EQ(arrow->transform(), CGAffineTransformIdentity) << "at once";
    EXPECT_TRUE(arrow->isHidden()) << "until the indicator has faded";
    advance(0.5);
    EXPECT_FALSE(arrow->isHidden());
    EXPECT_FALSE(loading->isAnimating());
    // The fade ends at alpha 0, so the completion has to restore it for the next refresh.
    EXPECT_EQ(loading->alpha(), 1.0);
}

// The fade's completion runs after the second refresh has begun. It must see that the state is no
// longer idle and leave the spinner and the arrow alone.
TEST_F(ZQRefreshNormalHeaderTest, ANewPullDuringTheFadeKeepsTheIndicatorSpinning) {
    pullAndRelease();
    header->endRefreshing();
    advance(0.01);
    header->beginRefreshing();
    advance(0.5);
    EXPECT_EQ(header->state(), ZQRefreshStateRefreshing);
    EXPECT_TRUE(header->loadingView()->isAnimating());
    EXPECT_TRUE(header->arrowView()->isHidden());
}

// The first spinner is kept in a local so that it outlives its removal and its missing superview
// can be checked.
TEST_F(ZQRefreshNormalHeaderTest, ANewIndicatorStyleReplacesTheIndicator) {
    auto first = header->loadingView();
    header->setActivityIndicatorViewStyle(UIActivityIndicatorViewStyleWhiteLarge);
    auto second = header->loadingView();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->activityIndicatorViewStyle(), UIActivityIndicatorViewStyleWhiteLarge);
    EXPECT_EQ(first->superview(), nullptr) << "no second indicator left behind";
    EXPECT_EQ(second->superview().get(), header.get());
}

// Pixels of the header alone: the arrow's head is low at rest and high while
// pulling (probes 6.5 points above and below the arrow's centre, inside the
// head's width but outside the shaft), the indicator takes its place while
// refreshing.
class ZQRefreshNormalHeaderPixelsTest : public ZQRefreshNormalHeaderTest {
protected:
    // Takes offsets from the arrow's centre in points and reads the pixel's lowest byte, its
    // alpha; above 200 of 255 counts as drawn.
    bool inked(const CGContextRef& picture, CGFloat dx, CGFloat dy) {
        const CGPoint centre = header->arrowView()->center();
        const uint32_t pixel = pixelAt(picture, centre.x + dx, centre.y + dy);
        return (pixel & 255) > 200;
    }
    static constexpr uint32_t kGrey = 0x5a5a5aff;
};

TEST_F(ZQRefreshNormalHeaderPixelsTest, IdlePullingRefreshing) {
    auto idle = renderViewToContext(*header);
    EXPECT_TRUE(inked(idle, -5, 6.5)) << "the head is low: the arrow points down";
    EXPECT_FALSE(inked(idle, -5, -6.5));
    // Kept from the idle state and used again below to search for the spinner at the arrow's old
    // place.
    const CGPoint centre = header->arrowView()->center();
    EXPECT_TRUE(near(pixelAt(idle, centre.x - 5, centre.y + 6.5), kGrey, 8)) << "drawn in the label's colour";

    hold();
    scrollTo(-60);
    advance(0.3);
    auto pulling = renderViewToContext(*header);
    EXPECT_TRUE(inked(pulling, -5, -6.5)) << "turned: the head is high";
    EXPECT_FALSE(inked(pulling, -5, 6.5));

    ASSERT_TRUE(driver().releaseInside());
    advance(0.5);
    auto refreshing = renderViewToContext(*header);
    // Sixteen points up or down is within the arrow's 40-point height but outside the square
    // searched for the spinner below.
    EXPECT_FALSE(inked(refreshing, -5, -16)) << "no arrow";
    EXPECT_FALSE(inked(refreshing, -5, 16));
    int spokes = 0;
    // Samples 21 by 21 points around the centre. The alpha limit of 60 is lower than the one in
    // inked, so faint spokes count too.
    for (CGFloat dx = -10; dx <= 10; dx += 1)
        for (CGFloat dy = -10; dy <= 10; dy += 1)
            if ((pixelAt(refreshing, centre.x + dx, centre.y + dy) & 255) > 60) ++spokes;
    EXPECT_GT(spokes, 20) << "the indicator is drawn where the arrow was";
}

}  // namespace
