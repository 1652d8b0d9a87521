// The small views, the frame accessors and the timer controls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "uikit/widgets/DUVImageTitleBtn.h"
#include "uikit/widgets/KitTestSupport.h"
#include "uikit/widgets/NSTimer+ZQAddition.h"
#include "uikit/widgets/PPButton.h"
#include "uikit/widgets/PPPixelLineWidth.h"
#include "uikit/widgets/PPSlideLineButton.h"
#include "uikit/widgets/UIView+ZQExtension.h"
#include "uikit/widgets/ZQShowLabel.h"
#include "uikit/widgets/ZQTab.h"

namespace {

using SmallViewsTest = KitTest;

// The touch area is the bounds moved in by the insets, so negative values widen it: -10 on each
// side of a 100 by 40 button reaches from -10 to 110 across and from -10 to 50 down. The near edge
// belongs to the area and the far edge does not, which is why x = -20 is inside for a left inset
// of -20 while x = 100 is outside the plain button.
TEST_F(SmallViewsTest, PPButtonTouchAreaFollowsItsInsets) {
    struct Case {
        UIEdgeInsets insets;
        CGPoint point;
        bool inside;
    };
    const Case cases[] = {
        {UIEdgeInsetsMake(-10, -10, -10, -10), CGPointMake(-5, 20), true},   // 5 points left of the bounds
        {UIEdgeInsetsMake(-10, -10, -10, -10), CGPointMake(105, 45), true},  // beyond the bottom right
        {UIEdgeInsetsMake(-10, -10, -10, -10), CGPointMake(-11, 20), false},
        {UIEdgeInsetsMake(0, 0, 0, 0), CGPointMake(-5, 20), false},  // a plain button
        {UIEdgeInsetsMake(0, 0, 0, 0), CGPointMake(50, 20), true},
        {UIEdgeInsetsMake(0, 0, 0, 0), CGPointMake(100, 20), false},
        // Positive insets shrink the area, but the plain button still answers inside its bounds.
        {UIEdgeInsetsMake(10, 10, 10, 10), CGPointMake(5, 5), true},
        {UIEdgeInsetsMake(0, -20, 0, 0), CGPointMake(-20, 1), true},
        {UIEdgeInsetsMake(0, -20, 0, 0), CGPointMake(-21, 1), false},
    };
    for (const auto& c : cases) {
        // A new button for each case, so no insets are left from the one before.
        auto button = makeView<PPButton>(CGRectMake(0, 0, 100, 40));
        button->setTouchInsets(c.insets);
        EXPECT_EQ(button->pointInsideWithEvent(c.point, nullptr), c.inside)
            << NSStringFromCGPoint(c.point) << " left " << c.insets.left;
    }
    // And a real tap just outside lands on it.
    auto window = makeShownWindow();
    // The button covers 100 to 130 both ways and its touch area 90 to 140, so a tap at (95, 95)
    // misses the frame but falls in the area.
    auto button = makeView<PPButton>(CGRectMake(100, 100, 30, 30));
    button->setTouchInsets(UIEdgeInsetsMake(-10, -10, -10, -10));
    int taps = 0;
    button->addActionForControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    window->addSubview(button);
    ASSERT_TRUE(driver().tapAt(CGPointMake(95, 95)));
    EXPECT_EQ(taps, 1);
}

TEST_F(SmallViewsTest, PPSlideLineButtonDrawsPixelLinesAtTheChosenSides) {
    // Fixed for the process at its first use, by whichever screen an earlier
    // test of the same process had (a batch may hold one of scale 3).
    const CGFloat px = PPPixelLineWidth::value();
    struct Case {
        uint64_t position;
        std::vector<CGFloat> xs;
    };
    // Position 1 is the left line, 2 the right and 3 both. 7 draws nothing although its two low
    // bits are set, so the position is matched as a whole value and not as a set of flags.
    const Case cases[] = {{0, {}}, {1, {0}}, {2, {80 - px}}, {3, {0, 80 - px}}, {7, {}}};
    for (const auto& c : cases) {
        auto button = makeView<PPSlideLineButton>(CGRectMake(0, 0, 80, 50));
        EXPECT_EQ(button->linePosition(), 0u);
        EXPECT_TRUE(button->lineColor()->isEqual(UIColor::blackColor().get()));
        button->setLineColor(UIColor::redColor());
        button->setLinePosition(c.position);
        // The line views are made during layout, so they can be counted only after this call.
        button->layoutIfNeeded();
        ASSERT_EQ(button->lineViews().size(), c.xs.size()) << c.position;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            const auto& line = button->lineViews()[i];
            // Within rounding: a third of a point is not exact in binary.
            const CGRect f = line->frame();
            EXPECT_NEAR(f.origin.x, c.xs[i], 1e-9) << c.position;
            EXPECT_NEAR(f.size.width, px, 1e-9) << c.position;
            EXPECT_EQ(f.origin.y, 14) << c.position;
            EXPECT_EQ(f.size.height, 22) << c.position;
            EXPECT_EQ(line->superview().get(), button.get());
            EXPECT_TRUE(line->backgroundColor()->isEqual(UIColor::redColor().get()));
        }
    }
}

