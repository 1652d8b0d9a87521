// Shape layers: the stroked part of a path, fills, and strokeEnd as progress
// bars and rings use it (animated, implicit, or set with actions off).
#include "platform/ui/CAShapeLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/Testing.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace CAShapeLayer_test {

namespace {

// Written as 0xRRGGBBAA, all fully opaque.
constexpr uint32_t kRed = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0x000000FF;

// Each test starts from the same bar, which has no visible fill because a single line encloses no
// area. Tests change the bar or add layers to the canvas, then read single pixels.
class CAShapeLayerTest : public UITest {
protected:
    // A white 100 x 100 view holding a horizontal red bar from x 10 to 90 at y 50.
    void SetUp() override {
        UITest::SetUp();
        canvas = makeView(CGRectMake(0, 0, 100, 100));
        canvas->setBackgroundColor(UIColor::whiteColor());
        bar = make<CAShapeLayer>();
        bar->setFrame(CGRectMake(0, 0, 100, 100));
        auto line = CGPathCreateMutable();
        CGPathMoveToPoint(line, nullptr, 10, 50);
        CGPathAddLineToPoint(line, nullptr, 90, 50);
        bar->setPath(line);
        bar->setStrokeColor(UIColor::redColor()->CGColor());
        // Centred on the line, the stroke covers y 45 to 55, so samples at y 50 are well inside
        // it.
        bar->setLineWidth(10);
        canvas->layer()->addSublayer(bar);
    }
    // Each call renders again, so successive checks follow property changes and clock advances.
    uint32_t at(double x, double y) { return pixelAt(renderViewToContext(*canvas, 1), x, y); }

