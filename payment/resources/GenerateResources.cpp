// Draws the payment SDK's resource images into the folder named on the
// command line, under AmbrepaySDK.bundle/: the cashier toolbar's background
// ("bar") and its close and refresh buttons with their pressed looks
// ("shutdown", "shutdown_click", "refresh", "refresh_click"), and the web
// cashier's navigation icons ("ambrepay_msp_back.png",
// "ambrepay_msp_refresh.png"). Each is drawn at 2x and named "@2x", so the
// picture's size in points is the size the views lay out.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

namespace {

constexpr CGFloat kScale = 2;

bool writeImage(const std::filesystem::path& file, CGSize points,
                const std::function<void(const CGContextRef&)>& draw) {
    return UIGraphicsWritePNGFile(file.string(), points, kScale, draw);
}

// The cashier's blue (#108ee9), darker while pressed.
void setBlue(const CGContextRef& c, bool pressed) {
    const CGFloat k = pressed ? 0.7 : 1;
    CGContextSetRGBStrokeColor(c, k * 0x10 / 255.0, k * 0x8e / 255.0, k * 0xe9 / 255.0, 1);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
}

// A light bar with a hairline along its top edge; the view stretches it.
void bar(const CGContextRef& c) {
    CGContextSetRGBFillColor(c, 0.97, 0.97, 0.97, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 20, 44));
    CGContextSetRGBFillColor(c, 0.85, 0.85, 0.85, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 20, 0.5));
}

// A cross in a 22-point square.
void cross(const CGContextRef& c, bool pressed) {
    setBlue(c, pressed);
    CGContextSetLineWidth(c, 2);
    CGContextMoveToPoint(c, 5, 5);
    CGContextAddLineToPoint(c, 17, 17);
    CGContextMoveToPoint(c, 17, 5);
    CGContextAddLineToPoint(c, 5, 17);
    CGContextStrokePath(c);
}

// Most of a circle with an arrow head at its open end, centred in a 22-point square.
void circularArrow(const CGContextRef& c, bool pressed) {
    setBlue(c, pressed);
    CGContextSetLineWidth(c, 2);
    const CGFloat cx = 11, cy = 11, r = 7;
    CGContextAddArc(c, cx, cy, r, -M_PI / 3, 1.5 * M_PI, 0);
    CGContextStrokePath(c);
    const CGFloat ex = cx + r * std::cos(-M_PI / 3), ey = cy + r * std::sin(-M_PI / 3);
    CGContextMoveToPoint(c, ex - 4, ey - 1);
    CGContextAddLineToPoint(c, ex, ey);
    CGContextAddLineToPoint(c, ex + 1, ey - 4);
    CGContextStrokePath(c);
}

// A chevron pointing left, 12 × 22 points.
void back(const CGContextRef& c) {
    setBlue(c, false);
    CGContextSetLineWidth(c, 2.5);
    CGContextMoveToPoint(c, 10, 3);
    CGContextAddLineToPoint(c, 2, 11);
    CGContextAddLineToPoint(c, 10, 19);
    CGContextStrokePath(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path sdk = std::filesystem::path(argv[1]) / "AmbrepaySDK.bundle";
    std::filesystem::create_directories(sdk);
    const CGSize button = CGSizeMake(22, 22);
    auto plain = [](void (*draw)(const CGContextRef&, bool)) {
        return [draw](const CGContextRef& c) { draw(c, false); };
    };
    auto pressed = [](void (*draw)(const CGContextRef&, bool)) {
        return [draw](const CGContextRef& c) { draw(c, true); };
    };
    const bool ok = writeImage(sdk / "bar@2x.png", CGSizeMake(20, 44), bar) &&
                    writeImage(sdk / "shutdown@2x.png", button, plain(cross)) &&
                    writeImage(sdk / "shutdown_click@2x.png", button, pressed(cross)) &&
                    writeImage(sdk / "refresh@2x.png", button, plain(circularArrow)) &&
                    writeImage(sdk / "refresh_click@2x.png", button, pressed(circularArrow)) &&
                    writeImage(sdk / "ambrepay_msp_back@2x.png", CGSizeMake(12, 22), back) &&
                    writeImage(sdk / "ambrepay_msp_refresh@2x.png", button, plain(circularArrow));
    if (!ok) std::fprintf(stderr, "could not write the images into %s\n", argv[1]);
    return ok ? 0 : 1;
}
