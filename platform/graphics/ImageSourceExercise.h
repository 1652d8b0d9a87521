// Drives an image source through everything it offers, whole and while the
// bytes arrive: shared by the decoder fuzz targets (test code only).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/ImageIO.h"

namespace gfxfuzz {

inline void exerciseSource(const CGImageSourceRef& source) {
    size_t count = CGImageSourceGetCount(source);
    CGImageSourceCopyProperties(source, {});
    for (size_t i = 0; i < count && i < 8; ++i) {
        CGImageSourceCopyPropertiesAtIndex(source, i, {});
        CGImageRef image = CGImageSourceCreateImageAtIndex(source, i, {});
        if (image) (void)image->argb32();
    }
}

// `magic` is put in front of the input when the input does not start with it,
// so that mutations stay on the decoder under test.
inline int exerciseBytes(const uint8_t* data, size_t size, const std::vector<uint8_t>& magic) {
    std::vector<uint8_t> bytes(data, data + size);
    if (size < magic.size() || !std::equal(magic.begin(), magic.end(), data))
        bytes.insert(bytes.begin(), magic.begin(), magic.end());
    exerciseSource(CGImageSourceCreateWithBytes(bytes));
    auto incremental = CGImageSourceCreateIncremental({});
    size_t step = bytes.size() / 3 + 1;
    for (size_t end = step;; end += step) {
        size_t n = std::min(end, bytes.size());
        CGImageSourceUpdateBytes(incremental, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)),
                                 n == bytes.size());
        exerciseSource(incremental);
        if (n == bytes.size()) break;
    }
    return 0;
}

}  // namespace gfxfuzz
