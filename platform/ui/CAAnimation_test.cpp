// The animation system below views: timing, key paths, presentation values on
// the virtual clock, ends, delegates, groups, implicit animations, transitions.
#include "platform/ui/CAAnimation.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/CAAnimationEngine.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Each test adds animations, moves the clock with advance(), then reads fresh presentation values.
// Notices put off to the main loop's next turn need time to pass or a drainMainRunLoop() call
// before a test can expect them.
class CAAnimationTest : public UITest {
protected:
    // Null when the installed engine is of another kind. The tests use the result unchecked, so
    // they count on the default engine being in place.
    std::shared_ptr<CAAnimationEngine> engine() { return CAAnimationEngine::current(); }

    // Each call on a model layer makes a new copy holding the values of that moment. A copy kept
    // across advance() would go on showing the old time, so the tests ask again after each step.
    std::shared_ptr<CALayer> shown(const std::shared_ptr<CALayer>& layer) { return layer->presentationLayer(); }

    // A plain layer (no implicit animations: it is in no window).
    static std::shared_ptr<CALayer> plainLayer() {
        auto layer = CALayer::layer(CALayer::staticClass());
        layer->setBounds(CGRectMake(0, 0, 100, 100));
        return layer;
    }
};

// Records what it is told.
class RecordingDelegate : public CAAnimationDelegate {
public:
    // In the order told, so a test can compare the whole sequence or look at back() for the
    // latest.
    std::vector<std::string> events;
    void animationDidStart(CAAnimation&) override { events.push_back("start"); }
    void animationDidStopFinished(CAAnimation&, bool finished) override {
        events.push_back(finished ? "stop finished" : "stop cut short");
    }
};

// The active time is duration times repeats, doubled by autoreverse, and its end is exclusive: at
// 1.0 of a 1-second animation nothing applies unless the fill keeps it. With autoreverse, 1.25 is
// 0.25 into the way back, giving 1 - 0.25 = 0.75. One and a half repeats stop in mid-pass, so the
// kept value is 0.5 and not 1. For the largest float, 7.35 / 0.7 = 10.5 passes, again 0.5. A
// duration of 0 counts as 0.25 s, so 0.125 is halfway.
TEST_F(CAAnimationTest, TimingFollowsDurationRepeatsAutoreverseAndFill) {
    struct Case {
        const char* name;
        double duration;
        float repeatCount;
        bool autoreverses;
        const char* fill;
        // Seconds since the animation's own beginning; negative means it has not begun.
        double local;
        // The expected position within one pass, 0 to 1. No value means the animation has no
        // effect at that time, which is different from an effect at position 0.
        std::optional<double> unit;
    } cases[] = {
        {"before the start", 1, 0, false, kCAFillModeRemoved, -0.1, std::nullopt},
        {"before the start, filled back", 1, 0, false, kCAFillModeBackwards, -0.1, 0.0},
        {"a quarter in", 2, 0, false, kCAFillModeRemoved, 0.5, 0.25},
        {"after the end", 1, 0, false, kCAFillModeRemoved, 1.0, std::nullopt},
        {"after the end, kept", 1, 0, false, kCAFillModeForwards, 5, 1.0},
        {"second pass", 1, 3, false, kCAFillModeRemoved, 1.25, 0.25},
        {"on the way back", 1, 0, true, kCAFillModeRemoved, 1.25, 0.75},
        {"back at the start, kept", 1, 0, true, kCAFillModeBoth, 3, 0.0},
        {"half a repeat, kept", 1, 1.5f, false, kCAFillModeForwards, 9, 0.5},
        {"forever", 1, HUGE_VALF, false, kCAFillModeRemoved, 1000.5, 0.5},
        {"forever (largest float)", 0.7, FLT_MAX, false, kCAFillModeRemoved, 7.35, 0.5},
        {"default duration", 0, 0, false, kCAFillModeRemoved, 0.125, 0.5},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto a = make<CABasicAnimation>();
        a->setDuration(k.duration);
        a->setRepeatCount(k.repeatCount);
        a->setAutoreverses(k.autoreverses);
        a->setFillMode(k.fill);
        auto u = a->unitTimeAt(k.local);
        // Stops the test when just one side has a value, so the comparison below does not read an
        // empty expectation.
        ASSERT_EQ(u.has_value(), k.unit.has_value());
        if (u) {
            EXPECT_NEAR(*u, *k.unit, 1e-9);
        }
    }
}

