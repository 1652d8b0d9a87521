// The pager's slots over sequences of several lengths: locations and insets
// at the ends, the shift when the user settles on a neighbour, the reuse
// queue, the focus threshold, page turning, a zero width, and a real drag.
#include "channel/usercenter/community/PPQueuingScrollView.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"

namespace {

// A page that carries its own number, so the tests can tell which page fills a slot even after the
// view behind it has been recycled.
class NumberPage : public UIView, public PPReusablePage {
public:
    int64_t index = 0;
    int reuses = 0, becameFocus = 0;
    std::string identifier;
    bool unreusable = false, isFocused = false;

    void prepareForReuse() override { ++reuses; }
    std::string reuseIdentifier() const override { return identifier; }
    void setReuseIdentifier(const std::string& id) override { identifier = id; }
    bool nonreusable() const override { return unreusable; }
    void setNonreusable(bool value) override { unreusable = value; }
    bool focused() const override { return isFocused; }
    void setFocused(bool value) override { isFocused = value; }
    void didBecomeFocusPage() override { ++becameFocus; }
};

// Pages 0 .. count - 1, taken from the queue when it has one.
class Pages : public NSObject, public PPQueuingScrollViewDelegate {
public:
    int64_t count = 5;
    std::string identifier = "page";
    int made = 0;
    // Numbers are stored instead of views, because a recycled view would show a later index by the
    // time the test compares.
    std::vector<std::pair<int64_t, int64_t>> focusChanges;  // (previous, now)

    // Answers nullptr outside 0 .. count - 1, which is how the pager learns that a side is closed.
    // The queue is asked first and made counts just the views built anew, so an unchanged made
    // proves that a page was recycled.
    std::shared_ptr<UIView> page(PPQueuingScrollView& pager, int64_t index) {
        if (index < 0 || index >= count) return nullptr;
        auto view = std::dynamic_pointer_cast<NumberPage>(pager.reusableViewWithIdentifer(identifier));
        if (!view) {
            view = makeView<NumberPage>();
            view->identifier = identifier;
            ++made;
        }
        view->index = index;
        return view;
    }
    // An empty slot gives -100. That lies far enough from 0 that the page before or after it, -101
    // or -99, is also out of range and yields nullptr.
    static int64_t indexOf(const std::shared_ptr<UIView>& view) {
        auto page = std::dynamic_pointer_cast<NumberPage>(view);
        return page ? page->index : -100;
    }
    std::shared_ptr<UIView> queuingScrollViewViewBeforeView(PPQueuingScrollView& pager,
                                                            const std::shared_ptr<UIView>& view) override {
        return page(pager, indexOf(view) - 1);
    }
    std::shared_ptr<UIView> queuingScrollViewViewAfterView(PPQueuingScrollView& pager,
                                                           const std::shared_ptr<UIView>& view) override {
        return page(pager, indexOf(view) + 1);
    }
    void queuingScrollViewChangedFocusViewPreviousFocusView(PPQueuingScrollView& pager,
                                                            const std::shared_ptr<UIView>& previous) override {
        // The pager already answers with the new focus view when this runs, so the pair reads
        // (old, new).
        focusChanges.emplace_back(indexOf(previous), indexOf(pager.focusView()));
    }
};

constexpr CGFloat kW = 300;

class PPQueuingScrollViewTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        pages = make<Pages>();
        pager = makeView<PPQueuingScrollView>(CGRectMake(0, 0, kW, 132));
        pager->setDelegate(pages);
    }
    // Shows page `start` of a sequence of `count` and lays it out.
    void start(int64_t count, int64_t startAt) {
        // The count has to be set before page() is called, which refuses an index at or above it.
        pages->count = count;
        pager->displayView(pages->page(*pager, startAt));
        pager->layoutIfNeeded();
    }
    // Rests the offset at x and lets the pager lay out.
    void settleAt(CGFloat x) {
        // Offsets 0, kW and 2 * kW show the left, centre and right slot. The expected shift is
        // checked after the layout pass, so setting the offset alone is not enough.
        pager->setContentOffset(CGPointMake(x, 0));
        pager->layoutIfNeeded();
    }
    int64_t left() const { return Pages::indexOf(pager->leftView()); }
    int64_t centre() const { return Pages::indexOf(pager->centerView()); }
    int64_t right() const { return Pages::indexOf(pager->rightView()); }

    std::shared_ptr<Pages> pages;
    std::shared_ptr<PPQueuingScrollView> pager;
};

