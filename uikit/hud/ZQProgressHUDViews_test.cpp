// The HUD's indicator, background and button views, and pictures of the
// whole HUD in each mode.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/device/DeviceProfile.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/hud/ZQProgressHUD.h"
#include "uikit/widgets/KitTestSupport.h"

namespace {

// Checks the parts by sampling pixels at known points. Single views go through drawOnWhite, which
// needs no window; the window serves the tests that depend on a screen update or on the layout of
// a whole HUD.
class ZQProgressHUDViewsTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window = makeShownWindow();
        window->setBackgroundColor(UIColor::whiteColor());
    }

    // Draws one view's drawRect on white at scale 2.
    static CGContextRef drawOnWhite(UIView& view) {
        const CGRect b = view.bounds();
        UIGraphicsBeginImageContextWithOptions(b.size, true, 2);
        // The context is fetched while it is still current and kept past
        // UIGraphicsEndImageContext, so the caller can go on reading its pixels.
        auto context = UIGraphicsGetCurrentContext();
        // White goes down first, so whatever the view leaves undrawn reads as white and isWhite
        // can prove that a spot was not painted.
        CGContextSetRGBFillColor(context, 1, 1, 1, 1);
        CGContextFillRect(context, b);
        view.drawRect(b);
        UIGraphicsEndImageContext();
        return context;
    }

    // Pixels read as RGBA with red in the top byte: 0xFF0000FF is opaque red and 0x0000FFFF opaque
    // blue. Red has a wide tolerance for smoothed edges, while white is held tight so that a faint
    // tint does not pass for it.
    static bool isRed(uint32_t pixel) { return near(pixel, 0xFF0000FF, 40); }
    static bool isWhite(uint32_t pixel) { return near(pixel, 0xFFFFFFFF, 6); }

    // How many red pixels a rectangle of the picture holds (one per point).
    static int redPoints(const CGContextRef& picture, CGRect rect) {
        // Samples start at the rectangle's origin and go in whole points, so a 37 by 37 indicator
        // gives 1369 of them. The result compares against a small threshold, not an exact area.
        int count = 0;
        for (double y = rect.origin.y; y < CGRectGetMaxY(rect); y += 1)
            for (double x = rect.origin.x; x < CGRectGetMaxX(rect); x += 1)
                if (isRed(pixelAt(picture, x, y))) ++count;
        return count;
    }

    std::shared_ptr<UIWindow> window;
};

// --- round view ------------------------------------------------------------------------------

TEST_F(ZQProgressHUDViewsTest, RoundViewDefaultsAndRedrawRequests) {
    auto round = make<ZQRoundProgressView>();
    round->init();
    EXPECT_TRUE(CGRectEqualToRect(round->frame(), CGRectMake(0, 0, 37, 37)));
    EXPECT_EQ(round->intrinsicContentSize().width, 37);
    EXPECT_FALSE(round->isOpaque());
    // The default is the float 0.1, which lies about 1.5e-9 above the double 0.1; a tolerance of
    // 1e-12 tells the two apart.
    EXPECT_NEAR(round->backgroundTintColor()->alpha(), double(0.1f), 1e-12);
    window->addSubview(round);
    // The first display must be done before the setters are tried, or the flag it leaves pending
    // would hide what they do.
    updateScreen();
    ASSERT_FALSE(round->layer()->needsDisplay());

    // These three calls leave the picture as it was and must not ask for a redraw. The change to
    // 0.5 after them shows that the flag can still be raised.
    round->setProgress(0);
    round->setProgressTintColor(UIColor::colorWithWhiteAlpha(1, 1));  // equal to the current one
    round->setAnnular(true);
    EXPECT_FALSE(round->layer()->needsDisplay()) << "nothing drawn changed";
    round->setProgress(0.5f);
    EXPECT_TRUE(round->layer()->needsDisplay());
}