// Checks the shape of the curves rather than exact samples: fixed ends, no step backwards, and the
// side of the straight line on which each one lies.
TEST_F(CAAnimationTest, NamedTimingCurvesBendTheWayTheirNamesSay) {
    auto linear = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
    auto in = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
    auto out = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    auto both = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    for (auto& f : {linear, in, out, both}) {
        EXPECT_DOUBLE_EQ(f->progressAt(0), 0);
        EXPECT_DOUBLE_EQ(f->progressAt(1), 1);
        double last = 0;
        for (int i = 1; i <= 20; ++i) {  // never goes back
            const double p = f->progressAt(i / 20.0);
            // The small allowance is for rounding in the curve solver, not for a curve that really
            // dips.
            EXPECT_GE(p, last - 1e-12);
            last = p;
        }
    }
    EXPECT_NEAR(linear->progressAt(0.3), 0.3, 1e-9);
    // Easing in starts slowly, so at 0.3 of the time less than 0.3 of the way is done; easing out
    // is the mirror case.
    EXPECT_LT(in->progressAt(0.3), 0.3);
    EXPECT_GT(out->progressAt(0.3), 0.3);
    EXPECT_NEAR(both->progressAt(0.5), 0.5, 1e-6);
    EXPECT_NEAR(both->progressAt(0.25) + both->progressAt(0.75), 1, 1e-6);  // symmetric
}

// Each path is read from the model, then written to a copy and read back. Reading a scale or
// rotation means taking the matrix apart, so the round trip also checks that the parts are put
// together again correctly.
TEST_F(CAAnimationTest, KeyPathsReachIntoTransformsAndStructs) {
    auto layer = plainLayer();
    layer->setPosition({10, 20});
    // The scale is the same in x and y, so scale 2 and a quarter turn can both be recovered from
    // the matrix whichever is applied first.
    layer->setTransform(CATransform3DRotate(CATransform3DMakeScale(2, 2, 1), kPi / 2, 0, 0, 1));
    struct Case {
        const char* path;
        double expected;
        double written;
    } cases[] = {
        {"transform.scale", 2, 0.5},
        {"transform.scale.x", 2, 3},
        {"transform.rotation", kPi / 2, 0.25},
        {"transform.rotation.z", kPi / 2, 1},
        {"transform.translation.x", 0, 7},
        {"position.x", 10, 15},
        {"position.y", 20, 25},
        {"bounds.size.width", 100, 40},
        {"opacity", 1, 0.5},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_NEAR(CAKeyPathValues::valueForKeyPath(*layer, k.path).doubleValue(), k.expected, 1e-9);
        // A fresh copy for each row keeps one row's write from reaching the next, and leaves the
        // model's values as the expected ones.
        auto copy = layer->presentationLayer();
        ASSERT_TRUE(CAKeyPathValues::setValueForKeyPath(*copy, k.path, Value::real(k.written)));
        EXPECT_NEAR(CAKeyPathValues::valueForKeyPath(*copy, k.path).doubleValue(), k.written, 1e-9);
    }
    // Writing the scale keeps the rotation; writing a part keeps the rest.
    auto copy = layer->presentationLayer();
    CAKeyPathValues::setValueForKeyPath(*copy, "transform.scale", Value::real(0.5));
    EXPECT_NEAR(CAKeyPathValues::valueForKeyPath(*copy, "transform.rotation").doubleValue(), kPi / 2, 1e-9);
    CAKeyPathValues::setValueForKeyPath(*copy, "bounds.size.width", Value::real(40));
    // The height comes from plainLayer(); writing the width must not rebuild the size from
    // nothing.
    EXPECT_EQ(copy->bounds().size.height, 100);
    EXPECT_TRUE(CAKeyPathValues::valueForKeyPath(*layer, "nothing.here").isNil());
    // A known first part is not enough: position has no z, so the write is refused with false
    // instead of being dropped silently.
    EXPECT_FALSE(CAKeyPathValues::setValueForKeyPath(*copy, "position.z", Value::real(1)));
}

