#include "platform/ui/UIScrollView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"

namespace {

using Log = std::vector<std::string>;

// Records the delegate calls, collapsing runs of didScroll into one entry.
class Recorder : public UIScrollViewDelegate {
public:
    Log log;
    int scrolls = 0;
    std::function<void(CGPoint velocity, CGPoint* target)> onWillEnd;
    std::string modeSeenWhileScrolling;
    void add(const std::string& s) {
        if (s == "didScroll" && !log.empty() && log.back() == s) return;
        log.push_back(s);
    }
    void scrollViewDidScroll(UIScrollView& s) override {
        ++scrolls;
        add("didScroll");
        if (s.isDragging()) modeSeenWhileScrolling = NSRunLoop::mainRunLoop()->currentMode();
    }
    void scrollViewWillBeginDragging(UIScrollView&) override { add("willBeginDragging"); }
    void scrollViewWillEndDraggingWithVelocityTargetContentOffset(UIScrollView&, CGPoint v, CGPoint* t) override {
        add("willEndDragging");
        if (onWillEnd) onWillEnd(v, t);
    }
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView&, bool d) override {
        add(d ? "didEndDragging decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(UIScrollView&) override { add("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(UIScrollView&) override { add("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { add("didEndScrollingAnimation"); }
};

class KeyObserver : public NSObject {
public:
    std::vector<std::pair<std::string, Value>> seen;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& key, NSObject*, const Value& change,
                                                     void*) override {
        seen.emplace_back(key, change.objectForKey(NSKeyValueChangeNewKey));
    }
};

class ScrollTest : public UITest {
protected:
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIScrollView> scroll;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        scroll = makeView<UIScrollView>(CGRectMake(0, 0, 300, 400));
        scroll->setContentSize({300, 2000});
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }
    // A finger drag up the middle of the scroll view by `dy` points.
    TouchDriver::Result dragUp(double dy, double seconds, int steps = 4) {
        std::vector<CGPoint> points;
        const CGPoint o = scroll->contentOffset();
        for (int i = 0; i <= steps; ++i) points.push_back({o.x + 150, o.y + 350 - dy * i / steps});
        return driver().drag(scroll, points, seconds);
    }
    void restUntilStill(double seconds = 10) { advance(seconds); }
};

TEST_F(ScrollTest, EverySetIsObservedBoxedAndUnchangedSetsToo) {
    auto observer = make<KeyObserver>();
    for (const char* key : {"contentOffset", "contentSize", "contentInset"})
        scroll->addObserverForKeyPathOptionsContext(observer.get(), key, NSKeyValueObservingOptionNew, nullptr);
    scroll->setContentOffset({0, 10});
    scroll->setContentOffset({0, 10});
    scroll->setContentSize({300, 2000});
    scroll->setContentInset(UIEdgeInsetsMake(5, 0, 0, 0));
    ASSERT_EQ(observer->seen.size(), 4u);
    EXPECT_EQ(observer->seen[0].first, "contentOffset");
    EXPECT_EQ(NSValue_UIGeometry::CGPointValue(observer->seen[1].second), CGPointMake(0, 10));
    EXPECT_EQ(NSValue_UIGeometry::CGSizeValue(observer->seen[2].second), CGSizeMake(300, 2000));
    EXPECT_EQ(NSValue_UIGeometry::UIEdgeInsetsValue(observer->seen[3].second), UIEdgeInsetsMake(5, 0, 0, 0));
    // didScroll only for a change; the offset is the bounds origin.
    EXPECT_EQ(recorder->scrolls, 1);
    EXPECT_EQ(scroll->bounds().origin, CGPointMake(0, 10));
    EXPECT_EQ(NSValue_UIGeometry::CGPointValue(scroll->valueForKey("contentOffset")), CGPointMake(0, 10));
    for (const char* key : {"contentOffset", "contentSize", "contentInset"})
        scroll->removeObserverForKeyPath(observer.get(), key);
}

// What a pull-to-refresh component watches: the offset with its old and
// new values on every move, and the pan's state, ended (3) on release.
class ChangeObserver : public NSObject {
public:
    std::vector<std::string> seen;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& key, NSObject*, const Value& change,
                                                     void*) override {
        if (key == "state") {
            seen.push_back("state " + std::to_string(change.objectForKey(NSKeyValueChangeNewKey).integerValue()));
            return;
        }
        const CGPoint o = NSValue_UIGeometry::CGPointValue(change.objectForKey(NSKeyValueChangeOldKey));
        const CGPoint n = NSValue_UIGeometry::CGPointValue(change.objectForKey(NSKeyValueChangeNewKey));
        seen.push_back("offset " + std::to_string(int(o.y)) + " -> " + std::to_string(int(n.y)));
    }
};

TEST_F(ScrollTest, ObserversSeeOldAndNewOffsetsAndThePanStates) {
    auto observer = make<ChangeObserver>();
    const unsigned options = NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld;
    scroll->addObserverForKeyPathOptionsContext(observer.get(), "contentOffset", options, nullptr);
    scroll->panGestureRecognizer()->addObserverForKeyPathOptionsContext(observer.get(), "state", options, nullptr);
    ASSERT_TRUE(driver().press(scroll));
    ASSERT_TRUE(driver().moveTo({150, 170}));
    ASSERT_TRUE(driver().moveTo({150, 150}));
    driver().wait(0.5);
    ASSERT_TRUE(driver().releaseInside());
    EXPECT_EQ(observer->seen, (std::vector<std::string>{"state 1", "offset 0 -> 30", "state 2", "offset 30 -> 50",
                                                        "state 3", "state 0"}));
    scroll->removeObserverForKeyPath(observer.get(), "contentOffset");
    scroll->panGestureRecognizer()->removeObserverForKeyPath(observer.get(), "state");
}

TEST_F(ScrollTest, ADragFollowsTheFingerInPlatformDelegateOrder) {
    // Slow enough to leave no velocity at the end: no deceleration.
    ASSERT_TRUE(driver().press(scroll));
    for (int y : {180, 150, 100}) ASSERT_TRUE(driver().moveTo({150, double(y)}));
    driver().wait(0.5);
    ASSERT_TRUE(driver().releaseInside());
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 100));
    EXPECT_EQ(recorder->log, (Log{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging"}));
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_FALSE(scroll->isTracking());
}

TEST_F(ScrollTest, AFlingDeceleratesOnTheClockAndEndsInPlatformOrder) {
    ASSERT_TRUE(dragUp(200, 0.2));  // 1000 points per second at the lift
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_EQ(recorder->log, (Log{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging decelerate",
                                  "willBeginDecelerating"}));
    const CGFloat atLift = scroll->contentOffset().y;
    EXPECT_EQ(atLift, 200);
    advance(0.2);
    const CGFloat moving = scroll->contentOffset().y;
    EXPECT_GT(moving, atLift);
    restUntilStill();
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(recorder->log.back(), "didEndDecelerating");
    // Velocity 1000 pt/s decays to rest about 500 points further on.
    EXPECT_NEAR(scroll->contentOffset().y, atLift + 1000 * (1 / (1000 * -std::log(0.998))), 1.0);
}

TEST_F(ScrollTest, ADelegateMayChangeTheTargetAndSeesVelocityPerMillisecond) {
    CGPoint velocity{};
    recorder->onWillEnd = [&](CGPoint v, CGPoint* t) {
        velocity = v;
        *t = {0, 700};
    };
    ASSERT_TRUE(dragUp(200, 0.2));
    restUntilStill();
    EXPECT_NEAR(velocity.y, 1.0, 1e-6);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 700));
}

