/*
 * Tests the refresh base class through a recording subclass, and with it the scroll view helpers
 * for header and footer slots, row counts, insets and offsets. The recorder turns each hook call
 * and state change into a short string, so a test can compare whole sequences in order. Deferred
 * work runs only when a test advances the clock, which lets it check the moment before and the
 * moment after. Tests that need drawing, layout or touches put the views in a shown window first.
 */
#include "uikit/refresh/ZQRefreshComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITestSupport.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"

namespace {

// Records what the base hands to subclasses; ignores equal states as every
// real header and footer does.
class RecordingComponent : public ZQRefreshComponent {
    RT_CLASS(RecordingComponent, ZQRefreshComponent)

public:
    // Filled by the hooks and setState below; tests clear it to look at one step alone.
    std::vector<std::string> seen;
    int layouts = 0;
    // The change carries both points, written as whole numbers: a move from -10 to -30 becomes
    // "offset -10->-30".
    void scrollViewContentOffsetDidChange(const Value& change) override {
        const CGPoint was = NSValue_UIGeometry::CGPointValue(change.objectForKey(Value("old")));
        const CGPoint now = NSValue_UIGeometry::CGPointValue(change.objectForKey(Value("new")));
        seen.push_back("offset " + std::to_string(int(was.y)) + "->" + std::to_string(int(now.y)));
    }
    void scrollViewContentSizeDidChange(const Value& change) override {
        const CGSize now = NSValue_UIGeometry::CGSizeValue(change.objectForKey(Value("new")));
        seen.push_back("size " + std::to_string(int(now.height)));
    }
    void scrollViewPanStateDidChange(const Value& change) override {
        seen.push_back("pan " + std::to_string(change.objectForKey(Value("new")).intValue()));
    }
    void setState(ZQRefreshState next) override {
        // With this guard the idle state set during init is not recorded, so seen starts empty.
        if (next == state()) return;
        ZQRefreshComponent::setState(next);
        seen.push_back("state " + std::to_string(int(next)));
    }
    // Counts layout passes, since layoutSubviews calls this once per pass.
    void placeSubviews() override { ++layouts; }
};
RT_REGISTER(RecordingComponent);

// A callback target that logs whether the sender it was given is the refresh component; events
// must point to a live vector before the action is sent.
class RefreshTarget : public NSObject {
    RT_CLASS(RefreshTarget, NSObject)

public:
    std::vector<std::string>* events = nullptr;
    void refresh(const std::shared_ptr<NSObject>& sender) {
        events->push_back(std::string("target ") +
                          (std::dynamic_pointer_cast<ZQRefreshComponent>(sender) ? "component" : "other"));
    }
};
RT_REGISTER(RefreshTarget, RT_OP("refresh:", &RefreshTarget::refresh));

class ZQRefreshComponentTest : public UITest {
protected:
    // The x of 5 and width of 10 differ from what a scroll view would impose, so a test can see
    // whether joining changed them.
    std::shared_ptr<RecordingComponent> component() { return makeView<RecordingComponent>(CGRectMake(5, 5, 10, 54)); }
    // Lets the main queue run what was deferred to it.
    void turn() { advance(0.001); }
};

TEST_F(ZQRefreshComponentTest, OnAPlainViewItNeitherRecordsNorObserves) {
    auto plain = makeView<UIView>(CGRectMake(0, 0, 300, 300));
    auto c = component();
    // The superview is a plain view, so willMoveToSuperview returns before it touches the frame or
    // registers anything.
    plain->addSubview(c);
    EXPECT_EQ(c->scrollView(), nullptr);
    EXPECT_EQ(c->pan(), nullptr);
    EXPECT_EQ(c->frame(), CGRectMake(5, 5, 10, 54));
    EXPECT_EQ(c->state(), ZQRefreshStateIdle);
    EXPECT_EQ(c->alpha(), 1.0);
}

TEST_F(ZQRefreshComponentTest, OnAScrollViewItTakesTheWidthRecordsTheInsetAndObserves) {
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    // Set before the component joins, because the inset is recorded at that moment.
    scroll->setContentInset(UIEdgeInsetsMake(10, 0, 20, 0));
    auto c = component();
    scroll->addSubview(c);
    EXPECT_EQ(c->scrollView(), scroll);
    EXPECT_EQ(c->pan(), scroll->panGestureRecognizer());
    // Joining resets x from 5 to 0 and widens 10 to the scroll view's 320; y and height stay at 5
    // and 54.
    EXPECT_EQ(c->frame(), CGRectMake(0, 5, 320, 54));
    EXPECT_TRUE(scroll->alwaysBounceVertical());
    EXPECT_EQ(c->scrollViewOriginalInset(), UIEdgeInsetsMake(10, 0, 20, 0));

    // Gives the next change a known old value; the record of this move itself is then cleared.
    scroll->setContentOffset(CGPointMake(0, -10));
    c->seen.clear();
    scroll->setContentOffset(CGPointMake(0, -30));
    scroll->setContentOffset(CGPointMake(0, -30));  // unchanged, still told
    scroll->setContentSize(CGSizeMake(320, 900));
    EXPECT_EQ(c->seen, (std::vector<std::string>{"offset -10->-30", "offset -30->-30", "size 900"}));

    // Hidden: sizes still come through, offsets do not.
    c->seen.clear();
    c->setHidden(true);
    scroll->setContentOffset(CGPointMake(0, 0));
    scroll->setContentSize(CGSizeMake(320, 800));
    EXPECT_EQ(c->seen, std::vector<std::string>{"size 800"});
    // Not taking touches: nothing at all.
    c->seen.clear();
    c->setHidden(false);
    c->setUserInteractionEnabled(false);
    scroll->setContentOffset(CGPointMake(0, 10));
    scroll->setContentSize(CGSizeMake(320, 700));
    EXPECT_TRUE(c->seen.empty());

    // Removed: observing ends.
    c->setUserInteractionEnabled(true);
    c->removeFromSuperview();
    // removeObservers also lets go of the recogniser, so pan() is nil as soon as the component
    // leaves.
    EXPECT_EQ(c->pan(), nullptr);
    scroll->setContentOffset(CGPointMake(0, 20));
    scroll->setContentSize(CGSizeMake(320, 600));
    EXPECT_TRUE(c->seen.empty());
}

TEST_F(ZQRefreshComponentTest, APanOnTheScrollViewIsObservedThroughItsStates) {
    // The driver's drag needs views in a shown window to reach the pan recogniser.
    auto window = makeShownWindow();
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    // Taller than the 480 point frame, so there is content to scroll.
    scroll->setContentSize(CGSizeMake(320, 2000));
    window->addSubview(scroll);
    auto c = component();
    scroll->addSubview(c);
    ASSERT_TRUE(driver().dragAt({{100, 400}, {100, 350}, {100, 300}}, 0.3));
    std::vector<std::string> pans;
    // The drag also moves the offset, so only the pan entries are kept.
    for (const auto& s : c->seen)
        if (s.rfind("pan", 0) == 0) pans.push_back(s);
    // Began, changed, ended, in that order (the recogniser may then reset).
    auto at = [&](const char* s) { return std::find(pans.begin(), pans.end(), s) - pans.begin(); };
    // Checked first: a missing "pan 3" would give the list's size, and the order checks below
    // could then pass without it.
    ASSERT_LT(at("pan 3"), std::ptrdiff_t(pans.size()));
    EXPECT_EQ(at("pan 1"), 0);
    EXPECT_LT(at("pan 1"), at("pan 2"));
    EXPECT_LT(at("pan 2"), at("pan 3"));
}

// Covers both orders of destruction: first the component goes while the scroll view lives on, then
// the scroll view goes while the component lives on.
TEST_F(ZQRefreshComponentTest, EitherSideGoingAwayEndsTheObservationQuietly) {
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    {
        auto c = component();
        scroll->addSubview(c);
        c->removeFromSuperview();
    }
    // A registration left behind would send this change to a destroyed object.
    scroll->setContentOffset(CGPointMake(0, 5));  // the component is gone

    auto c = component();
    {
        auto other = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
        // Joining, leaving and joining again also shows that a fresh registration works after a
        // removal.
        other->addSubview(c);
        c->removeFromSuperview();
        other->addSubview(c);
    }
    // The scroll view went first; the component may still be removed and go.
    c->removeFromSuperview();
    // scrollView_ is weak, so it reads as nil once the scroll view is destroyed.
    EXPECT_EQ(c->scrollView(), nullptr);
    // A failed or leftover registration is expected to show up in the log as text containing
    // "observ".
    EXPECT_FALSE(log().contains("observ"));
}

TEST_F(ZQRefreshComponentTest, SetStateAsksForLayoutOnlyOnALaterTurn) {
    auto window = makeShownWindow();
    auto c = component();
    window->addSubview(c);
    // Uses up the layout that joining the window asks for, so the count taken next is stable.
    updateScreen();
    const int before = c->layouts;
    c->setState(ZQRefreshStatePulling);
    // Nothing has advanced the main queue yet, so the layout request is still waiting and this
    // pass finds no work.
    updateScreen();
    EXPECT_EQ(c->layouts, before) << "not at once";
    // Runs the deferred setNeedsLayout; the layout itself happens in the screen update after it,
    // which adds exactly one pass.
    turn();
    updateScreen();
    EXPECT_EQ(c->layouts, before + 1);
}

TEST_F(ZQRefreshComponentTest, BeginningOutsideAWindowWaitsForTheFirstDrawing) {
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    // The scroll view is in no window, so beginRefreshing takes the will-refresh branch.
    auto c = component();
    scroll->addSubview(c);
    // A low start value makes the fade to full alpha visible.
    c->setAlpha(0.2);
    c->beginRefreshing();
    EXPECT_EQ(c->state(), ZQRefreshStateWillRefresh);
    EXPECT_TRUE(c->isRefreshing());
    EXPECT_EQ(c->pullingPercent(), 1.0);
    // Longer than the 0.25 second fade, so the animation has finished.
    advance(0.3);
    EXPECT_EQ(c->alpha(), 1.0);
    c->beginRefreshing();
    EXPECT_EQ(c->seen, std::vector<std::string>{"state 4"}) << "the same state twice is ignored";

    auto window = makeShownWindow();
    window->addSubview(scroll);
    // The first drawing in the window calls drawRect, which turns will-refresh into refreshing.
    updateScreen();
    EXPECT_EQ(c->state(), ZQRefreshStateRefreshing);

    // In a window it refreshes at once; a second begin changes nothing.
    c->endRefreshing();
    c->seen.clear();
    c->beginRefreshing();
    // The base asks for refreshing again, and the recorder's equal-state guard drops it, so "state
    // 3" appears once.
    c->beginRefreshing();
    EXPECT_EQ(c->seen, (std::vector<std::string>{"state 3"}));
}

TEST_F(ZQRefreshComponentTest, AlphaFollowsThePullOnlyWhenAskedAndNotWhileRefreshing) {
    auto c = component();
    // The percent is stored although fading is off; switching it on below picks up this 0.4.
    c->setPullingPercent(0.4);
    EXPECT_EQ(c->alpha(), 1.0) << "off by default";
    c->setAutomaticallyChangeAlpha(true);
    EXPECT_TRUE(c->isAutoChangeAlpha());
    EXPECT_FLOAT_EQ(c->alpha(), 0.4);
    c->setPullingPercent(0.7);
    EXPECT_FLOAT_EQ(c->alpha(), 0.7);
    c->setAutoChangeAlpha(false);
    EXPECT_EQ(c->alpha(), 1.0);
    // Returns the alpha from 1.0 to the stored 0.7, the value the refresh then has to preserve.
    c->setAutoChangeAlpha(true);
    c->setState(ZQRefreshStateRefreshing);
    c->setPullingPercent(0.1);
    EXPECT_FLOAT_EQ(c->alpha(), 0.7) << "refreshing keeps the alpha";
    // Switching off would normally restore 1.0, but a refresh in progress keeps 0.7.
    c->setAutomaticallyChangeAlpha(false);
    EXPECT_FLOAT_EQ(c->alpha(), 0.7);
    // Only the alpha is frozen; the percent itself still takes the new 0.1.
    EXPECT_DOUBLE_EQ(c->pullingPercent(), 0.1);
}

TEST_F(ZQRefreshComponentTest, CallbacksRunLaterInOrderAndTheTargetIsHeldWeakly) {
    std::vector<std::string> events;
    auto c = component();
    // The three callbacks write to one list, so it shows both which of them ran and in what order.
    c->setRefreshingBlock([&] { events.push_back("block"); });
    c->setBeginRefreshingCompletionBlock([&] { events.push_back("completion"); });
    auto target = make<RefreshTarget>();
    target->events = &events;
    c->setRefreshingTargetRefreshingAction(target, "refresh:");
    c->executeRefreshingCallback();
    // The call comes from the main thread and still must not run anything before the next turn.
    EXPECT_TRUE(events.empty()) << "deferred to the main queue";
    turn();
    EXPECT_EQ(events, (std::vector<std::string>{"block", "target component", "completion"}));

    events.clear();
    // Drops the last strong reference, so the component's weak one expires and only the two blocks
    // run.
    target.reset();
    c->executeRefreshingCallback();
    turn();
    EXPECT_EQ(events, (std::vector<std::string>{"block", "completion"}));

    // A target that does not answer the action is skipped.
    events.clear();
    auto mute = make<RefreshTarget>();
    mute->events = &events;
    // RefreshTarget registers only "refresh:", so respondsToSelector fails for this action and
    // nothing is sent.
    c->setRefreshingTargetRefreshingAction(mute, "reload:");
    c->executeRefreshingCallback();
    turn();
    EXPECT_EQ(events, (std::vector<std::string>{"block", "completion"}));
}

// --- the scroll view's slots and counts ----------------------------------------------------

struct Sections : UITableViewDataSource {
    std::vector<int64_t> rows;
    int64_t numberOfSectionsInTableView(UITableView&) override { return int64_t(rows.size()); }
    int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t s) override { return rows[size_t(s)]; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPathRef&) override {
        auto cell = make<UITableViewCell>();
        cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value("c"));
        return cell;
    }
};