// Covers the kinds of value one by one, since each is blended by its own rule, and ends with
// values that have no in-between.
TEST_F(CAAnimationTest, ValuesInterpolateByKind) {
    using namespace CAKeyPathValues;
    // 1 + 0.25 * (3 - 1) = 1.5.
    EXPECT_DOUBLE_EQ(interpolate(Value::real(1), Value::real(3), 0.25).doubleValue(), 1.5);
    auto point =
        interpolate(NSValue_UIGeometry::valueWithCGPoint({0, 10}), NSValue_UIGeometry::valueWithCGPoint({10, 30}), 0.5);
    EXPECT_EQ(NSValue_UIGeometry::CGPointValue(point).x, 5);
    EXPECT_EQ(NSValue_UIGeometry::CGPointValue(point).y, 20);
    auto rect = interpolate(NSValue_UIGeometry::valueWithCGRect(CGRectMake(0, 0, 10, 10)),
                            NSValue_UIGeometry::valueWithCGRect(CGRectMake(10, 10, 30, 50)), 0.5);
    // Origin and size are blended separately: 0 to 10 gives 5, width 10 to 30 gives 20, height 10
    // to 50 gives 30. These numbers are exact in binary, so plain equality works.
    EXPECT_EQ(NSValue_UIGeometry::CGRectValue(rect), CGRectMake(5, 5, 20, 30));
    // A quarter turn halfway is an eighth of a turn, not a squashed matrix.
    auto turn =
        interpolate(NSValue_CATransform3D::valueWithCATransform3D(CATransform3DIdentity),
                    NSValue_CATransform3D::valueWithCATransform3D(CATransform3DMakeRotation(kPi / 2, 0, 0, 1)), 0.5);
    const CATransform3D t = NSValue_CATransform3D::CATransform3DValue(turn);
    // Averaging the matrices entry by entry would give m11 = (1 + 0) / 2 = 0.5; turning by 45
    // degrees gives about 0.707.
    EXPECT_NEAR(t.m11, std::cos(kPi / 4), 1e-9);
    EXPECT_NEAR(t.m12, std::sin(kPi / 4), 1e-9);
    auto colour = interpolate(Value(UIColor::blackColor()), Value(UIColor::whiteColor()), 0.5).as<UIColor>();
    ASSERT_TRUE(colour);
    CGFloat r, g, b, a;
    colour->getRedGreenBlueAlpha(&r, &g, &b, &a);
    EXPECT_NEAR(r, 0.5, 1e-9);
    EXPECT_NEAR(a, 1, 1e-9);
    // Values that do not interpolate switch at the end.
    EXPECT_EQ(interpolate(Value("a"), Value("b"), 0.99).str(), "a");
    EXPECT_EQ(interpolate(Value("a"), Value("b"), 1).str(), "b");
    EXPECT_DOUBLE_EQ(add(Value::real(2), Value::real(3)).doubleValue(), 5);
    // A number and a string do not add; the answer is nil rather than one of the two operands.
    EXPECT_TRUE(add(Value::real(2), Value("x")).isNil());
}

// Follows one animation from adding to removal: 0 at the start, 0.25 after 0.5 of 2 seconds, still
// attached at 1.99, gone at 2. The steps around the end are small so that an early or late stop
// shows.
TEST_F(CAAnimationTest, PresentationFollowsTheClockAndTheAnimationEndsExactlyOnTime) {
    auto layer = plainLayer();
    auto fade = CABasicAnimation::withKeyPath("opacity");
    fade->setFromValue(Value::real(0));
    fade->setToValue(Value::real(1));
    fade->setDuration(2);
    auto delegate = std::make_shared<RecordingDelegate>();
    fade->setDelegate(delegate);
    layer->addAnimationForKey(fade, "fade");
    EXPECT_FLOAT_EQ(layer->opacity(), 1);  // the model never changes
    EXPECT_NEAR(shown(layer)->opacity(), 0, 1e-6);
    EXPECT_TRUE(engine()->isTicking());
    advance(0.5);
    EXPECT_NEAR(shown(layer)->opacity(), 0.25, 1e-6);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start"}));
    advance(1.49);
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"fade"}));
    advance(0.01);
    EXPECT_TRUE(layer->animationKeys().empty());  // removed on completion
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "stop finished"}));
    // With the animation removed this is the model's own value. It equals the toValue here, so the
    // layer does not jump at the end.
    EXPECT_FLOAT_EQ(shown(layer)->opacity(), 1);
    EXPECT_FALSE(engine()->isTicking());
    EXPECT_EQ(fade->delegate(), nullptr);  // let go once stopped
    // Presentation copies take a nil colour as it is, without complaint.
    EXPECT_FALSE(log().contains("could not set nil"));
}

