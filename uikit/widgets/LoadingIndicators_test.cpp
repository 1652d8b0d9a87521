// The web progress bar and the dots loading view, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/CATransform3D.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/KitTestSupport.h"
#include "uikit/widgets/ZQProgressDP.h"
#include "uikit/widgets/ZQWebProgressLayer.h"

namespace {

using LoadingIndicatorsTest = KitTest;

// The timer exists and is valid from the start but must be paused: at 0.03 s a tick, five seconds
// would otherwise bring over 160 steps.
TEST_F(LoadingIndicatorsTest, TheBarIsSetUpPausedAndNeverMovesUntilStarted) {
    auto bar = ZQWebProgressLayer::layerWithFrame(CGRectMake(0, 0, 375, 4));
    EXPECT_EQ(bar->anchorPoint(), CGPointMake(0, 0.5));
    EXPECT_EQ(bar->lineWidth(), 2.0);
    EXPECT_TRUE(
        CGColorEqualToColor(bar->strokeColor(), UIColor::colorWithRedGreenBlueAlpha(1, 127.0 / 255, 0, 1)->CGColor()));
    EXPECT_EQ(bar->strokeEnd(), 0.0);
    EXPECT_EQ(bar->plusWidth(), 0.01);
    // The line runs at y 2, half the layer's height of 4, and its box has no height because the
    // path itself is flat; the line width is not counted.
    const CGRect box = CGPathGetBoundingBox(bar->path());
    EXPECT_EQ(box, CGRectMake(0, 2, 375, 0)) << "a line across the screen";
    ASSERT_NE(bar->timer(), nullptr);
    EXPECT_TRUE(bar->timer()->isValid());
    advance(5);
    EXPECT_EQ(bar->strokeEnd(), 0.0);
}

TEST_F(LoadingIndicatorsTest, TheBarCreepsQuicklyToPointEightThenSlowlyAndHaltsAtPointNineSeven) {
    auto bar = ZQWebProgressLayer::layerWithFrame(CGRectMake(0, 0, 375, 4));
    bar->startLoad();
    // Besides testing the first delay, this offset puts the later checks between two ticks, so
    // each advance below covers exactly one tick.
    advance(0.02);
    EXPECT_EQ(bar->strokeEnd(), 0.0) << "the first tick comes 0.03 s after the start";
    // Tick by tick: the value after each tick and the step then in force.
    int ticks = 0;
    CGFloat last = 0;
    // The cap ends the loop if the bar never halts; normally it ends at the first tick that
    // changes nothing.
    while (ticks < 1000) {
        advance(ZQWebProgressLayer::kTick);
        ++ticks;
        const CGFloat now = bar->strokeEnd();
        if (now == last) break;
        // The step depends on the value before the tick, so the tick that passes 0.8 is still a
        // quick one.
        const double step = last > 0.8 ? 0.001 : 0.01;
        EXPECT_NEAR(now - last, step, 1e-9) << ticks;
        if (now > 0.8) {
            EXPECT_EQ(bar->plusWidth(), 0.001);
        }
        last = now;
    }
    EXPECT_GE(last, 0.97);
    // The halt is tested against a value that grows in steps, so the bar may stop up to one slow
    // step beyond 0.97.
    EXPECT_LT(last, 0.97 + 0.001 + 1e-9);
    // 0.80 in steps of 0.01 is 80 ticks, 0.17 in steps of 0.001 is 170, and the last tick, which
    // finds no change, makes 251. The tolerance absorbs rounding in the running sum near the two
    // thresholds.
    EXPECT_NEAR(ticks, 81 + 170, 3) << "about 81 quick ticks, then 170 slow ones";
    EXPECT_TRUE(bar->animationKeys().empty()) << "steps are not animated";
    advance(3);
    EXPECT_EQ(bar->strokeEnd(), last) << "halted until finishedLoad";
}

TEST_F(LoadingIndicatorsTest, FinishingFillsTheBarAtOnceAndRemovesItAQuarterSecondLater) {
    auto host = make<CALayer>();
    auto bar = ZQWebProgressLayer::layerWithFrame(CGRectMake(0, 0, 375, 4));
    host->addSublayer(bar);
    bar->startLoad();
    // Thirty ticks of 0.01 give 0.3; the extra millisecond makes sure that the thirtieth has
    // fired.
    advance(0.03 * 30 + 0.001);
    EXPECT_NEAR(bar->strokeEnd(), 0.3, 1e-9);
    // Kept here because finishedLoad clears the bar's own pointer, and the test still has to see
    // that the timer was closed.
    auto timer = bar->timer();
    bar->finishedLoad();
    EXPECT_EQ(bar->strokeEnd(), 1.0);
    EXPECT_TRUE(bar->animationKeys().empty());
    EXPECT_EQ(bar->timer(), nullptr);
    EXPECT_FALSE(timer->isValid());
    // 0.24 s and then 0.26 s lie on either side of the quarter second: the full bar must still be
    // showing at the first and be gone at the second.
    advance(0.24);
    EXPECT_EQ(bar->superlayer(), host);
    EXPECT_FALSE(bar->isHidden());
    advance(0.02);
    EXPECT_EQ(bar->superlayer(), nullptr);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(LoadingIndicatorsTest, ABarThatGoesAwayClosesItsTicker) {
    auto bar = ZQWebProgressLayer::layerWithFrame(CGRectMake(0, 0, 375, 4));
    bar->startLoad();
    auto timer = bar->timer();
    std::weak_ptr<ZQWebProgressLayer> weak = bar;
    advance(0.001);  // the implicit transaction lets go of the layer
    bar.reset();
    EXPECT_TRUE(weak.expired()) << "the ticker holds the bar weakly";
    EXPECT_FALSE(timer->isValid());
    // Runs the clock on so that a tick still scheduled would fire now, with the bar already gone.
    advance(1);
}

// Checks the geometry that makes one dot a ring: each copy is turned 2π/9, or 40 degrees, from the
// one before, and nine of them close the circle. Each also starts about 0.078 s later, so the nine
// delays together fill about 0.7 s.
TEST_F(LoadingIndicatorsTest, TheDotsRingIsNineShrinkingCopiesOfOneDot) {
    auto dots = makeView<ZQProgressDP>(CGRectMake(0, 0, 100, 100));
    auto replicator = dots->replayer();
    auto dot = dots->dotLayer();
    ASSERT_TRUE(replicator && dot);
    EXPECT_EQ(replicator->superlayer(), dots->layer());
    EXPECT_EQ(replicator->frame(), CGRectMake(0, 0, 100, 100));
    EXPECT_EQ(replicator->instanceCount(), 9);
    EXPECT_DOUBLE_EQ(replicator->instanceDelay(), 0.07777777645323011);
    EXPECT_TRUE(CATransform3DEqualToTransform(replicator->instanceTransform(),
                                              CATransform3DMakeRotation(0.6981317007977318, 0, 0, 1)));
    EXPECT_EQ(dot->superlayer(), replicator);
    // The view's centre is (50, 50), so this puts the dot 40 points above it, which is the ring's
    // radius.
    EXPECT_EQ(dot->position(), CGPointMake(50, 10));
    EXPECT_EQ(dot->bounds(), CGRectMake(0, 0, 13, 13));
    EXPECT_EQ(dot->cornerRadius(), 6.5);
    // At scale 0 the dot is invisible unless an animation overrides it, which is what hides the
    // copies still waiting for their turn.
    EXPECT_TRUE(CATransform3DEqualToTransform(dot->transform(), CATransform3DMakeScale(0, 0, 0)));
    EXPECT_FALSE(dot->hasAnimations()) << "not animated until shown";
    dots->show();
    EXPECT_TRUE(dot->hasAnimations());
    EXPECT_TRUE(dot->animationKeys().empty()) << "added without a key";
    dots->dismiss();
    EXPECT_FALSE(dot->hasAnimations());
}

// Pixels of the ring just after show: the first dot has started shrinking,
// the copies whose turn has not come are still invisible (scale 0), and
// nothing is drawn off the ring.
TEST_F(LoadingIndicatorsTest, DotsWhoseTurnHasNotComeAreNotDrawn) {
    auto window = makeShownWindow();
    auto dots = makeView<ZQProgressDP>(CGRectMake(0, 0, 100, 100));
    // A white ground lets the test below count every pixel that is not close to white as drawn.
    dots->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(dots);
    dots->show();
    advance(0.05);  // the first dot is in its first 0.08 s; the eight others wait
    updateScreen();
    auto picture = renderViewToContext(*dots);
    // Saves the picture for a look by eye when DOTS_PNG names a file; the checks do not depend on
    // it.
    if (const char* out = std::getenv("DOTS_PNG")) renderViewToPNG(*dots, out);
    auto grey = [&](double x, double y) { return !near(pixelAt(picture, x, y), 0xFFFFFFFF, 8); };
    // The first dot, at the top of the ring, shows (shrinking from full size).
    EXPECT_TRUE(grey(50, 10));
    // The other places on the ring (40 degrees apart about the centre) are empty.
    for (int i = 1; i < 9; ++i) {
        // Places are measured from the top of the ring. For i = 1 the angle is 40 degrees, which
        // gives about x 75.7 and y 19.4.
        const double angle = 0.6981317007977318 * i;
        const double x = 50 - 40 * std::sin(-angle), y = 50 - 40 * std::cos(-angle);
        EXPECT_FALSE(grey(x, y)) << "copy " << i << " at " << x << "," << y;
    }
    // Nothing anywhere but the first dot's place.
    int stray = 0;
    // Samples every point of the view. The dot's radius is 6.5, so a limit of 8 points around (50,
    // 10) leaves room for its soft edge.
    for (double y = 0; y < 100; y += 1)
        for (double x = 0; x < 100; x += 1)
            if (grey(x, y) && std::hypot(x - 50, y - 10) > 8) ++stray;
    EXPECT_EQ(stray, 0);
    dots->dismiss();
}

TEST_F(LoadingIndicatorsTest, TheTitleCyclesItsTrailingDotsEveryFifthOfASecond) {
    auto dots = makeView<ZQProgressDP>(CGRectMake(0, 0, 100, 100));
    dots->showWithTitle(Value("Loading"));
    auto label = dots->label();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->superview(), dots);
    // The view is 100 points high, so the title sits 8 points below its bottom edge.
    EXPECT_EQ(label->frame().origin.y, 108);
    EXPECT_NEAR(CGRectGetMidX(label->frame()), 50, 1e-9);
    // The first text is read before any tick. The first tick shows three dots again, which is why
    // "Loading..." is expected twice before the count drops to two, to one and back to three.
    std::vector<std::string> texts{label->text().str()};
    for (int i = 0; i < 4; ++i) {
        advance(0.2);
        texts.push_back(label->text().str());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Loading...", "Loading...", "Loading..", "Loading.", "Loading..."}));
}

TEST_F(LoadingIndicatorsTest, DismissIsFinalAndHarmlessTwice) {
    // The inner block holds the strong pointer to the view, so after it the view can live on only
    // if something else, such as the title timer, still keeps it.
    std::weak_ptr<ZQProgressDP> weak;
    {
        auto dots = makeView<ZQProgressDP>(CGRectMake(0, 0, 100, 100));
        weak = dots;
        dots->showWithTitle(Value("Wait"));
        // Timer and label are held here so that they can still be examined after dismiss has let
        // them go.
        auto timer = dots->timer();
        auto label = dots->label();
        dots->dismiss();
        EXPECT_FALSE(timer->isValid());
        EXPECT_EQ(label->superview(), nullptr);
        EXPECT_EQ(dots->replayer(), nullptr) << "the ring left the view";
        dots->dismiss();
        // A late show must not build the ring again.
        dots->show();
        EXPECT_EQ(dots->dotLayer(), nullptr) << "no dots after dismiss";
    }
    advance(0.001);
    EXPECT_TRUE(weak.expired()) << "the title timer let the view go";
}

}  // namespace
