/*
 * Renders small scenes and compares single pixels with the colour expected there. Probe positions
 * are in points whatever the scale, measured from the picture's top left: screen positions for a
 * screen picture, the view's own coordinates for a view picture. One larger scene is also written
 * to a PNG and loaded again, and the other tests build one situation each. The probes sit where a
 * wrong drawing rule would give another colour, so whoever moves a view must move its probes too.
 */
#include "platform/ui/ViewRendering.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UITestSupport.h"

namespace ViewRendering_test {

namespace {

using ViewRenderingTest = UITest;

// Packed with red in the highest byte and alpha in the lowest, so `px & 255` is the alpha. Clear
// is zero in all four channels, unlike black, whose alpha is 255.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kWhite = 0xFFFFFFFF, kBlack = 0x000000FF,
                   kYellow = 0xFFFF00FF, kClear = 0;

class StripesView : public UIView {
public:
    // Left half red, right half blue.
    void drawRect(CGRect rect) override {
        UIColor::redColor()->setFill();
        UIRectFill(CGRectMake(0, 0, rect.size.width / 2, rect.size.height));
        UIColor::blueColor()->setFill();
        UIRectFill(CGRectMake(rect.size.width / 2, 0, rect.size.width / 2, rect.size.height));
    }
};

// A 2x2 picture: top-left red, top-right green, bottom-left blue, bottom-right yellow.
CGImageRef quadrants() {
    std::vector<uint8_t> bytes(2 * 2 * 4);
    const uint32_t px[4] = {kRed, kGreen, kBlue, kYellow};
    // Takes each colour apart from the highest byte down: for green, 0x00FF00FF, the shifts 24,
    // 16, 8 and 0 give the bytes 00 FF 00 FF, in the red, green, blue, alpha order the image
    // expects.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = uint8_t(px[i] >> (24 - 8 * k));
    // 8 bits a channel, 32 a pixel and 8 bytes a row (2 pixels of 4 bytes). Interpolation is off,
    // to keep the quadrants apart when the picture is stretched.
    return CGImageCreate(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast,
                         CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, false, kCGRenderingIntentDefault);
}

// The example screen: a white window with a card (rounded, bordered, shadowed),
// a drawn stripe view, a half-transparent group, a masked square, an image
// view's contents and a hidden view.
struct ExampleScreen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> card, stripes, group, masked, picture, hidden;
};

ExampleScreen buildExample(UITest& test, std::shared_ptr<UIWindow> window) {
    (void)test;
    ExampleScreen s;
    s.window = window;
    window->setBackgroundColor(UIColor::whiteColor());

    // Covers x 20 to 220 and y 100 to 200 in the window; the probes on its border, corner, shadow
    // and overhang are worked out from these edges.
    s.card = makeView(CGRectMake(20, 100, 200, 100));
    s.card->setBackgroundColor(UIColor::greenColor());
    s.card->layer()->setCornerRadius(30);
    s.card->layer()->setBorderWidth(4);
    s.card->layer()->setBorderColor(UIColor::blackColor()->CGColor());
    s.card->layer()->setShadowOpacity(1);
    s.card->layer()->setShadowOffset({0, 10});
    // No blur, so the shadow has a hard edge: moved down by 10, it shows as a black strip from y
    // 200 to 210 under the card.
    s.card->layer()->setShadowRadius(0);
    s.card->setClipsToBounds(false);
    window->addSubview(s.card);
    // A subview of the card reaching out of it: clipped only when the card clips.
    auto overhang = makeView(CGRectMake(150, -20, 80, 40));
    overhang->setBackgroundColor(UIColor::blueColor());
    s.card->addSubview(overhang);

    s.stripes = makeView<StripesView>(CGRectMake(20, 250, 100, 40));
    window->addSubview(s.stripes);

    // Two overlapping red squares in a half-transparent group: the overlap
    // is no darker than either square (group opacity).
    s.group = makeView(CGRectMake(200, 250, 100, 50));
    s.group->setAlpha(0.5);
    // In the window the squares span x 200 to 260 and 240 to 300, so they overlap from 240 to 260,
    // where the probe at 250 lies.
    auto left = makeView(CGRectMake(0, 0, 60, 50));
    auto right = makeView(CGRectMake(40, 0, 60, 50));
    left->setBackgroundColor(UIColor::redColor());
    right->setBackgroundColor(UIColor::redColor());
    s.group->addSubview(left);
    s.group->addSubview(right);
    window->addSubview(s.group);

    // A blue square masked by a circle.
    s.masked = makeView(CGRectMake(20, 350, 100, 100));
    s.masked->setBackgroundColor(UIColor::blueColor());
    auto mask = CALayer::layer(CALayer::staticClass());
    mask->setFrame(CGRectMake(0, 0, 100, 100));
    mask->setCornerRadius(50);
    mask->setBackgroundColor(UIColor::blackColor()->CGColor());
    s.masked->layer()->setMask(mask);
    window->addSubview(s.masked);

    // Layer contents: the lower half of the picture (contentsRect), stretched.
    s.picture = makeView(CGRectMake(200, 350, 100, 100));
    s.picture->layer()->setContents(quadrants());
    // The rectangle is in fractions of the picture: starting at 0.5 with height 0.5 it takes the
    // bottom row, blue and yellow, and each colour fills a half 50 points wide.
    s.picture->layer()->setContentsRect(CGRectMake(0, 0.5, 1, 0.5));
    window->addSubview(s.picture);

    // Black, larger than the area of all probes and added last: if it were drawn, it would cover
    // everything and each probe that expects another colour would fail.
    s.hidden = makeView(CGRectMake(0, 0, 390, 844));
    s.hidden->setBackgroundColor(UIColor::blackColor());
    s.hidden->setHidden(true);
    window->addSubview(s.hidden);
    return s;
}

TEST_F(ViewRenderingTest, TheExampleScreenRendersToPNGWithItsColoursInPlace) {
    auto window = makeShownWindow();
    ExampleScreen s = buildExample(*this, window);
    advance(0.05);

    const std::string path = temporaryRoot() + "/example-screen.png";
    // With this variable set, a copy for looking at goes to the path it names. The result is not
    // checked, so a bad path there does not fail the test.
    if (const char* keep = std::getenv("UI_TEST_KEEP_PNG")) renderScreenToPNG(keep, 2);
    ASSERT_TRUE(renderScreenToPNG(path, 2));
    ASSERT_TRUE(std::filesystem::exists(path));
    auto image = UIImage::imageWithContentsOfFile(path);
    ASSERT_NE(image, nullptr);
    // The screen is 390 points wide, drawn at 2 pixels a point.
    EXPECT_EQ(image->CGImage()->width(), 780u);

    auto c = renderScreenToContext(2);
    // The corner probe (22, 102) is about 39.6 points from the corner's centre (50, 130), beyond
    // the radius of 30, so the window shows. Red at half alpha over white gives 0xFF8080; were the
    // squares blended one by one, the overlap would come out near 0xFF4040. The masked corner (23,
    // 353) is about 66 points from the circle's centre, outside its radius of 50.
    struct Probe {
        const char* what;
        double x, y;
        uint32_t colour;
    } probes[] = {
        {"window background", 5, 60, kWhite},
        {"card middle", 120, 150, kGreen},
        {"card corner cut off", 22, 102, kWhite},
        {"card border", 21.5, 150, kBlack},
        {"card shadow below", 120, 206, kBlack},
        {"overhang outside the card", 235, 95, kBlue},
        {"drawn left", 30, 270, kRed},
        {"drawn right", 110, 270, kBlue},
        {"group single", 210, 275, 0xFF8080FF},
        {"group overlap not darker", 250, 275, 0xFF8080FF},
        {"masked inside the circle", 70, 400, kBlue},
        {"masked corner", 23, 353, kWhite},
        {"contents bottom-left quadrant", 225, 400, kBlue},
        {"contents bottom-right quadrant", 275, 400, kYellow},
        {"hidden view skipped", 5, 800, kWhite},
    };
    for (auto& p : probes) {
        SCOPED_TRACE(p.what);
        const uint32_t got = pixelAt(c, p.x, p.y);
        EXPECT_TRUE(near(got, p.colour, 6)) << std::hex << got << " expected " << p.colour;
    }

    // Clipping the card cuts the overhang off.
    s.card->setClipsToBounds(true);
    c = renderScreenToContext(2);
    EXPECT_TRUE(near(pixelAt(c, 235, 95), kWhite, 6));
    EXPECT_TRUE(near(pixelAt(c, 120, 206), kWhite, 6));  // no shadow while clipping
}

TEST_F(ViewRenderingTest, AViewRendersInItsOwnBoundsAtTheAskedScale) {
    auto stripes = makeView<StripesView>(CGRectMake(50, 50, 40, 10));
    auto window = makeShownWindow();
    window->addSubview(stripes);
    // The view sits at (50, 50) in the window, yet the probes count from its own corner: x 5 is in
    // the red half (0 to 20), x 35 in the blue one. The width is 40 points times 2, and 120 at
    // scale 3 below.
    auto c = renderViewToContext(*stripes, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width(), 80u);
    EXPECT_TRUE(near(pixelAt(c, 5, 5), kRed));
    EXPECT_TRUE(near(pixelAt(c, 35, 5), kBlue));
    auto image = renderViewImage(*stripes, 3);
    EXPECT_EQ(image->CGImage()->width(), 120u);
    EXPECT_EQ(image->scale(), 3);
    const std::string path = temporaryRoot() + "/stripes.png";
    EXPECT_TRUE(renderViewToPNG(*stripes, path));

    // Outside a window drawRect never runs: a view renders its layers only.
    auto alone = makeView<StripesView>(CGRectMake(0, 0, 40, 10));
    alone->setBackgroundColor(UIColor::greenColor());
    c = renderViewToContext(*alone, 1);
    EXPECT_TRUE(near(pixelAt(c, 5, 5), kGreen));
    // Hidden: nothing.
    alone->setHidden(true);
    // A hidden view still gives a bitmap of its full size, with nothing drawn in it, rather than
    // null.
    c = renderViewToContext(*alone, 1);
    EXPECT_EQ(pixelAt(c, 5, 5), kClear);
}

// A view that paints itself opaquely on whole pixels skips clearing the
// bitmap; one that leaves any part of a pixel must still start clear. (The
// frame rendered first leaves its red in memory the next may be given.)
TEST_F(ViewRenderingTest, ABitmapStartsClearWhereverTheViewLeavesPartOfAPixel) {
    auto opaque = makeView(CGRectMake(0, 0, 40, 40));
    opaque->setBackgroundColor(UIColor::redColor());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(pixelAt(renderViewToContext(*opaque, 2), 39, 39), kRed));
    // The alpha bounds leave room for rounding. A width of 40.25 at scale 2 is 80.5 pixels, so the
    // probe at 40.1 falls in a half-covered column with alpha near 128. A quarter-opaque
    // background gives about 64. Red left over from an earlier bitmap would push either to 255.
    struct Case {
        const char* what;
        CGRect frame;
        std::shared_ptr<UIColor> color;
        CGPoint probe;
        uint32_t alphaAtLeast, alphaAtMost;
    };
    const Case cases[] = {
        {"an edge half a pixel wide", CGRectMake(0, 0, 40.25, 40), UIColor::blueColor(), {40.1, 5}, 100, 160},
        {"a translucent background", CGRectMake(0, 0, 40, 40), UIColor::colorWithWhiteAlpha(0, 0.25), {5, 5}, 50, 80},
        {"no background", CGRectMake(0, 0, 40, 40), nullptr, {5, 5}, 0, 0},
    };
    for (const Case& k : cases) {
        auto view = makeView(k.frame);
        view->setBackgroundColor(k.color);
        const uint32_t px = pixelAt(renderViewToContext(*view, 2), k.probe.x, k.probe.y);
        EXPECT_GE(px & 255, k.alphaAtLeast) << k.what;
        EXPECT_LE(px & 255, k.alphaAtMost) << k.what;
        // With no background the colour channels must be zero too, since an alpha of 0 alone would
        // let leftover colour through.
        if (k.alphaAtMost == 0) {
            EXPECT_EQ(px, kClear) << k.what;
        }
    }
}

