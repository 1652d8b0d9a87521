#include "channel/screens/resources/ScreenImages.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"

namespace ScreenImages {

std::vector<ScreenImage> all() {
    std::vector<ScreenImage> images;
    for (auto group : {&baseImages, &accountImages}) {
        auto list = group();
        images.insert(images.end(), list.begin(), list.end());
    }
    auto login = loginImages();
    images.insert(images.end(), login.begin(), login.end());
    auto pay = payImages();
    images.insert(images.end(), pay.begin(), pay.end());
    return images;
}

bool writeAll(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::set<std::string> names;
    for (const auto& image : all()) {
        std::string stem = image.name;
        if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0) stem.resize(stem.size() - 4);
        if (!names.insert(stem).second) {
            std::fprintf(stderr, "the image %s is listed twice\n", stem.c_str());
            return false;
        }
        const std::string file = folder + "/" + stem + "@2x.png";
        if (!UIGraphicsWritePNGFile(file, image.points, 2, image.draw)) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

void setFill(const CGContextRef& c, RGBA colour) {
    CGContextSetRGBFillColor(c, colour.r, colour.g, colour.b, colour.a);
}

void setStroke(const CGContextRef& c, RGBA colour, CGFloat width) {
    CGContextSetRGBStrokeColor(c, colour.r, colour.g, colour.b, colour.a);
    CGContextSetLineWidth(c, width);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
}

void addRoundedRect(const CGContextRef& c, CGRect r, CGFloat radius) {
    const CGFloat minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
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
    const CGPoint origin = CGPointMake(rect.origin.x + (rect.size.width - measured.width) / 2,
                                       rect.origin.y + (rect.size.height - measured.height) / 2);
    UIGraphicsPushContext(c);
    NSStringDrawInRectWithAttributes(text, CGRectMake(origin.x, origin.y, measured.width + 1, measured.height + 1),
                                     attributes);
    UIGraphicsPopContext();
}

}  // namespace ScreenImages
