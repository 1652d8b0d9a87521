// View block animations on the virtual clock: what is shown while they run,
// when completions come and with which flag, options, springs, nesting,
// begin/commit and transitions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CAAnimationEngine.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/ViewRendering.h"

namespace {

// Shared setup for the block animation tests. A test changes views inside an animation block,
// moves the virtual clock with advance(), and compares three things: the model value, the
// presentation layer's value and the completion log. Each TEST_F gets a fresh fixture, so `log`
// starts empty in each test; tests that loop over cases clear it themselves.
class UIViewAnimationTest : public UITest {
protected:
    // Reads the presentation layer, which holds what is on screen at the current clock time.
    // v->alpha() would give the model value, which already has its final value while the animation
    // runs.
    static float shownAlpha(const std::shared_ptr<UIView>& v) { return v->layer()->presentationLayer()->opacity(); }
    static CGPoint shownCenter(const std::shared_ptr<UIView>& v) { return v->layer()->presentationLayer()->position(); }
    // With a linear curve the expected value is plain arithmetic: at a quarter of the time, a
    // quarter of the way.
    static constexpr auto kLinear = UIViewAnimationOptionCurveLinear;

    // A completion that writes what it got into `log`.
    std::function<void(bool)> note(const std::string& name) {
        // Captures `this` to reach `log`, so the returned function must not be called after the
        // fixture is gone.
        return [this, name](bool finished) { log.push_back(name + (finished ? " finished" : " cut short")); };
    }
    std::vector<std::string> log;
};

TEST_F(UIViewAnimationTest, TheModelChangesAtOnceWhileWhatIsShownFollowsTheClock) {
    auto v = makeView(CGRectMake(0, 0, 10, 10));
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1, 0, kLinear, [&] { v->setAlpha(0); }, note("fade"));
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_NEAR(shownAlpha(v), 1, 1e-6);
    advance(0.25);
    EXPECT_NEAR(shownAlpha(v), 0.75, 1e-6);
    advance(0.74);
    EXPECT_TRUE(log.empty());
    advance(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"fade finished"}));
    EXPECT_FALSE(v->layer()->hasAnimations());
    EXPECT_EQ(shownAlpha(v), 0);
}

TEST_F(UIViewAnimationTest, CurvesShapeTheWayAndADelayShowsTheOldValueUntilItStarts) {
    struct Case {
        const char* name;
        UIViewAnimationOptions options;
        double delay;
        double at;         // seconds after the call
        // Ranges instead of exact values let the eased cases check the shape of the curve without
        // fixing its formula: at 0.3 s a linear move would be at 30, so ease in must be at 25 or
        // less and ease out at 35 or more.
        double low, high;  // where the centre's x may be (from 0 to 100 over 1 s)
    } cases[] = {
        {"linear", UIViewAnimationOptionCurveLinear, 0, 0.5, 49.9, 50.1},
        {"ease in starts slow", UIViewAnimationOptionCurveEaseIn, 0, 0.3, 0, 25},
        {"ease out starts fast", UIViewAnimationOptionCurveEaseOut, 0, 0.3, 35, 100},
        {"ease in and out, halfway", UIViewAnimationOptionCurveEaseInOut, 0, 0.5, 49.9, 50.1},
        {"waiting out the delay", UIViewAnimationOptionCurveLinear, 0.5, 0.4, -0.1, 0.1},
        {"after the delay", UIViewAnimationOptionCurveLinear, 0.5, 1.0, 49.9, 50.1},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A 10 by 10 frame at (-5, -5) puts the centre at (0, 0), so x in the table reads directly
        // as the percentage of the way to 100.
        auto v = makeView(CGRectMake(-5, -5, 10, 10));
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            1, k.delay, k.options,
            [&] {
                v->setCenter({100, 0});
            },
            note("move"));
        advance(k.at);
        const double x = shownCenter(v).x;
        EXPECT_GE(x, k.low);
        EXPECT_LE(x, k.high);
        log.clear();
        // Moves to the exact end, delay included. For the case with delay 0.5 sampled at 0.4 this
        // is 1.1 s more, 1.5 s in all. The log was cleared just before, so a completion that came
        // too early would be missed here and fail the check.
        advance(1 + k.delay - k.at);
        EXPECT_EQ(log, (std::vector<std::string>{"move finished"}));
        log.clear();
    }
}

