/*
 * Filters, mirrors, warps and converts 8-bit, four-channel pictures held in strided buffers,
 * keeping no state between calls. The pixel routines check their arguments first and return an
 * error code before touching a pixel, then reach rows through row(), which steps over padding. Box
 * convolution runs as a horizontal pass into a temporary array and a vertical pass out of it,
 * while the affine warp works backwards from destination pixels. Both image conversions use
 * layoutOf() as their format gate, and memory allocated for a buffer is the caller's until an
 * image takes it over.
 */
#include "platform/graphics/vImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A pixel takes four bytes, so a row may be longer than width * 4 (padding) but not shorter.
bool valid(const vImage_Buffer* b) { return b && b->data && b->rowBytes >= b->width * 4; }

// The const covers the descriptor only: the returned bytes are writable, and y is not checked
// against the height.
uint8_t* row(const vImage_Buffer* b, size_t y) { return static_cast<uint8_t*>(b->data) + y * b->rowBytes; }

// Clamping comes before the narrowing cast, which would otherwise wrap: 300 would become 44
// instead of 255.
uint8_t clampByte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// Divides to the nearest integer, with halves going away from zero; d must not be 0. Plain
// division would cut -5 / 2 to -2, whereas here it is -((5 + 1) / 2) = -3.
int64_t roundDiv(int64_t v, int64_t d) {
    // Moving the sign to v keeps d / 2 a positive rounding term, so 5 / -2 is worked out as -5 /
    // 2.
    if (d < 0) v = -v, d = -d;
    return v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d);
}

}  // namespace