    std::shared_ptr<UIView> canvas;
    std::shared_ptr<CAShapeLayer> bar;
};

// Compares bounding boxes, which are enough to tell which stretch of the square was kept. In the
// clamped case -1 counts as 0 and 0.125 of 400 leaves the first 50 of the top side.
TEST_F(CAShapeLayerTest, TrimmingKeepsThePartBetweenStartAndEndOfTheLength) {
    auto square = CGPathCreateWithRect(CGRectMake(0, 0, 100, 100), nullptr);  // 400 long, from the origin
    struct Case {
        const char* name;
        CGFloat start, end;
        CGRect box;  // of what is left; null when nothing is
    } cases[] = {
        {"all of it", 0, 1, CGRectMake(0, 0, 100, 100)},
        {"the first side", 0, 0.25, CGRectMake(0, 0, 100, 0)},
        {"the second side", 0.25, 0.5, CGRectMake(100, 0, 0, 100)},
        {"across a corner", 0.2, 0.3, CGRectMake(80, 0, 20, 20)},
        {"clamped", -1, 0.125, CGRectMake(0, 0, 50, 0)},
        {"start after end", 0.6, 0.4, CGRectNull},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        const CGRect box = CGPathGetBoundingBox(CAShapeLayer::trimmedPath(square, k.start, k.end));
        // A null rectangle has an infinite origin, so the differences taken by EXPECT_NEAR would
        // be useless; it is tested on its own.
        if (CGRectIsNull(k.box)) {
            EXPECT_TRUE(CGRectIsNull(box));
            continue;
        }
        EXPECT_NEAR(box.origin.x, k.box.origin.x, 1e-6);
        EXPECT_NEAR(box.origin.y, k.box.origin.y, 1e-6);
        EXPECT_NEAR(box.size.width, k.box.size.width, 1e-6);
        EXPECT_NEAR(box.size.height, k.box.size.height, 1e-6);
    }
    // Curves are measured along their length: half a circle ends opposite its start.
    auto ring = CGPathCreateMutable();
    // A full turn of radius 40 starting at (50, 10). Half its length ends at (50, 90), so the box
    // is the full 80 high but only 40 wide.
    CGPathAddArc(ring, nullptr, 50, 50, 40, -M_PI / 2, 3 * M_PI / 2, false);
    const CGRect half = CGPathGetBoundingBox(CAShapeLayer::trimmedPath(ring, 0, 0.5));
    // The tolerance leaves room for a curve flattened to chords.
    EXPECT_NEAR(half.size.height, 80, 0.5);
    EXPECT_NEAR(half.size.width, 40, 0.5);
}

TEST_F(CAShapeLayerTest, OnlyTheStrokedPartIsDrawnAndFillsFollowTheirRule) {
    // The line is 80 long from x 10, so half of it ends at x 50, between the two samples.
    bar->setStrokeEnd(0.5);
    EXPECT_TRUE(near(at(30, 50), kRed));
    EXPECT_TRUE(near(at(70, 50), kWhite));
    bar->setStrokeStart(0.5);  // nothing left
    EXPECT_TRUE(near(at(30, 50), kWhite));

    auto frame = make<CAShapeLayer>();  // two nested squares
    frame->setFrame(CGRectMake(0, 0, 100, 100));
    auto squares = CGPathCreateMutable();
    CGPathAddRect(squares, nullptr, CGRectMake(10, 10, 80, 80));
    // Both squares wind the same way, so the centre is enclosed twice: non-zero fills it and
    // even-odd leaves it open. The point (20, 20) is enclosed once and is filled under either
    // rule.
    CGPathAddRect(squares, nullptr, CGRectMake(30, 30, 40, 40));
    frame->setPath(squares);
    canvas->layer()->addSublayer(frame);
    EXPECT_TRUE(near(at(50, 50), kBlack));  // filled black by default, non-zero: no hole
    frame->setFillRule(kCAFillRuleEvenOdd);
    EXPECT_TRUE(near(at(50, 50), kWhite));
    EXPECT_TRUE(near(at(20, 20), kBlack));
    // With no fill colour the fill pass is skipped, and the white canvas shows through.
    frame->setFillColor(nullptr);
    EXPECT_TRUE(near(at(20, 20), kWhite));
}

// The model's strokeEnd stays at its default of 1 throughout; only the presentation values follow
// the clock.
TEST_F(CAShapeLayerTest, AStrokeEndAnimationGrowsTheBarOnTheClock) {
    auto grow = CABasicAnimation::withKeyPath("strokeEnd");
    grow->setFromValue(Value::real(0));
    grow->setToValue(Value::real(1));
    grow->setDuration(1);
    grow->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    bar->addAnimationForKey(grow, "grow");
    advance(0.5);
    EXPECT_TRUE(near(at(40, 50), kRed));  // up to x 50
    EXPECT_TRUE(near(at(60, 50), kWhite));
    auto shown = std::dynamic_pointer_cast<CAShapeLayer>(bar->presentationLayer());
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->strokeEnd(), 0.5, 1e-6);
    // The path must reach the presentation layer through copyPresentationValuesFrom, since it is
    // not an animated value.
    EXPECT_EQ(shown->path(), bar->path());
    advance(0.5);
    // The animation's end value equals the model's value, so the bar is full whether or not the
    // animation is still attached.
    EXPECT_TRUE(near(at(85, 50), kRed));
}

TEST_F(CAShapeLayerTest, InAWindowStrokeEndMovesImplicitlyUnlessActionsAreOff) {
    auto window = makeShownWindow();
    window->addSubview(canvas);
    bar->setStrokeEnd(0);
    // Lets the implicit change from 1 to 0 run out, so the next one starts from an empty bar.
    advance(1);
    bar->setStrokeEnd(1);  // implicit: a quarter second
    // No time has passed since the set, so the bar still shows its old, empty state.
    EXPECT_TRUE(near(at(80, 50), kWhite));
    advance(0.25);
    EXPECT_TRUE(near(at(80, 50), kRed));

    CATransaction::begin();
    // Set inside an explicit transaction, so that actions are off for this one change.
    CATransaction::setDisableActions(true);
    bar->setStrokeEnd(0.3);  // as a progress bar ticks: at once
    CATransaction::commit();
    // 0.3 of 80 ends the bar at x 34, and the clock has not been advanced since the set, so a
    // running animation would still show red at x 80.
    EXPECT_TRUE(near(at(80, 50), kWhite));
    EXPECT_TRUE(near(at(30, 50), kRed));
}

}  // namespace

}  // namespace CAShapeLayer_test