// A layer scaled to nothing (a dot before its grow animation starts) shows
// nothing: not itself unmoved at full size.
TEST_F(ViewRenderingTest, ALayerScaledToNothingDrawsNothing) {
    auto host = makeView<UIView>(CGRectMake(0, 0, 40, 40));
    auto dot = make<CALayer>();
    dot->setBounds(CGRectMake(0, 0, 10, 10));
    // The position is the layer's centre, so the dot covers 15 to 25 both ways.
    dot->setPosition(CGPointMake(20, 20));
    dot->setBackgroundColor(UIColor::redColor()->CGColor());
    host->layer()->addSublayer(dot);
    auto c = renderViewToContext(*host, 1);
    // Shows that the dot is drawn while it has its size, so the clear pixels below come from the
    // transform and not from a layer that never drew.
    EXPECT_TRUE(near(pixelAt(c, 20, 20), kRed));
    // One scale flattens every axis, the other just x; neither can be inverted. The probe at (5,
    // 5) is where the 10 point dot would land if it were drawn at the host's origin with its
    // transform and position dropped.
    for (CATransform3D flat : {CATransform3DMakeScale(0, 0, 0), CATransform3DMakeScale(0, 1, 1)}) {
        dot->setTransform(flat);
        c = renderViewToContext(*host, 1);
        EXPECT_EQ(pixelAt(c, 20, 20), kClear);
        EXPECT_EQ(pixelAt(c, 5, 5), kClear);
    }
}

