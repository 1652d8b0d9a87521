/*
 * Drives the recognizer with simulated drags on a view in a shown window and compares what its
 * action reports. The fixture's action records state and translation at each call and keeps the
 * latest velocity, and the tests check those records after the gesture has finished.
 */
#include "platform/ui/UIPanGestureRecognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UITestSupport.h"

namespace {

// What the recognizer reported at one action call, copied because its state and translation change
// afterwards.
struct Step {
    UIGestureRecognizerState state;
    CGPoint translation;
};

class PanTest : public UITest {
protected:
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> view;
    std::shared_ptr<UIPanGestureRecognizer> pan;
    std::vector<Step> steps;
    CGPoint lastVelocity{};
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        view = makeView(CGRectMake(0, 100, 300, 400));
        window->addSubview(view);
        pan = make<UIPanGestureRecognizer>();
        pan->addAction([this](UIGestureRecognizer& g) {
            auto& p = static_cast<UIPanGestureRecognizer&>(g);
            steps.push_back({p.state(), p.translationInView(view.get())});
            // Overwritten at each call, so after a drag it holds the velocity seen at the end.
            lastVelocity = p.velocityInView(view.get());
        });
        view->addGestureRecognizer(pan);
    }
};

TEST_F(PanTest, TranslationFollowsTheFingerFromTouchDown) {
    ASSERT_TRUE(driver().drag(view, {{100, 300}, {100, 250}, {100, 200}, {120, 100}}, 0.3));
    // Three moves and the lift: the first move of 50 points is past the threshold of 10 and
    // already begins the pan.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].state, UIGestureRecognizerStateBegan);
    EXPECT_EQ(steps[0].translation, CGPointMake(0, -50));
    EXPECT_EQ(steps[1].state, UIGestureRecognizerStateChanged);
    EXPECT_EQ(steps[2].translation, CGPointMake(20, -200));
    EXPECT_EQ(steps[3].state, UIGestureRecognizerStateEnded);
    EXPECT_EQ(steps[3].translation, CGPointMake(20, -200));
    // 0.1 s per step: the last step covered (20, -100) in 0.1 s.
    EXPECT_NEAR(lastVelocity.x, 200, 1e-6);
    EXPECT_NEAR(lastVelocity.y, -1000, 1e-6);
}

TEST_F(PanTest, TooLittleMovementFailsWithoutActions) {
    // The farthest point is (4, 5) away, about 6.4 points, below the threshold of 10.
    ASSERT_TRUE(driver().drag(view, {{100, 300}, {104, 305}, {100, 300}}, 0.2));
    EXPECT_TRUE(steps.empty());
    // The lift sets Failed, so finding Possible shows that the recognizer has been reset since.
    EXPECT_EQ(pan->state(), UIGestureRecognizerStatePossible);
}

TEST_F(PanTest, VelocityIsThatOfTheLastMomentAndNoneAfterHoldingStill) {
    // A slow start, a fast end.
    ASSERT_TRUE(driver().drag(view, {{100, 300}, {100, 290}, {100, 280}, {100, 80}}, 0.6));
    EXPECT_NEAR(lastVelocity.y, -1000, 1e-6);  // 200 points in the last 0.2 s

    // Held still for a while before lifting: no velocity.
    steps.clear();
    ASSERT_TRUE(driver().press(view));
    ASSERT_TRUE(driver().moveTo(view->convertPointToView({150, 100}, nullptr)));
    // Puts the lift 0.5 s after the move, well beyond the 0.1 s velocity window, so both ends of
    // the window lie at the same place.
    driver().wait(0.5);
    ASSERT_TRUE(driver().releaseInside());
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().state, UIGestureRecognizerStateEnded);
    EXPECT_EQ(lastVelocity, CGPointZero);
}

TEST_F(PanTest, SetTranslationRebasesAndTranslationIsAVectorInTheView) {
    // Runs after the fixture's recorder, so steps[0] still holds the value from before the
    // re-base.
    pan->addAction([this](UIGestureRecognizer&) {
        if (pan->state() == UIGestureRecognizerStateBegan) pan->setTranslationInView(CGPointZero, view.get());
    });
    // A view scaled by 2 sees half the way.
    view->setTransform(CGAffineTransformMakeScale(2, 2));
    steps.clear();
    // Each move is 10 points in the view but 20 in the window, where the threshold is measured, so
    // the first one begins the pan.
    ASSERT_TRUE(driver().drag(view, {{75, 100}, {75, 90}, {75, 80}}, 0.2));
    ASSERT_EQ(steps.size(), 3u);
    // The first move is 20 screen points: 10 in the view; rebased to 0 after.
    EXPECT_EQ(steps[0].translation, CGPointMake(0, -10));
    // Without the re-base this would be -20, counted from the touch-down.
    EXPECT_EQ(steps[1].translation, CGPointMake(0, -10));
}

}  // namespace