// Setters ask for a layout only when the value differs, and the line views themselves change only
// in that layout. The test needs a button with no layout pending, since otherwise needsLayout
// would be true whatever the setters did.
TEST_F(SmallViewsTest, PPSlideLineButtonRelaysOutOnlyOnAChange) {
    auto button = makeView<PPSlideLineButton>(CGRectMake(0, 0, 80, 50));
    button->setLinePosition(PPSlideLinePositionBoth);
    // Adding the lines marks the button again (as any added subview does): settle it.
    for (int i = 0; i < 3 && button->needsLayout(); ++i) button->layoutIfNeeded();
    ASSERT_EQ(button->lineViews().size(), 2u);
    button->layoutIfNeeded();
    ASSERT_FALSE(button->needsLayout());
    // A copy that keeps the old lines alive after the button drops them, so their superview can
    // still be checked at the end.
    auto before = button->lineViews();
    button->setLinePosition(PPSlideLinePositionBoth);
    button->setLineColor(UIColor::blackColor());  // another object, an equal colour
    EXPECT_FALSE(button->needsLayout()) << "nothing changed, no layout asked for";
    // The first colour that really differs from the default black, so this one does mark the
    // button.
    button->setLineColor(UIColor::redColor());
    EXPECT_TRUE(button->needsLayout());
    button->layoutIfNeeded();

    button->setLinePosition(PPSlideLinePositionNone);
    EXPECT_TRUE(button->needsLayout());
    EXPECT_EQ(button->lineViews().size(), 2u) << "lines go at the next layout";
    button->layoutIfNeeded();
    EXPECT_TRUE(button->lineViews().empty());
    for (const auto& old : before) EXPECT_EQ(old->superview(), nullptr);
}

// The insets push the title left by the image's width and down by its height, and the image right
// and up by the title's size, with a gap of 5. An image view of 30 by 20, for example, gives title
// insets of (0, -30, -25, 0).
TEST_F(SmallViewsTest, DUVImageTitleBtnStacksTheImageAboveTheTitle) {
    auto button = makeView<DUVImageTitleBtn>(CGRectMake(0, 0, 80, 80));
    button->setTitleForState(Value("Pay"), UIControlStateNormal);
    button->setImageForState(UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(30, 20), 1),
                             UIControlStateNormal);
    // The image view has its size only after layout, and the insets are worked out from that size.
    button->layoutIfNeeded();
    const CGSize image = button->imageView()->frame().size;
    const CGSize title = button->titleLabel()->intrinsicContentSize();
    ASSERT_GT(image.width, 0);
    // Called by hand because the button is built in code and not loaded from a nib.
    button->awakeFromNib();
    EXPECT_EQ(button->titleEdgeInsets(), UIEdgeInsetsMake(0, -image.width, -(image.height + 5), 0));
    EXPECT_EQ(button->imageEdgeInsets(), UIEdgeInsetsMake(-(title.height + 5), 0, 0, -title.width));
}