// Both cases interrupt a linear fade to 0 at its middle. By then the model is 0 while 0.5 is
// shown, so the starting point of the second animation tells which of the two it took. The first
// completion must come with false, the second with true.
TEST_F(UIViewAnimationTest, ASecondAnimationOfTheSamePropertyCutsTheFirstShort) {
    struct Case {
        const char* name;
        UIViewAnimationOptions options;
        double startsAt;  // where the second animation starts from
    } cases[] = {
        {"from the previous model value", kLinear, 0},
        {"from what is shown",
         static_cast<UIViewAnimationOptions>(kLinear | UIViewAnimationOptionBeginFromCurrentState), 0.5},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto v = makeView(CGRectMake(0, 0, 10, 10));
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            1, 0, kLinear, [&] { v->setAlpha(0); }, note("out"));
        advance(0.5);
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            1, 0, k.options, [&] { v->setAlpha(1); }, note("in"));
        // Read before the clock moves again, so this is the very first value of the second
        // animation.
        EXPECT_NEAR(shownAlpha(v), k.startsAt, 1e-6);
        // The completion of the replaced animation is expected after a turn of the run loop, with
        // no need to wait for the end of its original 1 s.
        drainMainRunLoop();
        EXPECT_EQ(log, (std::vector<std::string>{"out cut short"}));
        advance(1);
        EXPECT_EQ(log, (std::vector<std::string>{"out cut short", "in finished"}));
        log.clear();
    }
}

// A block that puts no animation on a layer has nothing to wait for, so its completion is due
// after one run loop turn even when a duration of 1 s was asked for. It still counts as finished,
// and it must not run before the animate call returns, since callers may set up state after that
// call.
TEST_F(UIViewAnimationTest, BlocksThatAnimateNothingCompleteOnTheNextTurn) {
    auto v = makeView(CGRectMake(0, 0, 10, 10));
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"no changes",
         [&] {
             UIView::animateWithDurationAnimationsCompletion(
                 1, [] {}, note("a"));
         }},
        {"duration 0",
         [&] {
             UIView::animateWithDurationAnimationsCompletion(
                 0, [&] { v->setAlpha(0.5); }, note("a"));
         }},
        {"without animation",
         [&] {
             UIView::animateWithDurationAnimationsCompletion(
                 1, [&] { UIView::performWithoutAnimation([&] { v->setAlpha(0.2); }); }, note("a"));
         }},
        {"a property that does not animate",
         [&] {
             UIView::animateWithDurationAnimationsCompletion(
                 1, [&] { v->setHidden(true); }, note("a"));
         }},
    };
    // The cases share one view and run in table order, so each starts from the model values the
    // one before left. None of them may leave an animation on the layer.
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.run();
        EXPECT_TRUE(log.empty());  // never inside the call
        EXPECT_FALSE(v->layer()->hasAnimations());
        drainMainRunLoop();
        EXPECT_EQ(log, (std::vector<std::string>{"a finished"}));
        log.clear();
    }
    // A delay is still waited out.
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        0, 0.3, kLinear, [] {}, note("late"));
    // Stops at 0.29 s, just short of the 0.3 s delay, then reaches it. Even with duration 0 and an
    // empty block the completion waits for the delay.
    advance(0.29);
    EXPECT_TRUE(log.empty());
    advance(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"late finished"}));
}

