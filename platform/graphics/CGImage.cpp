/*
 * Wraps pixel bytes in shared, immutable images and converts them between the supported memory
 * layouts and premultiplied ARGB words. Bytes enter through a data provider; CGImageCreate checks
 * layout, dimensions and byte count before building an image, and the constructor itself checks
 * nothing, so code that builds an image directly must already know that its values are valid.
 * argb32() later runs the rectangle and row converters once and keeps the result. The row
 * converters rely on the same layout check having been passed and do no bounds checks of their
 * own.
 */
#include "platform/graphics/CGImage.h"

#include <algorithm>
#include <cstring>

// --- data providers ---------------------------------------------------------

CGDataProvider::CGDataProvider(std::vector<uint8_t> bytes) : owned_(std::move(bytes)) {
    // The pointer is taken from the member, since the parameter has been moved from. owned_ is not
    // modified afterwards and the class cannot be copied, so data_ stays valid for the provider's
    // life.
    data_ = owned_.data();
    size_ = owned_.size();
}

// Borrowed memory: owned_ stays empty and the caller must keep the bytes valid and unchanged until
// the release callback runs.
CGDataProvider::CGDataProvider(void* info, const void* data, size_t size, ReleaseCallback release)
    : info_(info), data_(static_cast<const uint8_t*>(data)), size_(size), release_(std::move(release)) {}

CGDataProvider::~CGDataProvider() {
    // Owned providers have no callback and their vector frees itself. The callback must not throw,
    // because an exception leaving a destructor ends the program.
    if (release_) release_(info_, data_, size_);
}

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProvider::ReleaseCallback release) {
    // Null with size 0 is accepted as an empty provider. On refusal the release callback is not
    // run, so whatever info refers to remains the caller's to free.
    if (!data && size) return nullptr;
    return std::make_shared<CGDataProvider>(info, data, size, std::move(release));
}

CGDataProviderRef CGDataProviderCreateWithCFData(std::vector<uint8_t> bytes) {
    return std::make_shared<CGDataProvider>(std::move(bytes));
}

std::vector<uint8_t> CGDataProviderCopyData(const CGDataProviderRef& provider) {
    if (!provider || !provider->data()) return {};
    return std::vector<uint8_t>(provider->data(), provider->data() + provider->size());
}

// --- pixel layouts ------------------------------------------------------------

bool PixelSizeAllowed(uint64_t width, uint64_t height) {
    // Each side is compared with the cap before multiplying, so the product stays within 2^52 and
    // cannot wrap. Without that, 2^32 x 2^32 would wrap to 0 and pass. 8192 x 8192 is exactly the
    // cap and is allowed; 8193 x 8192 is not.
    return width > 0 && height > 0 && width <= kCGImageMaxPixels && height <= kCGImageMaxPixels &&
           width * height <= kCGImageMaxPixels;
}

bool PixelLayoutSupported(const PixelLayout& l) {
    uint32_t alpha = l.info & kCGBitmapAlphaInfoMask;
    uint32_t order = l.info & kCGBitmapByteOrderMask;
    if (l.info & kCGBitmapFloatComponents) return false;
    // Byte order is not examined for grey, as a pixel is a single byte.
    if (l.model == kCGColorSpaceModelMonochrome)
        return l.bitsPerPixel == 8 && (alpha == kCGImageAlphaNone || alpha == kCGImageAlphaOnly);
    if (l.bitsPerPixel == 24) return alpha == kCGImageAlphaNone && order == kCGBitmapByteOrderDefault;
    if (l.bitsPerPixel != 32) return false;
    // A 32-bit pixel has a fourth byte, so the info must say what it holds; a picture without
    // alpha uses one of the skip values instead of kCGImageAlphaNone.
    if (alpha == kCGImageAlphaNone || alpha == kCGImageAlphaOnly) return false;
    return order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Big ||
           order == kCGBitmapByteOrder32Little;
}

