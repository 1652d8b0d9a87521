// Images made from colours for the channel SDK's screens: one-point fills
// (the navigation bar's shadow line, backgrounds) and gradients; and the
// SDK's own bundle images by name.
//
// Main thread (drawing uses the current graphics context stack).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace UIImage_ZQColor {
// A 1 x 1 point image at scale 1 filled with the colour (null: clear).
std::shared_ptr<UIImage> imageWithColor(const std::shared_ptr<UIColor>& color);
// The named image, looked up as "ZQSDK.bundle/<name>" when the main bundle
// holds the SDK's bundle, else under the name alone. Null when none.
std::shared_ptr<UIImage> sdkImageNamed(const std::string& name);
// An opaque image of the size at scale 1 with the colours spaced evenly:
// type 1 left to right, 2 to the bottom right, 3 from the top right to the
// bottom left, anything else top to bottom. One colour fills the image; no
// colours (or an empty size) give none.
std::shared_ptr<UIImage> gradientColorImageFromColorsGradientTypeImgSize(
    const std::vector<std::shared_ptr<UIColor>>& colors, int64_t gradientType, CGSize size);
}  // namespace UIImage_ZQColor