TEST_F(ScrollTest, EdgesBounceOrStop) {
    struct Case {
        const char* name;
        bool bounces;
        CGFloat whileHeld;
    } cases[] = {{"bounces: half the overshoot, then back", true, -50}, {"no bounce: stops at the edge", false, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(CGPointZero);
        scroll->setBounces(c.bounces);
        recorder->log.clear();
        ASSERT_TRUE(driver().press(scroll));
        ASSERT_TRUE(driver().moveTo({150, 250}));
        ASSERT_TRUE(driver().moveTo({150, 300}));
        EXPECT_EQ(scroll->contentOffset().y, c.whileHeld);
        driver().wait(0.5);
        ASSERT_TRUE(driver().releaseInside());
        restUntilStill();
        EXPECT_EQ(scroll->contentOffset().y, 0);
        EXPECT_EQ(recorder->log.back(), c.bounces ? "didEndDecelerating" : "didEndDragging");
    }
}

TEST_F(ScrollTest, PagingRestsOnPagesTurningAtMostOne) {
    scroll->setContentSize({1200, 400});
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        std::vector<CGPoint> points;
        double seconds;
        CGFloat page;
    } cases[] = {
        {"a short slow drag settles back", {{250, 200}, {230, 200}, {200, 200}}, 2, 0},
        {"a fast flick turns one page", {{250, 200}, {200, 200}, {150, 200}}, 0.1, 1},
        {"a long slow drag rests on the nearest page", {{290, 200}, {150, 200}, {10, 200}}, 2, 1},
        {"a huge flick still turns only one", {{290, 200}, {150, 200}, {10, 200}}, 0.05, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(CGPointZero);
        recorder->log.clear();
        // Points in the window (the scroll view's frame is at the origin).
        ASSERT_TRUE(driver().dragAt(c.points, c.seconds));
        restUntilStill();
        EXPECT_EQ(scroll->contentOffset(), CGPointMake(c.page * 300, 0));
    }
}

TEST_F(ScrollTest, DraggingHoldsTheTrackingModeUntilTheContentRests) {
    std::vector<std::string> fired;
    NSRunLoop::mainRunLoop()->performAfterDelay(0.1, [&] { fired.push_back("default"); }, {NSDefaultRunLoopMode});
    NSRunLoop::mainRunLoop()->performAfterDelay(0.1, [&] { fired.push_back("common"); }, {NSRunLoopCommonModes});
    ASSERT_TRUE(driver().press(scroll));
    EXPECT_TRUE(scroll->isTracking());
    ASSERT_TRUE(driver().moveTo({150, 100}));
    driver().wait(0.2);
    EXPECT_EQ(fired, (std::vector<std::string>{"common"}));
    EXPECT_EQ(recorder->modeSeenWhileScrolling, UITrackingRunLoopMode);
    ASSERT_TRUE(driver().releaseInside());
    advance(0.01);
    EXPECT_EQ(fired, (std::vector<std::string>{"common", "default"}));
    EXPECT_EQ(NSRunLoop::mainRunLoop()->currentMode(), "");
}

TEST_F(ScrollTest, AnySetStopsADecelerationAndATouchCatchesIt) {
    ASSERT_TRUE(dragUp(200, 0.2));
    advance(0.1);
    ASSERT_TRUE(scroll->isDecelerating());
    const CGPoint here = scroll->contentOffset();
    scroll->setContentOffset(here);  // the same value still stops it
    EXPECT_FALSE(scroll->isDecelerating());
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), here);
    EXPECT_NE(recorder->log.back(), "didEndDecelerating");
    EXPECT_EQ(NSRunLoop::mainRunLoop()->currentMode(), "");

    ASSERT_TRUE(dragUp(200, 0.2));
    advance(0.1);
    ASSERT_TRUE(driver().press(scroll));
    EXPECT_FALSE(scroll->isDecelerating());
    const CGPoint caught = scroll->contentOffset();
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), caught);
    ASSERT_TRUE(driver().releaseInside());
}

TEST_F(ScrollTest, AnOffsetSetUnderADraggingFingerIsDraggedOnFrom) {
    ASSERT_TRUE(driver().press(scroll));
    ASSERT_TRUE(driver().moveTo({150, 150}));
    EXPECT_EQ(scroll->contentOffset().y, 50);
    scroll->setContentOffset({0, 500});  // as a pager re-basing its pages does
    ASSERT_TRUE(driver().moveTo({150, 130}));
    EXPECT_EQ(scroll->contentOffset().y, 520);
    driver().wait(0.5);
    ASSERT_TRUE(driver().releaseInside());
}

