// Draws the UI kit's resource images into the folder named on the command
// line: KPProgressHUD.bundle/{info,success,error,angle-mask}.png and
// ZQSDK.bundle/ZQ_nav_back.png (the navigation bar's back chevron) and the
// refresh kit's ZQSDK.bundle/ZQRefresh.bundle (RefreshResources.h). The HUD
// shows the first three as template images (only their alpha counts); the
// ring's mask lets the ring fade in along its turn.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "uikit/resources/RefreshResources.h"

namespace {

bool writeImage(const std::filesystem::path& file, CGFloat side, const std::function<void(const CGContextRef&)>& draw) {
    return UIGraphicsWritePNGFile(file.string(), CGSizeMake(side, side), 1, draw);
}

// The stock images are 56 pixels (28 points at scale 2): a ring with a sign.
constexpr CGFloat kSide = 56;

void ring(const CGContextRef& c) {
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
    CGContextSetLineWidth(c, 4);
    CGContextAddArc(c, kSide / 2, kSide / 2, kSide / 2 - 3, 0, 2 * M_PI, 0);
    CGContextStrokePath(c);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineWidth(c, 5);
}

void info(const CGContextRef& c) {
    ring(c);
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextFillEllipseInRect(c, CGRectMake(kSide / 2 - 3.5, 13, 7, 7));
    CGContextMoveToPoint(c, kSide / 2, 26);
    CGContextAddLineToPoint(c, kSide / 2, 42);
    CGContextStrokePath(c);
}

void success(const CGContextRef& c) {
    ring(c);
    CGContextMoveToPoint(c, 17, 29);
    CGContextAddLineToPoint(c, 25, 37);
    CGContextAddLineToPoint(c, 40, 20);
    CGContextStrokePath(c);
}

void error(const CGContextRef& c) {
    ring(c);
    CGContextMoveToPoint(c, 19, 19);
    CGContextAddLineToPoint(c, 37, 37);
    CGContextMoveToPoint(c, 37, 19);
    CGContextAddLineToPoint(c, 19, 37);
    CGContextStrokePath(c);
}

// Opaque where the turn ends, clear where it starts: short, wide arcs of
// rising alpha that together cover the whole square.
void angleMask(const CGContextRef& c) {
    const CGFloat side = 100;
    const int steps = 180;
    CGContextSetLineWidth(c, side * 0.75);
    for (int i = 0; i < steps; ++i) {
        const CGFloat a0 = 2 * M_PI * i / steps, a1 = 2 * M_PI * (i + 1.5) / steps;
        CGContextSetRGBStrokeColor(c, 0, 0, 0, CGFloat(i + 1) / steps);
        CGContextAddArc(c, side / 2, side / 2, side * 0.375, a0, a1, 0);
        CGContextStrokePath(c);
    }
}

// A dark chevron pointing left, in a 25-point square.
void navBack(const CGContextRef& c) {
    CGContextSetRGBStrokeColor(c, 0.2, 0.2, 0.2, 1);
    CGContextSetLineWidth(c, 2.5);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
    CGContextMoveToPoint(c, 15, 5);
    CGContextAddLineToPoint(c, 8, 12.5);
    CGContextAddLineToPoint(c, 15, 20);
    CGContextStrokePath(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path hud = std::filesystem::path(argv[1]) / "KPProgressHUD.bundle";
    std::filesystem::create_directories(hud);
    bool ok = writeImage(hud / "info.png", kSide, info) && writeImage(hud / "success.png", kSide, success) &&
              writeImage(hud / "error.png", kSide, error) && writeImage(hud / "angle-mask.png", 100, angleMask);
    const std::filesystem::path sdk = std::filesystem::path(argv[1]) / "ZQSDK.bundle";
    std::filesystem::create_directories(sdk);
    ok = ok && writeImage(sdk / "ZQ_nav_back.png", 25, navBack);
    ok = ok && RefreshResources::writeRefreshBundle(sdk / "ZQRefresh.bundle");
    if (!ok) std::fprintf(stderr, "could not write the images into %s\n", argv[1]);
    return ok ? 0 : 1;
}
