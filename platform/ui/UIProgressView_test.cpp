/*
 * Sets a bar to values inside and outside its range, then renders it and reads single pixels to
 * see where the fill ends.
 */
#include "platform/ui/UIProgressView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

using UIProgressViewTest = UITest;

TEST_F(UIProgressViewTest, ProgressIsClampedAndFillsFromTheLeft) {
    auto window = makeShownWindow();
    auto bar = make<UIProgressView>();
    bar->initWithProgressViewStyle(UIProgressViewStyleDefault);
    bar->setFrame(CGRectMake(0, 0, 100, 4));
    bar->setProgressTintColor(UIColor::redColor());
    bar->setTrackTintColor(UIColor::blueColor());
    window->addSubview(bar);
    struct Case {
        float set, expect;
    } cases[] = {{0.25f, 0.25f}, {-1.f, 0.f}, {2.f, 1.f}, {NAN, 0.f}, {0.4f, 0.4f}};
    // The order of the cases matters: the last leaves progress at 0.4, so the picture below is
    // filled to 40 of 100 pixels, with x = 10 in the fill and x = 60 in the track.
    for (auto& c : cases) {
        bar->setProgressAnimated(c.set, true);
        EXPECT_EQ(bar->progress(), c.expect);
    }
    auto picture = renderViewToContext(*bar, 1);
    EXPECT_TRUE(near(pixelAt(picture, 10, 1), 0xFF0000FF));
    EXPECT_TRUE(near(pixelAt(picture, 60, 1), 0x0000FFFF));
    EXPECT_EQ(bar->intrinsicContentSize(), CGSizeMake(UIViewNoIntrinsicMetric, 2));
    // 0.5 is exact in both double and float, so the result can be compared exactly.
    bar->setValueForKey(Value(0.5), "progress");
    EXPECT_EQ(bar->progress(), 0.5f);
}

}  // namespace
