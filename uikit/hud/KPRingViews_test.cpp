/*
 * Checks the ring views and the gradient layer mostly by reading the layers, paths and animations
 * they build, without running any clock. The ring tests set radius and stroke first and then ask
 * for the layer, because asking is what creates it. The last test draws a view into a bitmap and
 * compares pixels, since a gradient leaves nothing else to read.
 */
#include <gtest/gtest.h>

#include "platform/ui/CAAnimation.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/hud/KPIndefiniteAnimatedView.h"
#include "uikit/hud/KPProgressAnimatedView.h"
#include "uikit/hud/KPRadialGradientLayer.h"
#include "uikit/widgets/KitTestSupport.h"

namespace {

class KPRingViewsTest : public KitTest {};

// The side is twice the sum of radius, half the thickness and 5 points of margin: radius 18 with
// thickness 2 gives 2 * (18 + 1 + 5) = 48, and radius 10 with thickness 4 gives 2 * (10 + 2 + 5) =
// 34.
TEST_F(KPRingViewsTest, RingGeometryFollowsRadiusAndThicknessWithAFivePointMargin) {
    struct Case {
        CGFloat radius, thickness, side;
    } cases[] = {{18, 2, 48}, {24, 2, 60}, {10, 4, 34}};
    for (const auto& c : cases) {
        auto ring = makeView<KPIndefiniteAnimatedView>();
        ring->setRadius(c.radius);
        ring->setStrokeThickness(c.thickness);
        // Two very different proposals must give the same side, so the view may not fit itself to
        // the size it is offered.
        EXPECT_EQ(ring->sizeThatFits(CGSizeMake(500, 3)).width, c.side);
        EXPECT_EQ(ring->sizeThatFits(CGSizeZero).height, c.side);
        auto layer = ring->indefiniteAnimatedLayer();
        EXPECT_EQ(layer->bounds().size.width, c.side);
        EXPECT_EQ(layer->lineWidth(), c.thickness);
        EXPECT_EQ(layer->lineCap(), kCALineCapRound);
    }
}

// Two motions run at once: the mask makes one full turn a second, while the stroke's ends move
// along the path. Both ends travel 0.5 and stay 0.47 apart (0.485 - 0.015 and 0.985 - 0.515), so
// the visible arc keeps its length.
TEST_F(KPRingViewsTest, TurningRingAnimatesItsMaskAndStrokeForever) {
    auto ring = makeView<KPIndefiniteAnimatedView>();
    ring->setRadius(18);
    ring->setStrokeThickness(2);
    auto layer = ring->indefiniteAnimatedLayer();
    ASSERT_TRUE(layer->mask());
    EXPECT_TRUE(layer->mask()->contents()) << "the angle mask comes from the resource bundle";
    auto rotate = std::dynamic_pointer_cast<CABasicAnimation>(layer->mask()->animationForKey("rotate"));
    ASSERT_TRUE(rotate);
    EXPECT_EQ(rotate->keyPath(), "transform.rotation");
    EXPECT_DOUBLE_EQ(rotate->toValue().doubleValue(), 2 * M_PI);
    EXPECT_EQ(rotate->duration(), 1.0);
    EXPECT_TRUE(std::isinf(rotate->repeatCount()));
    EXPECT_FALSE(rotate->removedOnCompletion());
    auto group = std::dynamic_pointer_cast<CAAnimationGroup>(layer->animationForKey("progress"));
    ASSERT_TRUE(group);
    auto parts = group->animationList();
    // The group's order matters here: the casts below expect the start animation first and the end
    // animation second.
    ASSERT_EQ(parts.size(), 2u);
    auto start = std::dynamic_pointer_cast<CABasicAnimation>(parts[0]);
    auto end = std::dynamic_pointer_cast<CABasicAnimation>(parts[1]);
    EXPECT_EQ(start->keyPath(), "strokeStart");
    EXPECT_DOUBLE_EQ(start->fromValue().doubleValue(), 0.015);
    EXPECT_DOUBLE_EQ(start->toValue().doubleValue(), 0.515);
    EXPECT_EQ(end->keyPath(), "strokeEnd");
    EXPECT_DOUBLE_EQ(end->fromValue().doubleValue(), 0.485);
    EXPECT_DOUBLE_EQ(end->toValue().doubleValue(), 0.985);
}

TEST_F(KPRingViewsTest, LayerSurvivesRedundantChangesAndIsRebuiltAfterRealOnes) {
    auto window = makeShownWindow();
    auto ring = makeView<KPIndefiniteAnimatedView>();
    ring->setStrokeColor(UIColor::redColor());  // before the layer exists: no failure
    ring->setRadius(18);
    ring->setStrokeThickness(2);
    ring->sizeToFit();
    window->addSubview(ring);
    auto layer = ring->indefiniteAnimatedLayer();
    EXPECT_EQ(layer->superlayer(), ring->layer());
    EXPECT_TRUE(CGColorEqualToColor(layer->strokeColor(), UIColor::redColor()->CGColor()));
    // Half of the 48-point side, so the layer sits in the middle of the view that sizeToFit made.
    EXPECT_EQ(layer->position().x, 24);

    // Setting the value already held must keep the same layer object, or the running animations
    // would start again.
    ring->setRadius(18);
    EXPECT_EQ(ring->indefiniteAnimatedLayer(), layer);
    EXPECT_TRUE(layer->animationForKey("progress"));
    const int layouts = ring->layoutCount();
    ring->setFrame(ring->frame());
    EXPECT_EQ(ring->layoutCount(), layouts) << "the same frame lays nothing out";

    ring->setRadius(24);
    auto rebuilt = ring->indefiniteAnimatedLayer();
    EXPECT_NE(rebuilt, layer);
    EXPECT_EQ(rebuilt->superlayer(), ring->layer());
    EXPECT_EQ(layer->superlayer(), nullptr);

    ring->removeFromSuperview();
    EXPECT_EQ(rebuilt->superlayer(), nullptr) << "leaving the superview drops the layer and its animations";
    window->addSubview(ring);
    EXPECT_NE(ring->indefiniteAnimatedLayer(), rebuilt);
    EXPECT_TRUE(ring->indefiniteAnimatedLayer()->animationForKey("progress"));
}

// The stroke end of 0.25 is set twice on purpose. The first call has no layer to reach, so the
// second must be passed on although the stored value is unchanged; a setter that returned early on
// an equal value would fail here.
TEST_F(KPRingViewsTest, ProgressRingStartsAtTheTopAndShowsItsStrokeEnd) {
    auto ring = makeView<KPProgressAnimatedView>();
    ring->setRadius(18);
    ring->setStrokeThickness(2);
    ring->setStrokeEnd(0.25);  // no layer yet: stored only
    auto layer = ring->ringAnimatedLayer();
    EXPECT_EQ(layer->strokeEnd(), 1.0) << "a new layer starts whole";
    EXPECT_FALSE(layer->mask());
    EXPECT_FALSE(layer->hasAnimations());
    ring->setStrokeEnd(0.25);
    EXPECT_EQ(layer->strokeEnd(), 0.25);
    const auto& first = layer->path()->elements().front();
    EXPECT_NEAR(first.points[0].x, 24, 1e-9);
    EXPECT_NEAR(first.points[0].y, 24 - 18, 1e-9) << "the arc begins at the top";
}

// The corner pixel lies about 157 points from the centre (149 across, 49 down), well past the
// radius of 100. A quarter of white remains there: 255 * 0.25 is about 64, or 0x40.
TEST_F(KPRingViewsTest, GradientIsClearAtItsCentreAndDarkestFromTheShorterSideOut) {
    auto window = makeShownWindow();
    auto host = makeView<UIView>(CGRectMake(0, 0, 200, 100));
    window->addSubview(host);
    auto gradient = make<KPRadialGradientLayer>();
    gradient->setFrame(host->bounds());
    gradient->setGradientCenter(CGPointMake(50, 50));
    gradient->setNeedsDisplay();
    host->layer()->addSublayer(gradient);
    host->setBackgroundColor(UIColor::whiteColor());
    auto picture = renderViewToContext(*host);
    EXPECT_TRUE(near(pixelAt(picture, 50, 50), 0xFFFFFFFF, 4));
    // Beyond a radius of 100 (the shorter side): black at 0.75 over white.
    EXPECT_TRUE(near(pixelAt(picture, 199, 99), 0x404040FF, 4)) << std::hex << pixelAt(picture, 199, 99);
    // Pixels read as red, green, blue, alpha from the top byte, so the shift leaves red. At 50 of
    // 100 points the alpha is about 0.375 and red about 0x9F; the wide limits ask just for a value
    // between the two ends.
    const uint32_t halfway = pixelAt(picture, 100, 50);
    EXPECT_LT(halfway >> 24, 0xF0u);
    EXPECT_GT(halfway >> 24, 0x40u);
}

}  // namespace
