// Draws the community pages' images into the folder named on the command
// line (their part of ZQSDK.bundle), at 2x: the comment bar's emoji key
// (grey, and in the accent colour while the emoji keyboard shows) and the
// emoji keyboard's delete key.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

namespace {

struct RGB {
    CGFloat r, g, b;
};
constexpr RGB kGrey{0x8A / 255.0, 0x8A / 255.0, 0x8A / 255.0};
constexpr RGB kAccent{0x61 / 255.0, 0x37 / 255.0, 0xE7 / 255.0};
constexpr RGB kDark{0x55 / 255.0, 0x55 / 255.0, 0x55 / 255.0};

void pen(const CGContextRef& c, RGB colour, CGFloat width) {
    CGContextSetRGBStrokeColor(c, colour.r, colour.g, colour.b, 1);
    CGContextSetRGBFillColor(c, colour.r, colour.g, colour.b, 1);
    CGContextSetLineWidth(c, width);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
}

// A smiling face in a 24-point square.
void face(const CGContextRef& c, RGB colour) {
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

bool write(const std::filesystem::path& folder, const std::string& name, CGSize size,
           const std::function<void(const CGContextRef&)>& draw) {
    const std::string file = (folder / (name + "@2x.png")).string();
    if (UIGraphicsWritePNGFile(file, size, 2, draw)) return true;
    std::fprintf(stderr, "could not write %s\n", file.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool ok = true;
    ok = ok && write(folder, "zq_tab_emoji0", CGSizeMake(24, 24), [](const CGContextRef& c) { face(c, kGrey); });
    ok = ok && write(folder, "zq_tab_emoji1", CGSizeMake(24, 24), [](const CGContextRef& c) { face(c, kAccent); });
    ok = ok && write(folder, "zq_su_emojiDel", CGSizeMake(32, 32), backspace);
    return ok ? 0 : 1;
}
