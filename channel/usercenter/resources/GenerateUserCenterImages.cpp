// Draws the user centre's images into the folder named on the command line
// (its part of ZQSDK.bundle), at 2x: the five tabs' icons, grey and in the
// selected blue, the web page's open-in-browser control, the home's four
// shortcut icons, the wave under its header and the sub-account rows' arrow.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "channel/screens/resources/ImageDrawing.h"
#include "platform/graphics/CGContext.h"

namespace {

using ImageDrawing::pen;
using ImageDrawing::RGBA;

// Pairs file names with drawing functions and writes each pair out as a PNG. A drawing function
// only issues path and paint calls on the context it is given, in literal coordinates with y
// growing downwards; the icons share a 24-point grid. writeAll holds the tables of names, wraps
// the functions that take a colour in lambdas that supply it, and passes the result to
// ImageDrawing::writePNG, directly or through write. One bool runs through writeAll, so the first
// failed write skips the rest. main hands writeAll to ImageDrawing::generate as a callback.
constexpr RGBA kGrey{0x99 / 255.0, 0x99 / 255.0, 0x99 / 255.0};
constexpr RGBA kBlue{0x49 / 255.0, 0x88 / 255.0, 0xFD / 255.0};
// Sets only the canvas side. The shapes use literal coordinates up to about 22, so a new value
// here crops or pads the icons and does not scale them.
constexpr CGFloat kTab = 24;

using Draw = std::function<void(const CGContextRef&, RGBA)>;

// A head and shoulders.
void person(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    CGContextStrokeEllipseInRect(c, CGRectMake(7.5, 3, 9, 9));
    CGContextMoveToPoint(c, 3.5, 21);
    // The arc starts at 12 - 8.5 = 3.5, exactly where the move above put the pen, so no stray line
    // joins them. It peaks at 21 - 8.5 = 12.5, just under the head, which ends at 12.
    CGContextAddArc(c, 12, 21, 8.5, M_PI, 0, 0);
    CGContextStrokePath(c);
}

// A present with a bow.
void gift(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    CGContextStrokeRect(c, CGRectMake(4, 10, 16, 11));
    CGContextStrokeRect(c, CGRectMake(3, 7, 18, 3));
    CGContextMoveToPoint(c, 12, 7);
    CGContextAddLineToPoint(c, 12, 21);
    CGContextStrokePath(c);
    // The two loops meet at x = 12, on the ribbon, and rest on the lid's top edge: 2.5 + 4.5 = 7.
    CGContextStrokeEllipseInRect(c, CGRectMake(7, 2.5, 5, 4.5));
    CGContextStrokeEllipseInRect(c, CGRectMake(12, 2.5, 5, 4.5));
}

// A list with ticks.
void tasks(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    for (int i = 0; i < 3; ++i) {
        // Rows sit at y = 5, 12 and 19. A tick reaches 2 either way, so the column spans 3 to 21
        // and stays inside the grid.
        const CGFloat y = 5 + i * 7;
        CGContextMoveToPoint(c, 3, y);
        CGContextAddLineToPoint(c, 5, y + 2);
        CGContextAddLineToPoint(c, 8, y - 2);
        CGContextMoveToPoint(c, 11, y);
        CGContextAddLineToPoint(c, 21, y);
    }
    // One stroke paints all three rows, since each move starts a new subpath and leaves ticks and
    // lines unconnected.
    CGContextStrokePath(c);
}

// An open book.
void book(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    CGContextMoveToPoint(c, 12, 6);
    CGContextAddCurveToPoint(c, 9, 4, 5, 4, 2, 5);
    CGContextAddLineToPoint(c, 2, 20);
    CGContextAddCurveToPoint(c, 5, 19, 9, 19, 12, 21);
    CGContextAddCurveToPoint(c, 15, 19, 19, 19, 22, 20);
    CGContextAddLineToPoint(c, 22, 5);
    CGContextAddCurveToPoint(c, 19, 4, 15, 4, 12, 6);
    // The outline is back at its start (12, 6) here, so this last segment draws the spine down to
    // where the lower page edges meet.
    CGContextAddLineToPoint(c, 12, 21);
    CGContextStrokePath(c);
}

// A headset.
void headset(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    CGContextAddArc(c, 12, 13, 8.5, M_PI, 0, 0);
    CGContextStrokePath(c);
    // The ear pads cover the band's ends at x = 3.5 and 20.5. They are painted after the band is
    // stroked, and take the fill colour in force after pen.
    CGContextFillRect(c, CGRectMake(2.5, 12, 4, 7));
    CGContextFillRect(c, CGRectMake(17.5, 12, 4, 7));
    // The microphone arm leaves the right pad at the middle of its lower edge: 17.5 + 4 / 2 = 19.5
    // across, 12 + 7 = 19 down.
    CGContextMoveToPoint(c, 19.5, 19);
    CGContextAddQuadCurveToPoint(c, 19.5, 22, 14, 22);
    CGContextStrokePath(c);
}

// Three dots in a rounded square: the open-in-browser control.
void more(const CGContextRef& c) {
    pen(c, {0.2, 0.2, 0.2}, 1.5);
    // The dots start at x = 5, 11.5 and 18; the last ends at 21.5, within the 25-point canvas
    // writeAll gives it.
    for (int i = 0; i < 3; ++i) CGContextFillEllipseInRect(c, CGRectMake(5 + i * 6.5, 11, 3.5, 3.5));
}

// A closed box with a lid: the game box.
void box(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    CGContextStrokeRect(c, CGRectMake(4, 10, 16, 11));
    // The lid overhangs the body by 1.5 on both sides, and its lower edge (5 + 5) is the body's
    // top edge.
    CGContextStrokeRect(c, CGRectMake(2.5, 5, 19, 5));
    CGContextMoveToPoint(c, 10, 14);
    CGContextAddLineToPoint(c, 14, 14);
    CGContextStrokePath(c);
}

// An envelope.
void envelope(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    CGContextStrokeRect(c, CGRectMake(2.5, 5.5, 19, 13));
    CGContextMoveToPoint(c, 3, 6);
    CGContextAddLineToPoint(c, 12, 13);
    CGContextAddLineToPoint(c, 21, 6);
    CGContextStrokePath(c);
}

// A calendar page.
void calendar(const CGContextRef& c, RGBA colour) {
    pen(c, colour, 2);
    CGContextStrokeRect(c, CGRectMake(3, 5, 18, 16));
    CGContextMoveToPoint(c, 3, 10);
    CGContextAddLineToPoint(c, 21, 10);
    // The two binding rings run from y = 3 to 7, crossing the page's top edge at 5.
    CGContextMoveToPoint(c, 8, 3);
    CGContextAddLineToPoint(c, 8, 7);
    CGContextMoveToPoint(c, 16, 3);
    CGContextAddLineToPoint(c, 16, 7);
    CGContextStrokePath(c);
    CGContextFillRect(c, CGRectMake(7, 13, 3, 3));
}

// A chevron pointing down: the sub-account row's expand control.
void chevron(const CGContextRef& c) {
    pen(c, kGrey, 2);
    CGContextMoveToPoint(c, 6, 9);
    CGContextAddLineToPoint(c, 12, 15);
    CGContextAddLineToPoint(c, 18, 9);
    CGContextStrokePath(c);
}

// A soft white wave over the header's lower edge.
void wave(const CGContextRef& c, CGSize size) {
    CGContextSetRGBFillColor(c, 0xF5 / 255.0, 0xF6 / 255.0, 0xFA / 255.0, 1);
    // Points are fractions of the size, so the curve follows the canvas. At 390 by 30 it runs from
    // (0, 18) to (390, 9) with control points (117, 0) and (273, 30); the fill covers what lies
    // below it.
    CGContextMoveToPoint(c, 0, size.height * 0.6);
    CGContextAddCurveToPoint(c, size.width * 0.3, 0, size.width * 0.7, size.height, size.width, size.height * 0.3);
    CGContextAddLineToPoint(c, size.width, size.height);
    CGContextAddLineToPoint(c, 0, size.height);
    CGContextClosePath(c);
    CGContextFillPath(c);
}

bool write(const std::string& folder, const std::string& name, CGFloat side, const ImageDrawing::Draw& draw) {
    return ImageDrawing::writePNG(folder, name, CGSizeMake(side, side), draw);
}

bool writeAll(const std::string& folder) {
    const std::vector<std::pair<std::string, Draw>> tabs = {
        {"one", person}, {"two", gift}, {"three", tasks}, {"four", book}, {"five", headset}};
    bool ok = true;
    for (const auto& tab : tabs) {
        const std::string& number = tab.first;
        const Draw& draw = tab.second;
        // The suffix 0 marks the grey image and 1 the blue one, as in zq_tabbar_one0 and
        // zq_tabbar_one1. The lambda holds draw by reference, so it must be used before this pass
        // of the loop ends.
        ok = ok && write(folder, "zq_tabbar_" + number + "0", kTab, [&](const CGContextRef& c) { draw(c, kGrey); });
        ok = ok && write(folder, "zq_tabbar_" + number + "1", kTab, [&](const CGContextRef& c) { draw(c, kBlue); });
    }
    ok = ok && write(folder, "zq_tab_webMore", 25, more);
    const std::vector<std::pair<std::string, Draw>> shortcuts = {
        {"zq_uc_box", box}, {"zq_uc_msg", envelope}, {"zq_uc_kefu", headset}, {"zq_uc_order", calendar}};
    for (const auto& shortcut : shortcuts) {
        const std::string& name = shortcut.first;
        const Draw& draw = shortcut.second;
        // 24 points drawn in the middle of 30.
        ok = ok && write(folder, name, 30, [&](const CGContextRef& c) {
                 // The margin is (30 - 24) / 2 = 3. The shift must come before draw, because it
                 // affects only points added afterwards.
                 CGContextTranslateCTM(c, 3, 3);
                 draw(c, kBlue);
             });
    }
    ok = ok && write(folder, "zq_login_subArrow", kTab, chevron);
    // Canvas and curve share this one size, which keeps the wave's right and lower edges on the
    // image's edges.
    const CGSize waveSize = CGSizeMake(390, 30);
    ok =
        ok && ImageDrawing::writePNG(folder, "zq_uc_wave", waveSize, [&](const CGContextRef& c) { wave(c, waveSize); });
    // The reservation rows' placeholder: a pale tile with a game pad.
    ok = ok && write(folder, "zq_tab_gamePlace", 60, [](const CGContextRef& c) {
             CGContextSetRGBFillColor(c, 0xEE / 255.0, 0xF1 / 255.0, 0xF7 / 255.0, 1);
             CGContextFillRect(c, CGRectMake(0, 0, 60, 60));
             // This has to follow the tile's fill: the pad's button below is filled without a
             // colour call of its own, and in the tile's colour it would not show.
             pen(c, kGrey, 3);
             CGContextStrokeRect(c, CGRectMake(14, 22, 32, 18));
             // The cross is centred on (24, 31) with arms of 4, level with the middle of the pad:
             // 22 + 18 / 2 = 31.
             CGContextMoveToPoint(c, 20, 31);
             CGContextAddLineToPoint(c, 28, 31);
             CGContextMoveToPoint(c, 24, 27);
             CGContextAddLineToPoint(c, 24, 35);
             CGContextStrokePath(c);
             CGContextFillRect(c, CGRectMake(36, 28, 4, 4));
         });
    return ok;
}
}  // namespace

int main(int argc, char** argv) { return ImageDrawing::generate(argc, argv, writeAll); }
