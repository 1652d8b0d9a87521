// ImageDrawing: the pens, colours and PNG writing shared by the SDK bundle's
// image generators (the channel screens', the user centre's, the welfare
// tab's and the community pages'), so that each draws its shapes and
// nothing else.
//
// Drawing happens in points on a transparent context, top-left origin; each
// image is written at 2x as "<name>@2x.png", so a name such as
// "zq_update_top.png" finds it at the screen's scale.
//
// Build-time program code only; one thread.
#pragma once

#include <functional>
#include <string>

#include "platform/graphics/CGContext.h"

namespace ImageDrawing {

struct RGBA {
    CGFloat r, g, b, a = 1;
};
// An opaque colour from its 0xRRGGBB value.
constexpr RGBA hex(unsigned rgb) {
    return RGBA{((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
}

void setFill(const CGContextRef& c, RGBA colour);
// A round-capped, round-joined line of `width`.
void setStroke(const CGContextRef& c, RGBA colour, CGFloat width);
// The stroke of setStroke and a fill, both in `colour`.
void pen(const CGContextRef& c, RGBA colour, CGFloat width);
// Adds a rectangle with rounded corners to the path.
void addRoundedRect(const CGContextRef& c, CGRect rect, CGFloat radius);
void fillRoundedRect(const CGContextRef& c, CGRect rect, CGFloat radius, RGBA colour);
// One line of text centred in `rect` (system font of `size`, bold or not).
void drawCentredText(const CGContextRef& c, const std::string& text, CGRect rect, CGFloat size, RGBA colour,
                     bool bold = false);

using Draw = std::function<void(const CGContextRef&)>;
// Writes "<folder>/<name>@2x.png" (a ".png" ending of `name` dropped); false,
// with the reason on standard error, when it cannot.
bool writePNG(const std::string& folder, std::string name, CGSize points, const Draw& draw);
// A generator's main: checks that the command line names the output folder,
// makes it, and runs `write` on it. The exit status: 0, 1 when `write`
// failed, 2 for a wrong command line.
int generate(int argc, char** argv, const std::function<bool(const std::string& folder)>& write);

}  // namespace ImageDrawing
