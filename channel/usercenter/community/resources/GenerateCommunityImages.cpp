// Draws the community pages' images into the folder named on the command
// line (their part of ZQSDK.bundle), at 2x: the comment bar's emoji key
// (grey, and in the accent colour while the emoji keyboard shows), the
// emoji keyboard's delete key, the comments' like icons (not liked, liked),
// the title-level medals, the comment banner and the sort menu's arrow.
#include <cmath>
#include <functional>
#include <string>

#include "channel/screens/resources/ImageDrawing.h"
#include "platform/graphics/CGContext.h"

namespace {

using ImageDrawing::pen;
using ImageDrawing::RGBA;

constexpr RGBA kGrey{0x8A / 255.0, 0x8A / 255.0, 0x8A / 255.0};
constexpr RGBA kAccent{0x61 / 255.0, 0x37 / 255.0, 0xE7 / 255.0};
constexpr RGBA kDark{0x55 / 255.0, 0x55 / 255.0, 0x55 / 255.0};

// A smiling face in a 24-point square.
void face(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 1.8);
    CGContextStrokeEllipseInRect(c, CGRectMake(2.5, 2.5, 19, 19));
    CGContextFillEllipseInRect(c, CGRectMake(8, 8.5, 2.5, 2.5));
    CGContextFillEllipseInRect(c, CGRectMake(13.5, 8.5, 2.5, 2.5));
    CGContextAddArc(c, 12, 13, 5, 0.15 * M_PI, 0.85 * M_PI, 0);
    CGContextStrokePath(c);
}

// A backspace key: a tag pointing left with a cross, in a 32-point square.
void backspace(const CGContextRef& c) {
    pen(c, kDark, 1.8);
    CGContextMoveToPoint(c, 4, 16);
    CGContextAddLineToPoint(c, 11, 8);
    CGContextAddLineToPoint(c, 28, 8);
    CGContextAddLineToPoint(c, 28, 24);
    CGContextAddLineToPoint(c, 11, 24);
    CGContextClosePath(c);
    CGContextStrokePath(c);
    CGContextMoveToPoint(c, 15, 12.5);
    CGContextAddLineToPoint(c, 22, 19.5);
    CGContextMoveToPoint(c, 22, 12.5);
    CGContextAddLineToPoint(c, 15, 19.5);
    CGContextStrokePath(c);
}

// A raised thumb in a 16-point square.
void thumb(const CGContextRef& c, RGBA colour, bool filled) {
    pen(c, colour, 1.4);
    CGContextAddRect(c, CGRectMake(1.5, 7, 3, 7.5));
    CGContextMoveToPoint(c, 6, 7);
    CGContextAddLineToPoint(c, 8.5, 2);
    CGContextAddQuadCurveToPoint(c, 10.5, 2, 10, 5);
    CGContextAddLineToPoint(c, 9.5, 6.5);
    CGContextAddLineToPoint(c, 14, 6.5);
    CGContextAddQuadCurveToPoint(c, 15, 7.5, 14.5, 9);
    CGContextAddLineToPoint(c, 13, 14.5);
    CGContextAddLineToPoint(c, 6, 14.5);
    CGContextClosePath(c);
    if (filled) CGContextDrawPath(c, kCGPathFillStroke);
    else CGContextStrokePath(c);
}

// A ribbon corner for a title level: a band with as many stars as the level.
void medal(const CGContextRef& c, int level) {
    const RGBA colour = level == 1 ? kAccent : RGBA{0xE6 / 255.0, 0xA0 / 255.0, 0x4D / 255.0};
    pen(c, colour, 1);
    CGContextFillRect(c, CGRectMake(0, 22, 60, 16));
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    for (int i = 0; i < level && i < 5; ++i) CGContextFillEllipseInRect(c, CGRectMake(8 + i * 10, 27, 5, 5));
}

// The banner above the comments: an accent band with a speech bubble.
void banner(const CGContextRef& c) {
    pen(c, kAccent, 2);
    CGContextFillRect(c, CGRectMake(0, 0, 375, 44));
    CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
    CGContextStrokeEllipseInRect(c, CGRectMake(16, 10, 30, 22));
    CGContextMoveToPoint(c, 22, 30);
    CGContextAddLineToPoint(c, 18, 37);
    CGContextAddLineToPoint(c, 28, 31);
    CGContextStrokePath(c);
    CGContextSetRGBFillColor(c, 1, 1, 1, 0.35);
    for (int i = 0; i < 3; ++i) CGContextFillRect(c, CGRectMake(60, 12 + i * 8, 200 - i * 50, 4));
}

// The sort menu's arrow: a chevron pointing down.
void arrow(const CGContextRef& c) {
    pen(c, kDark, 1.5);
    CGContextMoveToPoint(c, 3.5, 5.5);
    CGContextAddLineToPoint(c, 7.5, 9.5);
    CGContextAddLineToPoint(c, 11.5, 5.5);
    CGContextStrokePath(c);
}

bool writeAll(const std::string& folder) {
    using ImageDrawing::writePNG;
    bool ok = true;
    ok = ok && writePNG(folder, "zq_tab_emoji0", CGSizeMake(24, 24), [](const CGContextRef& c) { face(c, kGrey); });
    ok = ok && writePNG(folder, "zq_tab_emoji1", CGSizeMake(24, 24), [](const CGContextRef& c) { face(c, kAccent); });
    ok = ok && writePNG(folder, "zq_su_emojiDel", CGSizeMake(32, 32), backspace);
    ok = ok && writePNG(folder, "zq_tab_ping_good0", CGSizeMake(16, 16),
                        [](const CGContextRef& c) { thumb(c, kGrey, false); });
    ok = ok && writePNG(folder, "zq_tab_ping_good1", CGSizeMake(16, 16),
                        [](const CGContextRef& c) { thumb(c, kAccent, true); });
    for (int level = 1; level <= 5; ++level)
        ok = ok && writePNG(folder, "zq_tab_ping_gold" + std::to_string(level), CGSizeMake(60, 60),
                            [level](const CGContextRef& c) { medal(c, level); });
    ok = ok && writePNG(folder, "zq_tab_ping_topPic", CGSizeMake(375, 44), banner);
    ok = ok && writePNG(folder, "zq_tab_autoArrow", CGSizeMake(15, 15), arrow);
    return ok;
}
}  // namespace

int main(int argc, char** argv) { return ImageDrawing::generate(argc, argv, writeAll); }
