// The geometry types as Values: boxes with the platform's descriptions,
// round trips, and struct properties read and observed by key.
#include "platform/graphics/CGGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/CATransform3D.h"
#include "platform/runtime/Object.h"

namespace {

using namespace NSValue_UIGeometry;

// Each box is checked against literal description and encoding strings, not against the type code
// constants, so changing a constant by mistake fails here instead of agreeing with itself.
TEST(CGGeometryBoxes, DescriptionsRoundTripsAndEquality) {
    struct Case {
        Value box;
        const char* description;
        const char* typeCode;
    } cases[] = {
        {valueWithCGPoint({3, 4}), "NSPoint: {3, 4}", "{CGPoint=dd}"},
        {valueWithCGSize({320, 568.5}), "NSSize: {320, 568.5}", "{CGSize=dd}"},
        {valueWithCGRect(CGRectMake(0, 20, 375, 647)), "NSRect: {{0, 20}, {375, 647}}",
         "{CGRect={CGPoint=dd}{CGSize=dd}}"},
        {valueWithUIEdgeInsets(UIEdgeInsetsMake(44, 0, 34, 0)), "UIEdgeInsets: {44, 0, 34, 0}", "{UIEdgeInsets=dddd}"},
        {valueWithCGAffineTransform(CGAffineTransformMakeTranslation(5, -6)),
         "CGAffineTransform: {{1, 0, 0, 1}, {5, -6}}", "{CGAffineTransform=dddddd}"},
        {NSValue_CATransform3D::valueWithCATransform3D(CATransform3DMakeScale(2, 3, 1)),
         "CATransform3D: {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}", "{CATransform3D=dddddddddddddddd}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.box.description(), c.description);
        EXPECT_EQ(c.box.objCType(), c.typeCode);
        EXPECT_TRUE(c.box.isKindOfClass("NSValue"));
    }
    CGRect r = CGRectMake(1.5, -2, 3, 4);
    EXPECT_TRUE(CGRectEqualToRect(CGRectValue(valueWithCGRect(r)), r));
    EXPECT_EQ(CGPointValue(valueWithCGPoint({7, 8})), (CGPoint{7, 8}));
    EXPECT_EQ(CGSizeValue(valueWithCGSize({7, 8})), (CGSize{7, 8}));
    EXPECT_EQ(UIEdgeInsetsValue(valueWithUIEdgeInsets({1, 2, 3, 4})), UIEdgeInsetsMake(1, 2, 3, 4));
    // A rotation has b and c non-zero and of opposite sign (about 0.479 and -0.479), so a box that
    // exchanged them would be caught.
    CGAffineTransform t = CGAffineTransformMakeRotation(0.5);
    EXPECT_TRUE(CGAffineTransformEqualToTransform(CGAffineTransformValue(valueWithCGAffineTransform(t)), t));
    // A box of another type reads as zero (the identity for transforms).
    EXPECT_EQ(CGRectValue(valueWithCGPoint({1, 2})), CGRectZero);
    // Value(3) holds a number, so unbox finds no transform and the fallback CGAffineTransform{} is
    // returned. Its defaults a = d = 1 make it the identity; an all-zero transform would collapse
    // every point onto the origin.
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformValue(Value(3))));
    // A point and a size of the same numbers are different values.
    EXPECT_FALSE(valueWithCGPoint({1, 2}).isEqual(valueWithCGSize({1, 2})));
    // The equal pair is two separate boxes, so equality has to come from type and contents, not
    // from being the same object.
    EXPECT_TRUE(valueWithCGPoint({1, 2}).isEqual(valueWithCGPoint({1, 2})));
    // The log form is the box's, without its label.
    EXPECT_EQ(NSStringFromCGRect(CGRectMake(0.1, 2, 1e6, 4)), "{{0.10000000000000001, 2}, {1000000, 4}}");
    EXPECT_EQ("NSRect: " + NSStringFromCGRect(r), valueWithCGRect(r).description());
    EXPECT_EQ(NSStringFromCGPoint({3, 4}), "{3, 4}");
    EXPECT_EQ(NSStringFromCGSize({3, 4}), "{3, 4}");
}

