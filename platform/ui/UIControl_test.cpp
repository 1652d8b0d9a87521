/*
 * Puts controls in a shown window and presses, drags, lifts and cancels touches on them through
 * driver(), then checks which control events, tracking calls and actions result. Two kinds of
 * recorder do the noting: EventLog registers one block per event it knows, while ControlActionSink
 * is a target whose operations are found by name. TracedControl and DraggedControl override parts
 * of the control, so that the order of its internal calls and its independence from touchesMoved
 * can be seen. The tests compare whole lists of names, so both an extra event and a changed order
 * make them fail.
 */
#include "platform/ui/UIControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UIEvent.h"
#include "platform/ui/UITestSupport.h"

// Receives actions by name and notes them.
class ControlActionSink : public UIView {
    RT_CLASS(ControlActionSink, UIView)
public:
    std::vector<std::string> calls;
    // Filled by withEvent alone, so its entries do not line up with calls index by index.
    std::vector<bool> hadEvent;
    void tapped() { calls.push_back("tapped"); }
    // The suffix shows whether the sending control really arrived as the first argument.
    void pressed(const std::shared_ptr<UIControl>& sender) {
        calls.push_back(sender ? "pressed:control" : "pressed:nil");
    }
    void withEvent(const std::shared_ptr<UIControl>&, const std::shared_ptr<UIEvent>& event) {
        calls.push_back("withEvent");
        hadEvent.push_back(event != nullptr);
    }
};
// Actions are looked up by these strings, so the tests must use them exactly, colons included. The
// three operations take no, one and two parameters, which covers actions that ignore some of the
// arguments sent.
RT_REGISTER(ControlActionSink, RT_OP("tapped", &ControlActionSink::tapped),
            RT_OP("pressed:", &ControlActionSink::pressed),
            RT_OP("withEvent:forEvent:", &ControlActionSink::withEvent));

