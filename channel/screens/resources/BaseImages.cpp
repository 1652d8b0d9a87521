// The images of the shared screens: the forced-update view's header art and
// its button.
#include <cmath>

#include "channel/screens/resources/ScreenImages.h"

namespace ScreenImages {
namespace {

constexpr CGFloat kUpdateWidth = 280;
constexpr CGFloat kUpdateTopHeight = 110;

// A blue band with rounded top corners, a few light dots, and a white circle
// holding an upward arrow; a small "NEW" tag beside it.
void updateTop(const CGContextRef& c) {
    const CGFloat w = kUpdateWidth, h = kUpdateTopHeight, r = 8;
    setFill(c, kBlue);
    CGContextMoveToPoint(c, 0, h);
    CGContextAddLineToPoint(c, 0, r);
    CGContextAddArcToPoint(c, 0, 0, r, 0, r);
    CGContextAddArcToPoint(c, w, 0, w, r, r);
    CGContextAddLineToPoint(c, w, h);
    CGContextClosePath(c);
    CGContextFillPath(c);
    setFill(c, {1, 1, 1, 0.25});
    const CGPoint dots[] = {{30, 24}, {62, 70}, {210, 30}, {240, 80}, {96, 18}, {182, 88}};
    for (const CGPoint& p : dots) CGContextFillEllipseInRect(c, CGRectMake(p.x - 3, p.y - 3, 6, 6));
    const CGFloat cx = w / 2, cy = h / 2, radius = 30;
    setFill(c, kWhite);
    CGContextFillEllipseInRect(c, CGRectMake(cx - radius, cy - radius, 2 * radius, 2 * radius));
    setStroke(c, kBlue, 5);
    CGContextMoveToPoint(c, cx, cy + 16);
    CGContextAddLineToPoint(c, cx, cy - 14);
    CGContextMoveToPoint(c, cx - 12, cy - 2);
    CGContextAddLineToPoint(c, cx, cy - 14);
    CGContextAddLineToPoint(c, cx + 12, cy - 2);
    CGContextStrokePath(c);
    const CGRect tag = CGRectMake(cx + 26, cy - 38, 40, 18);
    fillRoundedRect(c, tag, 9, kOrange);
    drawCentredText(c, "NEW", tag, 11, kWhite, true);
}

// An orange pill the button stretches over its frame.
void updateButton(const CGContextRef& c) { fillRoundedRect(c, CGRectMake(0, 0, 200, 40), 20, kOrange); }

}  // namespace

std::vector<ScreenImage> baseImages() {
    return {
        {"zq_update_top.png", CGSizeMake(kUpdateWidth, kUpdateTopHeight), updateTop},
        {"zq_update_btn.png", CGSizeMake(200, 40), updateButton},
    };
}

}  // namespace ScreenImages
