// The bitmap functions the kit shares (declared in ZQImageDecoder.h).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imagekit/codec/ZQImageDecoder.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// Each pixel is one 32-bit host-order word, 0xAARRGGBB, so on a little-endian host the bytes lie
// in memory as B, G, R, A. nativePixels makes words in this layout, which is why
// ZQImageCopyDecoded can copy them into an image unchanged.
constexpr CGBitmapInfo kNativeAlpha = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host;
constexpr CGBitmapInfo kNativeOpaque = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host;

// Judges the declared format and not the pixels: a picture whose alpha bytes are all 255 still
// counts as having alpha. None, the two skip variants and alpha-only give false.
bool hasAlpha(CGImageAlphaInfo alpha) {
    return alpha == kCGImageAlphaPremultipliedLast || alpha == kCGImageAlphaPremultipliedFirst ||
           alpha == kCGImageAlphaLast || alpha == kCGImageAlphaFirst;
}

// An image without a colour space is read as RGB.
PixelLayout layoutOf(const CGImage& image) {
    return PixelLayout{image.bitsPerPixel(), image.colorSpace() ? image.colorSpace()->model() : kCGColorSpaceModelRGB,
                       image.bitmapInfo()};
}

// The picture as premultiplied native ARGB words, width words per row.
std::vector<uint32_t> nativePixels(const CGImage& image) {
    size_t w = image.width(), h = image.height();
    std::vector<uint32_t> out(w * h);
    // The source may have padding at its row ends, hence its own bytesPerRow; the output has none,
    // so pixel (x, y) is out[y * w + x].
    PixelRectToARGB32(image.dataProvider()->data(), image.bytesPerRow(), out.data(), w, h, layoutOf(image));
    return out;
}

// On success the image owns data: the provider's release callback hands it to std::free when the
// last user of the provider is gone. The block must therefore come from malloc, and the caller
// must not free it while the image lives.
CGImageRef imageOwning(void* data, size_t width, size_t height, size_t bytesPerRow, CGBitmapInfo info) {
    auto provider = CGDataProviderCreateWithData(nullptr, data, bytesPerRow * height,
                                                 [](void*, const void* d, size_t) { std::free(const_cast<void*>(d)); });
    auto image = CGImageCreate(width, height, 8, 32, bytesPerRow, ZQImageDeviceRGB(), info, provider, nullptr, false,
                               kCGRenderingIntentDefault);
    return image;
}

}  // namespace

// Looks at leading bytes only and says nothing about whether the rest decodes. The checks run in
// order and the first match wins.
ZQImageType ZQImageDetectType(const uint8_t* p, size_t n) {
    // The highest byte read below is p[11], the end of "WEBP" at offset 8, so this one length
    // check covers every comparison.
    if (!p || n < 16) return ZQImageTypeUnknown;
    auto is = [&](const char* text, size_t at = 0) { return std::memcmp(p + at, text, std::strlen(text)) == 0; };
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (is("GIF8")) return ZQImageTypeGIF;
    if (std::memcmp(p, png, 8) == 0) return ZQImageTypePNG;
    if (is("icns")) return ZQImageTypeICNS;
    if (is("RIFF") && is("WEBP", 8)) return ZQImageTypeWebP;
    // The third byte may be 1 (icon) or 2 (cursor). A JP2 file also starts with zero bytes, but
    // its third byte is 0, so it passes on to the "jP  " check further down.
    if (p[0] == 0 && p[1] == 0 && (p[2] == 1 || p[2] == 2) && p[3] == 0) return ZQImageTypeICO;
    if ((p[0] == 0x49 && p[1] == 0x49 && p[2] == 0x2A && p[3] == 0) ||
        (p[0] == 0x4D && p[1] == 0x4D && p[2] == 0 && p[3] == 0x2A))
        return ZQImageTypeTIFF;
    // Two letters are a weak sign: any data of 16 bytes or more that starts with "BM" is reported
    // as BMP, whatever follows. The comparison is case-sensitive.
    for (const char* pair : {"BA", "BM", "IC", "PI", "CI", "CP"})
        if (is(pair)) return ZQImageTypeBMP;
    if (p[0] == 0xFF && p[1] == 0x4F) return ZQImageTypeJPEG2000;
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ZQImageTypeJPEG;
    // A JP2 file opens with a box whose four length bytes come first, so its tag is looked for at
    // offset 4; the bare codestream was matched above by its first two bytes.
    if (is("jP  ", 4) && p[8] == 0x0D) return ZQImageTypeJPEG2000;
    return ZQImageTypeUnknown;
}