// The model (10) and the shown value (4) differ on purpose, so each row tells which of them filled
// the gap. With to and by, the start is 6 - 2 = 4. With by alone, the start is the shown 4 and the
// end 4 + 2 = 6. With from alone, the end is the model's 10, so halfway is 5.
TEST_F(CAAnimationTest, MissingEndsFillInFromWhatIsShownAndFromTheModel) {
    struct Case {
        const char* name;
        Value from, to, by;
        double atStart, atHalf, atEnd;  // the model is 10, and an earlier animation shows 4
    } cases[] = {
        {"from and to", Value::real(0), Value::real(2), Value(), 0, 1, 2},
        {"from only: to the model", Value::real(0), Value(), Value(), 0, 5, 10},
        {"to only: from what is shown", Value(), Value::real(8), Value(), 4, 6, 8},
        {"from and by", Value::real(1), Value(), Value::real(2), 1, 2, 3},
        {"to and by", Value(), Value::real(6), Value::real(2), 4, 5, 6},
        {"by only", Value(), Value(), Value::real(2), 4, 5, 6},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto layer = plainLayer();
        layer->setCornerRadius(10);
        // Added first, so the animation under test applies on top of it and finds 4 as the shown
        // value when it begins.
        auto held = CABasicAnimation::withKeyPath("cornerRadius");  // shows 4 while it lasts
        held->setFromValue(Value::real(4));
        held->setToValue(Value::real(4));
        // Must outlast the 1.5 seconds each row takes, or the shown value would fall back to the
        // model in the middle.
        held->setDuration(100);
        layer->addAnimationForKey(held, "held");
        auto a = CABasicAnimation::withKeyPath("cornerRadius");
        a->setFromValue(k.from);
        a->setToValue(k.to);
        a->setByValue(k.by);
        a->setDuration(1);
        // The last check is at 1.5 s, half a second past the end. It needs both the forwards fill,
        // which holds the end value, and the animation staying on the layer.
        a->setFillMode(kCAFillModeForwards);
        a->setRemovedOnCompletion(false);
        layer->addAnimationForKey(a, "radius");
        EXPECT_NEAR(shown(layer)->cornerRadius(), k.atStart, 1e-9);
        advance(0.5);
        EXPECT_NEAR(shown(layer)->cornerRadius(), k.atHalf, 1e-9);
        advance(1);
        EXPECT_NEAR(shown(layer)->cornerRadius(), k.atEnd, 1e-9);
        // Ends the 100-second animation here instead of leaving it to the engine's sweep for
        // layers that no longer exist.
        layer->removeAllAnimations();
    }
}

// An endless animation has no end to report, so its delegate hears of a stop just when it is
// removed, and then as not finished.
TEST_F(CAAnimationTest, AnEndlessKeptRotationRunsUntilRemovedAndThenStopsUnfinished) {
    auto mask = plainLayer();
    auto spin = CABasicAnimation::withKeyPath("transform.rotation");
    spin->setToValue(Value::real(2 * kPi));  // from the current value
    spin->setDuration(1);
    spin->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    spin->setRemovedOnCompletion(false);
    spin->setRepeatCount(HUGE_VALF);
    spin->setFillMode(kCAFillModeForwards);
    auto delegate = std::make_shared<RecordingDelegate>();
    spin->setDelegate(delegate);
    mask->addAnimationForKey(spin, "rotate");
    // Ten whole turns and a quarter, so the angle should be a quarter of 2 pi, which is pi / 2.
    advance(10.25);
    EXPECT_EQ(mask->animationForKey("rotate"), spin);
    const double r = CAKeyPathValues::valueForKeyPath(*shown(mask), "transform.rotation").doubleValue();
    // An angle read back from a matrix is known only up to whole turns. The remainder by 2 pi
    // makes equal directions compare as equal.
    EXPECT_NEAR(std::remainder(r - kPi / 2, 2 * kPi), 0, 1e-6);  // a quarter of the way round
    EXPECT_TRUE(engine()->isTicking());
    mask->removeAnimationForKey("rotate");
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start"}));  // told on the next turn
    // The notice was put off at removal; this runs the loop's turn that delivers it.
    drainMainRunLoop();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "stop cut short"}));
    EXPECT_FALSE(engine()->isTicking());
}