TEST_F(ScrollTest, ADragDismissesTheKeyboardWhenAsked) {
    struct Field : UIView {
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto field = makeView<Field>(CGRectMake(0, 0, 10, 10));
    window->addSubview(field);
    for (auto mode : {UIScrollViewKeyboardDismissModeNone, UIScrollViewKeyboardDismissModeOnDrag}) {
        scroll->setKeyboardDismissMode(mode);
        ASSERT_TRUE(field->becomeFirstResponder());
        ASSERT_TRUE(dragUp(100, 1));
        EXPECT_EQ(field->isFirstResponder(), mode == UIScrollViewKeyboardDismissModeNone) << mode;
    }
}

TEST_F(ScrollTest, AnimatedOffsetsEndInScrollingAnimation) {
    scroll->setContentOffsetAnimated({0, 300}, true);
    EXPECT_EQ(scroll->contentOffset(), CGPointZero);
    advance(UIScrollView::kOffsetAnimationDuration / 2);
    // Eased in and out; frames fall every 1/60 s, so the last one may be up
    // to a frame before the half.
    const double half = UIScrollView::kOffsetAnimationDuration / 2;
    const double earliest = 0.5 - 0.5 * std::cos(M_PI * (half - 1.0 / 60) / UIScrollView::kOffsetAnimationDuration);
    EXPECT_GE(scroll->contentOffset().y, 300 * earliest - 1e-6);
    EXPECT_LE(scroll->contentOffset().y, 150 + 1e-6);
    advance(UIScrollView::kOffsetAnimationDuration);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 300));
    EXPECT_EQ(recorder->log, (Log{"didScroll", "didEndScrollingAnimation"}));
    // Unchanged: nothing to animate, no callback.
    recorder->log.clear();
    scroll->setContentOffsetAnimated({0, 300}, true);
    advance(1);
    EXPECT_TRUE(recorder->log.empty());
}

TEST_F(ScrollTest, ScrollRectToVisibleMovesTheLeastWithinTheContent) {
    scroll->setContentInset(UIEdgeInsetsMake(20, 0, 10, 0));
    struct Case {
        CGRect rect;
        CGPoint expected;
    } cases[] = {
        {CGRectMake(0, 100, 10, 10), {0, 0}},       // already shown
        {CGRectMake(0, 500, 10, 50), {0, 160}},     // below: its bottom at the visible bottom
        {CGRectMake(0, 50, 10, 10), {0, 30}},       // above: its top at the visible top
        {CGRectMake(0, 1990, 10, 100), {0, 1610}},  // past the end: clamped
        {CGRectMake(0, -100, 10, 10), {0, -20}},    // before the start: clamped
    };
    for (auto& c : cases) {
        scroll->setContentOffset(CGPointZero);
        if (c.rect.origin.y == 50) scroll->setContentOffset({0, 200});
        scroll->scrollRectToVisibleAnimated(c.rect, false);
        EXPECT_EQ(scroll->contentOffset(), c.expected) << NSStringFromCGRect(c.rect);
    }
}

TEST_F(ScrollTest, APanBeginsOnlyAlongAnAxisTheViewScrolls) {
    // A horizontal pager holding a vertical list: upward drags scroll the
    // list, sideways ones turn the pager's pages.
    auto pager = makeView<UIScrollView>(CGRectMake(0, 0, 300, 400));
    pager->setContentSize({900, 400});
    pager->setPagingEnabled(true);
    scroll->removeFromSuperview();
    window->addSubview(pager);
    pager->addSubview(scroll);
    ASSERT_TRUE(driver().dragAt({{150, 300}, {150, 200}, {152, 100}}, 1));
    advance(5);
    EXPECT_EQ(pager->contentOffset(), CGPointZero);
    EXPECT_GT(scroll->contentOffset().y, 150);
    scroll->setContentOffset(CGPointZero);
    ASSERT_TRUE(driver().dragAt({{250, 200}, {150, 200}, {50, 205}}, 0.1));
    advance(2);
    EXPECT_EQ(pager->contentOffset(), CGPointMake(300, 0));
    EXPECT_EQ(scroll->contentOffset(), CGPointZero);
    pager->setContentOffset(CGPointZero);

    // Content no larger than the view: no drag, unless always bouncing.
    scroll->setContentSize({300, 300});
    scroll->setContentOffset(CGPointZero);
    ASSERT_TRUE(driver().dragAt({{150, 300}, {150, 200}, {150, 100}}, 1));
    EXPECT_EQ(scroll->contentOffset(), CGPointZero);
    scroll->setAlwaysBounceVertical(true);
    ASSERT_TRUE(driver().press(scroll));
    ASSERT_TRUE(driver().moveTo({150, 100}));
    EXPECT_GT(scroll->contentOffset().y, 0);
    ASSERT_TRUE(driver().releaseInside());
    advance(2);
    EXPECT_EQ(scroll->contentOffset(), CGPointZero);
}

TEST_F(ScrollTest, ADragCancelsTheTouchesOfTheContentAndATapReachesIt) {
    struct Content : UIView {
        Log* log;
        void touchesBegan(const UITouchSet&, UIEvent*) override { log->push_back("began"); }
        void touchesEnded(const UITouchSet&, UIEvent*) override { log->push_back("ended"); }
        void touchesCancelled(const UITouchSet&, UIEvent*) override { log->push_back("cancelled"); }
    };
    Log log;
    auto content = makeView<Content>(CGRectMake(0, 0, 300, 2000));
    content->log = &log;
    scroll->addSubview(content);
    ASSERT_TRUE(driver().tap(scroll));
    EXPECT_EQ(log, (Log{"began", "ended"}));
    log.clear();
    ASSERT_TRUE(dragUp(100, 1)) << driver().lastFailure();
    EXPECT_EQ(log, (Log{"began", "cancelled"}));
}

