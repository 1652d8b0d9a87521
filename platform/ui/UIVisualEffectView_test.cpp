// Blur views: what is under them blurred and tinted, the content view above,
// and the effect fading in inside an animation block.
#include "platform/ui/UIVisualEffectView.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

class UIVisualEffectViewTest : public UITest {
protected:
    // Black on the left half, white on the right, a blur view in the middle.
    void SetUp() override {
        UITest::SetUp();
        canvas = makeView(CGRectMake(0, 0, 100, 40));
        canvas->setBackgroundColor(UIColor::whiteColor());
        auto left = makeView(CGRectMake(0, 0, 50, 40));
        left->setBackgroundColor(UIColor::blackColor());
        canvas->addSubview(left);
        blur = UIVisualEffectView::viewWithEffect(UIBlurEffect::effectWithStyle(UIBlurEffectStyleDark));
        blur->setFrame(CGRectMake(20, 0, 60, 40));
        canvas->addSubview(blur);
    }
    static int grey(uint32_t p) { return int((p >> 24) & 255); }

    std::shared_ptr<UIView> canvas;
    std::shared_ptr<UIVisualEffectView> blur;
};

TEST_F(UIVisualEffectViewTest, WhatIsBehindIsBlurredAndTinted) {
    auto c = renderViewToContext(*canvas, 2);
    // Beside the view nothing changes.
    EXPECT_EQ(grey(pixelAt(c, 5, 20)), 0);
    EXPECT_EQ(grey(pixelAt(c, 95, 20)), 255);
    // Under it the edge between black and white is soft: grey near it on both sides.
    const int justLeft = grey(pixelAt(c, 47, 20)), justRight = grey(pixelAt(c, 53, 20));
    EXPECT_GT(justLeft, 20);
    EXPECT_LT(justRight, 200);
    EXPECT_LT(justLeft, justRight);
    // The dark style darkens even the white side.
    EXPECT_LT(grey(pixelAt(c, 77, 20)), 120);

    blur->setEffect(nullptr);  // no effect: nothing of its own
    auto plain = renderViewToContext(*canvas, 2);
    EXPECT_EQ(grey(pixelAt(plain, 47, 20)), 0);
    EXPECT_EQ(grey(pixelAt(plain, 53, 20)), 255);
}

TEST_F(UIVisualEffectViewTest, TheContentViewFollowsTheSizeAndDrawsAboveTheBlur) {
    auto content = blur->contentView();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->superview(), blur);
    EXPECT_EQ(content->frame(), blur->bounds());
    blur->setFrame(CGRectMake(10, 0, 80, 40));
    EXPECT_EQ(content->frame().size.width, 80);
    auto mark = makeView(CGRectMake(30, 10, 10, 10));
    mark->setBackgroundColor(UIColor::redColor());
    content->addSubview(mark);
    EXPECT_TRUE(near(pixelAt(renderViewToContext(*canvas, 2), 45, 15), 0xFF0000FF));
}

TEST_F(UIVisualEffectViewTest, AnEffectSetInAnAnimationBlockFadesIn) {
    blur->setEffect(nullptr);
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1, 0, UIViewAnimationOptionCurveLinear,
        [&] { blur->setEffect(UIBlurEffect::effectWithStyle(UIBlurEffectStyleLight)); }, nullptr);
    advance(0.5);
    auto shown = std::dynamic_pointer_cast<UIVisualEffectBackdropLayer>(blur->layer()->presentationLayer());
    ASSERT_TRUE(shown);
    auto model = std::dynamic_pointer_cast<UIVisualEffectBackdropLayer>(blur->layer());
    EXPECT_NEAR(shown->blurRadius(), model->blurRadius() / 2, 1e-6);
    EXPECT_NEAR(shown->effectTint()->alpha(), model->effectTint()->alpha() / 2, 1e-6);
}

}  // namespace