TEST_F(PPQueuingScrollViewTest, TheLocationAndInsetsCloseTheEnds) {
    struct Case {
        int64_t count, startAt;
        int64_t location;
        CGFloat insetLeft, insetRight;
    };
    // An inset of -kW closes a side. With a content width of 900 in a width of 300, the offset
    // normally runs from 0 to 600; -300 on the left raises the minimum to 300 and -300 on the
    // right lowers the maximum to 300. A lone page therefore cannot leave its slot.
    const Case cases[] = {
        {1, 0, PPQueuingScrollView::kAlone, -kW, -kW},
        {5, 0, PPQueuingScrollView::kFirst, -kW, 10 * kW},
        {5, 2, PPQueuingScrollView::kMiddle, 10 * kW, 10 * kW},
        {5, 4, PPQueuingScrollView::kLast, 10 * kW, -kW},
    };
    // One pager serves all the cases, so each start also has to replace the slots and insets left
    // by the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " pages from " << c.startAt);
        start(c.count, c.startAt);
        EXPECT_EQ(pager->location(), c.location);
        EXPECT_EQ(pager->contentInset().left, c.insetLeft);
        EXPECT_EQ(pager->contentInset().right, c.insetRight);
        EXPECT_EQ(pager->contentOffset(), CGPointMake(kW, 0));
        EXPECT_EQ(pager->contentSize(), CGSizeMake(3 * kW, 132));
        // Each page keeps 15 points free on both sides of its slot: the centre one starts at 315
        // and is 270 wide.
        EXPECT_EQ(pager->centerView()->frame(), CGRectMake(kW + 15, 0, kW - 30, 132));
        EXPECT_EQ(pager->minimumContentOffset().x, c.insetLeft < 0 ? kW : -10 * kW);
    }
}

TEST_F(PPQueuingScrollViewTest, SettlingOnANeighbourShiftsTheSlotsAndQueuesTheOldLeftView) {
    start(5, 1);
    ASSERT_EQ(std::make_tuple(left(), centre(), right()), std::make_tuple(0, 1, 2));
    // Holding the view lets the test recognise the same object when it comes back as another page.
    auto oldLeft = pager->leftView();

    settleAt(2 * kW);
    EXPECT_EQ(std::make_tuple(left(), centre(), right()), std::make_tuple(1, 2, 3));
    EXPECT_EQ(pager->contentOffset(), CGPointMake(kW, 0)) << "the new page stays on screen, centred";
    EXPECT_EQ(pager->leftView()->frame(), CGRectMake(15, 0, kW - 30, 132));
    // The old left view was queued before page 3 was asked for: page 3 is it.
    EXPECT_EQ(pager->rightView(), oldLeft);
    EXPECT_EQ(oldLeft->superview(), pager);
    EXPECT_EQ(oldLeft->frame(), CGRectMake(2 * kW + 15, 0, kW - 30, 132));
    EXPECT_EQ(std::dynamic_pointer_cast<NumberPage>(oldLeft)->reuses, 1);
    // Pages 0, 1 and 2 needed a view each; page 3 added none.
    EXPECT_EQ(pages->made, 3);
    EXPECT_EQ(pager->queuedCount("page"), 0u);

    settleAt(2 * kW);
    settleAt(2 * kW);  // onto the last page
    EXPECT_EQ(std::make_tuple(left(), centre(), right()), std::make_tuple(3, 4, -100));
    EXPECT_EQ(pager->location(), PPQueuingScrollView::kLast);

    settleAt(2 * kW);  // past the end: no empty slot is ever centred
    EXPECT_EQ(centre(), 4);

    settleAt(0);  // and back
    EXPECT_EQ(std::make_tuple(left(), centre(), right()), std::make_tuple(2, 3, 4));
    EXPECT_EQ(pager->contentOffset(), CGPointMake(kW, 0));
}

TEST_F(PPQueuingScrollViewTest, OnlyIdentifiedReusableViewsAreQueued) {
    struct Case {
        std::string identifier;
        bool nonreusable;
        size_t queued;
    };
    const Case cases[] = {{"page", false, 1}, {"", false, 0}, {"page", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "identifier '" << c.identifier << "' nonreusable " << c.nonreusable);
        // The framework's own SetUp and TearDown surround the loop, so tearing down first and
        // setting up second keeps the calls paired.
        TearDown();  // each case on a fresh fixture, whose folders go with it
        SetUp();
        auto first = makeView<NumberPage>();
        first->identifier = c.identifier;
        first->unreusable = c.nonreusable;
        // With a count of 1 the first view has no neighbours, so it alone can end up in the queue.
        pages->count = 1;
        pager->displayView(first);
        pager->layoutIfNeeded();
        pages->identifier = "other";
        // Index 2 is outside the count of 1, so page() returns nullptr and the pager is given no
        // view to show in place of the first one.
        pager->displayView(pages->page(*pager, 2));  // the old centre leaves
        EXPECT_EQ(pager->queuedCount("page"), c.queued);
    }
    EXPECT_EQ(pager->reusableViewWithIdentifer("nothing queued"), nullptr);
}

