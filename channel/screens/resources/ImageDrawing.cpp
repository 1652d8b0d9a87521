/*
 * Provides the drawing helpers and the file writing behind an image generator. generate checks the
 * command line, makes the folder and hands it to the caller's function, which can call writePNG
 * for each image. The colour and line helpers change the context's state, which stays in force
 * until it is set again. addRoundedRect only extends the current path, so a fill or stroke must
 * follow before anything shows.
 */
#include "channel/screens/resources/ImageDrawing.h"

#include <cstdio>
#include <filesystem>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"

namespace ImageDrawing {

void setFill(const CGContextRef& c, RGBA colour) {
    CGContextSetRGBFillColor(c, colour.r, colour.g, colour.b, colour.a);
}

void setStroke(const CGContextRef& c, RGBA colour, CGFloat width) {
    CGContextSetRGBStrokeColor(c, colour.r, colour.g, colour.b, colour.a);
    CGContextSetLineWidth(c, width);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
}

void pen(const CGContextRef& c, RGBA colour, CGFloat width) {
    setStroke(c, colour, width);
    setFill(c, colour);
}

void addRoundedRect(const CGContextRef& c, CGRect r, CGFloat radius) {
    const CGFloat minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
    // Starts on the top edge just past the left corner; each arc call then draws the straight edge
    // up to its corner and rounds it. A 260 by 42 rectangle at the origin with radius 21 starts at
    // (21, 0). The radius should not exceed half the shorter side.
    CGContextMoveToPoint(c, minX + radius, minY);
    CGContextAddArcToPoint(c, maxX, minY, maxX, maxY, radius);
    CGContextAddArcToPoint(c, maxX, maxY, minX, maxY, radius);
    CGContextAddArcToPoint(c, minX, maxY, minX, minY, radius);
    CGContextAddArcToPoint(c, minX, minY, maxX, minY, radius);
    CGContextClosePath(c);
}

void fillRoundedRect(const CGContextRef& c, CGRect rect, CGFloat radius, RGBA colour) {
    setFill(c, colour);
    addRoundedRect(c, rect, radius);
    CGContextFillPath(c);
}

void drawCentredText(const CGContextRef& c, const std::string& text, CGRect rect, CGFloat size, RGBA colour,
                     bool bold) {
    auto font = bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size);
    const Value attributes = Value::dictionary(
        {{Value(NSFontAttributeName), Value::object(font)},
         {Value(NSForegroundColorAttributeName),
          Value::object(UIColor::colorWithRedGreenBlueAlpha(colour.r, colour.g, colour.b, colour.a))}});
    const CGSize measured = NSStringSizeWithAttributes(text, attributes);
    // Half the spare room goes on each side: text 20 wide in a rectangle 26 wide at x 1 starts at
    // x 4. Text wider than the rectangle sticks out equally at both ends.
    const CGPoint origin = CGPointMake(rect.origin.x + (rect.size.width - measured.width) / 2,
                                       rect.origin.y + (rect.size.height - measured.height) / 2);
    // String drawing goes to UIKit's current context, so c is made current for the call and popped
    // again afterwards.
    UIGraphicsPushContext(c);
    // The extra point leaves slack, so that rounding does not wrap or cut the measured line.
    NSStringDrawInRectWithAttributes(text, CGRectMake(origin.x, origin.y, measured.width + 1, measured.height + 1),
                                     attributes);
    UIGraphicsPopContext();
}

bool writePNG(const std::string& folder, std::string name, CGSize points, const Draw& draw) {
    // The size test comes first so that the subtraction cannot wrap round; a name that is just
    // ".png" is kept whole.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
    const std::string file = (std::filesystem::path(folder) / (name + "@2x.png")).string();
    // The scale of 2 makes a 28 by 28 point image 56 by 56 pixels.
    if (UIGraphicsWritePNGFile(file, points, 2, draw)) return true;
    std::fprintf(stderr, "could not write %s\n", file.c_str());
    return false;
}

int generate(int argc, char** argv, const std::function<bool(const std::string& folder)>& write) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    // With an error code the call does not throw, and a folder that already exists is fine.
    std::filesystem::create_directories(argv[1], ec);
    return write(argv[1]) ? 0 : 1;
}

}  // namespace ImageDrawing
