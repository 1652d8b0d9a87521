// Helpers shared by the graphics tests: fixtures made on the spot (pictures,
// encoded bytes) and pixel readers. Test code only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"

namespace gfxtest {

// Removes a file or folder a test wrote into the temporary folder when the
// test's scope ends, so that runs leave nothing behind.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// A w x h picture whose pixel (x, y) (row 0 at the top) is f(x, y) as
// straight RGBA packed 0xRRGGBBAA.
template <class F>
CGImageRef makeImage(size_t w, size_t h, F f) {
    std::vector<uint8_t> bytes(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint32_t v = f(x, y);
            uint8_t* p = &bytes[(y * w + x) * 4];
            p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
        }
    return CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast,
                         CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, false, kCGRenderingIntentDefault);
}

// Straight RGBA (0xRRGGBBAA) of a pixel, row 0 at the top.
inline uint32_t pixel(const CGImageRef& image, size_t x, size_t y) {
    uint32_t v = image->argb32()[y * image->width() + x];
    uint32_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    if (a && a < 255) r = (r * 255 + a / 2) / a, g = (g * 255 + a / 2) / a, b = (b * 255 + a / 2) / a;
    return r << 24 | g << 16 | b << 8 | a;
}

inline int channelDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return d;
}

}  // namespace gfxtest