ZQImageType ZQImageDetectType(const Value& data) {
    const Bytes& b = data.bytes();
    return ZQImageDetectType(b.data(), b.size());
}

// WebP and unknown types give an empty string, which ZQImageEncodeWithType takes as "cannot be
// written".
std::string ZQImageTypeToUTType(ZQImageType type) {
    switch (type) {
        case ZQImageTypeJPEG: return kUTTypeJPEG;
        case ZQImageTypeJPEG2000: return kUTTypeJPEG2000;
        case ZQImageTypeTIFF: return kUTTypeTIFF;
        case ZQImageTypeBMP: return kUTTypeBMP;
        case ZQImageTypeICO: return kUTTypeICO;
        case ZQImageTypeICNS: return kUTTypeICNS;
        case ZQImageTypeGIF: return kUTTypeGIF;
        case ZQImageTypePNG: return kUTTypePNG;
        default: return "";
    }
}

// Encodes one image and returns nil on every failure: no image, a type without an identifier, no
// destination, or a finalize that fails or leaves no bytes.
Value ZQImageEncodeWithType(const CGImageRef& image, ZQImageType type, double quality) {
    if (!image || type == ZQImageTypeWebP) return Value();
    std::string uti = ZQImageTypeToUTType(type);
    if (uti.empty()) return Value();
    Value data = Value::data(Bytes(), true);
    auto dest = CGImageDestinationCreateWithData(data, uti, 1, Value());
    if (!dest) return Value();
    // Clamps to 0..1, so 1.5 encodes as 1 and -1 as 0. The argument order matters for NaN:
    // std::max(0.0, NaN) returns its first argument, so NaN becomes 0.
    quality = std::min(1.0, std::max(0.0, quality));
    CGImageDestinationAddImage(dest, image, D({{kCGImageDestinationLossyCompressionQuality, quality}}));
    // The destination writes into data, and the bytes form a complete file only once finalize has
    // succeeded.
    if (!CGImageDestinationFinalize(dest) || data.bytes().empty()) return Value();
    return data.copy();
}

// One colour space is made on the first call, under the language's thread-safe static
// initialisation, and shared by later callers.
CGColorSpaceRef ZQImageDeviceRGB() {
    static const NeverDestroyed<CGColorSpaceRef> space(CGColorSpaceCreateDeviceRGB());
    return *space;
}

// With decodeForDisplay the result has one of the two native layouts, chosen by whether the source
// format carries alpha. Without it the layout stays as it is and only the bytes are copied. An
// image with a zero side gives nullptr in both modes.
CGImageRef ZQImageCopyDecoded(const CGImageRef& image, bool decodeForDisplay) {
    if (!image || image->width() == 0 || image->height() == 0) return nullptr;
    size_t w = image->width(), h = image->height();
    if (decodeForDisplay) {
        CGBitmapInfo info = hasAlpha(image->alphaInfo()) ? kNativeAlpha : kNativeOpaque;
        // Already in the drawing layer's layout: an image is immutable, so it is its own copy.
        if (image->bitsPerPixel() == 32 && image->bitmapInfo() == info && image->colorSpace() &&
            image->colorSpace()->model() == kCGColorSpaceModelRGB && image->bytesPerRow() == w * 4)
            return image;
        // What drawing it into a fresh context of that layout gives, without the drawing.
        std::vector<uint32_t> pixels = nativePixels(*image);
        std::vector<uint8_t> bytes(pixels.size() * 4);
        std::memcpy(bytes.data(), pixels.data(), bytes.size());
        // The rows are tightly packed at w * 4 bytes, as nativePixels wrote them; a 4 by 3 picture
        // takes 48 bytes.
        return CGImageCreate(w, h, 8, 32, w * 4, ZQImageDeviceRGB(), info,
                             CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, false,
                             kCGRenderingIntentDefault);
    }
    // Asking the provider for its data brings all the bytes into memory, so the copy no longer
    // depends on the source's provider.
    if (image->bytesPerRow() == 0 || !image->dataProvider()) return nullptr;
    return CGImageCreate(w, h, image->bitsPerComponent(), image->bitsPerPixel(), image->bytesPerRow(),
                         image->colorSpace(), image->bitmapInfo(),
                         CGDataProviderCreateWithCFData(CGDataProviderCopyData(image->dataProvider())), nullptr, false,
                         kCGRenderingIntentDefault);
}

