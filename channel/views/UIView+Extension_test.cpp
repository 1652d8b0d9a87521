// Frame setters keep what they do not set; the layer helpers; the nib loader
// by class name; a label's fitted height.
#include "channel/views/UIView+Extension.h"

#include <gtest/gtest.h>

#include "channel/views/ViewTestSupport.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

namespace {

// Adds nothing to UIView but a runtime class of its own, so the nib test can tell the loaded card
// from a plain view or a label.
class CardView : public UIView {
    RT_CLASS(CardView, UIView)
};

using ViewExtensionTest = ChannelViewTest;

}  // namespace

// The nib below refers to the class only by this name, as a string.
RT_REGISTER(CardView);

TEST_F(ViewExtensionTest, EachSetterReplacesOnePartOfTheFrame) {
    using namespace UIView_Extension;
    struct Case {
        const char* name;
        std::function<void(UIView&)> set;
        CGRect expected;
    } cases[] = {
        {"x", [](UIView& v) { setX(v, 5); }, CGRectMake(5, 20, 30, 40)},
        {"y", [](UIView& v) { setY(v, 6); }, CGRectMake(10, 6, 30, 40)},
        {"left", [](UIView& v) { setLeft(v, 7); }, CGRectMake(7, 20, 30, 40)},
        {"top", [](UIView& v) { setTop(v, 8); }, CGRectMake(10, 8, 30, 40)},
        {"width", [](UIView& v) { setWidth(v, 50); }, CGRectMake(10, 20, 50, 40)},
        {"height", [](UIView& v) { setHeight(v, 60); }, CGRectMake(10, 20, 30, 60)},
        {"size",
         [](UIView& v) {
             setSize(v, {1, 2});
         },
         CGRectMake(10, 20, 1, 2)},
        {"origin",
         [](UIView& v) {
             setOrigin(v, {3, 4});
         },
         CGRectMake(3, 4, 30, 40)},
        {"right", [](UIView& v) { setRight(v, 100); }, CGRectMake(70, 20, 30, 40)},
        {"bottom", [](UIView& v) { setBottom(v, 100); }, CGRectMake(10, 60, 30, 40)},
        {"centerX", [](UIView& v) { setCenterX(v, 100); }, CGRectMake(85, 20, 30, 40)},
        {"centerY", [](UIView& v) { setCenterY(v, 100); }, CGRectMake(10, 80, 30, 40)},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh view, so one setter's result cannot leak into the next. The moved
        // edges follow from the start frame: right 100 - 30 = 70, bottom 100 - 40 = 60, centre x
        // 100 - 15 = 85, centre y 100 - 20 = 80.
        auto v = makeView<UIView>(CGRectMake(10, 20, 30, 40));
        c.set(*v);
        EXPECT_TRUE(CGRectEqualToRect(v->frame(), c.expected)) << c.name;
    }
    auto v = makeView<UIView>(CGRectMake(10, 20, 30, 40));
    // From the same frame: 10 + 30 = 40, 20 + 40 = 60, 10 + 15 = 25 and 20 + 20 = 40.
    EXPECT_EQ(right(*v), 40);
    EXPECT_EQ(bottom(*v), 60);
    EXPECT_EQ(centerX(*v), 25);
    EXPECT_EQ(centerY(*v), 40);
}