// Adding under a key in use removes the earlier animation first. Two seconds is past both ends, so
// a first animation that had been left running would have reported a finished stop at 1 s instead.
TEST_F(CAAnimationTest, AnotherAnimationUnderTheSameKeyCutsTheFirstShort) {
    auto layer = plainLayer();
    auto first = CABasicAnimation::withKeyPath("opacity");
    first->setDuration(1);
    auto firstDelegate = std::make_shared<RecordingDelegate>();
    first->setDelegate(firstDelegate);
    layer->addAnimationForKey(first, "fade");
    auto second = CABasicAnimation::withKeyPath("opacity");
    second->setDuration(1);
    layer->addAnimationForKey(second, "fade");
    advance(2);
    EXPECT_EQ(firstDelegate->events.back(), "stop cut short");
}

// An empty key replaces nothing, so both animations stay on the layer together, and
// animationKeys() does not list them. hasAnimations() and the engine's count are the ways to see
// them.
TEST_F(CAAnimationTest, KeylessAnimationsStackAndEachEndsOnItsOwn) {
    auto dot = plainLayer();
    auto shrink = CABasicAnimation::withKeyPath("transform.scale");
    shrink->setFromValue(Value::real(1));
    shrink->setToValue(Value::real(0));
    shrink->setDuration(0.7);
    shrink->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    // Counts as endless, like HUGE_VALF.
    shrink->setRepeatCount(FLT_MAX);
    dot->addAnimationForKey(shrink, "");
    auto fade = CABasicAnimation::withKeyPath("opacity");
    // No toValue, so it runs up to the model's opacity of 1.
    fade->setFromValue(Value::real(0));
    fade->setDuration(1);
    dot->addAnimationForKey(fade, "");
    EXPECT_TRUE(dot->animationKeys().empty());  // none has a key
    advance(0.35);
    // Half of a 0.7-second pass. The curve is symmetric, so half the time is half the way, and 1
    // to 0 shows 0.5.
    EXPECT_NEAR(CAKeyPathValues::valueForKeyPath(*shown(dot), "transform.scale").doubleValue(), 0.5, 1e-6);
    advance(1);
    EXPECT_TRUE(dot->hasAnimations());  // the endless one stays
    EXPECT_FLOAT_EQ(shown(dot)->opacity(), 1);
    // The count covers all layers, so this also says that no other animation is running during the
    // test.
    EXPECT_EQ(engine()->runningCount(), 1u);
    dot->removeAllAnimations();
}

// The first two children set no duration and so span the group's whole second; the third has its
// own window inside each pass. The group alone repeats, and its children start over with every
// pass.
TEST_F(CAAnimationTest, GroupChildrenRunOnTheGroupsTimeAndTakeItsDuration) {
    auto ring = plainLayer();
    ring->setOpacity(1);
    auto start = CABasicAnimation::withKeyPath("cornerRadius");
    start->setFromValue(Value::real(0.015));
    start->setToValue(Value::real(0.515));
    auto end = CABasicAnimation::withKeyPath("opacity");
    end->setFromValue(Value::real(0.485));
    end->setToValue(Value::real(0.985));
    auto late = CABasicAnimation::withKeyPath("borderWidth");  // the second half only
    late->setFromValue(Value::real(0));
    late->setToValue(Value::real(10));
    // Measured on the group's time from the start of each pass, not on the layer's clock.
    late->setBeginTime(0.5);
    late->setDuration(0.5);
    auto group = make<CAAnimationGroup>();
    group->setAnimations(A({Value(start), Value(end), Value(late)}));
    group->setDuration(1);
    group->setRepeatCount(HUGE_VALF);
    group->setRemovedOnCompletion(false);
    group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    ring->addAnimationForKey(group, "progress");
    // A quarter into the third pass. Both children without a duration span 0.5, so each has moved
    // 0.5 * 0.25 = 0.125.
    advance(2.25);
    EXPECT_NEAR(shown(ring)->cornerRadius(), 0.015 + 0.125, 1e-6);
    EXPECT_NEAR(shown(ring)->opacity(), 0.485 + 0.125, 1e-6);
    EXPECT_EQ(shown(ring)->borderWidth(), 0);  // not begun in this pass: the model
    // Now 2.75, or 0.75 into the pass: the late child is (0.75 - 0.5) / 0.5 = halfway, so 0 to 10
    // shows 5.
    advance(0.5);
    EXPECT_NEAR(shown(ring)->borderWidth(), 5, 1e-6);
    ring->removeAllAnimations();
}