// The content sees a touch once it has rested kContentTouchDelay on the
// clock, or at its lift when that comes sooner; a drag that sets off before
// then never reaches the content. A drag that sets off later takes the
// touch back from the content, unless the content may keep it.
TEST_F(ScrollTest, TheContentGetsATouchOnlyOnceItIsNoDrag) {
    struct Content : UIView {
        Log* log = nullptr;
        double down = 0;
        void note(const char* what) {
            char line[48];
            std::snprintf(line, sizeof line, "%s at %.2f", what, CACurrentMediaTime() - down);
            log->push_back(line);
        }
        void touchesBegan(const UITouchSet&, UIEvent*) override { note("began"); }
        void touchesEnded(const UITouchSet&, UIEvent*) override { note("ended"); }
        void touchesCancelled(const UITouchSet&, UIEvent*) override { note("cancelled"); }
    };
    struct Case {
        const char* name;
        std::function<bool(TouchDriver&)> touch;
        Log seen;
        bool scrolls;
        bool delays = true, mayCancel = true, scrollEnabled = true;
    };
    auto quickTap = [](TouchDriver& d) { return bool(d.dragAt({{150, 300}}, 0.05)); };
    auto quickDrag = [](TouchDriver& d) { return bool(d.dragAt({{150, 300}, {150, 260}, {150, 200}}, 0.1)); };
    // Rests 0.2 s, then moves 50 points.
    auto slowDrag = [](TouchDriver& d) {
        return bool(d.dragAt({{150, 300}, {150, 300}, {150, 250}, {150, 200}}, 0.6));
    };
    const Case cases[] = {
        {"a quick tap", quickTap, {"began at 0.05", "ended at 0.05"}, false},
        {"a resting touch",
         [](TouchDriver& d) {
             return d.pressAt({150, 300}) && d.releaseInside();
         },
         {"began at 0.15", "ended at 0.20"},
         false},
        {"a quick drag", quickDrag, {}, true},
        {"a slow drag", slowDrag, {"began at 0.15", "cancelled at 0.40"}, true},
        {"a slow drag the content may keep", slowDrag, {"began at 0.15", "ended at 0.60"}, false, true, false},
        {"a quick drag, no delay", quickDrag, {"began at 0.00", "cancelled at 0.05"}, true, false},
        {"a quick tap, no scrolling", quickTap, {"began at 0.00", "ended at 0.05"}, false, true, true, false},
    };
    Log log;
    auto content = makeView<Content>(CGRectMake(0, 0, 300, 2000));
    content->log = &log;
    scroll->addSubview(content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(CGPointZero);
        scroll->setDelaysContentTouches(c.delays);
        scroll->setCanCancelContentTouches(c.mayCancel);
        scroll->setScrollEnabled(c.scrollEnabled);
        log.clear();
        content->down = CACurrentMediaTime();
        ASSERT_TRUE(c.touch(driver())) << driver().lastFailure();
        EXPECT_EQ(log, c.seen);
        EXPECT_EQ(scroll->contentOffset().y > 0, c.scrolls);
        restUntilStill();
    }
}

// Pages end editing on a touch of their own: a drag through such a page
// leaves the focused field (and the keyboard) as it was; a tap still ends
// the editing.
TEST_F(ScrollTest, ADragThroughAPageThatEndsEditingOnATouchKeepsTheFieldFocused) {
    struct Page : UIView {
        void touchesBegan(const UITouchSet&, UIEvent*) override { endEditing(true); }
    };
    auto page = makeView<Page>(CGRectMake(0, 0, 300, 2000));
    scroll->addSubview(page);
    auto field = makeView<UITextField>(CGRectMake(20, 20, 200, 30));
    page->addSubview(field);
    ASSERT_TRUE(driver().tap(field));
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_TRUE(dragUp(100, 0.2)) << driver().lastFailure();
    restUntilStill();
    EXPECT_GT(scroll->contentOffset().y, 50);
    EXPECT_TRUE(field->isFirstResponder());
    ASSERT_TRUE(driver().tapAt({150, 300}));
    EXPECT_FALSE(field->isFirstResponder());
}

// A drag that starts on what the content holds (a button, a field, a tapped
// view, a list or strip that cannot go that way, a short text) moves the
// page, and the thing it started on takes no tap. A list that bounces takes
// the drag itself, as a nested scroll view that can go that way does.
TEST_F(ScrollTest, ADragStartedOnAControlInTheContentScrollsThePage) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<UIView>(int* fired)> make;
        CGFloat pageMoves = 100;
    };
    const Case cases[] = {
        {"button",
         [&](int* fired) {
             auto button = makeView<UIButton>(CGRectZero);
             button->setTitleForState(Value("OK"), UIControlStateNormal);
             button->addActionForControlEvents([fired](UIControl&, UIEvent*) { ++*fired; },
                                               UIControlEventTouchUpInside);
             return button;
         }},
        {"field",
         [&](int* fired) {
             auto field = makeView<UITextField>(CGRectZero);
             field->addActionForControlEvents([fired](UIControl&, UIEvent*) { ++*fired; },
                                              UIControlEventEditingDidBegin);
             return field;
         }},
        {"tapped view",
         [&](int* fired) {
             auto view = makeView<UIView>(CGRectZero);
             auto tap = std::make_shared<UITapGestureRecognizer>();
             tap->addAction([fired](UIGestureRecognizer& g) {
                 if (g.state() == UIGestureRecognizerStateEnded) ++*fired;
             });
             view->addGestureRecognizer(tap);
             return view;
         }},
        {"list that fits",
         [&](int*) {
             auto table = makeView<UITableView>(CGRectZero);
             table->setAlwaysBounceVertical(false);
             return table;
         }},
        {"list that bounces", [&](int*) { return makeView<UITableView>(CGRectZero); }, 0},
        {"strip across",
         [&](int*) {
             auto strip = makeView<UIScrollView>(CGRectZero);
             strip->setContentSize({900, 120});
             return strip;
         }},
        {"short text",
         [&](int*) {
             auto text = makeView<UITextView>(CGRectZero);
             text->setEditable(false);
             text->setText(Value("short"));
             return text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(CGPointZero);
        int fired = 0;
        auto view = c.make(&fired);
        view->setFrame(CGRectMake(20, 230, 260, 120));
        scroll->addSubview(view);
        std::vector<CGPoint> points;
        for (int i = 0; i <= 4; ++i) points.push_back({150, 340 - 25.0 * i});
        points.push_back(points.back());  // held still: the content does not glide on
        ASSERT_TRUE(driver().dragAt(points, 1)) << driver().lastFailure();
        restUntilStill();
        EXPECT_NEAR(scroll->contentOffset().y, c.pageMoves, 12);
        EXPECT_EQ(fired, 0);
        view->removeFromSuperview();
    }
}

TEST_F(ScrollTest, ScrollEnabledSwitchesThePanAndScrollToTopAsksTheDelegate) {
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->panGestureRecognizer()->isEnabled());
    ASSERT_TRUE(dragUp(200, 0.5));
    EXPECT_EQ(scroll->contentOffset(), CGPointZero);
    scroll->setScrollEnabled(true);

    scroll->setContentInset(UIEdgeInsetsMake(30, 0, 0, 0));
    scroll->setContentOffset({0, 500});
    EXPECT_TRUE(scroll->scrollToTop());
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, -30));
    scroll->setScrollsToTop(false);
    scroll->setContentOffset({0, 500});
    EXPECT_FALSE(scroll->scrollToTop());
}