// Splits the box into row sums and then column sums, each slid along by adding the entering value
// and dropping the leaving one, so the work per pixel does not grow with the kernel. Division
// happens once, at the very end, so no rounding error builds up between the passes.
vImage_Error vImageBoxConvolve_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                        vImagePixelCount offX, vImagePixelCount offY, uint32_t kh, uint32_t kw,
                                        const Pixel_8888 background, vImage_Flags flags) {
    if (!src || !dest) return kvImageNullPointerArgument;
    // An odd size gives the box a centre pixel, with equal reach on both sides.
    if (kh % 2 == 0 || kw % 2 == 0) return kvImageInvalidKernelSize;
    bool extend = flags & kvImageEdgeExtend, fill = flags & kvImageBackgroundColorFill;
    if (extend == fill) return kvImageInvalidEdgeStyle;
    size_t tempSize = size_t(src->height) * dest->width * 4 * sizeof(uint32_t);
    // The size query is answered before valid() runs, so the data pointers may still be null here,
    // though both descriptors are needed. The minimum of 1 keeps an answer apart from
    // kvImageNoError, which is 0.
    if (flags & kvImageGetTempBufferSize) return vImage_Error(std::max<size_t>(tempSize, 1));
    if (!valid(src) || !valid(dest)) return kvImageNullPointerArgument;
    // The offsets must be checked first: the subtractions below are unsigned and would wrap to
    // huge values if an offset passed the source size.
    if (offX > src->width || offY > src->height)
        return offX > src->width ? kvImageInvalidOffset_X : kvImageInvalidOffset_Y;
    if (dest->width > src->width - offX || dest->height > src->height - offY) return kvImageRoiLargerThanInputBuffer;
    if (fill && !background) return kvImageNullPointerArgument;
    // Declared at function level because h may point into it until the last row is written.
    std::vector<uint32_t> own;
    uint32_t* h = static_cast<uint32_t*>(tempBuffer);
    if (!h) {
        own.resize(tempSize / sizeof(uint32_t));
        h = own.data();
    }
    const int64_t sw = int64_t(src->width), sh = int64_t(src->height);
    // Reach on each side of the centre: a width of 5 gives 2, so the window runs from cx - 2 to cx
    // + 2.
    const int64_t rx = kw / 2, ry = kh / 2;
    const size_t dw = dest->width;
    // Horizontal sums for every source row, kept whole (no rounding yet).
    for (int64_t y = 0; y < sh; ++y) {
        const uint8_t* s = row(src, size_t(y));
        // Rows of h are numbered as in the source, columns as in the destination. offX is
        // therefore used up in this pass, and offY is applied only in the vertical one.
        uint32_t* out = h + size_t(y) * dw * 4;
        for (int c = 0; c < 4; ++c) {
            // Reads one channel at any column, in or out of the row. The window adds and later
            // removes pixels through this same function, so what is subtracted is exactly what was
            // added.
            auto at = [&](int64_t x) -> uint32_t {
                if (x < 0 || x >= sw) return fill ? background[c] : s[4 * std::clamp<int64_t>(x, 0, sw - 1) + c];
                return s[4 * x + c];
            };
            int64_t cx = int64_t(offX);
            uint32_t sum = 0;
            for (int64_t k = -rx; k <= rx; ++k) sum += at(cx + k);
            out[c] = sum;
            for (size_t x = 1; x < dw; ++x) {
                cx = int64_t(offX) + int64_t(x);
                // With rx = 1 and offX = 0, moving to x = 1 adds column 2 and drops column -1,
                // turning the window -1..1 into 0..2.
                sum += at(cx + rx);
                sum -= at(cx - rx - 1);
                out[4 * x + c] = sum;
            }
        }
    }
    const uint64_t area = uint64_t(kw) * kh;
    // One running column sum for each channel byte of a destination row, carried from row to row.
    std::vector<uint64_t> acc(dw * 4);
    auto hrow = [&](int64_t y, size_t i) -> uint64_t {
        if (y < 0 || y >= sh) {
            // A row outside the picture would hold nothing but background, so its horizontal sum
            // is the colour times kw.
            if (fill) return uint64_t(background[i % 4]) * kw;
            y = std::clamp<int64_t>(y, 0, sh - 1);
        }
        return h[size_t(y) * dw * 4 + i];
    };
    for (size_t i = 0; i < dw * 4; ++i) {
        uint64_t sum = 0;
        for (int64_t k = -ry; k <= ry; ++k) sum += hrow(int64_t(offY) + k, i);
        acc[i] = sum;
    }
    for (size_t y = 0; y < dest->height; ++y) {
        if (y > 0) {
            int64_t cy = int64_t(offY) + int64_t(y);
            // Adding before subtracting keeps the unsigned sum from dipping below zero. With ry =
            // 1, the step to row offY + 1 adds source row offY + 2 and drops offY - 1.
            for (size_t i = 0; i < dw * 4; ++i) acc[i] = acc[i] + hrow(cy + ry, i) - hrow(cy - ry - 1, i);
        }
        uint8_t* d = row(dest, y);
        // Adding half the area rounds to nearest: for a 3x3 box, a sum of 1004 gives (1004 + 4) /
        // 9 = 112. The largest sum, 255 * area, still gives 255, so the cast loses nothing.
        for (size_t i = 0; i < dw * 4; ++i) d[i] = uint8_t((acc[i] + area / 2) / area);
    }
    return kvImageNoError;
}

vImage_Error vImageMatrixMultiply_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest,
                                           const int16_t matrix[16], int32_t divisor, const int16_t* pre,
                                           const int32_t* post, vImage_Flags) {
    if (!valid(src) || !valid(dest) || !matrix) return kvImageNullPointerArgument;
    if (divisor == 0) return kvImageInvalidParameter;
    if (dest->width > src->width || dest->height > src->height) return kvImageRoiLargerThanInputBuffer;
    for (size_t y = 0; y < dest->height; ++y) {
        const uint8_t* s = row(src, y);
        uint8_t* d = row(dest, y);
        for (size_t x = 0; x < dest->width; ++x) {
            int64_t in[4];
            // All four inputs are loaded before any output is stored; when src is dest, later
            // channels would otherwise read results already written.
            for (int i = 0; i < 4; ++i) in[i] = int64_t(s[4 * x + i]) + (pre ? pre[i] : 0);
            for (int j = 0; j < 4; ++j) {
                // The post bias joins the sum before the division, so it is in units of the
                // divisor: with divisor 256, a bias of 2560 brightens by 10.
                int64_t sum = post ? post[j] : 0;
                for (int i = 0; i < 4; ++i) sum += in[i] * matrix[i * 4 + j];
                d[4 * x + j] = clampByte(roundDiv(sum, divisor));
            }
        }
    }
    return kvImageNoError;
}