// Keeps the reported indexes in order, so an extra or repeated report shows up as a longer list.
struct TabRecorder : ZQTabDelegate {
    std::vector<int64_t> picked;
    void tabDidSelectedItemNumber(ZQTab&, int64_t index) override { picked.push_back(index); }
};

// Picks the buttons out of the tab's subviews, which also hold the separators, and keeps their
// order. A test can so use the position in the result as the item's index.
std::vector<std::shared_ptr<UIButton>> tabButtons(ZQTab& tab) {
    std::vector<std::shared_ptr<UIButton>> buttons;
    for (const auto& v : tab.subviews())
        if (auto b = std::dynamic_pointer_cast<UIButton>(v)) buttons.push_back(b);
    return buttons;
}

TEST_F(SmallViewsTest, ZQTabDividesTheStripAmongItsTitles) {
    struct Case {
        std::vector<std::string> titles;
        size_t separators;
    };
    // n titles need n - 1 separators; the empty list is here to show that it gives none and not a
    // negative count.
    const Case cases[] = {{{"A", "B", "C"}, 2}, {{"Only"}, 0}, {{}, 0}};
    for (const auto& c : cases) {
        auto tab = ZQTab::tabWithFrameLineWidthLineColor(CGRectMake(0, 0, 300, 40), 2, UIColor::grayColor());
        EXPECT_TRUE(tab->clipsToBounds());
        EXPECT_EQ(tab->layer()->borderWidth(), 2);
        tab->setItemsWithTitleNormalItemColorSelectItemColorNormalTitleColorSelectTitleColorTitleTextSizeSelectItemNumber(
            c.titles, UIColor::whiteColor(), UIColor::blueColor(), UIColor::blackColor(), UIColor::whiteColor(), 14, 0);
        auto buttons = tabButtons(*tab);
        ASSERT_EQ(buttons.size(), c.titles.size());
        EXPECT_EQ(tab->subviews().size(), c.titles.size() + c.separators);
        // The empty case is kept away from the division. Three titles give a width of 100 each.
        const CGFloat w = c.titles.empty() ? 0 : 300.0 / CGFloat(c.titles.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->frame(), CGRectMake(w * CGFloat(i), 0, w, 40));
            EXPECT_EQ(buttons[i]->tag(), 1000 + int64_t(i));
            EXPECT_EQ(buttons[i]->titleForState(UIControlStateNormal).str(), c.titles[i]);
            EXPECT_EQ(buttons[i]->titleLabel()->font()->pointSize(), 14);
        }
        // Separators are numbered from 1 because the first stands between items 0 and 1. Each is 2
        // wide and centred on its boundary, so for three titles they start at 99 and 199.
        size_t k = 1;
        for (const auto& v : tab->subviews()) {
            if (std::dynamic_pointer_cast<UIButton>(v)) continue;
            EXPECT_EQ(v->frame(), CGRectMake(w * CGFloat(k) - 1, 0, 2, 40));
            EXPECT_TRUE(v->backgroundColor()->isEqual(UIColor::grayColor().get()));
            ++k;
        }
    }
}