TEST_F(ScrollTest, IndicatorsShowWhereTheViewIsWhileTheContentMoves) {
    EXPECT_EQ(scroll->verticalScrollIndicator(), nullptr);
    ASSERT_TRUE(driver().press(scroll));
    ASSERT_TRUE(driver().moveTo({150, 100}));  // offset 100 of 1600
    auto bar = scroll->verticalScrollIndicator();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(scroll->subviews().back(), bar);
    EXPECT_FALSE(bar->userInteractionEnabled());
    // The track is the height less 3 at each end; the bar is 400/2000 of it.
    const CGFloat track = 400 - 6, length = track * 400 / 2000;
    EXPECT_NEAR(bar->frame().size.height, length, 1e-9);
    EXPECT_NEAR(bar->frame().origin.y, 100 + 3 + (track - length) * 100 / 1600, 1e-9);
    EXPECT_EQ(bar->frame().origin.x, 300 - 6);
    // No horizontal bar: the content is no wider than the view.
    EXPECT_EQ(scroll->horizontalScrollIndicator(), nullptr);
    driver().wait(0.5);
    ASSERT_TRUE(driver().releaseInside());
    EXPECT_TRUE(bar->isHidden());

    scroll->flashScrollIndicators();
    EXPECT_FALSE(bar->isHidden());
    advance(UIScrollView::kIndicatorFlashDuration);
    EXPECT_TRUE(bar->isHidden());
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->flashScrollIndicators();
    EXPECT_TRUE(bar->isHidden());
}

class PullListener : public UIView, public UIScrollViewRefreshing {
public:
    std::vector<CGFloat> pulls;
    bool endedDrag = false;
    void scrollViewDidPull(UIScrollView&, CGFloat distance, bool) override { pulls.push_back(distance); }
    void scrollViewDidEndDragging(UIScrollView& s) override {
        endedDrag = true;
        if (pulls.back() >= 60) s.setRefreshControlInsetTop(60);
    }
};

TEST_F(ScrollTest, ARefreshControlHearsThePullAndHoldsItsRoom) {
    auto control = makeView<PullListener>(CGRectMake(0, -60, 300, 60));
    auto other = makeView(CGRectMake(0, 0, 10, 10));
    scroll->addSubview(other);
    scroll->setRefreshControl(control);
    EXPECT_EQ(scroll->subviews().front(), control);
    // Pull down 160 points: the content follows by half past the top.
    ASSERT_TRUE(driver().press(scroll));
    ASSERT_TRUE(driver().moveTo({150, 250}));
    ASSERT_TRUE(driver().moveTo({150, 360}));
    EXPECT_EQ(control->pulls.back(), 80);
    driver().wait(0.5);
    ASSERT_TRUE(driver().releaseInside());
    restUntilStill();
    // The control kept 60 points open: the content rests below it.
    EXPECT_EQ(scroll->adjustedContentInset().top, 60);
    EXPECT_EQ(scroll->contentInset().top, 0);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, -60));
    EXPECT_EQ(control->pulls.back(), 60);
    scroll->setRefreshControl(nullptr);
    EXPECT_EQ(control->superview(), nullptr);
    EXPECT_EQ(scroll->adjustedContentInset().top, 0);
}

// A touch that lands on content moving by itself (gliding on after a flick,
// or moved by code, animated) only stops it: no row or item is highlighted
// or selected, no control hears of it, no recogniser in the content sees
// it. At rest, once a glide has run out, and on a glide so slow that it
// looks still, the same tap acts. Held in landscape on both phones.
class TapToStopTest : public UITest, public ::testing::WithParamInterface<landscape_test::Profile> {
protected:
    // What a tap on the content did: `seen` counts anything the content
    // heard of the touch (highlights, touch-downs, a recogniser's touches),
    // `acts` what the player meant (a selection, a press, a recognised tap).
    struct Heard {
        int seen = 0;
        int acts = 0;
    };

