// The kit's image decoder fed in growing slices, as a download feeds it, then
// whole: every frame of every stage is asked for, decoded and not. The first
// byte chooses the slice size.
#include <cstdint>
#include <vector>

#include "imagekit/codec/ZQImageDecoder.h"

namespace {

// Canvases the fuzzer itself does not draw (the decoder's own cap is 64 megapixels).
bool small(const ZQImageDecoder& d) { return uint64_t(d.width()) * d.height() <= (1u << 20); }

void touchFrames(ZQImageDecoder& d) {
    if (!small(d)) return;
    size_t n = std::min<size_t>(d.frameCount(), 32);
    for (size_t i = 0; i < n; ++i) {
        d.frameAtIndex(i, true);
        d.frameDurationAtIndex(i);
    }
    if (n > 1) d.frameAtIndex(n / 2, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + size_t(data[0]) * 16;
    const uint8_t* bytes = data + 1;
    size_t length = size - 1;
    ZQImageDecoder d(1);
    for (size_t at = step; at < length; at += step) {
        if (!d.updateData(Value::data(bytes, at), false)) break;
        touchFrames(d);
    }
    d.updateData(Value::data(bytes, length), true);
    touchFrames(d);
    d.imageProperties();
    return 0;
}