// In little-endian order with alpha first, memory holds B, G, R, A, which a little-endian host
// loads as 0xAARRGGBB, so rows can be copied whole. Straight alpha is excluded because its colours
// still need multiplying. The skip-first layout counts as native, but its top byte is arbitrary
// and readers must set it themselves.
bool PixelLayoutIsNative(const PixelLayout& l) {
    uint32_t alpha = l.info & kCGBitmapAlphaInfoMask;
    return l.model == kCGColorSpaceModelRGB && l.bitsPerPixel == 32 &&
           (l.info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little &&
           (alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaNoneSkipFirst);
}

namespace {

// Computes c * a / 255 rounded to nearest without dividing. For c = 200, a = 128: t = 25728, t >>
// 8 = 100, and (25728 + 100) >> 8 = 100, where the exact value is 100.39.
inline uint32_t premul(uint32_t c, uint32_t a) {
    uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}
// Zero alpha is handled first to avoid dividing by zero; the colour is already lost there. Adding
// a / 2 rounds to nearest, and the clamp covers colours larger than their alpha. Low alpha loses
// precision: 200 at alpha 128 is stored as 100 and comes back as 199.
inline uint32_t unpremul(uint32_t c, uint32_t a) {
    if (a == 0) return 0;
    if (a == 255) return c;
    return std::min<uint32_t>(255, (c * 255 + a / 2) / a);
}
// Nothing is masked, so each argument must be at most 255 or it spills into its neighbour.
inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// What a 32-bit layout's bitmap info says about each pixel's four bytes.
struct Packing {
    bool little;    // bytes of the 32-bit word in little-endian order
    bool first;     // alpha (or its skipped byte) is the word's high byte
    bool straight;  // colour is not premultiplied
    bool skip;      // the alpha byte is unused (opaque)
};

// Expects a supported 32-bit layout. Default order counts as big-endian, and the alpha-last kinds
// are those that leave first false.
Packing packingOf(const PixelLayout& l) {
    const uint32_t alpha = l.info & kCGBitmapAlphaInfoMask;
    return {
        (l.info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little,
        alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaNoneSkipFirst,
        alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast,
        alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast};
}

}  // namespace

void PixelRowToARGB32(const uint8_t* src, uint32_t* dst, size_t width, const PixelLayout& l) {
    uint32_t alpha = l.info & kCGBitmapAlphaInfoMask;
    // The one-byte and three-byte layouts must be dealt with before the code below, which reads
    // four bytes per pixel.
    if (l.model == kCGColorSpaceModelMonochrome) {
        for (size_t x = 0; x < width; ++x) {
            uint32_t v = src[x];
            // An alpha-only byte becomes black with that coverage, and a grey byte becomes an
            // opaque colour: 100 gives 0xFF646464.
            dst[x] = alpha == kCGImageAlphaOnly ? pack(v, 0, 0, 0) : pack(255, v, v, v);
        }
        return;
    }
    if (l.bitsPerPixel == 24) {
        for (size_t x = 0; x < width; ++x) dst[x] = pack(255, src[3 * x], src[3 * x + 1], src[3 * x + 2]);
        return;
    }
    if (PixelLayoutIsNative(l)) {
        std::memcpy(dst, src, width * 4);
        // The skipped byte may hold anything, so it is forced to 255 to make the pixel opaque.
        if (alpha == kCGImageAlphaNoneSkipFirst)
            for (size_t x = 0; x < width; ++x) dst[x] |= 0xFF000000u;
        return;
    }
    const auto [little, first, straight, skip] = packingOf(l);
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* p = src + 4 * x;
        // Building the word byte by byte needs no alignment and gives the same result on any host.
        // The casts come before the shifts because a byte promotes to int, and 255 << 24 does not
        // fit in one.
        uint32_t w = little ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                            : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        uint32_t a, r, g, b;
        if (first) {
            a = w >> 24, r = (w >> 16) & 255, g = (w >> 8) & 255, b = w & 255;
        } else {
            r = w >> 24, g = (w >> 16) & 255, b = (w >> 8) & 255, a = w & 255;
        }
        // The unused byte is replaced before the word is packed, so its contents never reach the
        // result as transparency.
        if (skip) a = 255;
        // Straight colours are multiplied. Colours said to be premultiplied are limited to their
        // alpha, so r = 200 with a = 128 becomes 128.
        if (straight) r = premul(r, a), g = premul(g, a), b = premul(b, a);
        else if (!skip) r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);  // keep premultiplied data valid
        dst[x] = pack(a, r, g, b);
    }
}

