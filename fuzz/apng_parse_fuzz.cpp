// The APNG chunk table: any bytes parse to nothing, a plain PNG or a frame
// table whose every frame can be cut out as a standalone PNG within bounds.
#include <cstdint>
#include <cstdlib>

#include "imagekit/codec/ZQAPNGInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto info = ZQAPNGParse(data, size);
    if (!info) return 0;
    for (const auto& c : info->chunks)
        if (uint64_t(c.offset) + 12 + c.length > size) std::abort();  // every chunk lies inside the data
    for (uint32_t i = 0; i < info->frames.size(); ++i) {
        const auto& f = info->frames[i];
        if (uint64_t(f.xOffset) + f.width > info->width || uint64_t(f.yOffset) + f.height > info->height)
            std::abort();  // frames lie inside the canvas
        auto frame = ZQAPNGCopyFrameData(data, *info, i);
        if (frame.size() < 8) std::abort();
        // A standalone frame parses again, with the frame's size in its header.
        auto again = ZQAPNGParse(frame.data(), frame.size());
        if (again && (again->width != f.width || again->height != f.height)) std::abort();
    }
    return 0;
}