// The first inner block asks for 3 s but takes the 1 s and linear curve of the outer one. The
// second sets the override option and keeps its own 3 s. The clock stops at 0.5, 1 and 3 s to tell
// them apart.
TEST_F(UIViewAnimationTest, NestedBlocksInheritDurationAndCurveUnlessTheyOverride) {
    auto a = makeView(CGRectMake(0, 0, 10, 10));
    auto b = makeView(CGRectMake(0, 0, 10, 10));
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1, 0, kLinear,
        [&] {
            a->setAlpha(0);
            UIView::animateWithDurationAnimationsCompletion(
                3, [&] { b->setAlpha(0); }, note("inner"));
            UIView::animateWithDurationDelayOptionsAnimationsCompletion(
                3, 0, static_cast<UIViewAnimationOptions>(UIViewAnimationOptionOverrideInheritedDuration | kLinear),
                [&] {
                    b->setCenter({30, 0});
                },
                note("own"));
        },
        note("outer"));
    advance(0.5);
    EXPECT_NEAR(shownAlpha(b), 0.5, 1e-6);  // 1 s and linear, as the outer block
    advance(0.5);
    // At 1 s the inherited block completes before the outer one, and the outer one does not wait
    // for "own", which still has 2 s to go.
    EXPECT_EQ(log, (std::vector<std::string>{"inner finished", "outer finished"}));
    advance(2);
    EXPECT_EQ(log.back(), "own finished");
}

// The duration and curve set between begin and commit apply to the whole block, including changes
// made before them.
TEST_F(UIViewAnimationTest, BeginAndCommitAnimateWithTheSettingsMadeBeforeCommit) {
    auto button = makeView(CGRectMake(0, 0, 10, 10));
    UIView::beginAnimationsContext("dock", Value());
    button->setCenter({0, 100});  // before the duration is set: still 0.1 s
    UIView::setAnimationDuration(0.1);
    UIView::setAnimationCurve(UIViewAnimationCurveLinear);
    button->setAlpha(0.5);
    UIView::commitAnimations();
    EXPECT_EQ(button->center().y, 100);
    advance(0.05);
    // The centre starts at y 5, the middle of the 10 point frame, and goes to 100. Halfway through
    // 0.1 s that is 5 + 95 / 2 = 52.5.
    EXPECT_NEAR(shownCenter(button).y, 52.5, 1e-6);
    EXPECT_NEAR(shownAlpha(button), 0.75, 1e-6);
    advance(0.05);
    EXPECT_FALSE(button->layer()->hasAnimations());
    // Without a duration a begin/commit block lasts 0.2 s; settings outside one do nothing.
    UIView::setAnimationDuration(5);
    // The 5 s set just above must not carry over into this block. The animation is still there at
    // 0.19 s and gone at 0.2 s, which would fail if it had.
    UIView::beginAnimationsContext("", Value());
    button->setAlpha(1);
    UIView::commitAnimations();
    UIView::commitAnimations();  // unbalanced: ignored
    advance(0.19);
    EXPECT_TRUE(button->layer()->hasAnimations());
    advance(0.01);
    EXPECT_FALSE(button->layer()->hasAnimations());
}

// The first part uses damping 1, which nears the target from below, and the second uses 0.3, which
// swings past it. Both must rest exactly on the target once the duration is over.
TEST_F(UIViewAnimationTest, SpringBlocksEndExactlyAtTheTargetAndMayOvershootOnTheWay) {
    auto bezel = makeView(CGRectMake(0, 0, 10, 10));
    bezel->setTransform(CGAffineTransformMakeScale(0.5, 0.5));
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        0.3, 0, 1.0, 0, UIViewAnimationOptionBeginFromCurrentState,
        [&] {
            bezel->setTransform(CGAffineTransformIdentity);
            bezel->setAlpha(0.5);
        },
        note("in"));
    advance(0.15);
    // The scale runs from 0.5 to 1, so a value above 0.9 at half time means that more than four
    // fifths of the way is done, where a linear move would show 0.75.
    const double scale =
        CAKeyPathValues::valueForKeyPath(*bezel->layer()->presentationLayer(), "transform.scale").doubleValue();
    EXPECT_GT(scale, 0.9);  // a critically damped spring covers most of the way early
    EXPECT_LT(scale, 1.0);
    advance(0.15);
    EXPECT_EQ(log, (std::vector<std::string>{"in finished"}));

    auto bouncy = makeView(CGRectMake(0, 0, 10, 10));
    // Holds the largest x seen. The overshoot lies somewhere along the way, so the loop samples
    // the 1 s in steps of 0.01 s instead of guessing its moment.
    double most = 0;
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        1, 0, 0.3, 0, UIViewAnimationOptions{},
        [&] {
            bouncy->setCenter({105, 5});
        },
        nullptr);
    for (int i = 0; i < 100; ++i) {
        advance(0.01);
        most = std::max(most, shownCenter(bouncy).x);
    }
    // The centre goes from 5 to 105, so 106 means passing the target by more than a hundredth of
    // the distance.
    EXPECT_GT(most, 106);
    EXPECT_EQ(shownCenter(bouncy).x, 105);
}