// Each case builds one planar transform through both families and compares where points land.
// Order matters in the combined cases: translate(3, 4) then scale by 2 applies the scale first, so
// (1, 2) goes to (5, 8), while the other order would give (8, 12). The last case uses the axis (0,
// 0, 2), so the length of the axis must not affect the result.
TEST(CATransform3DTest, MatchesTheAffineTransformsInThePlane) {
    struct Case {
        CATransform3D t;
        CGAffineTransform affine;
    } cases[] = {
        {CATransform3DMakeRotation(M_PI / 6, 0, 0, 1), CGAffineTransformMakeRotation(M_PI / 6)},
        {CATransform3DMakeTranslation(3, 4, 0), CGAffineTransformMakeTranslation(3, 4)},
        {CATransform3DScale(CATransform3DMakeTranslation(3, 4, 0), 2, 2, 1),
         CGAffineTransformScale(CGAffineTransformMakeTranslation(3, 4), 2, 2)},
        {CATransform3DRotate(CATransform3DMakeScale(2, 1, 1), 1, 0, 0, 2),
         CGAffineTransformRotate(CGAffineTransformMakeScale(2, 1), 1)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CATransform3DIsAffine(c.t));
        CGAffineTransform a = CATransform3DGetAffineTransform(c.t);
        // The matrices are not compared directly; 1e-12 leaves room for rounding that differs
        // between the two ways of composing.
        for (auto [x, y] : {std::pair{1.0, 2.0}, {-3.0, 0.5}}) {
            CGPoint p = CGPointApplyAffineTransform({x, y}, a);
            CGPoint q = CGPointApplyAffineTransform({x, y}, c.affine);
            EXPECT_NEAR(p.x, q.x, 1e-12);
            EXPECT_NEAR(p.y, q.y, 1e-12);
        }
    }
    // An axis of zero length gives no direction to turn about, and the expected answer is the
    // identity.
    EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DMakeRotation(1, 0, 0, 0)));
    // Turning about the x axis moves y into z, which a 2D affine transform cannot express.
    EXPECT_FALSE(CATransform3DIsAffine(CATransform3DMakeRotation(0.3, 1, 0, 0)));
    // Six different numbers make a misplaced entry visible on the way to 3D and back.
    CATransform3D m = CATransform3DMakeAffineTransform(CGAffineTransformMake(1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(CGAffineTransformEqualToTransform(CATransform3DGetAffineTransform(m), {1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(CATransform3DEqualToTransform(
        NSValue_CATransform3D::CATransform3DValue(NSValue_CATransform3D::valueWithCATransform3D(m)), m));
    EXPECT_TRUE(CATransform3DIsIdentity(NSValue_CATransform3D::CATransform3DValue(Value())));
}

// One property per boxed struct type, so typed setters, access by key and dictionary updates can
// be tried on the same object.
class ScrollArea : public NSObject {
    RT_CLASS(ScrollArea, NSObject)
    RT_PROPERTY(CGPoint, contentOffset, setContentOffset)
    RT_PROPERTY(CGSize, contentSize, setContentSize)
    RT_PROPERTY(UIEdgeInsets, contentInset, setContentInset)
    RT_PROPERTY(CATransform3D, transform, setTransform)
};

// Stores the change dictionaries in order of arrival, so the test can check both how many
// notifications came and what they held.
class OffsetWatcher : public NSObject {
    RT_CLASS(OffsetWatcher, NSObject)
    std::vector<Value> changes;
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value& change,
                                                     void*) override {
        changes.push_back(change);
    }
};

}  // namespace

RT_REGISTER(ScrollArea);
RT_REGISTER(OffsetWatcher);

namespace {

TEST(CGGeometryBoxes, StructPropertiesByKeyAndInChangeDictionaries) {
    Class cls = NSClassFromString("ScrollArea");
    ASSERT_NE(cls, nullptr);
    // In the attribute string T gives the type encoding, N says nonatomic and V names the backing
    // variable. The encoding must match the box's type code.
    EXPECT_EQ(cls->propertyNamed("contentOffset")->attributes, "T{CGPoint=dd},N,V_contentOffset");
    EXPECT_EQ(cls->propertyNamed("contentSize")->attributes, "T{CGSize=dd},N,V_contentSize");
    EXPECT_EQ(cls->propertyNamed("contentInset")->attributes, "T{UIEdgeInsets=dddd},N,V_contentInset");
    EXPECT_EQ(cls->propertyNamed("transform")->attributes, "T{CATransform3D=dddddddddddddddd},N,V_transform");

    auto area = make<ScrollArea>();
    auto watcher = make<OffsetWatcher>();
    // Both options are requested because the checks below read "old" as well as "new" from the
    // change dictionary.
    area->addObserverForKeyPathOptionsContext(watcher.get(), "contentOffset",
                                              NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld, nullptr);
    // The offset is changed once through the typed setter and once by key with a box; each route
    // must notify exactly once, taking y from 0 to 120 to 240.
    area->setContentOffset({0, 120});
    area->setValueForKey(valueWithCGPoint({0, 240}), "contentOffset");
    // This is an ASSERT because the lines below index the vector and must not run when an entry is
    // absent.
    ASSERT_EQ(watcher->changes.size(), 2u);
    EXPECT_EQ(watcher->changes[0]["old"].description(), "NSPoint: {0, 0}");
    EXPECT_EQ(watcher->changes[0]["new"].description(), "NSPoint: {0, 120}");
    EXPECT_EQ(CGPointValue(watcher->changes[1]["new"]).y, 240);
    // watcher is declared after area and so goes out of scope first; it is unregistered while both
    // are still alive.
    area->removeObserverForKeyPath(watcher.get(), "contentOffset");

    area->setValuesForKeysWithDictionary(Value::dictionary(
        {{"contentSize", valueWithCGSize({320, 2000})}, {"contentInset", valueWithUIEdgeInsets({1, 2, 3, 4})}}));
    EXPECT_EQ(area->contentSize(), (CGSize{320, 2000}));
    EXPECT_EQ(area->contentInset(), UIEdgeInsetsMake(1, 2, 3, 4));
    // transform was never set, so this reads the property's initial value by key and expects it
    // boxed as the identity.
    EXPECT_EQ(area->valueForKey("transform").description(),
              "CATransform3D: {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}");
}

}  // namespace