// Lists the key paths it is told about, so a test can count announcements.
class KeyCounter : public NSObject {
    RT_CLASS(KeyCounter, NSObject)

public:
    std::vector<std::string> keys;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& key, NSObject*, const Value&, void*) override {
        keys.push_back(key);
    }
};
RT_REGISTER(KeyCounter);

TEST_F(ZQRefreshComponentTest, HeaderAndFooterSlotsReplaceAndAnnounceOnlyOnAChange) {
    using namespace UIScrollView_ZQRefresh;
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    auto other = makeView<UIView>();
    // Already present before the header is set, so the front position checked below is earned and
    // not a given.
    scroll->addSubview(other);
    auto counter = make<KeyCounter>();
    // Registered by bare pointer, so it is removed again at the end of the test, before the
    // counter is destroyed.
    scroll->addObserverForKeyPathOptionsContext(counter.get(), "ZQ_header", NSKeyValueObservingOptionNew, nullptr);
    auto header = component();
    setZQ_header(*scroll, header);
    EXPECT_EQ(ZQ_header(*scroll), header);
    EXPECT_EQ(scroll->subviews().front(), header) << "below every other subview";
    EXPECT_EQ(counter->keys, std::vector<std::string>{"ZQ_header"});
    setZQ_header(*scroll, header);
    EXPECT_EQ(counter->keys.size(), 1u) << "the same header again changes nothing";

    auto second = component();
    setZQ_header(*scroll, second);
    // Replacing the header takes the old one out of the scroll view, not only out of the slot.
    EXPECT_EQ(header->superview(), nullptr);
    EXPECT_EQ(ZQ_header(*scroll), second);
    EXPECT_EQ(counter->keys.size(), 2u);

    auto footer = component();
    setZQ_footer(*scroll, footer);
    EXPECT_EQ(ZQ_footer(*scroll), footer);
    // The two slots are independent: setting the footer leaves the header in place.
    EXPECT_EQ(ZQ_header(*scroll), second);

    // Held without ownership: gone with the view hierarchy's last reference.
    std::weak_ptr<ZQRefreshComponent> weakFooter = footer;
    // From here only the view hierarchy keeps the footer alive.
    footer.reset();
    EXPECT_NE(ZQ_footer(*scroll), nullptr) << "the scroll view's subviews own it";
    // Removal drops the last owner, so the footer is destroyed and the slot reads nil instead of
    // dangling.
    ZQ_footer(*scroll)->removeFromSuperview();
    EXPECT_TRUE(weakFooter.expired());
    EXPECT_EQ(ZQ_footer(*scroll), nullptr);
    scroll->removeObserverForKeyPath(counter.get(), "ZQ_header");
}