// With repeat and autoreverse one cycle takes 2 s: 1 s down to 0 and 1 s back up. At 1.25 s the
// view is a quarter into the way back, so 0.25 is shown.
TEST_F(UIViewAnimationTest, RepeatingAutoreversingBlocksGoBackAndForthAndNeverComplete) {
    auto dot = makeView(CGRectMake(0, 0, 10, 10));
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1, 0,
        static_cast<UIViewAnimationOptions>(kLinear | UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse),
        [&] { dot->setAlpha(0); }, note("pulse"));
    advance(1.25);
    EXPECT_NEAR(shownAlpha(dot), 0.25, 1e-6);  // on the way back
    advance(100);
    EXPECT_TRUE(log.empty());
    // Removing the animations is what ends a repeating block here, and its completion then gets
    // false.
    dot->layer()->removeAllAnimations();
    drainMainRunLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"pulse cut short"}));
}

// Lays its one subview out along its whole width.
class Strip : public UIView {
    RT_CLASS(Strip, UIView)
public:
    // Starts with an empty frame and is not added as a subview here; the test does that before the
    // first layout.
    std::shared_ptr<UIView> bar = makeView(CGRectZero);
    void layoutSubviews() override { bar->setFrame(CGRectMake(0, 0, bounds().size.width, 4)); }
};

// The bounds change is made inside the block in both cases, and the bar's frame follows from
// layout. With the option that layout belongs to the block, so the bar is halfway from 100 to 200
// at 0.5 s; without it layout runs later and the bar jumps to 200.
TEST_F(UIViewAnimationTest, TheLayoutOptionAnimatesWhatLayoutChanges) {
    for (bool layoutOption : {false, true}) {
        SCOPED_TRACE(layoutOption);
        auto strip = makeView<Strip>(CGRectMake(0, 0, 100, 4));
        strip->addSubview(strip->bar);
        // Gives the bar its starting width of 100. Without this first layout it would start from
        // its empty frame, and the halfway width would not be 150.
        strip->layoutIfNeeded();
        const auto options = static_cast<UIViewAnimationOptions>(
            kLinear | (layoutOption ? uint64_t{UIViewAnimationOptionLayoutSubviews} : 0));
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            1, 0, options, [&] { strip->setBounds(CGRectMake(0, 0, 200, 4)); }, nullptr);
        strip->layoutIfNeeded();  // outside the block: never animated
        EXPECT_EQ(strip->bar->bounds().size.width, 200);
        advance(0.5);
        const double shown = strip->bar->layer()->presentationLayer()->bounds().size.width;
        EXPECT_NEAR(shown, layoutOption ? 150 : 200, 1e-6);
        // Lets the animation run out before the next case.
        advance(1);
    }
}