// Looks at the spring in two ways: springValueAt takes seconds, curveProgress takes the fraction
// of the duration. Ratios below 1 swing past the target, while 1 and above approach it from one
// side.
TEST_F(CAAnimationTest, ASpringSettlesAtItsTargetAndAnUnderdampedOneOvershoots) {
    auto spring = make<CASpringAnimation>();
    EXPECT_DOUBLE_EQ(spring->springValueAt(0), 0);
    EXPECT_NEAR(spring->springValueAt(spring->settlingDuration()), 1, 0.01);
    double peak = 0;
    for (double t = 0; t < spring->settlingDuration(); t += 0.01) peak = std::max(peak, spring->springValueAt(t));
    // In theory the first peak at this ratio is about 1.16, so 1.05 leaves ample room for the
    // 0.01-second sampling.
    EXPECT_GT(peak, 1.05);  // damping ratio 0.5 overshoots
    struct Case {
        double ratio;
        bool overshoots;
    } cases[] = {{0.3, true}, {1, false}, {2, false}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.ratio);
        auto s = make<CASpringAnimation>();
        s->configureForDurationDampingRatio(0.3, k.ratio, 0);
        EXPECT_NEAR(s->curveProgress(0.999), 1, 0.01);  // at rest by the end of the duration
        // Exactly 1, not merely close: the small rest of motion that a spring still has must not
        // remain in the final value.
        EXPECT_EQ(s->curveProgress(1), 1);
        double top = 0;
        for (double u = 0; u < 1; u += 0.01) top = std::max(top, s->curveProgress(u));
        // The margin over 1 keeps rounding near the target from counting as an overshoot.
        EXPECT_EQ(top > 1.001, k.overshoots);
    }
}

// The block must wait for the animation added between begin and commit, not run at the commit
// itself. The checks at 0.49 and 0.51 s close in on the end at 0.5 s.
TEST_F(CAAnimationTest, ATransactionsCompletionWaitsForItsAnimations) {
    auto layer = plainLayer();
    std::vector<std::string> log;
    CATransaction::begin();
    CATransaction::setCompletionBlock([&] { log.push_back("done"); });
    auto a = CABasicAnimation::withKeyPath("opacity");
    a->setDuration(0.5);
    layer->addAnimationForKey(a, "a");
    CATransaction::commit();
    advance(0.49);
    EXPECT_TRUE(log.empty());
    advance(0.02);
    EXPECT_EQ(log, (std::vector<std::string>{"done"}));
}