void PixelRowFromARGB32(const uint32_t* src, uint8_t* dst, size_t width, const PixelLayout& l) {
    uint32_t alpha = l.info & kCGBitmapAlphaInfoMask;
    if (l.model == kCGColorSpaceModelMonochrome) {
        for (size_t x = 0; x < width; ++x) {
            uint32_t w = src[x], a = w >> 24;
            if (alpha == kCGImageAlphaOnly) {
                dst[x] = uint8_t(a);
            } else {
                // Luminance of the colour composited on black.
                uint32_t r = (w >> 16) & 255, g = (w >> 8) & 255, b = w & 255;
                // The weights add up to 256, so the shift by 8 is the division and 128 rounds it.
                // White gives 65408 >> 8 = 255 and pure red gives 19763 >> 8 = 77.
                dst[x] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
            }
        }
        return;
    }
    if (l.bitsPerPixel == 24) {
        for (size_t x = 0; x < width; ++x) {
            uint32_t w = src[x];
            // Alpha is dropped and the premultiplied colour is written as it stands, which amounts
            // to compositing on black: half-transparent white, 0x80808080, becomes 128, 128, 128.
            dst[3 * x] = uint8_t(w >> 16), dst[3 * x + 1] = uint8_t(w >> 8), dst[3 * x + 2] = uint8_t(w);
        }
        return;
    }
    if (PixelLayoutIsNative(l)) {
        std::memcpy(dst, src, width * 4);
        return;
    }
    const auto [little, first, straight, skip] = packingOf(l);
    for (size_t x = 0; x < width; ++x) {
        uint32_t v = src[x];
        uint32_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
        // Only straight layouts divide the alpha back out. Skip layouts keep the premultiplied
        // colour and get 255 in the unused byte.
        if (straight) r = unpremul(r, a), g = unpremul(g, a), b = unpremul(b, a);
        if (skip) a = 255;
        // For alpha-last layouts the alpha moves to the low byte: 0x80402010 becomes 0x40201080,
        // stored as 80 10 20 40 in little order and 40 20 10 80 in big.
        uint32_t w = first ? pack(a, r, g, b) : (r << 24 | g << 16 | b << 8 | a);
        uint8_t* p = dst + 4 * x;
        if (little) {
            p[0] = uint8_t(w), p[1] = uint8_t(w >> 8), p[2] = uint8_t(w >> 16), p[3] = uint8_t(w >> 24);
        } else {
            p[0] = uint8_t(w >> 24), p[1] = uint8_t(w >> 16), p[2] = uint8_t(w >> 8), p[3] = uint8_t(w);
        }
    }
}

void PixelRectToARGB32(const uint8_t* src, size_t bytesPerRow, uint32_t* dst, size_t width, size_t height,
                       const PixelLayout& layout) {
    // bytesPerRow may be larger than the pixels need; the padding is stepped over and the ARGB
    // side is tightly packed.
    for (size_t y = 0; y < height; ++y) PixelRowToARGB32(src + y * bytesPerRow, dst + y * width, width, layout);
}

void PixelRectFromARGB32(const uint32_t* src, uint8_t* dst, size_t bytesPerRow, size_t width, size_t height,
                         const PixelLayout& layout, bool bottomUp) {
    for (size_t y = 0; y < height; ++y) {
        // With bottomUp and height 3, picture row 0 is written to row 2. y is below height, so the
        // subtraction cannot wrap.
        const size_t row = bottomUp ? height - 1 - y : y;
        PixelRowFromARGB32(src + y * width, dst + row * bytesPerRow, width, layout);
    }
}

// --- images -----------------------------------------------------------------

CGImage::CGImage(size_t width, size_t height, size_t bpc, size_t bpp, size_t bytesPerRow, CGColorSpaceRef space,
                 CGBitmapInfo info, CGDataProviderRef provider, bool shouldInterpolate)
    : width_(width),
      height_(height),
      bitsPerComponent_(bpc),
      bitsPerPixel_(bpp),
      bytesPerRow_(bytesPerRow),
      space_(std::move(space)),
      info_(info),
      provider_(std::move(provider)),
      shouldInterpolate_(shouldInterpolate) {}

const std::vector<uint32_t>& CGImage::argb32() const {
    // Concurrent first callers wait for one conversion. If the allocation throws, the flag stays
    // unset and a later call tries again. The returned reference lives as long as the image, and
    // the cache costs four bytes per pixel on top of the provider's bytes.
    std::call_once(argbOnce_, [this] {
        argb_.resize(width_ * height_);
        PixelRectToARGB32(provider_->data(), bytesPerRow_, argb_.data(), width_, height_,
                          PixelLayout{bitsPerPixel_, space_->model(), info_});
    });
    return argb_;
}

// The decode array and the rendering intent are unnamed parameters and have no effect.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bpc, size_t bpp, size_t bytesPerRow,
                         const CGColorSpaceRef& space, CGBitmapInfo info, const CGDataProviderRef& provider,
                         const CGFloat*, bool shouldInterpolate, CGColorRenderingIntent) {
    // Rejecting zero sizes here is what makes height - 1 and the division by bytesPerRow valid
    // further down.
    if (!space || !provider || bpc != 8 || !PixelSizeAllowed(width, height)) return nullptr;
    PixelLayout l{bpp, space->model(), info};
    if (!PixelLayoutSupported(l)) return nullptr;
    if (bytesPerRow < width * (bpp / 8)) return nullptr;
    // Dividing first proves that (height - 1) * bytesPerRow fits within the provider's size, so
    // the product in the next check cannot overflow.
    if (provider->size() / bytesPerRow < height - 1) return nullptr;
    // The last row needs no padding. A 10 x 3 picture at 32 bits with 64-byte rows needs 2 * 64 +
    // 40 = 168 bytes, not 192.
    if (provider->size() < (height - 1) * bytesPerRow + width * (bpp / 8)) return nullptr;
    return std::make_shared<CGImage>(width, height, bpc, bpp, bytesPerRow, space, info, provider, shouldInterpolate);
}