TEST_F(UIViewAnimationTest, TransitionsCrossDissolveAndSwapViews) {
    auto window = makeShownWindow();
    auto holder = makeView(CGRectMake(0, 0, 40, 40));
    window->addSubview(holder);
    auto red = makeView(CGRectMake(0, 0, 40, 40));
    red->setBackgroundColor(UIColor::redColor());
    auto blue = makeView(CGRectMake(0, 0, 40, 40));
    blue->setBackgroundColor(UIColor::blueColor());
    holder->addSubview(red);
    UIView::transitionFromViewToViewDurationOptionsCompletion(
        red, blue, 1, static_cast<UIViewAnimationOptions>(UIViewAnimationOptionTransitionCrossDissolve | kLinear),
        note("swap"));
    // The views are swapped in the tree at once; only what is drawn takes the 1 s.
    EXPECT_EQ(red->superview(), nullptr);
    EXPECT_EQ(blue->superview(), holder);
    advance(0.5);
    const uint32_t mid = pixelAt(renderViewToContext(*holder, 1), 20, 20);
    // Pixels are read as red, green, blue, alpha from the high byte down. Halfway through the
    // dissolve both the red and the blue byte must be well above zero, which shows that both views
    // contribute.
    EXPECT_GT((mid >> 24) & 255, 60u);
    EXPECT_GT((mid >> 8) & 255, 60u);
    advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"swap finished"}));
    EXPECT_TRUE(near(pixelAt(renderViewToContext(*holder, 1), 20, 20), 0x0000FFFF));

    // Show/hide instead of moving views; no transition animates like a plain block.
    UIView::transitionFromViewToViewDurationOptionsCompletion(
        blue, red, 0.2,
        static_cast<UIViewAnimationOptions>(UIViewAnimationOptionShowHideTransitionViews |
                                            UIViewAnimationOptionTransitionFlipFromLeft),
        nullptr);
    // With the show/hide option the tree is left alone: `red` stays outside it, where the first
    // transition put it, and `blue` is hidden instead of removed.
    EXPECT_TRUE(red->superview() == nullptr && blue->isHidden());
    UIView::transitionWithViewDurationOptionsAnimationsCompletion(
        holder, 0.4, kLinear, [&] { holder->setAlpha(0); }, note("plain"));
    advance(0.2);
    EXPECT_NEAR(shownAlpha(holder), 0.5, 1e-6);
    advance(0.2);
    EXPECT_EQ(log.back(), "plain finished");
}

// Presents with the default slide. The model frame is at the top as soon as the call returns,
// while at 0.1 s the shown frame lies between the top and one window height below.
TEST_F(UIViewAnimationTest, APresentedControllersViewIsSeenMidwayAndItsCompletionComesAtTheEnd) {
    auto window = makeShownWindow();
    auto root = make<UIViewController>();
    window->setRootViewController(root);
    auto sheet = make<UIViewController>();
    bool presented = false;
    root->presentViewControllerAnimatedCompletion(sheet, true, [&] { presented = true; });
    const CGFloat height = window->bounds().size.height;
    EXPECT_EQ(sheet->view()->frame().origin.y, 0);  // the model is where it ends
    advance(0.1);
    const double y = sheet->view()->layer()->presentationLayer()->frame().origin.y;
    EXPECT_GT(y, 0);  // still sliding up
    EXPECT_LT(y, height);
    advance(1);
    EXPECT_TRUE(presented);
}

// The touch goes to the button inside the animating panel, so the test also covers subviews: a
// panel that refuses touches must keep them from its children. After 0.2 s of delay and 0.5 s of
// animation the button is hit again in both cases.
TEST_F(UIViewAnimationTest, AnimatingViewsTakeNoTouchesUnlessTheBlockAllowsThem) {
    auto window = makeShownWindow();
    auto panel = makeView(CGRectMake(0, 0, 100, 100));
    auto button = makeView(CGRectMake(10, 10, 20, 20));
    panel->addSubview(button);
    window->addSubview(panel);
    const CGPoint tap{20, 20};
    struct Case {
        const char* name;
        UIViewAnimationOptions options;
        bool touchable;
    } cases[] = {
        {"plain", kLinear, false},
        {"allowing interaction",
         static_cast<UIViewAnimationOptions>(kLinear | UIViewAnimationOptionAllowUserInteraction), true},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            0.5, 0.2, k.options, [&] { panel->setAlpha(0.5); }, nullptr);
        EXPECT_EQ(panel->isAnimatingWithoutUserInteraction(), !k.touchable);
        EXPECT_EQ(window->hitTestWithEvent(tap, nullptr) == button, k.touchable);  // during the delay too
        advance(0.7);
        EXPECT_EQ(window->hitTestWithEvent(tap, nullptr), button);
        // Back to 1 outside a block, so the next case has a change from 1 to 0.5 to animate.
        panel->setAlpha(1);
    }
}

}  // namespace
