/*
 * Checks which picture the view shows, through displayedImage, the layer's contents and rendered
 * pixels. The animation tests put the view in a shown window, move time on with advance and then
 * look at the picture or the frame index. Solid colours let one pixel tell which image was drawn.
 */
#include "platform/ui/UIImageView.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace UIImageView_test {

namespace {

using UIImageViewTest = UITest;

std::shared_ptr<UIImage> solid(const std::shared_ptr<UIColor>& color, CGFloat w = 10, CGFloat h = 10) {
    return UIImage::imageWithColorSize(color, CGSizeMake(w, h), 1);
}

TEST_F(UIImageViewTest, ShowsTheImageOrTheHighlightedOne) {
    auto red = solid(UIColor::redColor(), 30, 20), green = solid(UIColor::greenColor(), 30, 20);
    auto view = make<UIImageView>();
    view->initWithImageHighlightedImage(red, green);
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 30, 20));
    EXPECT_EQ(view->intrinsicContentSize(), CGSizeMake(30, 20));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    // A plain image goes to the layer without being redrawn, so the very same bitmap is expected.
    EXPECT_EQ(view->layer()->contents(), red->CGImage());
    view->setHighlighted(true);
    EXPECT_EQ(view->displayedImage(), green);
    EXPECT_EQ(view->layer()->contents(), green->CGImage());
    // Both have to go: the view is still highlighted, and without a highlighted image it would
    // fall back to the plain one.
    view->setImage(nullptr);
    view->setHighlightedImage(nullptr);
    EXPECT_EQ(view->layer()->contents(), nullptr);
    EXPECT_EQ(view->intrinsicContentSize(), CGSizeMake(UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric));

    // Rendered without a window, placed by the content mode.
    auto small = makeView<UIImageView>(CGRectMake(0, 0, 40, 40));
    small->setBackgroundColor(UIColor::whiteColor());
    small->setImage(solid(UIColor::blueColor(), 10, 10));
    small->setContentMode(UIViewContentModeCenter);
    auto c = renderViewToContext(*small, 1);
    // Centred in 40 by 40, the 10 by 10 image covers 15 to 25, so (20, 20) is blue and (5, 5)
    // shows the white background.
    EXPECT_TRUE(near(pixelAt(c, 20, 20), 0x0000FFFF));
    EXPECT_TRUE(near(pixelAt(c, 5, 5), 0xFFFFFFFF));
    small->setContentMode(UIViewContentModeScaleToFill);
    c = renderViewToContext(*small, 1);
    EXPECT_TRUE(near(pixelAt(c, 5, 5), 0x0000FFFF));
}

TEST_F(UIImageViewTest, TemplateImagesTakeTheTint) {
    auto view = makeView<UIImageView>(CGRectMake(0, 0, 20, 20));
    // The source is black, so red or green in the result can come only from the tint. The second
    // colour shows that a tint change redraws the picture.
    view->setImage(solid(UIColor::blackColor())->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
    view->setTintColor(UIColor::redColor());
    auto c = renderViewToContext(*view, 1);
    EXPECT_TRUE(near(pixelAt(c, 10, 10), 0xFF0000FF)) << std::hex << pixelAt(c, 10, 10);
    view->setTintColor(UIColor::greenColor());
    c = renderViewToContext(*view, 1);
    EXPECT_TRUE(near(pixelAt(c, 10, 10), 0x00FF00FF)) << std::hex << pixelAt(c, 10, 10);
}

TEST_F(UIImageViewTest, AnimationImagesPlayOnTheClock) {
    auto window = makeShownWindow();
    auto a = solid(UIColor::redColor()), b = solid(UIColor::greenColor()), c = solid(UIColor::blueColor());
    auto still = solid(UIColor::whiteColor());
    auto view = makeView<UIImageView>(CGRectMake(0, 0, 10, 10));
    window->addSubview(view);
    view->setImage(still);
    view->setAnimationImages({a, b, c});
    // Three frames in 0.3 s last 0.1 s each, so two rounds end at 0.6 s.
    view->setAnimationDuration(0.3);
    view->setAnimationRepeatCount(2);
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    // The advances add up to 0, 0.12, 0.22, 0.32, 0.57 and 0.67 s, which are steps 0, 1, 2, 3, 5
    // and 6. Step 5 is the last frame of the second round; step 6 equals 2 rounds of 3 frames, so
    // the still image is back.
    struct Step {
        double advance;
        std::shared_ptr<UIImage> shown;
        bool animating;
    } steps[] = {
        {0.0, a, true}, {0.12, b, true}, {0.1, c, true}, {0.1, a, true}, {0.25, c, true}, {0.1, still, false},
    };
    int i = 0;
    for (auto& s : steps) {
        SCOPED_TRACE(i++);
        advance(s.advance);
        EXPECT_EQ(view->isAnimating(), s.animating);
        EXPECT_EQ(view->displayedImage(), s.shown);
        EXPECT_EQ(view->layer()->contents(), s.shown->CGImage());
    }

    // For ever until stopped.
    view->setAnimationRepeatCount(0);
    view->startAnimating();
    // 3.05 s is step 30, and 30 % 3 = 0 gives the first image again.
    advance(3.05);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->displayedImage(), a);
    view->stopAnimating();
    EXPECT_EQ(view->displayedImage(), still);
}

TEST_F(UIImageViewTest, AnAnimatedImagePlaysByItself) {
    auto window = makeShownWindow();
    auto a = solid(UIColor::redColor()), b = solid(UIColor::greenColor());
    auto animated = UIImage::animatedImageWithImagesDuration({a, b}, 1.0);
    auto view = makeView<UIImageView>(CGRectMake(0, 0, 10, 10));
    window->addSubview(view);
    view->setImage(animated);
    EXPECT_TRUE(view->isAnimating());
    // Two frames in 1 s last 0.5 s each, so 0.6 s falls in the second, index 1.
    advance(0.6);
    EXPECT_EQ(view->currentAnimationFrame(), 1u);
    // A still image must end the playback that the animated one began without startAnimating being
    // called here.
    view->setImage(a);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->displayedImage(), a);
}

}  // namespace

}  // namespace UIImageView_test