vImage_Error vImageHorizontalReflect_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags) {
    if (!valid(src) || !valid(dest)) return kvImageNullPointerArgument;
    if (src->width != dest->width || src->height != dest->height) return kvImageBufferSizeMismatch;
    size_t w = src->width;
    // Holds an untouched copy of the row, so writing the mirrored pixels in place cannot overwrite
    // ones still to be read.
    std::vector<uint8_t> tmp(w * 4);
    for (size_t y = 0; y < src->height; ++y) {
        std::memcpy(tmp.data(), row(src, y), w * 4);
        uint8_t* d = row(dest, y);
        for (size_t x = 0; x < w; ++x) std::memcpy(d + 4 * x, tmp.data() + 4 * (w - 1 - x), 4);
    }
    return kvImageNoError;
}

vImage_Error vImageVerticalReflect_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags) {
    if (!valid(src) || !valid(dest)) return kvImageNullPointerArgument;
    if (src->width != dest->width || src->height != dest->height) return kvImageBufferSizeMismatch;
    size_t w = src->width, h = src->height;
    std::vector<uint8_t> a(w * 4), b(w * 4);
    // Handles rows in pairs from the outside in, saving both before writing either. Rounding up
    // includes the middle row of an odd height: with h = 5, y = 2 pairs with itself, which a
    // separate destination needs to receive that row at all.
    for (size_t y = 0; y < (h + 1) / 2; ++y) {
        size_t z = h - 1 - y;
        std::memcpy(a.data(), row(src, y), w * 4);
        std::memcpy(b.data(), row(src, z), w * 4);
        std::memcpy(row(dest, y), b.data(), w * 4);
        std::memcpy(row(dest, z), a.data(), w * 4);
    }
    return kvImageNoError;
}

// Walks the destination and maps each pixel centre back through the inverse transform, so no
// destination pixel is left unwritten, then blends the four source pixels around that point.
vImage_Error vImageAffineWarp_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void*,
                                       const vImage_AffineTransform* t, const Pixel_8888 back, vImage_Flags flags) {
    if (!valid(src) || !valid(dest) || !t) return kvImageNullPointerArgument;
    bool extend = flags & kvImageEdgeExtend;
    if (!extend && !back) return kvImageNullPointerArgument;
    // Source pixels are read in an order set by the transform, so writing over them would spoil
    // later samples.
    if (src->data == dest->data) return kvImageInvalidParameter;
    double det = double(t->a) * t->d - double(t->b) * t->c;
    // A zero determinant flattens the plane and has no inverse to divide out.
    if (det == 0 || !std::isfinite(det)) return kvImageInvalidParameter;
    // Inverse of x' = a x + c y + tx, y' = b x + d y + ty.
    double ia = t->d / det, ib = -t->b / det, ic = -t->c / det, id = t->a / det;
    // The inverse shift is the negated offset put through the inverse matrix. For a, b, c, d = 0,
    // 1, -1, 0 and tx = 2, it comes to itx = 0 and ity = 2.
    double itx = -(t->tx * ia + t->ty * ic), ity = -(t->tx * ib + t->ty * id);
    const int64_t sw = int64_t(src->width), sh = int64_t(src->height);
    const double dh = double(dest->height);
    // Range is tested per sample, so a point just off the border blends edge pixels with the
    // background instead of switching abruptly.
    auto sample = [&](int64_t x, int64_t y, int c) -> double {
        if (x < 0 || y < 0 || x >= sw || y >= sh) {
            if (!extend) return back[c];
            x = std::clamp<int64_t>(x, 0, sw - 1), y = std::clamp<int64_t>(y, 0, sh - 1);
        }
        return row(src, size_t(y))[4 * x + c];
    };
    for (size_t r = 0; r < dest->height; ++r) {
        uint8_t* d = row(dest, r);
        double py = dh - double(r) - 0.5;  // bottom-left origin, pixel centre
        for (size_t col = 0; col < dest->width; ++col) {
            double px = double(col) + 0.5;
            double sx = ia * px + ic * py + itx, sy = ib * px + id * py + ity;
            // Source continuous coords -> column and row positions of centres.
            double fx = sx - 0.5, fr = (double(sh) - sy) - 0.5;
            // Snap values within rounding noise of a centre so exact maps copy exactly.
            if (std::fabs(fx - std::round(fx)) < 1e-6) fx = std::round(fx);
            if (std::fabs(fr - std::round(fr)) < 1e-6) fr = std::round(fr);
            // The limit keeps the casts to int64_t below within range; converting a NaN or an
            // oversized double is undefined.
            if (!std::isfinite(fx) || !std::isfinite(fr) || std::fabs(fx) > 1e9 || std::fabs(fr) > 1e9) {
                for (int c = 0; c < 4; ++c) d[4 * col + c] = extend ? 0 : back[c];
                continue;
            }
            // Floor, not truncation, is needed left of and above the picture: -0.25 must give cell
            // -1 with weight 0.75, not cell 0 with weight -0.25.
            int64_t x0 = int64_t(std::floor(fx)), y0 = int64_t(std::floor(fr));
            double wx = fx - double(x0), wy = fr - double(y0);
            for (int c = 0; c < 4; ++c) {
                // The weights add up to 1. At an exact centre only the first counts, yet the
                // neighbours are still fetched, so sample() must accept x0 + 1 == sw.
                double v = (1 - wx) * (1 - wy) * sample(x0, y0, c) + wx * (1 - wy) * sample(x0 + 1, y0, c) +
                           (1 - wx) * wy * sample(x0, y0 + 1, c) + wx * wy * sample(x0 + 1, y0 + 1, c);
                d[4 * col + c] = clampByte(std::lround(v));
            }
        }
    }
    return kvImageNoError;
}