TEST_F(ZQProgressHUDViewsTest, RingAndPieDrawings) {
    auto round = make<ZQRoundProgressView>();
    round->init();
    round->setProgressTintColor(UIColor::redColor());
    round->setBackgroundTintColor(UIColor::blueColor());

    // Ring at 0: the whole track in the background tint.
    round->setAnnular(true);
    auto picture = drawOnWhite(*round);
    // The view is 37 points wide, so its centre is 18.5. The samples at 1.2 from the top and at
    // 35.8 (1.2 from the right edge) fall on the thin ring.
    EXPECT_TRUE(near(pixelAt(picture, 18.5, 1.2), 0x0000FFFF, 40)) << std::hex << pixelAt(picture, 18.5, 1.2);
    EXPECT_TRUE(near(pixelAt(picture, 35.8, 18.5), 0x0000FFFF, 40));
    EXPECT_TRUE(isWhite(pixelAt(picture, 18.5, 18.5)));

    // Ring at 0.5: the right half in the progress tint, the left still track.
    round->setProgress(0.5f);
    picture = drawOnWhite(*round);
    // 35.8 and 1.2 mirror each other about the centre, so one must have changed colour and the
    // other not.
    EXPECT_TRUE(isRed(pixelAt(picture, 35.8, 18.5))) << std::hex << pixelAt(picture, 35.8, 18.5);
    EXPECT_TRUE(near(pixelAt(picture, 1.2, 18.5), 0x0000FFFF, 40));

    // Pie at 0: only the outline; at 0.5 the right half's thick arc.
    round->setAnnular(false);
    round->setProgress(0);
    picture = drawOnWhite(*round);
    // The outline uses the progress tint even at 0. The samples 4.5 and 32.5 lie the same distance
    // inside the left and right edges, where the blue background tint must not show.
    EXPECT_TRUE(isRed(pixelAt(picture, 1.5, 18.5)));
    EXPECT_TRUE(isWhite(pixelAt(picture, 4.5, 18.5))) << "the circle is not filled";
    EXPECT_TRUE(isWhite(pixelAt(picture, 32.5, 18.5)));
    round->setProgress(0.5f);
    picture = drawOnWhite(*round);
    // 34.5 is 2.5 points in from the right edge, deep enough to need the thick arc and not just
    // the outline.
    EXPECT_TRUE(isRed(pixelAt(picture, 34.5, 18.5))) << std::hex << pixelAt(picture, 34.5, 18.5);
    EXPECT_TRUE(isWhite(pixelAt(picture, 4.5, 18.5)));
}

TEST_F(ZQProgressHUDViewsTest, SecondCopyRoundViewOnOldSystems) {
    // Set before the view is made, so that its set-up and its drawing both run under 6.1.
    DeviceProfile::shared()->setValue("systemVersion", Value("6.1"));
    auto round = make<sd_QHRoundProgressView>();
    round->init();
    round->setProgressTintColor(UIColor::redColor());
    round->setBackgroundTintColor(UIColor::blueColor());
    auto picture = drawOnWhite(*round);
    // This point is 10 points left of the centre and no progress has been set, so the blue can
    // only come from filling the circle with the background tint.
    EXPECT_TRUE(near(pixelAt(picture, 8.5, 18.5), 0x0000FFFF, 40)) << "the pie's circle is filled";
    round->setAnnular(true);
    picture = drawOnWhite(*round);
    // A ring 5 points thick covers x from 0 to 5 on the left side, so 4.0 is still on it.
    EXPECT_TRUE(near(pixelAt(picture, 4.0, 18.5), 0x0000FFFF, 40)) << "a 5-point ring";
}

// --- bar view ----------------------------------------------------------------------------------

TEST_F(ZQProgressHUDViewsTest, BarFillsFromTheLeft) {
    auto bar = make<ZQBarProgressView>();
    bar->init();
    EXPECT_TRUE(CGRectEqualToRect(bar->frame(), CGRectMake(0, 0, 120, 20)));
    // The intrinsic height is 10 although init gives a frame 20 high, so a bar placed by
    // constraints comes out thinner than one left at its first frame.
    EXPECT_EQ(bar->intrinsicContentSize().height, 10);
    bar->setFrame(CGRectMake(0, 0, 120, 20));
    bar->setLineColor(UIColor::blueColor());
    bar->setProgressColor(UIColor::redColor());
    struct Case {
        float progress;
        double x;
        bool filled;
    } cases[] = {
        {0.0f, 10, false}, {0.0f, 6, false},   {0.5f, 30, true},  {0.5f, 59, true},    {0.5f, 62, false},
        {0.01f, 6, true},  {0.01f, 20, false}, {1.0f, 110, true}, {1.0f, 115.5, true},
    };
    // Half of 120 ends at 60, so 59 is filled and 62 is not. At 0.01 a plain proportion would stop
    // at 1.2, yet x = 6 must be red and 20 clear: a tiny progress still shows a small piece, while
    // 0 shows none. Samples are taken at mid-height, y = 10, and the outline is checked near the
    // top on each pass.
    for (const auto& c : cases) {
        bar->setProgress(c.progress);
        auto picture = drawOnWhite(*bar);
        const uint32_t pixel = pixelAt(picture, c.x, 10);
        EXPECT_EQ(isRed(pixel), c.filled) << c.progress << " at " << c.x << ": " << std::hex << pixel;
        EXPECT_TRUE(near(pixelAt(picture, 60, 2), 0x0000FFFF, 40))
            << "the outline " << std::hex << pixelAt(picture, 60, 2);
    }
}

