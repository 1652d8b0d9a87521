// Images made from colours for the channel SDK's screens: one-point fills
// (the navigation bar's shadow line, backgrounds) and gradients.
//
// Main thread (drawing uses the current graphics context stack).
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace UIImage_ZQColor {
// A 1 x 1 point image at scale 1 filled with the colour (null: clear).
std::shared_ptr<UIImage> imageWithColor(const std::shared_ptr<UIColor>& color);
// An opaque image of the size at scale 1 with the colours spaced evenly:
// type 1 left to right, 2 to the bottom right, 3 from the top right to the
// bottom left, anything else top to bottom. One colour fills the image; no
// colours (or an empty size) give none.
std::shared_ptr<UIImage> gradientColorImageFromColorsGradientTypeImgSize(
    const std::vector<std::shared_ptr<UIColor>>& colors, int64_t gradientType, CGSize size);
}  // namespace UIImage_ZQColor