CGImageRef CGImageCreateCopy(const CGImageRef& image) {
    if (!image) return nullptr;
    // The provider is shared, so no pixel bytes are duplicated; the new image has its own ARGB
    // cache, filled on first use.
    return std::make_shared<CGImage>(image->width(), image->height(), image->bitsPerComponent(), image->bitsPerPixel(),
                                     image->bytesPerRow(), image->colorSpace(), image->bitmapInfo(),
                                     image->dataProvider(), image->shouldInterpolate());
}

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect) {
    if (!image) return nullptr;
    CGRect bounds = CGRectMake(0, 0, double(image->width()), double(image->height()));
    CGRect r = CGRectIntersection(CGRectIntegral(rect), bounds);
    // Once this passes, the rectangle lies inside the image, so the conversions to size_t below
    // cannot see negative values.
    if (CGRectIsNull(r) || r.size.width < 1 || r.size.height < 1) return nullptr;
    size_t x0 = size_t(r.origin.x), y0 = size_t(r.origin.y), w = size_t(r.size.width), h = size_t(r.size.height);
    size_t bytesPerPixel = image->bitsPerPixel() / 8;
    size_t rowBytes = w * bytesPerPixel;
    // The crop gets its own tightly packed bytes, so it does not keep the larger picture's
    // provider alive.
    std::vector<uint8_t> bytes(rowBytes * h);
    const uint8_t* src = image->dataProvider()->data();
    // Each source row starts y0 + y strides down and x0 pixels in: x0 = 2, y0 = 1 with 64-byte
    // rows of 4-byte pixels starts at 64 + 8 = 72.
    for (size_t y = 0; y < h; ++y)
        std::memcpy(bytes.data() + y * rowBytes, src + (y0 + y) * image->bytesPerRow() + x0 * bytesPerPixel, rowBytes);
    // The image is built directly because the layout was already accepted for the source and the
    // buffer is exactly rowBytes * h. This also gives a non-const pointer, which markAsMask needs.
    auto out =
        std::make_shared<CGImage>(w, h, 8, image->bitsPerPixel(), rowBytes, image->colorSpace(), image->bitmapInfo(),
                                  CGDataProviderCreateWithCFData(std::move(bytes)), image->shouldInterpolate());
    if (image->isMask()) out->markAsMask();
    return out;
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bpc, size_t bpp, size_t bytesPerRow,
                             const CGDataProviderRef& provider, const CGFloat* decode, bool shouldInterpolate) {
    auto image = CGImageCreate(width, height, bpc, bpp, bytesPerRow, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                               provider, decode, shouldInterpolate, kCGRenderingIntentDefault);
    if (!image) return nullptr;
    // Removing const is valid because CGImageCreate made the object non-const, and nobody else
    // holds it yet, so the flag is set before the mask can be shared.
    auto mask = std::const_pointer_cast<CGImage>(image);
    mask->markAsMask();
    return mask;
}

// The getters accept a null image and answer zero, null or false.
size_t CGImageGetWidth(const CGImageRef& i) { return i ? i->width() : 0; }
size_t CGImageGetHeight(const CGImageRef& i) { return i ? i->height() : 0; }
size_t CGImageGetBitsPerComponent(const CGImageRef& i) { return i ? i->bitsPerComponent() : 0; }
size_t CGImageGetBitsPerPixel(const CGImageRef& i) { return i ? i->bitsPerPixel() : 0; }
size_t CGImageGetBytesPerRow(const CGImageRef& i) { return i ? i->bytesPerRow() : 0; }
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& i) { return i ? i->colorSpace() : nullptr; }
// A null image gives the same answer as a picture without alpha, so callers that must tell them
// apart have to test the reference.
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& i) { return i ? i->alphaInfo() : kCGImageAlphaNone; }
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& i) { return i ? i->bitmapInfo() : 0; }
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& i) { return i ? i->dataProvider() : nullptr; }
bool CGImageGetShouldInterpolate(const CGImageRef& i) { return i && i->shouldInterpolate(); }
bool CGImageIsMask(const CGImageRef& i) { return i && i->isMask(); }