TEST_F(ZQRefreshComponentTest, TotalCountsAndTheReloadCallback) {
    using namespace UIScrollView_ZQRefresh;
    auto table = makeView<UITableView>(CGRectMake(0, 0, 320, 480));
    auto data = std::make_shared<Sections>();
    // The test keeps its own reference to data and changes its rows between reloads.
    table->setDataSource(data);
    table->reloadData();
    EXPECT_EQ(ZQ_totalDataCount(*table), 0) << "no sections";
    data->rows = {3, 0, 4};
    table->reloadData();
    // The sum over all sections, the empty one included: 3 + 0 + 4 = 7.
    EXPECT_EQ(ZQ_totalDataCount(*table), 7);
    auto plain = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    // A scroll view that is not a table has no rows to count.
    EXPECT_EQ(ZQ_totalDataCount(*plain), 0);

    std::vector<int64_t> counts;
    executeReloadDataBlock(*table);  // nothing stored: nothing
    setZQ_reloadDataBlock(*table, [&](int64_t n) { counts.push_back(n); });
    table->reloadData();
    EXPECT_TRUE(counts.empty()) << "a plain reload calls no callback";
    data->rows = {1, 1};
    // This variant reloads and then hands the total to the stored block: 1 + 1 = 2.
    UITableView_ZQRefresh::ZQ_reloadData(*table);
    EXPECT_EQ(counts, std::vector<int64_t>{2});
    EXPECT_EQ(ZQ_totalDataCount(*table), 2);
}

