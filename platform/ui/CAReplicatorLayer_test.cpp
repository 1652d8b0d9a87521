// Replicator layers: copies moved step by step about the centre, and each
// copy's animations running later by the instance delay.
#include "platform/ui/CAReplicatorLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/CAAnimation.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

// Pixels read as 0xRRGGBBAA, so green is bits 16 to 23.
constexpr uint32_t kRed = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A white 100 x 100 view with a replicator of the same size, whose one sublayer is a red 10 x 10
// dot centred on (50, 10).
class CAReplicatorLayerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        canvas = makeView(CGRectMake(0, 0, 100, 100));
        canvas->setBackgroundColor(UIColor::whiteColor());
        replicator = make<CAReplicatorLayer>();
        replicator->setFrame(canvas->bounds());
        dot = CALayer::layer(CALayer::staticClass());
        dot->setBounds(CGRectMake(0, 0, 10, 10));
        dot->setPosition({50, 10});
        dot->setBackgroundColor(UIColor::redColor()->CGColor());
        replicator->addSublayer(dot);
        canvas->layer()->addSublayer(replicator);
    }
    // Renders the view afresh on each call, so a check sees the properties and the clock as they
    // stand.
    uint32_t at(double x, double y) { return pixelAt(renderViewToContext(*canvas, 1), x, y); }

    std::shared_ptr<UIView> canvas;
    std::shared_ptr<CAReplicatorLayer> replicator;
    std::shared_ptr<CALayer> dot;
};

TEST_F(CAReplicatorLayerTest, CopiesTurnAboutTheCentre) {
    EXPECT_TRUE(near(at(50, 10), kRed));  // one instance by default
    EXPECT_TRUE(near(at(90, 50), kWhite));
    replicator->setInstanceCount(4);
    // Seen from the centre (50, 50) the dot lies at (0, -40); quarter turns take it to (40, 0),
    // (0, 40) and (-40, 0), the points checked below.
    replicator->setInstanceTransform(CATransform3DMakeRotation(M_PI / 2, 0, 0, 1));
    for (CGPoint p : {CGPoint{50, 10}, CGPoint{90, 50}, CGPoint{50, 90}, CGPoint{10, 50}}) {
        SCOPED_TRACE(NSStringFromCGPoint(p));
        EXPECT_TRUE(near(at(p.x, p.y), kRed));
    }
    EXPECT_TRUE(near(at(50, 50), kWhite));
    EXPECT_EQ(replicator->sublayers().size(), 1u);  // drawn, not added
}

TEST_F(CAReplicatorLayerTest, EachCopyRunsItsAnimationsTheDelayLater) {
    replicator->setInstanceCount(3);
    replicator->setInstanceTransform(CATransform3DMakeTranslation(0, 30, 0));
    replicator->setInstanceDelay(0.25);
    auto fade = CABasicAnimation::withKeyPath("opacity");
    fade->setFromValue(Value::real(1));
    fade->setToValue(Value::real(0));
    fade->setDuration(1);
    fade->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    dot->addAnimationForKey(fade, "");
    // Half a second in, the copies stand at 0.5, 0.25 and 0 seconds of the fade, so their
    // opacities are 0.5, 0.75 and 1.
    advance(0.5);
    // Red over white: green shows how transparent each copy is.
    const double expected[] = {0.5, 0.25, 0.0};  // the copies' transparency
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint32_t p = at(50, 10 + 30 * i);
        // Red has no green and white has it in full, so the green that remains is one minus the
        // copy's opacity.
        EXPECT_NEAR(((p >> 16) & 255) / 255.0, expected[i], 0.03);
        EXPECT_EQ(p >> 24, 255u);
    }
}

}  // namespace