namespace {

// Serves both directions and both channel orders. Premultiplying 200 at alpha 128 gives (25600 +
// 127) / 255 = 100, and dividing back gives (25500 + 64) / 128 = 199, so a round trip can lose a
// step.
vImage_Error alphaPass(const vImage_Buffer* src, const vImage_Buffer* dest, int alphaIndex, bool unpremultiply) {
    if (!valid(src) || !valid(dest)) return kvImageNullPointerArgument;
    if (dest->width > src->width || dest->height > src->height) return kvImageRoiLargerThanInputBuffer;
    for (size_t y = 0; y < dest->height; ++y) {
        const uint8_t* s = row(src, y);
        uint8_t* d = row(dest, y);
        for (size_t x = 0; x < dest->width; ++x) {
            uint32_t a = s[4 * x + alphaIndex];
            uint8_t out[4];
            for (int c = 0; c < 4; ++c) {
                uint32_t v = s[4 * x + c];
                // Alpha passes through unchanged. When dividing, alpha 0 is caught first, and a
                // colour above its alpha is capped: 200 at alpha 100 works out at 510, which the
                // cast would wrap.
                if (c == alphaIndex) out[c] = uint8_t(a);
                else if (unpremultiply) out[c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
                else out[c] = uint8_t((v * a + 127) / 255);
            }
            std::memcpy(d + 4 * x, out, 4);
        }
    }
    return kvImageNoError;
}

}  // namespace

vImage_Error vImageUnpremultiplyData_RGBA8888(const vImage_Buffer* s, const vImage_Buffer* d, vImage_Flags) {
    return alphaPass(s, d, 3, true);
}
vImage_Error vImageUnpremultiplyData_ARGB8888(const vImage_Buffer* s, const vImage_Buffer* d, vImage_Flags) {
    return alphaPass(s, d, 0, true);
}
vImage_Error vImagePremultiplyData_RGBA8888(const vImage_Buffer* s, const vImage_Buffer* d, vImage_Flags) {
    return alphaPass(s, d, 3, false);
}
vImage_Error vImagePremultiplyData_ARGB8888(const vImage_Buffer* s, const vImage_Buffer* d, vImage_Flags) {
    return alphaPass(s, d, 0, false);
}

// Fills in the geometry before allocating, so after a failed allocation the sizes are set and data
// is null. Arguments refused earlier leave the descriptor as it was.
vImage_Error vImageBuffer_Init(vImage_Buffer* b, vImagePixelCount height, vImagePixelCount width, uint32_t bitsPerPixel,
                               vImage_Flags flags) {
    if (!b) return kvImageNullPointerArgument;
    if (width == 0 || height == 0 || bitsPerPixel == 0 || !PixelSizeAllowed(width, height))
        return kvImageInvalidParameter;
    // Bits round up to whole bytes, then to a multiple of 64: 5 pixels of 32 bits are 20 bytes,
    // stored as 64.
    size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
    rowBytes = (rowBytes + 63) / 64 * 64;
    b->width = width;
    b->height = height;
    b->rowBytes = rowBytes;
    if (flags & kvImageNoAllocate) {
        b->data = nullptr;
        return kvImageNoError;
    }
    b->data = std::calloc(height, rowBytes);
    return b->data ? kvImageNoError : kvImageMemoryAllocationError;
}

// Use l only after a true result, since it is assigned before the model and layout are tested. A
// missing colour space counts as RGB.
static bool layoutOf(const vImage_CGImageFormat* f, PixelLayout& l) {
    if (!f || f->bitsPerComponent != 8 || f->bitsPerPixel != 32) return false;
    l = PixelLayout{32, f->colorSpace ? f->colorSpace->model() : kCGColorSpaceModelRGB, f->bitmapInfo};
    return l.model == kCGColorSpaceModelRGB && PixelLayoutSupported(l);
}

vImage_Error vImageBuffer_InitWithCGImage(vImage_Buffer* b, vImage_CGImageFormat* f, const CGFloat*,
                                          const CGImageRef& image, vImage_Flags) {
    if (!b || !f || !image) return kvImageNullPointerArgument;
    PixelLayout l;
    // Checking the format before allocating means this failure leaves nothing to free.
    if (!layoutOf(f, l)) return kvImageInvalidImageFormat;
    vImage_Error e = vImageBuffer_Init(b, image->height(), image->width(), 32, kvImageNoFlags);
    if (e != kvImageNoError) return e;
    const auto& px = image->argb32();
    PixelRectFromARGB32(px.data(), static_cast<uint8_t*>(b->data), b->rowBytes, image->width(), image->height(), l);
    return kvImageNoError;
}

CGImageRef vImageCreateCGImageFromBuffer(const vImage_Buffer* b, const vImage_CGImageFormat* f,
                                         vImageCGImageReleaseCallback callback, void* userData, vImage_Flags flags,
                                         vImage_Error* error) {
    auto fail = [&](vImage_Error e) -> CGImageRef {
        if (error) *error = e;
        return nullptr;
    };
    if (!valid(b) || !f) return fail(kvImageNullPointerArgument);
    PixelLayout l;
    if (!layoutOf(f, l)) return fail(kvImageInvalidImageFormat);
    CGDataProviderRef provider;
    // Counts the padding too, because the image is created with the buffer's own rowBytes.
    size_t size = b->rowBytes * b->height;
    // The memory is handed over only when the image is made; on failure it stays the caller's.
    auto armed = std::make_shared<bool>(true);
    if (flags & kvImageNoAllocate) {
        // The release function holds its own reference to the flag, which therefore outlives this
        // call and can be read whenever the provider lets go.
        provider = CGDataProviderCreateWithData(userData, b->data, size,
                                                [callback, armed](void* info, const void* data, size_t) {
                                                    if (!*armed) return;
                                                    if (callback) callback(info, const_cast<void*>(data));
                                                    else std::free(const_cast<void*>(data));
                                                });
    } else {
        const uint8_t* p = static_cast<const uint8_t*>(b->data);
        provider = CGDataProviderCreateWithCFData(std::vector<uint8_t>(p, p + size));
    }
    auto image = CGImageCreate(b->width, b->height, 8, 32, b->rowBytes, CGColorSpaceCreateDeviceRGB(), f->bitmapInfo,
                               provider, nullptr, true, kCGRenderingIntentDefault);
    if (!image) {
        *armed = false;
        return fail(kvImageInvalidParameter);
    }
    if (error) *error = kvImageNoError;
    return image;
}
