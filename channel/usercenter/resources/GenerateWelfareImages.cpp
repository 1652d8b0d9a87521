// Draws the welfare tab's and the coupon pages' images into the folder named
// on the command line (their part of ZQSDK.bundle), at 2x: the server rows'
// dot, the empty-list picture, the coupon centre's ticket (its stub on the
// right) and the two tickets of my coupons (usable in colour, the others
// grey).
#include <functional>
#include <string>

#include "channel/screens/resources/ImageDrawing.h"
#include "platform/graphics/CGContext.h"

namespace {

void fill(const CGContextRef& c, unsigned rgb) { ImageDrawing::setFill(c, ImageDrawing::hex(rgb)); }

void stroke(const CGContextRef& c, unsigned rgb, CGFloat width) {
    ImageDrawing::setStroke(c, ImageDrawing::hex(rgb), width);
}

// A dot with a ring, drawn black: the cell tints it.
void point(const CGContextRef& c) {
    fill(c, 0x000000);
    CGContextFillEllipseInRect(c, CGRectMake(3, 3, 4, 4));
    stroke(c, 0x000000, 1);
    CGContextStrokeEllipseInRect(c, CGRectMake(0.5, 0.5, 9, 9));
}

// An open empty box under a light sky.
void emptyBox(const CGContextRef& c, CGSize size) {
    fill(c, 0xEEF1FB);
    CGContextFillEllipseInRect(c, CGRectMake(10, size.height - 18, size.width - 20, 14));
    fill(c, 0xC9CFE6);
    CGContextFillRect(c, CGRectMake(30, 40, 60, 42));
    fill(c, 0xB3BAD8);
    CGContextMoveToPoint(c, 30, 40);
    CGContextAddLineToPoint(c, 18, 26);
    CGContextAddLineToPoint(c, 60, 26);
    CGContextAddLineToPoint(c, 60, 40);
    CGContextClosePath(c);
    CGContextFillPath(c);
    CGContextMoveToPoint(c, 90, 40);
    CGContextAddLineToPoint(c, 102, 26);
    CGContextAddLineToPoint(c, 60, 26);
    CGContextAddLineToPoint(c, 60, 40);
    CGContextClosePath(c);
    CGContextFillPath(c);
    stroke(c, 0x9AA3C7, 2);
    for (int i = 0; i < 3; ++i) {
        CGContextMoveToPoint(c, 44 + i * 16, 18 - (i % 2) * 4);
        CGContextAddLineToPoint(c, 46 + i * 16, 8 - (i % 2) * 4);
        CGContextStrokePath(c);
    }
}

// A ticket: the value's stub on the left (or right) in colour, the rest
// white, notches where the two meet.
void ticket(const CGContextRef& c, CGSize size, CGFloat stub, bool stubLeft, unsigned colour) {
    fill(c, 0xFFFFFF);
    CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    fill(c, colour);
    CGContextFillRect(
        c, stubLeft ? CGRectMake(0, 0, stub, size.height) : CGRectMake(size.width - stub, 0, stub, size.height));
    fill(c, 0xF5F5F5);
    const CGFloat x = stubLeft ? stub : size.width - stub;
    CGContextFillEllipseInRect(c, CGRectMake(x - 6, -6, 12, 12));
    CGContextFillEllipseInRect(c, CGRectMake(x - 6, size.height - 6, 12, 12));
}

bool writeAll(const std::string& folder) {
    using ImageDrawing::writePNG;
    bool ok = writePNG(folder, "zq_welfare_point", CGSizeMake(10, 10), point);
    const CGSize box = CGSizeMake(120, 95);
    ok = ok && writePNG(folder, "zq_tab_noPic", box, [&](const CGContextRef& c) { emptyBox(c, box); });
    // Stretched between the caps the pages give: the stub stays whole.
    const CGSize centre = CGSizeMake(240, 100);
    ok = ok && writePNG(folder, "zq_su_couponCellBg", centre,
                        [&](const CGContextRef& c) { ticket(c, centre, 110, false, 0x6137E7); });
    const CGSize mine = CGSizeMake(260, 100);
    ok = ok && writePNG(folder, "zq_tab_myCouponBg1", mine,
                        [&](const CGContextRef& c) { ticket(c, mine, 110, true, 0x4958A7); });
    ok = ok && writePNG(folder, "zq_tab_myCouponBg0", mine,
                        [&](const CGContextRef& c) { ticket(c, mine, 110, true, 0xB5B5B5); });
    return ok;
}
}  // namespace

int main(int argc, char** argv) { return ImageDrawing::generate(argc, argv, writeAll); }
