// Bitmap images: immutable pixel grids with a described memory layout, and
// the data providers that own their bytes.
//
// Supported layouts (others are refused with nullptr): 8 bits per component;
// RGB at 32 bits per pixel with alpha premultiplied first/last, straight
// first/last or skipped first/last, in default (big), 32-bit big or 32-bit
// little byte order; RGB at 24 bits per pixel without alpha; grey at 8 bits
// per pixel (no alpha, or alpha only). Row 0 is the top row of the picture.
// Images refuse sizes above kCGImageMaxPixels.
//
// An image and its provider are immutable once made and may be shared across
// threads; the provider's release callback runs once, on the thread that drops
// the last reference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

using CGBitmapInfo = uint32_t;
using CGImageAlphaInfo = uint32_t;

inline constexpr uint32_t kCGImageAlphaNone = 0;
inline constexpr uint32_t kCGImageAlphaPremultipliedLast = 1;
inline constexpr uint32_t kCGImageAlphaPremultipliedFirst = 2;
inline constexpr uint32_t kCGImageAlphaLast = 3;
inline constexpr uint32_t kCGImageAlphaFirst = 4;
inline constexpr uint32_t kCGImageAlphaNoneSkipLast = 5;
inline constexpr uint32_t kCGImageAlphaNoneSkipFirst = 6;
inline constexpr uint32_t kCGImageAlphaOnly = 7;
inline constexpr uint32_t kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr uint32_t kCGBitmapFloatComponents = 1u << 8;
inline constexpr uint32_t kCGBitmapByteOrderMask = 0x7000;
inline constexpr uint32_t kCGBitmapByteOrderDefault = 0;
inline constexpr uint32_t kCGBitmapByteOrder16Little = 1u << 12;
inline constexpr uint32_t kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr uint32_t kCGBitmapByteOrder16Big = 3u << 12;
inline constexpr uint32_t kCGBitmapByteOrder32Big = 4u << 12;
// This system runs on little-endian machines.
inline constexpr uint32_t kCGBitmapByteOrder32Host = kCGBitmapByteOrder32Little;
inline constexpr uint32_t kCGBitmapByteOrder16Host = kCGBitmapByteOrder16Little;
enum CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

// Decoders and contexts refuse pictures above 64 megapixels rather than
// allocate without bound on hostile input.
inline constexpr uint64_t kCGImageMaxPixels = 64ull * 1024 * 1024;

// Bytes behind an image. Either owned (a vector) or borrowed caller memory
// with a release callback run when the provider goes.
class CGDataProvider {
public:
    using ReleaseCallback = std::function<void(void* info, const void* data, size_t size)>;
    explicit CGDataProvider(std::vector<uint8_t> bytes);
    CGDataProvider(void* info, const void* data, size_t size, ReleaseCallback release);
    ~CGDataProvider();
    CGDataProvider(const CGDataProvider&) = delete;
    CGDataProvider& operator=(const CGDataProvider&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    std::vector<uint8_t> owned_;
    void* info_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    ReleaseCallback release_;
};
using CGDataProviderRef = std::shared_ptr<const CGDataProvider>;

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProvider::ReleaseCallback release);
CGDataProviderRef CGDataProviderCreateWithCFData(std::vector<uint8_t> bytes);
std::vector<uint8_t> CGDataProviderCopyData(const CGDataProviderRef& provider);

class CGImage {
public:
    CGImage(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
            CGColorSpaceRef space, CGBitmapInfo info, CGDataProviderRef provider, bool shouldInterpolate);

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return bitsPerComponent_; }
    size_t bitsPerPixel() const { return bitsPerPixel_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    const CGColorSpaceRef& colorSpace() const { return space_; }
    CGBitmapInfo bitmapInfo() const { return info_; }
    CGImageAlphaInfo alphaInfo() const { return info_ & kCGBitmapAlphaInfoMask; }
    const CGDataProviderRef& dataProvider() const { return provider_; }
    bool shouldInterpolate() const { return shouldInterpolate_; }
    bool isMask() const { return isMask_; }
    void markAsMask() { isMask_ = true; }

    // The picture as premultiplied ARGB in native 32-bit words, width words
    // per row, made once and cached (the drawing layer's working form).
    const std::vector<uint32_t>& argb32() const;

private:
    size_t width_, height_, bitsPerComponent_, bitsPerPixel_, bytesPerRow_;
    CGColorSpaceRef space_;
    CGBitmapInfo info_;
    CGDataProviderRef provider_;
    bool shouldInterpolate_;
    bool isMask_ = false;
    mutable std::once_flag argbOnce_;
    mutable std::vector<uint32_t> argb_;
};
using CGImageRef = std::shared_ptr<const CGImage>;

// nullptr for an unsupported layout, a zero or oversized picture, or a
// provider holding fewer bytes than the layout needs.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         const CGColorSpaceRef& space, CGBitmapInfo info, const CGDataProviderRef& provider,
                         const CGFloat* decode, bool shouldInterpolate, CGColorRenderingIntent intent);
CGImageRef CGImageCreateCopy(const CGImageRef& image);
// The part of the image inside rect (pixels, origin top-left), after the rect
// is made integral and clipped to the image; nullptr when nothing is left.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect);
// An 8-bit grey image used as a clip mask: 0 hides, 255 shows.
CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, const CGDataProviderRef& provider, const CGFloat* decode,
                             bool shouldInterpolate);

size_t CGImageGetWidth(const CGImageRef& image);
size_t CGImageGetHeight(const CGImageRef& image);
size_t CGImageGetBitsPerComponent(const CGImageRef& image);
size_t CGImageGetBitsPerPixel(const CGImageRef& image);
size_t CGImageGetBytesPerRow(const CGImageRef& image);
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image);
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image);
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image);
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image);
bool CGImageGetShouldInterpolate(const CGImageRef& image);
bool CGImageIsMask(const CGImageRef& image);

// --- pixel layouts (shared by contexts, codecs and the image-processing kit) --

struct PixelLayout {
    size_t bitsPerPixel = 32;
    CGColorSpaceModel model = kCGColorSpaceModelRGB;
    CGBitmapInfo info = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host;
};
// The drawing layer's working layout: premultiplied ARGB in host words.
inline constexpr CGBitmapInfo kPixelNativeInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host;
bool PixelLayoutSupported(const PixelLayout& layout);
bool PixelLayoutIsNative(const PixelLayout& layout);
// Row conversions between a layout and premultiplied native ARGB words.
void PixelRowToARGB32(const uint8_t* src, uint32_t* dst, size_t width, const PixelLayout& layout);
void PixelRowFromARGB32(const uint32_t* src, uint8_t* dst, size_t width, const PixelLayout& layout);
// The same for whole pictures: rows of `bytesPerRow` bytes on the layout's
// side, rows of `width` words on the native side. With bottomUp the layout's
// first row is the picture's last (as bitmap files store them).
void PixelRectToARGB32(const uint8_t* src, size_t bytesPerRow, uint32_t* dst, size_t width, size_t height,
                       const PixelLayout& layout);
void PixelRectFromARGB32(const uint32_t* src, uint8_t* dst, size_t bytesPerRow, size_t width, size_t height,
                         const PixelLayout& layout, bool bottomUp = false);
// Checked size arithmetic: false when width x height exceeds the pixel cap or
// a row overflows.
bool PixelSizeAllowed(uint64_t width, uint64_t height);