    class Rows : public UITableViewDataSource, public UITableViewDelegate {
    public:
        Heard* heard = nullptr;
        int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return 200; }
        std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& t,
                                                                        const NSIndexPathRef& p) override {
            return t.dequeueReusableCellWithIdentifierForIndexPath("Row", p);
        }
        void tableViewDidHighlightRowAtIndexPath(UITableView&, const NSIndexPathRef&) override { ++heard->seen; }
        void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef&) override { ++heard->acts; }
    };

    class Items : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    public:
        Heard* heard = nullptr;
        int64_t collectionViewNumberOfItemsInSection(UICollectionView&, int64_t) override { return 400; }
        UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView& c,
                                                                     const NSIndexPathRef& p) override {
            return c.dequeueReusableCellWithReuseIdentifierForIndexPath("Tile", p);
        }
        void collectionViewDidHighlightItemAtIndexPath(UICollectionView&, const NSIndexPathRef&) override {
            ++heard->seen;
        }
        void collectionViewDidSelectItemAtIndexPath(UICollectionView&, const NSIndexPathRef&) override {
            ++heard->acts;
        }
    };

    static constexpr CGRect kFrame{{60, 40}, {400, 300}};

    std::shared_ptr<UIWindow> window;
    Heard heard;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<Items> items = std::make_shared<Items>();

    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        landscape_test::holdInLandscape(GetParam());
        rows->heard = &heard;
        items->heard = &heard;
    }

    std::shared_ptr<UIScrollView> makeTable() {
        auto table = makeView<UITableView>(kFrame);
        table->registerClassForCellReuseIdentifier(UITableViewCell::staticClass(), "Row");
        table->setDataSource(rows);
        table->setDelegate(rows);
        return table;
    }
    std::shared_ptr<UIScrollView> makeGrid() {
        auto layout = make<UICollectionViewFlowLayout>();
        // Three to a line, no gap across the middle nor between lines.
        layout->setItemSize({130, 50});
        layout->setMinimumInteritemSpacing(5);
        layout->setMinimumLineSpacing(0);
        auto grid = make<UICollectionView>();
        grid->initWithFrameCollectionViewLayout(kFrame, layout);
        grid->registerClassForCellWithReuseIdentifier(UICollectionViewCell::staticClass(), "Tile");
        grid->setDataSource(items);
        grid->setDelegate(items);
        return grid;
    }
    // A page of rows of `make`'s views, 60 points apart, edge to edge.
    std::shared_ptr<UIScrollView> makePage(const std::function<std::shared_ptr<UIView>()>& make) {
        auto page = makeView<UIScrollView>(kFrame);
        page->setContentSize({400, 6000});
        for (int i = 0; i < 100; ++i) {
            auto view = make();
            view->setFrame(CGRectMake(0, 60.0 * i, 400, 60));
            page->addSubview(view);
        }
        return page;
    }
    std::shared_ptr<UIView> makeButton() {
        auto button = makeView<UIButton>(CGRectZero);
        button->setTitleForState(Value("Claim"), UIControlStateNormal);
        button->addActionForControlEvents([this](UIControl&, UIEvent*) { ++heard.seen; }, UIControlEventAllTouchEvents);
        button->addActionForControlEvents([this](UIControl&, UIEvent*) { ++heard.acts; }, UIControlEventTouchUpInside);
        return button;
    }
    std::shared_ptr<UIView> makeTappedView() {
        auto view = makeView<UIView>(CGRectZero);
        auto tap = make<UITapGestureRecognizer>();
        tap->addAction([this](UIGestureRecognizer& g) {
            if (g.state() == UIGestureRecognizerStateEnded) ++heard.acts;
        });
        view->addGestureRecognizer(tap);
        struct Seen : UIGestureRecognizerDelegate {
            Heard* heard;
            bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override {
                ++heard->seen;
                return true;
            }
        };
        auto seen = std::make_shared<Seen>();
        seen->heard = &heard;
        tap->setDelegate(seen);
        delegates.push_back(seen);
        return view;
    }
    std::vector<std::shared_ptr<UIGestureRecognizerDelegate>> delegates;

    // Content a tap acts on at rest, each kind in a scroll view of its own.
    struct Content {
        const char* name;
        std::function<std::shared_ptr<UIScrollView>()> make;
    };
    std::vector<Content> contents() {
        return {
            {"a table's rows", [this] { return makeTable(); }},
            {"a collection view's items", [this] { return makeGrid(); }},
            {"buttons in a scroll view", [this] { return makePage([this] { return makeButton(); }); }},
            {"tapped views in a scroll view", [this] { return makePage([this] { return makeTappedView(); }); }},
        };
    }

    // The middle of the scroll view on the screen.
    static CGPoint middleOf(const std::shared_ptr<UIScrollView>& scroll) {
        const CGRect r = landscape_test::onScreen(*scroll, scroll->bounds());
        return {CGRectGetMidX(r), CGRectGetMidY(r)};
    }
    // A quick flick up the middle: the content glides on for seconds.
    TouchDriver::Result flick(const std::shared_ptr<UIScrollView>& scroll) {
        const CGPoint m = middleOf(scroll);
        return driver().dragAt({{m.x, m.y + 120}, {m.x, m.y + 40}, {m.x, m.y - 40}}, 0.2);
    }
};