// --- background view -------------------------------------------------------------------------------

TEST_F(ZQProgressHUDViewsTest, BackgroundStylesBuildAndDropTheBlur) {
    auto view = makeView<ZQBackgroundView>(CGRectMake(0, 0, 100, 60));
    EXPECT_EQ(view->style(), ZQBackgroundStyleBlur);
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_EQ(view->intrinsicContentSize().width, 0);
    auto blur = std::dynamic_pointer_cast<UIVisualEffectView>(view->effectView());
    ASSERT_TRUE(blur);
    // The first subview is the lowest one, so the blur lies behind whatever else the view holds.
    EXPECT_EQ(view->subviews().front(), blur);
    EXPECT_TRUE(CGRectEqualToRect(blur->frame(), view->bounds()));
    auto effect = std::dynamic_pointer_cast<UIBlurEffect>(blur->effect());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->style(), UIBlurEffectStyleSystemThickMaterial);

    view->setStyle(ZQBackgroundStyleSolidColor);
    EXPECT_FALSE(view->effectView());
    EXPECT_EQ(blur->superview(), nullptr);
    view->setColor(UIColor::redColor());
    EXPECT_TRUE(view->backgroundColor()->isEqual(UIColor::redColor().get()));
    view->setStyle(ZQBackgroundStyleBlur);
    ASSERT_TRUE(view->effectView());
    // The test still holds the old blur view, so a new one cannot reuse its address and the
    // pointer comparison is reliable.
    EXPECT_NE(view->effectView(), blur) << "a new blur view";
    // The colour set under the solid style stays behind the new blur; switching styles must not
    // reset it.
    EXPECT_TRUE(view->backgroundColor()->isEqual(UIColor::redColor().get()));
}

// --- rounded button ----------------------------------------------------------------------------------

TEST_F(ZQProgressHUDViewsTest, RoundedButtonTakesSpaceOnlyWithTitleAndAction) {
    // Both copies go through the same three states: title alone, title with action, action alone.
    // They may differ in the last one only.
    for (bool second : {false, true}) {
        std::shared_ptr<UIButton> button = UIButton::buttonWithType(
            second ? sd_QHProgressHUDRoundedButton::staticClass() : ZQProgressHUDRoundedButton::staticClass(),
            UIButtonTypeCustom);
        ASSERT_TRUE(button);
        // The border is set in initWithFrame, so this also shows that buttonWithType reaches that
        // initialiser.
        EXPECT_EQ(button->layer()->borderWidth(), 1.0);
        button->setTitleForState(Value("重试"), UIControlStateNormal);
        EXPECT_TRUE(CGSizeEqualToSize(button->intrinsicContentSize(), CGSizeZero)) << "no action";
        const int64_t token =
            button->addActionForControlEvents([](UIControl&, UIEvent*) {}, UIControlEventTouchUpInside);
        const CGSize withTitle = button->intrinsicContentSize();
        // More than 20 means that the title adds its own width on top of the fixed padding; with
        // the title gone, the second copy is left with exactly 20.
        EXPECT_GT(withTitle.width, 20.0);
        button->setTitleForState(Value(), UIControlStateNormal);
        const CGSize untitled = button->intrinsicContentSize();
        if (second) {
            EXPECT_EQ(untitled.width, 20.0) << "the second copy counts the action alone";
        } else {
            EXPECT_TRUE(CGSizeEqualToSize(untitled, CGSizeZero));
        }
        button->removeActionForToken(token);
    }
}

TEST_F(ZQProgressHUDViewsTest, RoundedButtonIsAPillThatTintsWhileHighlighted) {
    auto button = std::dynamic_pointer_cast<ZQProgressHUDRoundedButton>(
        UIButton::buttonWithType(ZQProgressHUDRoundedButton::staticClass(), UIButtonTypeCustom));
    button->setFrame(CGRectMake(0, 0, 80, 25));
    // The corner radius is set in layoutSubviews, so a layout pass has to run before it is read.
    // 25 / 2 = 12.5 rounds up to 13.
    button->layoutIfNeeded();
    EXPECT_EQ(button->layer()->cornerRadius(), 13.0);
    button->setTitleColorForState(UIColor::redColor(), UIControlStateNormal);
    EXPECT_TRUE(CGColorEqualToColor(button->layer()->borderColor(), UIColor::redColor()->CGColor()));
    button->setHighlighted(true);
    ASSERT_TRUE(button->backgroundColor());
    CGFloat r = 0, g = 0, b = 0, a = 0;
    button->backgroundColor()->getRedGreenBlueAlpha(&r, &g, &b, &a);
    EXPECT_EQ(r, 1.0);
    EXPECT_NEAR(a, 0.1, 1e-9) << "the selected state falls back to the normal colour";
    button->setHighlighted(false);
    // Ending the highlight sets a clear colour instead of removing it, so there is still a colour
    // to read here.
    EXPECT_EQ(button->backgroundColor()->alpha(), 0.0);
}