TEST_F(ViewRenderingTest, WindowsDrawByLevelThenByTheOrderShown) {
    // The three windows share a corner and grow by 100 points, so each probe lies where one more
    // of them has ended. The alert window is shown first but must stay on top, and `later` is made
    // before `first` but shown after it, so drawing in the order of creation would fail.
    auto alert = makeView<UIWindow>(CGRectMake(0, 0, 100, 100));
    alert->setWindowLevel(UIWindowLevelAlert);
    alert->setBackgroundColor(UIColor::redColor());
    alert->setHidden(false);
    auto later = makeView<UIWindow>(CGRectMake(0, 0, 200, 200));
    later->setBackgroundColor(UIColor::greenColor());
    auto first = makeView<UIWindow>(CGRectMake(0, 0, 300, 300));
    first->setBackgroundColor(UIColor::blueColor());
    first->setHidden(false);
    later->setHidden(false);
    auto c = renderScreenToContext(1);
    EXPECT_TRUE(near(pixelAt(c, 50, 50), kRed));      // the alert level is above
    EXPECT_TRUE(near(pixelAt(c, 150, 150), kGreen));  // shown after the blue one
    EXPECT_TRUE(near(pixelAt(c, 250, 250), kBlue));
    EXPECT_TRUE(near(pixelAt(c, 350, 350), kBlack));  // the screen itself
    later->setHidden(true);
    c = renderScreenToContext(1);
    EXPECT_TRUE(near(pixelAt(c, 150, 150), kBlue));
    // Uses the default scale of 0, and the image must report the screen's real scale in its place.
    auto screen = renderScreenImage();
    EXPECT_EQ(screen->scale(), UIScreen::mainScreen()->scale());
}