// Changing the selection recolours the items whether it comes from a touch or from code, but the
// delegate hears only of the touch.
TEST_F(SmallViewsTest, ZQTabRecoloursOnATouchAndTellsTheDelegateOnlyThen) {
    auto window = makeShownWindow();
    auto tab = ZQTab::tabWithFrameLineWidthLineColor(CGRectMake(0, 100, 300, 40), 1, UIColor::grayColor());
    tab->setItemsWithTitleNormalItemColorSelectItemColorNormalTitleColorSelectTitleColorTitleTextSizeSelectItemNumber(
        {"A", "B", "C"}, UIColor::whiteColor(), UIColor::blueColor(), UIColor::blackColor(), UIColor::redColor(), 14,
        1);
    window->addSubview(tab);
    auto recorder = std::make_shared<TabRecorder>();
    tab->setDelegate(recorder);
    // Finds the selection by its colours, as a user would see it, and checks on the way that each
    // title colour goes with its background. It returns a list, so no selected item or two at once
    // would also fail the comparison.
    auto selected = [&] {
        std::vector<int64_t> blue;
        for (const auto& b : tabButtons(*tab)) {
            const bool isBlue = b->backgroundColor()->isEqual(UIColor::blueColor().get());
            EXPECT_TRUE(b->titleColorForState(UIControlStateNormal)
                            ->isEqual((isBlue ? UIColor::redColor() : UIColor::blackColor()).get()));
            // Takes the 1000 off again that the tab adds to an item's index to form the button's
            // tag.
            if (isBlue) blue.push_back(b->tag() - 1000);
        }
        return blue;
    };
    EXPECT_EQ(selected(), std::vector<int64_t>{1});
    ASSERT_TRUE(driver().tap(tabButtons(*tab)[2]));
    EXPECT_EQ(selected(), std::vector<int64_t>{2});
    EXPECT_EQ(recorder->picked, std::vector<int64_t>{2});
    tab->setTabStateIndex(0);
    EXPECT_EQ(selected(), std::vector<int64_t>{0});
    EXPECT_EQ(recorder->picked, std::vector<int64_t>{2}) << "setTabStateIndex tells no one";
}

// The frame shrinks to a single line whatever the text, while height(), rows() and maxHeight()
// describe the whole wrapped text. So height() here is not the height of the frame.
TEST_F(SmallViewsTest, ZQShowLabelShowsOneLineAndRecordsTheFullHeight) {
    auto label = makeView<ZQShowLabel>(CGRectMake(10, 20, 100, 60));
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->x(), 10);
    EXPECT_EQ(label->y(), 20);
    EXPECT_EQ(label->width(), 100);
    label->setFont(UIFont::systemFontOfSize(15));
    label->setW(100);
    const CGFloat line = label->font()->lineHeight();

    label->setText(Value("short"));
    // The 60 high frame comes down to one line, with its origin and width kept.
    EXPECT_EQ(label->frame(), CGRectMake(10, 20, 100, line));
    EXPECT_EQ(label->rows(), 1);
    EXPECT_EQ(label->maxHeight(), int32_t(std::ceil(label->height())));

    label->setText(Value("a much longer text that has to wrap over several lines at this width"));
    EXPECT_EQ(label->frame(), CGRectMake(10, 20, 100, line)) << "still one line shown";
    EXPECT_GE(label->rows(), 3);
    EXPECT_GT(label->height(), 2.5 * line);
    EXPECT_EQ(label->maxHeight(), int32_t(std::ceil(label->height())));
    // The measured height is rounded up before the division and the quotient is cut to a whole
    // number. With a line of 17.9 and a height of 53.7 that is 54 / 17.9 = 3.02, so 3 rows;
    // rounding up first keeps a quotient just under 3 from becoming 2.
    EXPECT_EQ(label->rows(), int32_t(std::ceil(label->height()) / line));
}

