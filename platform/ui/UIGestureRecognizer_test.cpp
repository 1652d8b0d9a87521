/*
 * Drives touches through a window and checks which recognisers act and what the touched view sees
 * of them. The fixture puts a logging view in a shown window, and attach() gives each recogniser
 * an action that writes to the same log, so one list holds view callbacks and actions in the order
 * they happened. The small tap and pan set only their own state; the window's settling decides
 * whether that state stands, sends the actions and cancels the view's touch. Tests clear the log
 * between gestures, since the expected lists are exact.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/UIEvent.h"
#include "platform/ui/UITestSupport.h"

namespace {

using Log = std::vector<std::string>;

// A minimal tap: recognised when the touch ends within 10 points of where it
// began, failed when it moves further.
class TestTap : public UIGestureRecognizer {
public:
    CGPoint start{};
    void touchesBegan(const UITouchSet& t, UIEvent& e) override {
        UIGestureRecognizer::touchesBegan(t, e);
        start = t.anyObject()->locationInWindow();
    }
    void touchesMoved(const UITouchSet& t, UIEvent& e) override {
        UIGestureRecognizer::touchesMoved(t, e);
        const CGPoint p = t.anyObject()->locationInWindow();
        // The distance is taken from the start, not the last place, and exactly 10 points still
        // counts as a tap. A drag from (10, 10) to (100, 10) is 90 points and fails here, before
        // the lift.
        if (std::hypot(p.x - start.x, p.y - start.y) > 10) setState(UIGestureRecognizerStateFailed);
    }
    void touchesEnded(const UITouchSet& t, UIEvent& e) override {
        UIGestureRecognizer::touchesEnded(t, e);
        // A touch that moved too far has already set Failed, so the check keeps its lift from
        // turning that into a recognised tap.
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateEnded);
    }
};

// A minimal pan: begins after 10 points of movement, changes, ends on lift.
class TestPan : public UIGestureRecognizer {
public:
    CGPoint start{};
    void touchesBegan(const UITouchSet& t, UIEvent& e) override {
        UIGestureRecognizer::touchesBegan(t, e);
        start = t.anyObject()->locationInWindow();
    }
    void touchesMoved(const UITouchSet& t, UIEvent& e) override {
        UIGestureRecognizer::touchesMoved(t, e);
        const CGPoint p = t.anyObject()->locationInWindow();
        // The move that passes 10 points only begins the pan; Changed starts with the next one.
        // For x going 10, 30, 60 the distances are 20 and 50, giving Began, then Changed, then
        // Ended on the lift.
        if (state() == UIGestureRecognizerStatePossible && std::hypot(p.x - start.x, p.y - start.y) > 10)
            setState(UIGestureRecognizerStateBegan);
        else if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged)
            setState(UIGestureRecognizerStateChanged);
    }
    void touchesEnded(const UITouchSet& t, UIEvent& e) override {
        UIGestureRecognizer::touchesEnded(t, e);
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
        else setState(UIGestureRecognizerStateEnded);
    }
};

class TouchLog : public UIView {
public:
    // Borrowed, and used without a null check, so it must be set before the first touch arrives.
    Log* log = nullptr;
    void touchesBegan(const UITouchSet&, UIEvent*) override { log->push_back("view began"); }
    void touchesMoved(const UITouchSet&, UIEvent*) override { log->push_back("view moved"); }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log->push_back("view ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log->push_back("view cancelled"); }
};

class Delegate : public UIGestureRecognizerDelegate {
public:
    // The defaults equal the base class's answers, so a test changes only the answer it is about.
    bool receive = true, begin = true, together = false;
    std::string refusedClass;
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, UITouch& touch) override {
        // An empty refusedClass refuses nobody. A match refuses the touch whatever `receive` says.
        if (!refusedClass.empty() && touch.view() && touch.view()->className() == refusedClass) return false;
        return receive;
    }
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return begin; }
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                             UIGestureRecognizer&) override {
        return together;
    }
};

class GestureTest : public UITest {
protected:
    // Declared before the window and the view so that it is destroyed after these members, as the
    // view keeps a raw pointer to it and the actions reach it through the fixture.
    Log log;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TouchLog> view;
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        view = makeView<TouchLog>(CGRectMake(0, 100, 300, 300));
        view->log = &log;
        window->addSubview(view);
    }
    // The action keeps the `name` pointer, not a copy, so pass a string literal. The state is
    // logged as its number at the time of sending: "tap action 3" is Ended, "pan action 1" is
    // Began.
    template <class G>
    std::shared_ptr<G> attach(const char* name, UIView& to) {
        auto g = make<G>();
        g->addAction([this, name](UIGestureRecognizer& r) {
            log.push_back(std::string(name) + " action " + std::to_string(r.state()));
        });
        to.addGestureRecognizer(g);
        return g;
    }
};

TEST_F(GestureTest, ARecognisedTapTakesItsTouchFromTheView) {
    auto tap = attach<TestTap>("tap", *window);  // on an ancestor: sees the view's touches
    ASSERT_TRUE(driver().tap(view));
    // Nothing delays the touch, so the view sees it begin. On the lift the tap is settled first:
    // its action is sent, then the view gets a cancel in place of the end.
    EXPECT_EQ(log, (Log{"view began", "tap action 3", "view cancelled"}));
    EXPECT_EQ(tap->state(), UIGestureRecognizerStatePossible);  // reset after the event
    EXPECT_EQ(tap->view(), window);
    // No touch is tracked any more, so this is the last place: the middle of the 300 by 300 view,
    // in the view's own coordinates.
    EXPECT_EQ(tap->locationInView(view.get()), CGPointMake(150, 150));

    // Not cancelling: the view sees the whole touch.
    log.clear();
    tap->setCancelsTouchesInView(false);
    ASSERT_TRUE(driver().tap(view));
    EXPECT_EQ(log, (Log{"view began", "tap action 3", "view ended"}));

    // A failed tap leaves the view alone.
    log.clear();
    ASSERT_TRUE(driver().drag(view, {{10, 10}, {100, 10}}, 0.1));
    EXPECT_EQ(log, (Log{"view began", "view moved", "view ended"}));
}

TEST_F(GestureTest, StateIsObservableByKeyAndActionsFollowAContinuousGesture) {
    auto pan = attach<TestPan>("pan", *view);
    class Observer : public NSObject {
    public:
        std::vector<int64_t> states;
        void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value& change,
                                                         void*) override {
            states.push_back(change[NSKeyValueChangeNewKey].integerValue());
        }
    };
    auto observer = make<Observer>();
    pan->addObserverForKeyPathOptionsContext(observer.get(), "state", NSKeyValueObservingOptionNew, nullptr);
    ASSERT_TRUE(driver().drag(view, {{10, 10}, {30, 10}, {60, 10}}, 0.2));
    EXPECT_EQ(log, (Log{"view began", "pan action 1", "view cancelled", "pan action 2", "pan action 3"}));
    // The final 0 is the reset to Possible. Observers see it, but no action is sent for it, so the
    // log above stops at action 3.
    EXPECT_EQ(observer->states, (std::vector<int64_t>{1, 2, 3, 0}));
    // The observer was registered by raw pointer, so it is taken off while it still exists.
    pan->removeObserverForKeyPath(observer.get(), "state");
}

TEST_F(GestureTest, DelegatesAndViewsDecideWhoReceivesAndWhoBegins) {
    auto tap = attach<TestTap>("tap", *window);
    // The recogniser holds its delegate weakly; this local keeps it alive for the whole test.
    auto delegate = std::make_shared<Delegate>();
    tap->setDelegate(delegate);
    delegate->refusedClass = "UIView";  // test views are UIViews by class: no touches
    ASSERT_TRUE(driver().tap(view));
    EXPECT_EQ(log, (Log{"view began", "view ended"}));
    delegate->refusedClass.clear();

    log.clear();
    // Here the tap does receive the touch and sets Ended, but settling asks the delegate first and
    // is refused. No action goes out and the view keeps its touch to the end.
    delegate->begin = false;
    ASSERT_TRUE(driver().tap(view));
    EXPECT_EQ(log, (Log{"view began", "view ended"}));
    delegate->begin = true;

    log.clear();
    tap->setEnabled(false);
    ASSERT_TRUE(driver().tap(view));
    EXPECT_EQ(log, (Log{"view began", "view ended"}));
}

TEST_F(GestureTest, TheFirstToRecogniseExcludesTheOthersUnlessBothAreAllowed) {
    auto pan = attach<TestPan>("pan", *view);
    auto outer = attach<TestPan>("outer", *window);
    ASSERT_TRUE(driver().drag(view, {{10, 10}, {40, 10}, {80, 10}}, 0.2));
    // The inner pan is delivered to first and wins; the outer one fails.
    EXPECT_EQ(log, (Log{"view began", "pan action 1", "view cancelled", "pan action 2", "pan action 3"}));
    log.clear();
    auto delegate = std::make_shared<Delegate>();
    delegate->together = true;
    // Only the outer pan has a delegate: a yes from one side is enough for both to recognise.
    outer->setDelegate(delegate);
    ASSERT_TRUE(driver().drag(view, {{10, 10}, {40, 10}, {80, 10}}, 0.2));
    EXPECT_NE(std::find(log.begin(), log.end(), "outer action 1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "pan action 1"), log.end());
}

TEST_F(GestureTest, ARecogniserWaitingForAnotherGoesAheadOnlyWhenThatOneFails) {
    auto pan = attach<TestPan>("pan", *view);
    auto tap = attach<TestTap>("tap", *view);
    // On the lift the tap's Ended can stand only once the pan, which never moved 10 points, has
    // failed.
    tap->requireGestureRecognizerToFail(pan);
    ASSERT_TRUE(driver().tap(view));  // the pan fails on lift: the tap goes ahead
    EXPECT_EQ(log, (Log{"view began", "tap action 3", "view cancelled"}));
    log.clear();
    ASSERT_TRUE(driver().drag(view, {{10, 10}, {40, 10}}, 0.1));  // the pan wins
    EXPECT_EQ(std::count(log.begin(), log.end(), "tap action 3"), 0);
}

TEST_F(GestureTest, DelayedTouchesReachTheViewOnlyOnceTheRecognisersFail) {
    auto pan = attach<TestPan>("pan", *view);
    pan->setDelaysTouchesBegan(true);
    ASSERT_TRUE(driver().drag(view, {{10, 10}, {40, 10}}, 0.1));
    // The 30-point move begins the pan while the touch is still held back, so the view gets no
    // cancel either: it never saw a beginning.
    EXPECT_EQ(log, (Log{"pan action 1", "pan action 3"}));  // the view never saw it
    log.clear();
    ASSERT_TRUE(driver().tap(view));  // the pan fails on lift: the view gets the whole touch then
    EXPECT_EQ(log, (Log{"view began", "view ended"}));
}

class GestureTarget : public NSObject {
    RT_CLASS(GestureTarget, NSObject)
public:
    // Keeps the recogniser alive without a cycle, since the recogniser holds its target weakly.
    std::shared_ptr<UIGestureRecognizer> got;
    void handle(std::shared_ptr<UIGestureRecognizer> g) { got = std::move(g); }
};

TEST_F(GestureTest, TargetsByNameGetTheRecogniser) {
    auto target = make<GestureTarget>();
    auto tap = make<TestTap>();
    tap->initWithTargetAction(target, "handle:");
    view->addGestureRecognizer(tap);
    ASSERT_TRUE(driver().tap(view));
    EXPECT_EQ(target->got, tap);
    // Moving it to another view takes it off the first.
    window->addGestureRecognizer(tap);
    EXPECT_TRUE(view->gestureRecognizers().empty());
    EXPECT_EQ(tap->view(), window);
}

}  // namespace

// Ties the action name to the method. The string must match the one given to initWithTargetAction,
// colon included, for the lookup by name to reach handle().
RT_REGISTER(GestureTarget, RT_OP("handle:", &GestureTarget::handle));