TEST_F(ViewRenderingTest, AShadowPathCastsItsOwnShapeAndTheBorderLiesOverSublayers) {
    auto v = makeView(CGRectMake(0, 0, 100, 100));
    v->setBackgroundColor(UIColor::whiteColor());
    auto card = makeView(CGRectMake(20, 20, 40, 40));  // transparent itself
    // The card has no background, so the shadow's shape comes from this path, given in the card's
    // own coordinates. The card spans x 20 to 60 and the shadow 30 to 70: the probe at 65 is in
    // the part that shows, and 75 is past it.
    card->layer()->setShadowPath(CGPathCreateWithRect(CGRectMake(0, 0, 40, 40), nullptr));
    card->layer()->setShadowOpacity(1);
    card->layer()->setShadowRadius(0);
    card->layer()->setShadowOffset({10, 0});
    card->layer()->setBorderWidth(4);
    card->layer()->setBorderColor(UIColor::redColor()->CGColor());
    // Fills the whole card, the border's 4 points included, so red at x 21 proves that the border
    // is drawn after the sublayers.
    auto inner = makeView(CGRectMake(0, 0, 40, 40));
    inner->setBackgroundColor(UIColor::blueColor());
    card->addSubview(inner);
    v->addSubview(card);
    auto c = renderViewToContext(*v, 1);
    EXPECT_TRUE(near(pixelAt(c, 65, 40), kBlack));  // the path's shadow, 10 points right
    EXPECT_TRUE(near(pixelAt(c, 75, 40), kWhite));
    EXPECT_TRUE(near(pixelAt(c, 40, 40), kBlue));  // the subview
    EXPECT_TRUE(near(pixelAt(c, 21, 40), kRed));   // the border above it
}

TEST_F(ViewRenderingTest, ContentsGravityPlacesTheBitmap) {
    // The 20 point picture covers 40 to 60 when centred, 0 to 20 at the top left and 80 to 100 at
    // the bottom right, in a view of 100. Resizing fills the view, so that case has no outside
    // point and marks it with -1.
    struct Case {
        const char* gravity;
        CGPoint inside, outside;
    } cases[] = {
        {kCAGravityCenter, {50, 50}, {5, 5}},
        {kCAGravityTopLeft, {5, 5}, {95, 95}},
        {kCAGravityBottomRight, {95, 95}, {5, 5}},
        {kCAGravityResize, {5, 95}, {-1, -1}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.gravity);
        auto v = makeView(CGRectMake(0, 0, 100, 100));
        v->setBackgroundColor(UIColor::whiteColor());
        // A 20x20 point picture, all red.
        UIGraphicsBeginImageContextWithOptions({20, 20}, true, 1);
        UIColor::redColor()->setFill();
        UIRectFill(CGRectMake(0, 0, 20, 20));
        auto picture = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        v->layer()->setContents(picture->CGImage());
        v->layer()->setContentsGravity(k.gravity);
        auto c = renderViewToContext(*v, 1);
        EXPECT_TRUE(near(pixelAt(c, k.inside.x, k.inside.y), kRed));
        if (k.outside.x >= 0) {
            EXPECT_TRUE(near(pixelAt(c, k.outside.x, k.outside.y), kWhite));
        }
    }
}

}  // namespace

}  // namespace ViewRendering_test