TEST_F(ViewExtensionTest, LayerHelpers) {
    using namespace UIView_Extension;
    auto v = makeView<UIView>(CGRectMake(0, 0, 80, 40));
    setLayerBorderWidthBorderColor(*v, 2, UIColor::redColor());
    EXPECT_EQ(v->layer()->borderWidth(), 2);
    EXPECT_TRUE(CGColorEqualToColor(v->layer()->borderColor(), UIColor::redColor()->CGColor()));
    // Leaves clipping on, so the first pass of the shadow loop shows that the shadow helper turns
    // it off.
    setLayerCornerRadius(*v, 6);
    EXPECT_EQ(v->layer()->cornerRadius(), 6);
    EXPECT_TRUE(v->layer()->masksToBounds());

    struct Shadow {
        std::function<void(UIView&)> set;
        CGFloat corner, radius;
        CGSize offset;
    } shadows[] = {
        {[](UIView& x) { setShadow(x); }, 5, 3, {0, 0}},
        {[](UIView& x) { setShadowWithRadius(x, 9); }, 9, 3, {0, 0}},
        {[](UIView& x) {
             setShadowWithCornerRadiusShadowRadiusShadowOffset(x, 4, 7, {1, 2});
         },
         4,
         7,
         {1, 2}},
    };
    // The passes share one view on purpose: its corner radius goes from 6 to 5, 9 and 4, so a
    // helper that failed to set it would be caught by the value left before.
    for (const Shadow& s : shadows) {
        s.set(*v);
        EXPECT_FALSE(v->layer()->masksToBounds());
        EXPECT_EQ(v->layer()->cornerRadius(), s.corner);
        EXPECT_EQ(v->layer()->shadowRadius(), s.radius);
        EXPECT_EQ(v->layer()->shadowOffset().width, s.offset.width);
        EXPECT_EQ(v->layer()->shadowOffset().height, s.offset.height);
        EXPECT_FLOAT_EQ(v->layer()->shadowOpacity(), 0.9f);
        // Stops the test here on a missing colour, because the next line dereferences it.
        ASSERT_TRUE(v->layer()->shadowColor());
        auto grey = v->layer()->shadowColor()->components();
        // Red, green, blue and alpha; the size is asserted before the components are indexed.
        ASSERT_EQ(grey.size(), 4u);
        // The constant in the code differs from 230/255 by about 6e-9, so the comparison needs a
        // tolerance.
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(grey[i], 230.0 / 255, 1e-6);
        EXPECT_EQ(grey[3], 1);
    }

    // The mask is the bounds at the time of the call, rounded at the chosen corners only.
    setCornerRadiusCorners(*v, 10, UIRectCornerTopLeft | UIRectCornerBottomRight);
    auto mask = std::dynamic_pointer_cast<CAShapeLayer>(v->layer()->mask());
    ASSERT_TRUE(mask);
    ASSERT_TRUE(mask->path());
    // The centre must be inside the path, or the outside checks would also pass on an empty one.
    // With radius 10 the top left arc is centred on (10, 10), and (0.5, 0.5) lies about 13.4 away,
    // so it is cut off.
    EXPECT_TRUE(CGPathContainsPoint(mask->path(), nullptr, CGPointMake(40, 20), false));
    EXPECT_FALSE(CGPathContainsPoint(mask->path(), nullptr, CGPointMake(0.5, 0.5), false));    // top left: rounded
    EXPECT_TRUE(CGPathContainsPoint(mask->path(), nullptr, CGPointMake(79.5, 0.5), false));    // top right: square
    EXPECT_FALSE(CGPathContainsPoint(mask->path(), nullptr, CGPointMake(79.5, 39.5), false));  // bottom right: rounded
    v->setFrame(CGRectMake(0, 0, 200, 100));
    // The point is inside the new 200 by 100 bounds but outside the 80 by 40 path made earlier.
    EXPECT_FALSE(CGPathContainsPoint(mask->path(), nullptr, CGPointMake(150, 50), false));  // not updated
}

TEST_F(ViewExtensionTest, ViewFromXibLoadsTheClassNamedNibOfTheSdkBundleAndGivesItsLastObject) {
    using namespace UIView_Extension;
    // Runs before the file is written; the load that follows also shows that this failure is not
    // remembered.
    EXPECT_EQ(ViewFromXib(CardView::staticClass()), nullptr);  // no nib yet
    // The label comes first and the card last, so a loader returning the first object would fail
    // the class check.
    writeSdkFile("CardView.nib", R"({"objects": [
        {"class": "UILabel", "frame": [0, 0, 10, 10]},
        {"class": "CardView", "frame": [0, 0, 120, 80], "subviews": [{"class": "UILabel", "properties": {"text": "卡片"}}]}
    ]})");
    auto card = ViewFromXib(CardView::staticClass());
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isKindOfClass(CardView::staticClass()));
    EXPECT_EQ(card->frame().size.width, 120);
    // The inner label stays a child of the card and does not count as a top-level object.
    ASSERT_EQ(card->subviews().size(), 1u);
    // The first card is still held, so the second cannot reuse its address and compare equal.
    EXPECT_NE(ViewFromXib(CardView::staticClass()), card);  // fresh objects each time

    // Overwrites a nib that has already loaded, so a kept copy of the old contents would show up
    // as a view instead of null.
    writeSdkFile("CardView.nib", "{ not a nib");
    EXPECT_EQ(ViewFromXib(CardView::staticClass()), nullptr);
    EXPECT_EQ(ViewFromXib(nullptr), nullptr);
}

TEST_F(ViewExtensionTest, ALabelHeightGrowsWithTheLinesItNeeds) {
    auto font = UIFont::systemFontOfSize(14);
    // Two characters fit easily in 300 points, which gives the height of a single line to compare
    // with.
    CGFloat one = UIView_LabelHeight::getLabelHeightByWidthTitleFont(300, Value("一行"), font);
    EXPECT_NEAR(one, font->lineHeight(), 1.0);
    std::string longText;
    // Ten times 11 characters; at roughly 14 points each about 7 fit in a width of 100, so some 16
    // lines are needed, well over the three checked below.
    for (int i = 0; i < 10; ++i) longText += "这是一段很长的说明文字";
    CGFloat many = UIView_LabelHeight::getLabelHeightByWidthTitleFont(100, Value(longText), font);
    EXPECT_GT(many, 3 * one);
}