// Goes through the conditions for an implicit animation one at a time: shown window, actions
// enabled, and a layer that is not a view's own.
TEST_F(CAAnimationTest, LayersInAShownWindowAnimateImplicitlyUnlessActionsAreOff) {
    auto window = makeShownWindow();
    auto bar = CALayer::layer(CALayer::staticClass());
    // The layer must be in the window before the change, because the action is looked up at the
    // moment the property is set.
    window->layer()->addSublayer(bar);
    bar->setOpacity(0);  // implicit: 0.25 s
    EXPECT_FLOAT_EQ(bar->opacity(), 0);
    // The model already says 0, while the copy still shows the old value, the default 1, from
    // which the animation starts.
    EXPECT_NEAR(shown(bar)->opacity(), 1, 1e-6);
    advance(0.25);
    EXPECT_FLOAT_EQ(shown(bar)->opacity(), 0);
    EXPECT_FALSE(bar->hasAnimations());

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // Besides testing the switch, this puts the model back at 1 at once, so the next change has a
    // full range to run through.
    bar->setOpacity(1);
    CATransaction::commit();
    EXPECT_FALSE(bar->hasAnimations());

    CATransaction::begin();
    CATransaction::setAnimationDuration(1);
    bar->setOpacity(0);
    CATransaction::commit();
    advance(0.5);
    EXPECT_NEAR(shown(bar)->opacity(), 0.2, 0.01);  // the default curve is 80 % there at half time

    auto loose = plainLayer();  // in no window
    loose->setOpacity(0.5);
    EXPECT_FALSE(loose->hasAnimations());
    auto view = makeView(CGRectMake(0, 0, 10, 10));  // a view's own layer: only in blocks
    window->addSubview(view);
    view->setAlpha(0.5);
    EXPECT_FALSE(view->layer()->hasAnimations());
}

// The view has a plain colour before and after, so one pixel in the middle is enough to tell how
// far the dissolve has come.
TEST_F(CAAnimationTest, AFadeTransitionCrossDissolvesTheOldLookIntoTheNew) {
    auto view = makeView(CGRectMake(0, 0, 40, 40));
    view->setBackgroundColor(UIColor::redColor());
    auto fade = make<CATransition>();
    fade->setDuration(1);
    fade->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    // Must come before the colour change: the picture of the old look is taken when the transition
    // is added.
    view->layer()->addAnimationForKey(fade, "fade");
    view->setBackgroundColor(UIColor::blueColor());
    advance(0.5);
    uint32_t mid = pixelAt(renderViewToContext(*view, 1), 20, 20);
    // An even mix would put red and blue near 127 each. The low limit of 60 asks just that both
    // are clearly present, not for an exact blend.
    EXPECT_GT((mid >> 24) & 255, 60u);  // red still there
    EXPECT_GT((mid >> 8) & 255, 60u);   // and blue coming
    advance(0.6);
    EXPECT_FALSE(view->layer()->hasAnimations());
    EXPECT_TRUE(near(pixelAt(renderViewToContext(*view, 1), 20, 20), 0x0000FFFF));
}

// The layer dies at the end of the inner block with its animation still on it. The engine then has
// to notice the loss by itself, stop the animation and tell the delegate, which the test keeps
// alive.
TEST_F(CAAnimationTest, AnimationsOfLayersThatAreGoneStopUnfinished) {
    auto delegate = std::make_shared<RecordingDelegate>();
    {
        auto layer = plainLayer();
        auto a = CABasicAnimation::withKeyPath("opacity");
        // An infinite duration rules out a normal end, so a stop can come only from the loss of
        // the layer.
        a->setDuration(HUGE_VAL);
        a->setDelegate(delegate);
        layer->addAnimationForKey(a, "a");
    }
    // Time for several ticks at 60 a second, since the tick is what drops the animations of dead
    // layers; the drain after it delivers the notice.
    advance(0.1);
    drainMainRunLoop();
    EXPECT_EQ(delegate->events.back(), "stop cut short");
    EXPECT_EQ(engine()->runningCount(), 0u);
    EXPECT_FALSE(engine()->isTicking());
}

// Makes an animation through the runtime's class and selector names and sets it by key. It must
// come out as a real CABasicAnimation with the usual defaults for what was not set.
TEST_F(CAAnimationTest, AnimationsAreMadeByName) {
    Class basic = NSClassFromString("CABasicAnimation");
    ASSERT_NE(basic, nullptr);
    Value made = basic->performClassSelector("animationWithKeyPath:", {Value("strokeEnd")});
    auto a = made.as<CABasicAnimation>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->keyPath(), "strokeEnd");
    a->setValueForKey(Value::real(2), "duration");
    EXPECT_EQ(a->duration(), 2);
    EXPECT_TRUE(a->isRemovedOnCompletion());
    EXPECT_EQ(a->fillMode(), kCAFillModeRemoved);
}

}  // namespace
