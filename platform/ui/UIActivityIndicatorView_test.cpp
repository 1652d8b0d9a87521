/*
 * Checks what the spinner takes from its style, its size and colour, and how turning and hiding
 * follow its running state. The second test puts the wheel in a shown window and moves time on
 * with advance, so litSpoke is read at known points of a turn.
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

using UIActivityIndicatorViewTest = UITest;

TEST_F(UIActivityIndicatorViewTest, SizeAndColourComeFromTheStyle) {
    struct Case {
        UIActivityIndicatorViewStyle style;
        CGFloat side;
        bool white;
    } cases[] = {
        {UIActivityIndicatorViewStyleWhiteLarge, 37, true}, {UIActivityIndicatorViewStyleWhite, 20, true},
        {UIActivityIndicatorViewStyleGray, 20, false},      {UIActivityIndicatorViewStyleMedium, 20, false},
        {UIActivityIndicatorViewStyleLarge, 37, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.style);
        auto spinner = make<UIActivityIndicatorView>();
        spinner->initWithActivityIndicatorStyle(c.style);
        EXPECT_EQ(spinner->frame(), CGRectMake(0, 0, c.side, c.side));
        EXPECT_EQ(spinner->intrinsicContentSize(), CGSizeMake(c.side, c.side));
        EXPECT_EQ(spinner->wheelColor()->isEqual(UIColor::whiteColor().get()), c.white);
    }
    // A colour set on the spinner must win over the one its style gives.
    auto spinner = makeView<UIActivityIndicatorView>();
    spinner->setColor(UIColor::redColor());
    EXPECT_TRUE(spinner->wheelColor()->isEqual(UIColor::redColor().get()));
}

TEST_F(UIActivityIndicatorViewTest, TurnsOnTheClockAndHidesWhenStopped) {
    auto window = makeShownWindow();
    auto spinner = make<UIActivityIndicatorView>();
    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleLarge);
    window->addSubview(spinner);
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(spinner->litSpoke(), 0);
    // The wheel moves on screen frames (every 1/60 s): a quarter turn and a
    // little more shows the fourth spoke.
    advance(0.27);
    // At one turn a second, 0.27 s is 0.27 * 12 = 3.24 spokes, so index 3 is lit.
    EXPECT_EQ(spinner->litSpoke(), 3);
    advance(1.0);
    // A whole further turn ends on the same spoke: 1.27 * 12 = 15.24, and 15 mod 12 is 3.
    EXPECT_EQ(spinner->litSpoke(), 3);
    auto picture = renderViewToContext(*spinner, 2);
    // 18.5 is half of the 37-point side, which puts the sample on the wheel's vertical axis.
    EXPECT_NE(pixelAt(picture, 18.5, 5) & 0xFF, 0u);  // the top spoke is drawn
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->valueForKey("animating").boolValue());
    // Clearing the flag on a spinner already stopped must show it at once.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
}

}  // namespace