// The changes build on one another: each expected frame still holds the values set before it, so a
// setter that disturbed another part would fail at its own check.
TEST_F(SmallViewsTest, FrameAccessorsReplaceOnePartAndKeepTheRest) {
    using namespace UIView_ZQExtension;
    auto view = makeView<UIView>(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(ZQ_x(*view), 1);
    EXPECT_EQ(ZQ_y(*view), 2);
    EXPECT_EQ(ZQ_w(*view), 3);
    EXPECT_EQ(ZQ_h(*view), 4);
    setZQ_x(*view, 10);
    EXPECT_EQ(view->frame(), CGRectMake(10, 2, 3, 4));
    setZQ_y(*view, 20);
    EXPECT_EQ(view->frame(), CGRectMake(10, 20, 3, 4));
    setZQ_w(*view, 30);
    EXPECT_EQ(view->frame(), CGRectMake(10, 20, 30, 4));
    setZQ_h(*view, 40);
    EXPECT_EQ(view->frame(), CGRectMake(10, 20, 30, 40));
    setZQ_size(*view, CGSizeMake(5, 6));
    EXPECT_EQ(view->frame(), CGRectMake(10, 20, 5, 6));
    EXPECT_EQ(ZQ_size(*view), CGSizeMake(5, 6));
    setZQ_origin(*view, CGPointMake(7, 8));
    EXPECT_EQ(view->frame(), CGRectMake(7, 8, 5, 6));
    EXPECT_EQ(ZQ_origin(*view), CGPointMake(7, 8));
}

// The times checked fall a little after or before a firing, so that rounding in the clock cannot
// decide the result.
TEST_F(SmallViewsTest, TimersPauseResumeAndCallTheirBlock) {
    int fired = 0;
    auto timer = NSTimer_ZQAddition::wy_scheduledTimerWithTimeIntervalRepeatsBlock(
        1.0, true, [&](const std::shared_ptr<NSTimer>& t) {
            EXPECT_TRUE(t->isValid());
            ++fired;
        });
    // Covers the firings at 1 and 2 seconds and stops well before the third.
    advance(2.05);
    EXPECT_EQ(fired, 2);
    NSTimer_ZQAddition::pause(*timer);
    // Ten intervals pass while paused, and none of them is made up for later.
    advance(10);
    EXPECT_EQ(fired, 2) << "paused";
    // The next firing is due 0.5 seconds from here: not yet after 0.4, but done after 0.6.
    NSTimer_ZQAddition::resumeWithTimeInterval(*timer, 0.5);
    advance(0.4);
    EXPECT_EQ(fired, 2);
    advance(0.2);
    EXPECT_EQ(fired, 3);
    NSTimer_ZQAddition::pause(*timer);
    NSTimer_ZQAddition::resume(*timer);
    // The timer fires when the clock next moves, so a small step is enough.
    advance(0.01);
    EXPECT_EQ(fired, 4) << "resume fires now";

    // An invalidated timer is left as it is.
    timer->invalidate();
    // The date is compared before and after, because pausing and resuming work by moving it.
    const double date = timer->fireDate();
    NSTimer_ZQAddition::pause(*timer);
    EXPECT_EQ(timer->fireDate(), date);
    NSTimer_ZQAddition::resumeWithTimeInterval(*timer, 5);
    EXPECT_EQ(timer->fireDate(), date);

    // No block: firing does nothing; a one-shot timer fires once.
    auto silent = NSTimer_ZQAddition::wy_scheduledTimerWithTimeIntervalRepeatsBlock(0.5, false, nullptr);
    advance(1);
    EXPECT_FALSE(silent->isValid());
}

// The block is kept by the timer, so it must hold its owner weakly or the owner would live as long
// as the timer. Here the owner goes away while the timer is still valid.
TEST_F(SmallViewsTest, TheTimerHoldsTheBlockNotTheCaller) {
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> weakOwner = owner;
    auto timer = NSTimer_ZQAddition::wy_scheduledTimerWithTimeIntervalRepeatsBlock(
        1.0, true, [weakOwner](const std::shared_ptr<NSTimer>&) {
            // Does nothing once the owner is gone, so a late firing is harmless.
            if (auto o = weakOwner.lock()) ++*o;
        });
    advance(1.05);
    EXPECT_EQ(*owner, 1);
    owner.reset();
    EXPECT_TRUE(weakOwner.expired());
    timer->invalidate();
}

}  // namespace