namespace {

// Notes every highlight change and the tracking calls.
class TracedControl : public UIControl {
public:
    std::vector<std::string> trace;
    // An entry is added on each call, even when the flag already has that value, so a redundant
    // setHighlighted inside the control would show up in the expected trace.
    void setHighlighted(bool h) override {
        UIControl::setHighlighted(h);
        trace.push_back(h ? "highlight" : "unhighlight");
    }
    // The name is noted before the base runs, so anything the base triggers is listed after it.
    bool beginTrackingWithTouchWithEvent(UITouch& t, UIEvent* e) override {
        trace.push_back("begin");
        return UIControl::beginTrackingWithTouchWithEvent(t, e);
    }
    void endTrackingWithTouchWithEvent(UITouch* t, UIEvent* e) override {
        trace.push_back("end");
        UIControl::endTrackingWithTouchWithEvent(t, e);
    }
    void cancelTrackingWithEvent(UIEvent* e) override {
        trace.push_back("cancel");
        UIControl::cancelTrackingWithEvent(e);
    }
};

// Replaces the control's own move handling and follows the finger (as a
// draggable floating button does).
class DraggedControl : public UIControl {
public:
    // The base is deliberately not called: the control's own drag handling never runs here, and
    // the lift must still be judged correctly without it.
    void touchesMoved(const UITouchSet& touches, UIEvent*) override {
        auto t = touches.anyObject();
        // A view's centre is expressed in its superview's coordinates, so the touch has to be read
        // in that space too; the control's own space would move along with it.
        setCenter(t->locationInView(superview().get()));
    }
};

// Records which control events arrive, by name.
struct EventLog {
    std::vector<std::string> names;
    // The blocks hold a bare pointer to this log, so the log must stay alive and in place for as
    // long as the control can still send events.
    void watch(UIControl& control) {
        const std::pair<UIControlEvents, const char*> all[] = {
            {UIControlEventTouchDown, "down"},         {UIControlEventTouchDownRepeat, "repeat"},
            {UIControlEventTouchDragInside, "in"},     {UIControlEventTouchDragOutside, "out"},
            {UIControlEventTouchDragEnter, "enter"},   {UIControlEventTouchDragExit, "exit"},
            {UIControlEventTouchUpInside, "upInside"}, {UIControlEventTouchUpOutside, "upOutside"},
            {UIControlEventTouchCancel, "cancel"},     {UIControlEventValueChanged, "value"},
        };
        for (auto& [event, name] : all) {
            // Each block captures its own copy of the label, independent of the loop variables.
            std::string n = name;
            control.addActionForControlEvents([this, n](UIControl&, UIEvent*) { names.push_back(n); }, event);
        }
    }
};

using UIControlTest = UITest;

TEST_F(UIControlTest, TouchesBecomeControlEventsInThePlatformsOrder) {
    auto window = makeShownWindow();
    auto control = makeView<TracedControl>(CGRectMake(50, 100, 100, 40));
    window->addSubview(control);
    EventLog log;
    log.watch(*control);

    ASSERT_TRUE(driver().tap(control)) << driver().lastFailure();
    EXPECT_EQ(log.names, (std::vector<std::string>{"down", "upInside"}));
    // Highlighting starts after tracking is accepted and is gone before endTracking is called, so
    // an override of endTracking already finds the control unhighlighted.
    EXPECT_EQ(control->trace, (std::vector<std::string>{"begin", "highlight", "unhighlight", "end"}));
    EXPECT_FALSE(control->isHighlighted());
    EXPECT_FALSE(control->isTracking());

    // A quick second tap is a repeat.
    log.names.clear();
    ASSERT_TRUE(driver().tap(control));
    EXPECT_EQ(log.names, (std::vector<std::string>{"down", "repeat", "upInside"}));

    // Held, dragged out beyond the margin and lifted there.
    driver().wait(1);
    log.names.clear();
    // After the one-second pause this press no longer counts as a repeat, so the expected list has
    // down without repeat.
    ASSERT_TRUE(driver().press(control));
    EXPECT_TRUE(control->isHighlighted());
    // The control covers y 100 to 140, so this point lies on its bottom edge, well short of the
    // limit at 140 + 70 = 210.
    ASSERT_TRUE(driver().moveTo(CGPointMake(100, 140)));  // still inside the margin
    ASSERT_TRUE(driver().releaseOutside());
    // Leaving the grown bounds yields two events, the drag outside first and the exit after it.
    EXPECT_EQ(log.names, (std::vector<std::string>{"down", "in", "out", "exit", "upOutside"}));
    EXPECT_FALSE(control->isHighlighted());

    // Cancelled by the system.
    log.names.clear();
    control->trace.clear();
    ASSERT_TRUE(driver().press(control));
    ASSERT_TRUE(driver().cancel());
    EXPECT_EQ(log.names, (std::vector<std::string>{"down", "cancel"}));
    // A cancelled touch finishes through cancelTracking instead of endTracking; a subclass that
    // cleans up after tracking must handle both.
    EXPECT_EQ(control->trace, (std::vector<std::string>{"begin", "highlight", "unhighlight", "cancel"}));
}

TEST_F(UIControlTest, ALiftWithinTheTrackingMarginCountsAsInside) {
    auto window = makeShownWindow();
    auto control = makeView<UIControl>(CGRectMake(50, 100, 100, 40));
    window->addSubview(control);
    EventLog log;
    log.watch(*control);
    ASSERT_TRUE(driver().press(control));
    // The bottom edge is at 140 and the margin reaches 210, so y = 205 is 65 points outside the
    // control yet still counts as inside.
    ASSERT_TRUE(driver().moveTo(CGPointMake(100, 140 + UIControl::kTrackingMargin - 5)));
    EXPECT_TRUE(control->isHighlighted());
    ASSERT_TRUE(driver().releaseInside());
    EXPECT_EQ(log.names.back(), "upInside");
}

TEST_F(UIControlTest, AControlThatReplacesTouchesMovedStillGetsUpInside) {
    auto window = makeShownWindow();
    auto control = makeView<DraggedControl>(CGRectMake(20, 20, 60, 60));
    window->addSubview(control);
    EventLog log;
    log.watch(*control);
    // The points are relative to the control's starting origin of (20, 20): the drag begins at its
    // centre, (50, 50) in the window, and ends at (20 + 230, 20 + 330) = (250, 350), which is the
    // centre expected below.
    ASSERT_TRUE(driver().drag(control, {{30, 30}, {130, 230}, {230, 330}}, 0.3)) << driver().lastFailure();
    EXPECT_EQ(log.names.front(), "down");
    EXPECT_EQ(log.names.back(), "upInside");
    EXPECT_EQ(control->center(), CGPointMake(250, 350));
}

TEST_F(UIControlTest, ADisabledControlPassesItsTouchesOn) {
    auto window = makeShownWindow();
    auto sink = makeView<ControlActionSink>(CGRectMake(0, 0, 300, 300));
    window->addSubview(sink);
    auto control = makeView<UIControl>(CGRectMake(10, 10, 50, 50));
    sink->addSubview(control);
    EventLog log;
    log.watch(*control);
    // Highlighted first, so that disabling has a flag to clear; the exact comparison of state()
    // below would also catch a leftover highlight bit.
    control->setHighlighted(true);
    control->setEnabled(false);
    EXPECT_FALSE(control->isHighlighted());  // disabling ends the highlight
    EXPECT_EQ(control->state(), UIControlStateDisabled);
    // The tap itself succeeds, because the touch is still delivered; only the control's events
    // must be absent.
    ASSERT_TRUE(driver().tap(control));
    EXPECT_TRUE(log.names.empty());
    control->setSelected(true);
    EXPECT_EQ(control->state(), UIControlStateDisabled | UIControlStateSelected);
}

TEST_F(UIControlTest, TargetsAndActions) {
    auto window = makeShownWindow();
    auto control = makeView<UIControl>(CGRectMake(10, 10, 50, 50));
    window->addSubview(control);
    // Neither sink is in the window: an explicit target is called directly and needs no place in
    // the view tree. The control holds targets weakly, so these locals keep them alive.
    auto sink = makeView<ControlActionSink>();
    auto other = makeView<ControlActionSink>();

    control->addTargetActionForControlEvents(sink, "tapped", UIControlEventTouchUpInside);
    control->addTargetActionForControlEvents(sink, "tapped", UIControlEventTouchDown);  // merged with the pair
    control->addTargetActionForControlEvents(sink, "pressed:", UIControlEventTouchUpInside);
    control->addTargetActionForControlEvents(other, "withEvent:forEvent:", UIControlEventTouchUpInside);
    EXPECT_EQ(control->allControlEvents(), UIControlEventTouchUpInside | UIControlEventTouchDown);
    // Three pairs but two targets, since both of the sink's actions count as one.
    EXPECT_EQ(control->allTargets().count(), 2u);
    EXPECT_EQ(control->actionsForTargetForControlEvent(sink, UIControlEventTouchUpInside),
              (std::vector<std::string>{"tapped", "pressed:"}));
    EXPECT_EQ(control->actionsForTargetForControlEvent(sink, UIControlEventTouchDown),
              (std::vector<std::string>{"tapped"}));

    ASSERT_TRUE(driver().tap(control));
    // The touch down sends "tapped" once; the lift then sends "tapped" and "pressed:" in the order
    // they were added.
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"tapped", "tapped", "pressed:control"}));
    EXPECT_EQ(other->calls, (std::vector<std::string>{"withEvent"}));
    EXPECT_EQ(other->hadEvent, (std::vector<bool>{true}));

    // Sent in code: no event.
    other->calls.clear();
    other->hadEvent.clear();
    control->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(other->hadEvent, (std::vector<bool>{false}));

    // Removing: by action, then every action of a target.
    control->removeTargetActionForControlEvents(sink, "tapped", UIControlEventTouchDown);
    EXPECT_EQ(control->actionsForTargetForControlEvent(sink, UIControlEventTouchDown), std::vector<std::string>{});
    control->removeTargetActionForControlEvents(sink, "", UIControlEventAllEvents);
    EXPECT_EQ(control->allTargets().count(), 1u);
    EXPECT_EQ(control->allControlEvents(), UIControlEventTouchUpInside);
    // Null acts as a wildcard here, so this removes the pair of the other sink, although that was
    // added with a real target.
    control->removeTargetActionForControlEvents(nullptr, "", UIControlEventAllEvents);
    EXPECT_EQ(control->allControlEvents(), 0u);
}

