#include "platform/graphics/CGPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

namespace {

// An arc-to rounds the corner at p1 inside the angle p0-p1-p2: the short way
// round, so the path never leaves the corner's bounding box, for turns in
// either direction.
TEST(CGPathTest, ArcToRoundsTheCornerTheShortWay) {
    struct Case {
        CGPoint p0, p1, p2;
    } cases[] = {
        {{2, 10}, {2, 2}, {10, 2}},    // up, then right
        {{10, 2}, {18, 2}, {18, 10}},  // right, then down
        {{18, 10}, {18, 18}, {10, 18}}, {{10, 18}, {2, 18}, {2, 10}},
        {{10, 2}, {2, 2}, {2, 10}},  // the other way round
        {{2, 10}, {2, 18}, {10, 18}},
    };
    for (const auto& c : cases) {
        auto path = CGPathCreateMutable();
        CGPathMoveToPoint(path, nullptr, c.p0.x, c.p0.y);
        CGPathAddArcToPoint(path, nullptr, c.p1.x, c.p1.y, c.p2.x, c.p2.y, 8);
        const CGRect box = CGPathGetBoundingBox(path);
        const CGFloat minX = std::min({c.p0.x, c.p1.x, c.p2.x}), maxX = std::max({c.p0.x, c.p1.x, c.p2.x});
        const CGFloat minY = std::min({c.p0.y, c.p1.y, c.p2.y}), maxY = std::max({c.p0.y, c.p1.y, c.p2.y});
        EXPECT_GE(box.origin.x, minX - 1e-6) << c.p1.x << "," << c.p1.y;
        EXPECT_LE(CGRectGetMaxX(box), maxX + 1e-6) << c.p1.x << "," << c.p1.y;
        EXPECT_GE(box.origin.y, minY - 1e-6) << c.p1.x << "," << c.p1.y;
        EXPECT_LE(CGRectGetMaxY(box), maxY + 1e-6) << c.p1.x << "," << c.p1.y;
        const CGPoint end = CGPathGetCurrentPoint(path);
        EXPECT_NEAR(end.x, c.p2.x, 1e-9) << "ends on the second tangent point (here p2)";
        EXPECT_NEAR(end.y, c.p2.y, 1e-9);
    }
}

// In a context, a shape added after a current point starts with a line from
// that point (to the first tangent point of an arc-to, to an arc's start).
TEST(CGPathTest, ContextShapesJoinTheCurrentPointWithALine) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(60, 30), true, 1);
    auto c = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 60, 30));
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
    CGContextSetLineWidth(c, 2);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 2, 5);
    CGContextAddArcToPoint(c, 50, 5, 50, 25, 5);  // a line along y = 5, then the corner
    CGContextMoveToPoint(c, 2, 20);
    CGContextAddArc(c, 40, 20, 5, M_PI, 0, 0);  // a line along y = 20 to the arc's start
    CGContextStrokePath(c);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_LE(gfxtest::channelDistance(gfxtest::pixel(image->CGImage(), 25, 5), 0x000000FF), 40);
    EXPECT_LE(gfxtest::channelDistance(gfxtest::pixel(image->CGImage(), 20, 20), 0x000000FF), 40);
    EXPECT_LE(gfxtest::channelDistance(gfxtest::pixel(image->CGImage(), 25, 12), 0xFFFFFFFF), 10);
}

}  // namespace