// Each setter must replace its own component and write the others back unchanged.
TEST_F(ZQRefreshComponentTest, ScrollViewAccessorsReplaceOneComponent) {
    using namespace UIScrollView_ZQExtension;
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    // Four different start values, so a setter that wrote to the wrong side would show in the
    // comparison.
    scroll->setContentInset(UIEdgeInsetsMake(1, 2, 3, 4));
    scroll->setContentSize(CGSizeMake(100, 200));
    setZQ_insetT(*scroll, 10);
    setZQ_insetL(*scroll, 20);
    setZQ_insetB(*scroll, 30);
    setZQ_insetR(*scroll, 40);
    EXPECT_EQ(scroll->contentInset(), UIEdgeInsetsMake(10, 20, 30, 40));
    EXPECT_EQ(ZQ_insetT(*scroll) + ZQ_insetL(*scroll) + ZQ_insetB(*scroll) + ZQ_insetR(*scroll), 100);
    // Y is set before X, so the final (3, -10) also proves that setting X kept Y.
    setZQ_offsetY(*scroll, -10);
    setZQ_offsetX(*scroll, 3);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(3, -10));
    EXPECT_EQ(ZQ_offsetY(*scroll), -10);
    // Height goes from 200 to 900 while the width is still 100, then the width changes alone; the
    // size must end as 320 by 900.
    setZQ_contentH(*scroll, 900);
    setZQ_contentW(*scroll, 320);
    EXPECT_EQ(scroll->contentSize(), CGSizeMake(320, 900));
    EXPECT_EQ(ZQ_contentH(*scroll), 900);
    EXPECT_EQ(ZQ_contentW(*scroll), 320);
}

}  // namespace