TEST_P(TapToStopTest, ATapOnMovingContentOnlyStopsItAndATapAtRestActs) {
    using Case = Content;
    const std::vector<Case> cases = contents();
    // Every way the content moves by itself: each is well under way, and
    // plainly moving, when the tap comes.
    struct Motion {
        const char* name;
        std::function<bool(UIScrollView&)> start;
    };
    const Motion motions[] = {
        {"gliding after a flick",
         [&](UIScrollView& s) {
             if (!flick(std::static_pointer_cast<UIScrollView>(s.shared_from_this()))) return false;
             advance(0.2);
             return s.isDecelerating();
         }},
        {"moved by code, animated",
         [&](UIScrollView& s) {
             s.setContentOffsetAnimated({0, s.contentOffset().y + 900}, true);
             advance(UIScrollView::kOffsetAnimationDuration / 3);
             return true;
         }},
        {"a rect scrolled into sight, animated",
         [&](UIScrollView& s) {
             s.scrollRectToVisibleAnimated(CGRectMake(0, s.contentOffset().y + 1500, 10, 10), true);
             advance(UIScrollView::kOffsetAnimationDuration / 3);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = c.make();
        window->addSubview(scroll);
        updateScreen();

        for (const Motion& m : motions) {
            SCOPED_TRACE(m.name);
            heard = {};
            ASSERT_TRUE(m.start(*scroll)) << driver().lastFailure();
            const CGPoint before = scroll->contentOffset();
            advance(1.0 / 60);
            ASSERT_GT(std::fabs(scroll->contentOffset().y - before.y), 1) << "not moving";
            ASSERT_TRUE(driver().tapAt(middleOf(scroll))) << driver().lastFailure();
            EXPECT_FALSE(scroll->isDecelerating());
            EXPECT_EQ(heard.seen, 0);
            EXPECT_EQ(heard.acts, 0);
            const CGPoint stopped = scroll->contentOffset();
            advance(2);
            EXPECT_EQ(scroll->contentOffset(), stopped);
        }

        // A finger that stops the glide and then drags scrolls on; the
        // content still hears nothing of it.
        heard = {};
        ASSERT_TRUE(flick(scroll)) << driver().lastFailure();
        advance(0.2);
        ASSERT_TRUE(scroll->isDecelerating());
        const CGPoint m = middleOf(scroll);
        ASSERT_TRUE(driver().pressAt(m));
        const CGFloat caught = scroll->contentOffset().y;
        for (CGFloat dy : {20, 60, 100}) ASSERT_TRUE(driver().moveTo({m.x, m.y - dy}));
        driver().wait(0.5);
        ASSERT_TRUE(driver().releaseInside());
        advance(2);
        EXPECT_EQ(scroll->contentOffset().y, caught + 100);
        EXPECT_EQ(heard.seen, 0);
        EXPECT_EQ(heard.acts, 0);

        // At rest the same tap acts.
        heard = {};
        ASSERT_TRUE(driver().tapAt(middleOf(scroll))) << driver().lastFailure();
        EXPECT_EQ(heard.acts, 1);

        // So does one once a glide has run out by itself.
        ASSERT_TRUE(flick(scroll)) << driver().lastFailure();
        advance(10);
        ASSERT_FALSE(scroll->isDecelerating());
        heard = {};
        ASSERT_TRUE(driver().tapAt(middleOf(scroll))) << driver().lastFailure();
        EXPECT_EQ(heard.acts, 1);
        scroll->removeFromSuperview();
    }
}

// A glide runs until less than half a point is left, so for about its last
// second a list moves a few points a second and looks still: a tap there
// acts, as on content at rest, and holds the content where it is (a pager
// still comes to rest on a whole page). A glide still plainly moving only
// stops.
TEST_P(TapToStopTest, ATapOnAGlideThatLooksStillActs) {
    using Case = Content;
    std::vector<Case> cases = contents();
    cases.push_back({"buttons on pages", [&] {
                         auto pages = makePage([&] { return makeButton(); });
                         pages->setPagingEnabled(true);
                         return pages;
                     }});
    // Flicks, then lets the glide run frame by frame until it moves slower
    // than `speed` points a second.
    auto glideUntilSlowerThan = [&](const std::shared_ptr<UIScrollView>& scroll, double speed) {
        if (!flick(scroll)) return false;
        for (int frame = 0; frame < 600; ++frame) {
            const CGFloat y = scroll->contentOffset().y;
            advance(1.0 / 60);
            if (!scroll->isDecelerating()) return false;
            if (std::fabs(scroll->contentOffset().y - y) * 60 < speed) return true;
        }
        return false;
    };
    struct Tap {
        double slowerThan;
        bool acts;
    };
    const Tap taps[] = {{20, false}, {8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = c.make();
        window->addSubview(scroll);
        updateScreen();
        for (const Tap& tap : taps) {
            SCOPED_TRACE("tapped gliding under " + std::to_string(int(tap.slowerThan)) + " pt/s");
            ASSERT_TRUE(glideUntilSlowerThan(scroll, tap.slowerThan)) << driver().lastFailure();
            heard = {};
            ASSERT_TRUE(driver().tapAt(middleOf(scroll))) << driver().lastFailure();
            EXPECT_EQ(heard.acts, tap.acts ? 1 : 0);
            if (!tap.acts) {
                EXPECT_EQ(heard.seen, 0);
            }
            const CGPoint stopped = scroll->contentOffset();
            advance(2);
            EXPECT_FALSE(scroll->isDecelerating());
            const CGFloat page = scroll->bounds().size.height;
            const CGFloat rest = scroll->isPagingEnabled() ? std::round(stopped.y / page) * page : stopped.y;
            EXPECT_EQ(scroll->contentOffset().y, rest);
        }
        scroll->removeFromSuperview();
    }
}

// A tap that only stopped a glide or an animated move leaves the view
// settled as a drag ending there would: a pager on a whole page, content
// past an edge back inside, on the clock and told as a deceleration;
// content stopped inside its bounds stays put. Every motion begun is told
// ended, the stopped one too, at the stop: a delegate that waits for the
// end (the cashier's back item, a pager loading its page) is not left
// waiting.
TEST_P(TapToStopTest, AScrollViewATapStoppedSettlesAsAfterADrag) {
    struct Ends : UITableViewDelegate {
        int begins = 0;
        int ends = 0;
        int animationEnds = 0;
        int scrolls = 0;
        void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
        void scrollViewWillBeginDecelerating(UIScrollView&) override { ++begins; }
        void scrollViewDidEndDecelerating(UIScrollView&) override { ++ends; }
        void scrollViewDidEndScrollingAnimation(UIScrollView&) override { ++animationEnds; }
    };
    auto pager = [&] {
        auto view = makeView<UIScrollView>(kFrame);
        view->setPagingEnabled(true);
        view->setContentSize({1600, 300});
        return view;
    };
    // Drags through points given as offsets from the middle; a hold before
    // the lift releases it slowly.
    auto drag = [&](const std::shared_ptr<UIScrollView>& scroll, const std::vector<CGPoint>& moves, double hold) {
        const CGPoint m = middleOf(scroll);
        if (!driver().pressAt({m.x + moves[0].x, m.y + moves[0].y})) return false;
        for (size_t i = 1; i < moves.size(); ++i)
            if (!driver().moveTo({m.x + moves[i].x, m.y + moves[i].y})) return false;
        driver().wait(hold);
        return bool(driver().releaseInside());
    };
    // Sets the view moving: gliding after a drag, or moved by code, animated.
    struct Motion {
        std::function<bool(const std::shared_ptr<UIScrollView>&)> start;
        bool animated;
    };
    auto dragged = [&](std::vector<CGPoint> moves, double hold) {
        return Motion{[&, moves, hold](const std::shared_ptr<UIScrollView>& scroll) {
                          if (!drag(scroll, moves, hold)) return false;
                          advance(0.03);
                          return scroll->isDecelerating();
                      },
                      false};
    };
    auto movedBy = [&](CGPoint by) {
        return Motion{[&, by](const std::shared_ptr<UIScrollView>& scroll) {
                          const CGPoint from = scroll->contentOffset(), to{from.x + by.x, from.y + by.y};
                          scroll->setContentOffsetAnimated(to, true);
                          advance(UIScrollView::kOffsetAnimationDuration * 0.4);
                          const CGPoint at = scroll->contentOffset();
                          return !scroll->isDecelerating() && at != from && at != to;
                      },
                      true};
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<UIScrollView>()> make;
        CGPoint start;
        Motion motion;
        // Where it must rest, from where the tap stopped it.
        std::function<CGPoint(UIScrollView&, CGPoint)> rest;
        bool settles;
    };
    auto nearestPage = [](UIScrollView& s, CGPoint at) {
        return CGPointMake(std::round(at.x / s.bounds().size.width) * s.bounds().size.width, at.y);
    };
    auto inside = [](UIScrollView& s, CGPoint at) {
        const CGPoint lo = s.minimumContentOffset(), hi = s.maximumContentOffset();
        return CGPointMake(std::clamp(at.x, lo.x, hi.x), std::clamp(at.y, lo.y, hi.y));
    };
    auto where = [](UIScrollView&, CGPoint at) { return at; };
    auto table = [&] { return makeTable(); };
    // Finger ways, from the middle: quick flicks on, slow pulls back.
    const std::vector<CGPoint> flickLeft{{120, 0}, {40, 0}, {-40, 0}}, pullRight{{-80, 0}, {0, 0}, {80, 0}};
    const std::vector<CGPoint> flickUp{{0, 120}, {0, 40}, {0, -40}}, pullDown{{0, -80}, {0, 0}, {0, 80}};
    const Case cases[] = {
        {"a pager flicked on, tapped between pages", pager, {400, 0}, dragged(flickLeft, 0), nearestPage, true},
        {"a pager pulled past its first page, tapped springing back",
         pager,
         {0, 0},
         dragged(pullRight, 0.5),
         nearestPage,
         true},
        {"a pager flicked past its last page", pager, {1200, 0}, dragged(flickLeft, 0), nearestPage, true},
        {"a pager moved two pages on by code, tapped mid-move", pager, {0, 0}, movedBy({800, 0}), nearestPage, true},
        {"a table pulled past its top, tapped springing back", table, {0, 0}, dragged(pullDown, 0.5), inside, true},
        {"a table flicked past its end", table, {0, 1e6}, dragged(flickUp, 0), inside, true},
        {"a table flicked and tapped mid-glide", table, {0, 400}, dragged(flickUp, 0), where, false},
        {"a table moved by code, tapped mid-move", table, {0, 400}, movedBy({0, 1000}), where, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = c.make();
        auto ends = std::make_shared<Ends>();
        scroll->setDelegate(std::weak_ptr<UIScrollViewDelegate>(ends));
        window->addSubview(scroll);
        updateScreen();
        scroll->setContentOffset(inside(*scroll, c.start));

        ASSERT_TRUE(c.motion.start(scroll)) << driver().lastFailure();
        ASSERT_EQ(ends->animationEnds, 0);
        ASSERT_TRUE(driver().tapAt(middleOf(scroll))) << driver().lastFailure();
        // The stopped move is told ended as it began, at once.
        EXPECT_EQ(ends->animationEnds, c.motion.animated ? 1 : 0);
        const CGPoint stopped = scroll->contentOffset();
        const CGPoint rest = c.rest(*scroll, stopped);
        // Caught where the case means: between pages, past an edge, or inside.
        ASSERT_EQ(rest != stopped, c.settles) << stopped.x << ", " << stopped.y;
        ends->scrolls = 0;
        if (rest == stopped) {
            // Nothing to settle: no jump, no motion, the glide told ended.
            EXPECT_FALSE(scroll->isDecelerating());
            EXPECT_EQ(ends->ends, ends->begins);
            advance(2);
            EXPECT_EQ(scroll->contentOffset(), stopped);
            EXPECT_EQ(ends->scrolls, 0);
        } else {
            // It moves there over frames, not at once.
            EXPECT_TRUE(scroll->isDecelerating());
            advance(0.05);
            const CGPoint between = scroll->contentOffset();
            EXPECT_NE(between, stopped);
            EXPECT_NE(between, rest);
            // A tap on the settling view only stops it again: it settles anew.
            ASSERT_TRUE(driver().tapAt(middleOf(scroll))) << driver().lastFailure();
            advance(2);
            EXPECT_FALSE(scroll->isDecelerating());
            EXPECT_EQ(scroll->contentOffset(), rest);
            EXPECT_EQ(rest, inside(*scroll, rest));
            EXPECT_EQ(ends->ends, ends->begins);
        }
        // The settle is a deceleration: no second end of the move.
        EXPECT_EQ(ends->animationEnds, c.motion.animated ? 1 : 0);
        scroll->removeFromSuperview();
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, TapToStopTest, ::testing::ValuesIn(landscape_test::kProfiles),
                         [](const auto& info) { return landscape_test::nameOf(info.param); });

}  // namespace
