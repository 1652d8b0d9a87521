/*
 * Checks which views receive the fingers of a touch sequence, which notifications window changes
 * post and in what order, and that a pass observer runs once for each update pass. Touches go in
 * as whole events through the shared application, and the views they reach write to a log the test
 * owns. The notification test collects names in the same kind of log. Both compare the entire log,
 * so an entry too many, too few or out of order fails.
 */
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UITestSupport.h"

namespace UIWindow_test {

namespace {

using Log = std::vector<std::string>;

class Recorder : public UIView {
public:
    // Points to the test's own log and must be set before a touch arrives, since both handlers
    // write through it without a check.
    Log* log = nullptr;
    void touchesBegan(const UITouchSet& t, UIEvent*) override {
        log->push_back("view " + std::to_string(tag()) + " began " + std::to_string(t.count()));
    }
    void touchesEnded(const UITouchSet&, UIEvent*) override {
        log->push_back("view " + std::to_string(tag()) + " ended");
    }
};

class UIWindowTest : public UITest {
protected:
    // One event with the touches in their phases, as a second finger would make.
    static void send(const std::vector<std::shared_ptr<UITouch>>& touches) {
        auto event = make<UIEvent>();
        event->setTouches(UITouchSet(touches));
        event->setTimestamp(CACurrentMediaTime());
        UIApplication::sharedApplication()->sendEvent(*event);
    }
    static std::shared_ptr<UITouch> touch(const std::shared_ptr<UIWindow>& window, CGPoint p) {
        auto t = make<UITouch>();
        t->setWindow(window);
        t->setLocationInWindow(p);
        t->setPhase(UITouchPhaseBegan);
        t->setTapCount(1);
        return t;
    }
};

TEST_F(UIWindowTest, ExclusiveTouchAndMultipleTouchDecideWhichFingersAViewGets) {
    Log log;
    auto window = makeShownWindow();
    auto a = makeView<Recorder>(CGRectMake(0, 0, 100, 100));
    auto b = makeView<Recorder>(CGRectMake(200, 0, 100, 100));
    a->setTag(1), b->setTag(2);
    // One log for both views, so the comparison also covers the order between them.
    a->log = b->log = &log;
    window->addSubview(a);
    window->addSubview(b);

    struct Case {
        const char* name;
        bool exclusiveA, multipleA;
        CGPoint second;
        Log expect;
    } cases[] = {
        {"two views", false, false, {250, 50}, {"view 1 began 1", "view 2 began 1", "view 1 ended", "view 2 ended"}},
        {"first view exclusive", true, false, {250, 50}, {"view 1 began 1", "view 1 ended"}},
        {"same view, single touch", false, false, {60, 60}, {"view 1 began 1", "view 1 ended"}},
        {"same view, multiple touch", false, true, {60, 60}, {"view 1 began 1", "view 1 began 1", "view 1 ended"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        a->setExclusiveTouch(c.exclusiveA);
        a->setMultipleTouchEnabled(c.multipleA);
        auto first = touch(window, {50, 50});
        send({first});
        auto second = touch(window, c.second);
        // The same touch object goes on with a new phase. The first finger is already down, so the
        // second event carries one new touch: with multiple touch the view logs "began 1" twice,
        // not "began 2".
        first->setPhase(UITouchPhaseStationary);
        send({first, second});
        first->setPhase(UITouchPhaseEnded);
        second->setPhase(UITouchPhaseEnded);
        // Both fingers lift in one event, so a view that holds both logs a single "ended". A
        // finger that was refused at its start adds no line here either.
        send({first, second});
        EXPECT_EQ(log, c.expect);
        // The cases share the window, so a touch still tracked here, even one no view received,
        // would carry over into the next case.
        EXPECT_TRUE(window->activeTouches().empty());
    }
}

TEST_F(UIWindowTest, ShowingHidingAndKeyStatusPostTheirNotifications) {
    Log names;
    std::vector<std::shared_ptr<NSNotificationToken>> tokens;
    // The block writes to a local by reference, so the tokens are kept and the observers removed
    // before the test returns.
    for (const char* n : {UIWindowDidBecomeVisibleNotification, UIWindowDidBecomeHiddenNotification,
                          UIWindowDidBecomeKeyNotification, UIWindowDidResignKeyNotification})
        tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            n, Value(), nullptr, [&](const NSNotification& note) { names.push_back(note.name); }));
    auto w1 = makeView<UIWindow>(CGRectMake(0, 0, 10, 10));
    EXPECT_TRUE(w1->hidden());    // windows start hidden
    EXPECT_TRUE(w1->isOpaque());  // and opaque, as every view
    EXPECT_FALSE(w1->isKeyWindow());
    w1->makeKeyAndVisible();
    auto w2 = makeView<UIWindow>(CGRectMake(0, 0, 10, 10));
    // Showing a window does not make it key: this adds one visible entry, and w1 stays key until
    // the next call, which posts its resign before the new window's become.
    w2->setHidden(false);
    w2->makeKeyWindow();
    // The key status has already moved to w2, so hiding w1 adds a hidden entry and no second
    // resign.
    w1->setHidden(true);
    EXPECT_EQ(names, (Log{UIWindowDidBecomeKeyNotification, UIWindowDidBecomeVisibleNotification,
                          UIWindowDidBecomeVisibleNotification, UIWindowDidResignKeyNotification,
                          UIWindowDidBecomeKeyNotification, UIWindowDidBecomeHiddenNotification}));
    for (auto& t : tokens) NSNotificationCenter::defaultCenter()->removeObserver(t.get());
    EXPECT_EQ(w1->windowScene(), app()->windowScene());
    EXPECT_EQ(w1->screen(), UIScreen::mainScreen());
    EXPECT_EQ(w1->nextResponder(), app());
    EXPECT_EQ(w1->window(), w1);
}

TEST_F(UIWindowTest, TheUpdatePassRunsOncePerMainLoopPass) {
    auto window = makeShownWindow();
    // The count is a running total that other tests may have raised, so only its growth from here
    // is compared.
    const uint64_t before = UIUpdateCycle::passCount();
    int extra = 0;
    const int token = UIUpdateCycle::addPassObserver([&] { ++extra; });
    advance(0.1);  // several timer-free passes at most
    EXPECT_GT(UIUpdateCycle::passCount(), before);
    EXPECT_EQ(uint64_t(extra), UIUpdateCycle::passCount() - before);
    UIUpdateCycle::removePassObserver(token);
    const int seen = extra;
    advance(0.1);
    EXPECT_EQ(extra, seen);
}

}  // namespace

}  // namespace UIWindow_test