// On true, dest holds a malloc'd block that the caller must release with std::free. On false, dest
// is left as it was, since it is assigned only at the very end.
bool ZQImageDecodeToBuffer(const CGImageRef& image, vImage_Buffer* dest, CGBitmapInfo bitmapInfo) {
    if (!image || !dest) return false;
    size_t w = image->width(), h = image->height();
    if (w == 0 || h == 0) return false;
    CGImageAlphaInfo alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    CGBitmapInfo order = bitmapInfo & kCGBitmapByteOrderMask;
    // The output is always four bytes a pixel with a fourth byte beside the colours, so layouts
    // without one, or with alpha alone, are refused. The 16-bit byte orders are refused next for
    // the same reason.
    if (alpha == kCGImageAlphaNone || alpha == kCGImageAlphaOnly) return false;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big && order != kCGBitmapByteOrder32Little)
        return false;
    // Must come before the multiplications and the malloc below, which rely on the size being
    // within the limit.
    if (!PixelSizeAllowed(w, h)) return false;
    // The platform has no any-to-any converter: the picture is drawn into the
    // wanted layout (premultiplied when straight alpha is wanted), then
    // unpremultiplied.
    bool straight = alpha == kCGImageAlphaLast || alpha == kCGImageAlphaFirst;
    CGImageAlphaInfo drawn = alpha == kCGImageAlphaLast    ? kCGImageAlphaPremultipliedLast
                             : alpha == kCGImageAlphaFirst ? kCGImageAlphaPremultipliedFirst
                                                           : alpha;
    size_t bytesPerRow = w * 4;
    auto* data = static_cast<uint8_t*>(std::malloc(bytesPerRow * h));
    if (!data) return false;
    std::vector<uint32_t> pixels = nativePixels(*image);
    PixelRectFromARGB32(pixels.data(), data, bytesPerRow, w, h, PixelLayout{32, kCGColorSpaceModelRGB, drawn | order});
    // vImage_Buffer takes height before width; swapping the two would still compile.
    vImage_Buffer buffer{data, h, w, bytesPerRow};
    if (straight) {
        // The two routines differ only in where they expect alpha, at byte 3 or byte 0; the order
        // of the colours does not matter to them. Alpha first in little order is stored B, G, R,
        // A, so it needs the RGBA routine despite its name. Both work in place.
        bool alphaInLastByte = (alpha == kCGImageAlphaLast && order != kCGBitmapByteOrder32Little) ||
                               (alpha == kCGImageAlphaFirst && order == kCGBitmapByteOrder32Little);
        // Alpha last in 32-bit little order lies in the first byte: the ARGB routine.
        vImage_Error e = alphaInLastByte ? vImageUnpremultiplyData_RGBA8888(&buffer, &buffer, kvImageNoFlags)
                                         : vImageUnpremultiplyData_ARGB8888(&buffer, &buffer, kvImageNoFlags);
        if (e != kvImageNoError) {
            std::free(data);
            return false;
        }
    }
    *dest = buffer;
    return true;
}

// Warps through a straight-alpha ARGB buffer into a new image of destSize, then converts to
// bitmapInfo if that differs. Areas that the source does not cover come out transparent.
CGImageRef ZQImageCopyWithAffineTransform(const CGImageRef& image, CGAffineTransform transform, CGSize destSize,
                                          CGBitmapInfo bitmapInfo) {
    if (!image) return nullptr;
    size_t srcW = image->width(), srcH = image->height();
    double dw = std::round(destSize.width), dh = std::round(destSize.height);
    // Sides are rounded first, so 0.2 becomes 0 and is refused while 0.5 becomes 1. Writing the
    // test as !(dw >= 1) also turns NaN away, which dw < 1 would let through.
    if (srcW == 0 || srcH == 0 || !(dw >= 1) || !(dh >= 1)) return nullptr;
    size_t destW = size_t(dw), destH = size_t(dh);
    if (!PixelSizeAllowed(destW, destH)) return nullptr;

    vImage_Buffer src{};
    if (!ZQImageDecodeToBuffer(image, &src, kCGImageAlphaFirst | kCGBitmapByteOrderDefault)) return nullptr;
    // Rounds the row up to a multiple of 32 bytes: 3 pixels are 12 bytes and take 32, 9 pixels are
    // 36 and take 64. Readers must step by destRowBytes and not by destW * 4.
    size_t destRowBytes = (destW * 4 + 31) & ~size_t(31);
    void* destData = std::malloc(destRowBytes * destH);
    if (!destData) {
        std::free(src.data);
        return nullptr;
    }
    vImage_Buffer dest{destData, destH, destW, destRowBytes};
    vImage_AffineTransform vt{float(transform.a), float(transform.b),  float(transform.c),
                              float(transform.d), float(transform.tx), float(transform.ty)};
    Pixel_8888 background = {0, 0, 0, 0};
    vImage_Error e = vImageAffineWarp_ARGB8888(&src, &dest, nullptr, &vt, background, kvImageBackgroundColorFill);
    // The source buffer is finished with whether or not the warp worked, so it is freed before the
    // error check.
    std::free(src.data);
    if (e != kvImageNoError) {
        std::free(destData);
        return nullptr;
    }
    CGImageRef warped =
        imageOwning(destData, destW, destH, destRowBytes, kCGImageAlphaFirst | kCGBitmapByteOrderDefault);
    if (!warped) {
        std::free(destData);
        return nullptr;
    }
    CGImageAlphaInfo alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    CGBitmapInfo order = bitmapInfo & kCGBitmapByteOrderMask;
    // Default and 32-bit big order place ARGB bytes alike, so the warped image already fits. Any
    // other layout goes through ZQImageDecodeToBuffer again, which refuses the same layouts as
    // ever and so makes this function return nullptr for them.
    if (alpha == kCGImageAlphaFirst && order != kCGBitmapByteOrder32Little) return warped;
    vImage_Buffer wanted{};
    if (!ZQImageDecodeToBuffer(warped, &wanted, bitmapInfo)) return nullptr;
    CGImageRef result = imageOwning(wanted.data, wanted.width, wanted.height, wanted.rowBytes, bitmapInfo);
    if (!result) std::free(wanted.data);
    return result;
}