TEST_F(PPQueuingScrollViewTest, TheFocusMovesOnlyPastHalfAPage) {
    start(5, 2);
    const struct {
        CGFloat x;
        int64_t focus;
    } steps[] = {{0.6 * kW, 2}, {0.4 * kW, 1}, {kW, 2}, {1.4 * kW, 2}, {1.6 * kW, 3}};
    for (const auto& step : steps) {
        pager->setContentOffset(CGPointMake(step.x, 0));
        pager->layoutIfNeeded();
        EXPECT_EQ(Pages::indexOf(pager->focusView()), step.focus) << "at x = " << step.x;
    }
    // Five steps give three changes: 0.6 and 1.4 report nothing, and neither does the first
    // display of page 2.
    EXPECT_EQ(pages->focusChanges, (std::vector<std::pair<int64_t, int64_t>>{{2, 1}, {1, 2}, {2, 3}}));
    EXPECT_TRUE(std::dynamic_pointer_cast<NumberPage>(pager->focusView())->isFocused);
}

TEST_F(PPQueuingScrollViewTest, PageTurnsNeverGoPastTheEnds) {
    start(2, 0);
    pager->scrollToPreviousPageAnimated(false);
    EXPECT_EQ(centre(), 0) << "no page before the first";
    pager->scrollToNextPageAnimated(false);
    pager->layoutIfNeeded();
    EXPECT_EQ(centre(), 1);
    // The target still names the right slot at 600, although layout has already made page 1 the
    // centre.
    EXPECT_EQ(pager->targetContentOffset(), CGPointMake(2 * kW, 0));
    pager->scrollToNextPageAnimated(true);
    // Gives an animated turn time to finish, so a wrong one would show in the centre.
    advance(1);
    pager->layoutIfNeeded();
    EXPECT_EQ(centre(), 1) << "no page after the last";

    // Offset 100 lies between the slots at 0 and 300.
    pager->setContentOffset(CGPointMake(kW / 3, 0));
    EXPECT_FALSE(pager->contentOffsetIsValid());
    pager->scrollToPreviousPageAnimated(false);
    EXPECT_EQ(pager->contentOffset(), CGPointMake(kW / 3, 0)) << "no turn from between slots";
}

TEST_F(PPQueuingScrollViewTest, AZeroWidthPlacesNothing) {
    // Slot positions are multiples of the width, so at zero width all three would coincide. The
    // frame is set before start() so that no layout at the normal width comes first.
    pager->setFrame(CGRectZero);
    start(3, 1);
    EXPECT_EQ(pager->location(), PPQueuingScrollView::kUnknown);
    EXPECT_EQ(pager->leftView(), nullptr);
    pager->scrollToNextPageAnimated(false);
    EXPECT_EQ(centre(), 1);
}

TEST_F(PPQueuingScrollViewTest, ADragTurnsOnePageAndStopsAtTheLast) {
    auto window = makeShownWindow();
    // The touch points below use y = 160, which falls inside the pager's range of 100 to 232.
    pager->setFrame(CGRectMake(0, 100, kW, 132));
    window->addSubview(pager);
    start(2, 0);
    updateScreen();
    auto swipeLeft = [&] {
        // The finger travels 210 points to the left, more than half of the 300-point page. A
        // failed ASSERT inside the lambda leaves only the lambda, and the checks after it still
        // run.
        ASSERT_TRUE(driver().dragAt({CGPointMake(250, 160), CGPointMake(150, 160), CGPointMake(40, 160)}, 0.2));
        advance(2);
        updateScreen();
    };
    swipeLeft();
    EXPECT_EQ(centre(), 1);
    EXPECT_EQ(pager->contentOffset(), CGPointMake(kW, 0));
    // The same drag again, now against the closed right side: the page has to come back to its
    // resting offset.
    swipeLeft();
    EXPECT_EQ(centre(), 1) << "the last page cannot be left to the right";
    EXPECT_EQ(pager->contentOffset(), CGPointMake(kW, 0));
}

}  // namespace