TEST_F(UIControlTest, ANullTargetIsFoundOnTheResponderChainAndAGoneTargetIsSkipped) {
    auto window = makeShownWindow();
    auto sink = makeView<ControlActionSink>(CGRectMake(0, 0, 300, 300));
    window->addSubview(sink);
    auto control = makeView<UIControl>(CGRectMake(10, 10, 50, 50));
    sink->addSubview(control);
    // The sink is the control's superview, so the search up the responder chain reaches it and
    // finds "tapped".
    control->addTargetActionForControlEvents(nullptr, "tapped", UIControlEventTouchUpInside);
    EXPECT_TRUE(control->allTargets().containsObject(Value::null()));
    ASSERT_TRUE(driver().tap(control));
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"tapped"}));

    // A target that went away is not replaced by whoever answers on the chain.
    control->removeTargetActionForControlEvents(nullptr, "", UIControlEventAllEvents);
    {
        auto shortLived = makeView<ControlActionSink>();
        // The control's weak reference expires at the end of this block, when the only owner goes.
        control->addTargetActionForControlEvents(shortLived, "tapped", UIControlEventTouchUpInside);
    }
    sink->calls.clear();
    ASSERT_TRUE(driver().tap(control));
    // The sink is still on the chain and still answers "tapped", so an empty list shows that the
    // chain was not searched.
    EXPECT_TRUE(sink->calls.empty());
    // The pair was never removed explicitly; an entry whose target is gone simply no longer
    // counts.
    EXPECT_EQ(control->allControlEvents(), 0u);
}

TEST_F(UIControlTest, StateFlagsAreObservableProperties) {
    auto control = makeView<UIControl>();
    // Going by key must reach the same setters as direct calls, because the computed state read
    // below depends on the flags.
    control->setValueForKey(Value(false), "enabled");
    EXPECT_FALSE(control->isEnabled());
    control->setValueForKey(Value(true), "selected");
    EXPECT_TRUE(control->valueForKey("selected").boolValue());
    // The disabled bit is the inverse of enabled, so the result is 2 | 4 = 6.
    EXPECT_EQ(control->valueForKey("state").integerValue(), int64_t(UIControlStateDisabled | UIControlStateSelected));
}

}  // namespace