// Builds the transform that turns the stored picture upright and hands it to the warp. An upright
// image, or an orientation outside 0..7, comes back as the same object, without conversion to
// bitmapInfo.
CGImageRef ZQImageCopyWithOrientation(const CGImageRef& image, UIImageOrientation orientation,
                                      CGBitmapInfo bitmapInfo) {
    if (!image) return nullptr;
    if (orientation == UIImageOrientationUp || int(orientation) > 7 || int(orientation) < 0) return image;
    double w = double(image->width()), h = double(image->height());
    CGAffineTransform t = CGAffineTransformIdentity;
    bool swap = false;
    // Each CGAffineTransform call puts its step in front of the existing ones, so the step written
    // last acts on a point first. The translations keep the result inside the destination
    // rectangle, whose origin is (0, 0).
    switch (orientation) {
        case UIImageOrientationDown:
            // A point is shifted by (-w, -h) and then turned by half a circle: (x, y) goes to (w -
            // x, h - y). In a 3 by 2 picture the corner (0, 0) lands on (3, 2).
            t = CGAffineTransformRotate(t, M_PI);
            t = CGAffineTransformTranslate(t, -w, -h);
            break;
        case UIImageOrientationLeft:
            // (x, y) goes to (h - y, x), which fills a destination h wide and w high; hence swap.
            t = CGAffineTransformRotate(t, M_PI_2);
            t = CGAffineTransformTranslate(t, 0, -h);
            swap = true;
            break;
        case UIImageOrientationRight:
            // (x, y) goes to (y, w - x).
            t = CGAffineTransformRotate(t, -M_PI_2);
            t = CGAffineTransformTranslate(t, -w, 0);
            swap = true;
            break;
        case UIImageOrientationUpMirrored:
            t = CGAffineTransformTranslate(t, w, 0);
            t = CGAffineTransformScale(t, -1, 1);
            break;
        case UIImageOrientationDownMirrored:
            t = CGAffineTransformTranslate(t, 0, h);
            t = CGAffineTransformScale(t, 1, -1);
            break;
        case UIImageOrientationLeftMirrored:
            // (x, y) goes to (h - y, w - x): shift, flip, then the quarter turn.
            t = CGAffineTransformRotate(t, -M_PI_2);
            t = CGAffineTransformScale(t, 1, -1);
            t = CGAffineTransformTranslate(t, -w, -h);
            swap = true;
            break;
        case UIImageOrientationRightMirrored:
            // (x, y) goes to (y, x), a plain exchange of axes that already lies inside the
            // destination and needs no shift.
            t = CGAffineTransformRotate(t, M_PI_2);
            t = CGAffineTransformScale(t, 1, -1);
            swap = true;
            break;
        default: break;
    }
    if (CGAffineTransformIsIdentity(t)) return image;
    CGSize size = swap ? CGSizeMake(h, w) : CGSizeMake(w, h);
    return ZQImageCopyWithAffineTransform(image, t, size, bitmapInfo);
}

bool ZQImageWebPAvailable() { return false; }

// Logs once in the life of the process, so the function and line shown are those of the first
// caller.
void ZQImageLogWebPUnavailable(const char* function, int line) {
    static std::once_flag once;
    std::call_once(once, [&] {
        NSLog(
            "[%s: %d] WebP is not available, check the documentation to see how to install WebP component: "
            "imagekit/README.md#webp",
            function, line);
    });
}