// --- pictures of the HUD in each mode -------------------------------------------------------------------

TEST_F(ZQProgressHUDViewsTest, EachModeDrawsItsIndicatorInTheBezel) {
    struct Case {
        ZQProgressHUDMode mode;
        const char* text;
    } cases[] = {
        {ZQProgressHUDModePie, nullptr}, {ZQProgressHUDModeBar, nullptr},      {ZQProgressHUDModeRing, nullptr},
        {ZQProgressHUDModeText, "完成"}, {ZQProgressHUDModeActivity, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh host for each mode, taken off at the end of the pass, keeps the previous HUD out
        // of the next picture.
        auto host = makeView<UIView>(window->bounds());
        window->addSubview(host);
        // Shown without animation, so the HUD is fully visible in the picture with no time having
        // to pass.
        auto hud = ZQProgressHUD::showHUDAddedToAnimated(host, false);
        hud->bezelView()->setStyle(ZQBackgroundStyleSolidColor);
        hud->bezelView()->setColor(UIColor::whiteColor());
        hud->setContentColor(UIColor::redColor());
        hud->setMode(c.mode);
        hud->setProgress(0.5f);
        if (c.text) hud->label()->setText(Value(c.text));
        window->layoutIfNeeded();
        auto picture = renderViewToContext(*window);
        const CGRect bezel = hud->bezelView()->frame();
        EXPECT_NEAR(CGRectGetMidX(bezel), 187.5, 0.5);
        EXPECT_TRUE(isWhite(pixelAt(picture, bezel.origin.x + 3, bezel.origin.y + 3)));

        if (c.mode == ZQProgressHUDModeText) {
            EXPECT_EQ(hud->indicator(), nullptr);
            const CGRect label = hud->label()->frame();
            // The label's frame is in the bezel's coordinates. The host fills the window, so
            // adding the bezel's origin gives window coordinates; the indicator's frame below is
            // shifted the same way.
            EXPECT_GT(redPoints(picture, CGRectOffset(label, bezel.origin.x, bezel.origin.y)), 10);
        } else {
            const CGRect f = CGRectOffset(hud->indicator()->frame(), bezel.origin.x, bezel.origin.y);
            const CGPoint mid = CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f));
            switch (c.mode) {
                case ZQProgressHUDModePie:
                    // With the centre at 18.5, +16.5 is x = 35 on the thick arc and -14 is x =
                    // 4.5, inside the unfilled left half.
                    EXPECT_TRUE(isRed(pixelAt(picture, mid.x + 16.5, mid.y)));
                    EXPECT_TRUE(isWhite(pixelAt(picture, mid.x - 14, mid.y)));
                    break;
                case ZQProgressHUDModeRing:
                    EXPECT_TRUE(isRed(pixelAt(picture, mid.x + 17.3, mid.y)));
                    // 17.3 from the centre is the 35.8 and 1.2 of the ring test above. The track
                    // is the content colour at alpha 0.1, which over white gives about FF E6 E6:
                    // neither red nor white within the tolerances.
                    EXPECT_FALSE(isRed(pixelAt(picture, mid.x - 17.3, mid.y)));
                    EXPECT_FALSE(isWhite(pixelAt(picture, mid.x - 17.3, mid.y))) << "the faint track";
                    break;
                case ZQProgressHUDModeBar:
                    // Constraints give the bar its intrinsic height of 10, not the 20 of its first
                    // frame.
                    EXPECT_EQ(f.size.height, 10);
                    // A quarter and three quarters of the width lie on either side of the fill's
                    // end at 0.5.
                    EXPECT_TRUE(isRed(pixelAt(picture, f.origin.x + f.size.width * 0.25, mid.y)));
                    EXPECT_TRUE(isWhite(pixelAt(picture, f.origin.x + f.size.width * 0.75, mid.y)));
                    break;
                // The spinner turns, so its red samples are counted rather than looked for at
                // fixed points.
                default: EXPECT_GT(redPoints(picture, f), 10) << "the spinner's spokes"; break;
            }
        }
        host->removeFromSuperview();
    }
}

}  // namespace
