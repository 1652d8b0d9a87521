// What the codec tests share: a bitmap read back as straight RGBA through the
// platform's own pixel conversion (not the kit's), and comparisons with the
// fake server's source pixels.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/graphics/CGImage.h"
#include "platform/runtime/Value.h"
#include "sandbox/imageserver/ImageFixtures.h"

namespace codectest {

inline Value dataOf(const std::string& bytes) { return Value::data(bytes.data(), bytes.size()); }

inline sandbox::Pixels pixelsOf(const CGImageRef& image) {
    if (!image) return {};
    sandbox::Pixels p(image->width(), image->height());
    PixelRectFromARGB32(image->argb32().data(), p.rgba.data(), p.width * 4, p.width, p.height,
                        PixelLayout{32, kCGColorSpaceModelRGB, kCGImageAlphaLast | kCGBitmapByteOrderDefault});
    return p;
}

// The largest difference of a channel; colours of fully transparent pixels do
// not count. SIZE_MAX when the sizes differ.
inline int maxDifference(const sandbox::Pixels& a, const sandbox::Pixels& b) {
    if (a.width != b.width || a.height != b.height) return 100000;
    int worst = 0;
    for (size_t i = 0; i < a.width * a.height; ++i) {
        const uint8_t* x = &a.rgba[i * 4];
        const uint8_t* y = &b.rgba[i * 4];
        worst = std::max(worst, std::abs(int(x[3]) - int(y[3])));
        if (x[3] == 0 && y[3] == 0) continue;
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(x[k]) - int(y[k])));
    }
    return worst;
}

// Straight colours of half-transparent pixels lose a little through
// premultiplied storage; opaque ones must be exact.
inline constexpr int kAlphaRounding = 2;

}  // namespace codectest
