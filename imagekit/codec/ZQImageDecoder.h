// ZQImageDecoder: encoded image bytes into frames - a still image, the frames
// of an animated GIF (through the platform's image sources, which compose GIF
// frames themselves) or of an animated PNG (parsed by the kit and decoded frame
// by frame), also while the bytes are still arriving (the first frame shows
// progressively: rows not yet received are transparent). Animated PNG frames
// are composed on a canvas by their dispose and blend rules, so every frame a
// caller gets is a whole picture. WebP is recognised, never decoded.
//
// Also here, the bitmap functions the whole kit shares (type detection,
// one-image encoding, decoded copies, pixel buffers, warps): every decoder,
// encoder and loader of the kit works with them.
//
// Limits: a canvas or frame above kCGImageMaxPixels gives no frames; an APNG
// frame outside its canvas makes the file a still PNG; sizes are checked in
// 64 bits.
//
// Thread safety: a decoder may be used from several threads; every operation
// but frameDurationAtIndex takes its recursive lock, and durations are read
// under the frame list's own lock, so they never wait for a frame being
// decoded. The bitmap functions are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imagekit/codec/ZQAPNGInfo.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/vImage.h"

// --- image types and the shared bitmap functions -----------------------------------

enum ZQImageType : unsigned {
    ZQImageTypeUnknown = 0,  // anything else, or fewer than 16 bytes
    ZQImageTypeJPEG = 1,
    ZQImageTypeJPEG2000 = 2,
    ZQImageTypeTIFF = 3,
    ZQImageTypeBMP = 4,
    ZQImageTypeICO = 5,
    ZQImageTypeICNS = 6,
    ZQImageTypeGIF = 7,
    ZQImageTypePNG = 8,
    ZQImageTypeWebP = 9,
};

// The type of encoded bytes by their first bytes.
ZQImageType ZQImageDetectType(const uint8_t* bytes, size_t length);
ZQImageType ZQImageDetectType(const Value& data);
// The type identifier for types 1 to 8; "" otherwise (WebP included).
std::string ZQImageTypeToUTType(ZQImageType type);
// One image encoded as the type, quality clamped to 0..1; nil for WebP, an
// unknown type or a failure.
Value ZQImageEncodeWithType(const CGImageRef& image, ZQImageType type, double quality);
// The shared device RGB colour space (made once, never released).
CGColorSpaceRef ZQImageDeviceRGB();
// A copy of the bitmap: with decodeForDisplay, in the drawing layer's layout
// (32-bit host order, alpha premultiplied first, or skipped first when the
// image has no alpha); without, the same layout with its bytes copied.
// nullptr for no image or a zero size.
CGImageRef ZQImageCopyDecoded(const CGImageRef& image, bool decodeForDisplay);
// The image as 8-bit, 32-bit-per-pixel device RGB in the wanted layout
// (`bitmapInfo`: alpha first or last, premultiplied or not; default, 32-bit
// big or 32-bit little order) in a new buffer the caller frees with free().
bool ZQImageDecodeToBuffer(const CGImageRef& image, vImage_Buffer* dest, CGBitmapInfo bitmapInfo);
// The image warped by `transform` into a destination of that size (pixels,
// rounded), background transparent.
CGImageRef ZQImageCopyWithAffineTransform(const CGImageRef& image, CGAffineTransform transform, CGSize destSize,
                                          CGBitmapInfo bitmapInfo);
// The image redrawn upright for `orientation`; the image itself when nothing
// is to be done (up, or a value above 7).
CGImageRef ZQImageCopyWithOrientation(const CGImageRef& image, UIImageOrientation orientation, CGBitmapInfo bitmapInfo);
// WebP is not built in: always false.
bool ZQImageWebPAvailable();
// Logs, once per process, that WebP is not available.
void ZQImageLogWebPUnavailable(const char* function, int line);

// --- frames ------------------------------------------------------------------------

enum ZQImageDisposeMethod : unsigned {
    ZQImageDisposeNone = 0,
    ZQImageDisposeBackground = 1,
    ZQImageDisposePrevious = 2
};
enum ZQImageBlendOperation : unsigned { ZQImageBlendNone = 0, ZQImageBlendOver = 1 };

// One frame: its rectangle on the canvas (offsets from the canvas's
// bottom-left corner, pixels), duration, disposal, blending and picture.
struct ZQImageFrame {
    size_t index = 0;
    size_t width = 0, height = 0;
    size_t offsetX = 0, offsetY = 0;
    double duration = 0;
    ZQImageDisposeMethod dispose = ZQImageDisposeNone;
    ZQImageBlendOperation blend = ZQImageBlendNone;
    std::shared_ptr<UIImage> image;

    static ZQImageFrame frameWithImage(std::shared_ptr<UIImage> image);
};

// The decoder's own record of a frame.
struct ZQImageDecoderFrame : ZQImageFrame {
    bool hasAlpha = false;
    bool isFullSize = false;    // covers the whole canvas at 0, 0
    size_t blendFromIndex = 0;  // the first frame the canvas is rebuilt from to show this one
};

class ZQImageDecoder {
public:
    // A decoder with all of `data` (final); nullptr for absent data or when
    // no frame comes out.
    static std::shared_ptr<ZQImageDecoder> decoderWithData(const Value& data, double scale);
    // scale <= 0 means 1.
    explicit ZQImageDecoder(double scale);
    // initWithScale with the main screen's scale.
    ZQImageDecoder();
    ~ZQImageDecoder();
    ZQImageDecoder(const ZQImageDecoder&) = delete;
    ZQImageDecoder& operator=(const ZQImageDecoder&) = delete;

    // The bytes so far (they only grow); false when finalised already, when
    // the data is shorter than before, or when its type changed.
    bool updateData(const Value& data, bool final);

    // A copy of the frame with its picture; nullopt for a bad index or a
    // picture that cannot be made. Frames above 0 need final data.
    std::optional<ZQImageFrame> frameAtIndex(size_t index, bool decodeForDisplay);
    // Seconds; 0 for a bad index.
    double frameDurationAtIndex(size_t index);
    // The image source's properties of a frame or of the container (nil
    // without an image source, for APNG frames, or for a bad index).
    Value framePropertiesAtIndex(size_t index);
    Value imageProperties();

    Value data() const;
    ZQImageType type() const;
    double scale() const { return scale_; }
    size_t frameCount() const;
    size_t loopCount() const;
    size_t width() const;
    size_t height() const;
    bool isFinalized() const;

private:
    bool updateLocked(const Value& data, bool final);
    void updateSource();
    void updateSourceImageIO();
    void updateSourceAPNG();
    std::optional<ZQImageFrame> frameLocked(size_t index, bool decodeForDisplay);
    CGImageRef newUnblendedImage(size_t index, bool extendToCanvas, bool* decoded);
    void createBlendContextIfNeeded();
    void blendImageWithFrame(const ZQImageDecoderFrame& frame);
    CGImageRef newBlendedImageWithFrame(const ZQImageDecoderFrame& frame);
    CGRect frameRect(const ZQImageFrame& frame) const;

    mutable std::recursive_mutex lock_;
    Value data_;
    ZQImageType type_ = ZQImageTypeUnknown;
    bool sourceTypeDetected_ = false;
    double scale_ = 1;
    size_t loopCount_ = 0;
    size_t width_ = 0, height_ = 0;
    bool finalized_ = false;
    CGImageSourceRef source_;
    std::unique_ptr<ZQAPNGInfo> apng_;
    UIImageOrientation orientation_ = UIImageOrientationUp;
    mutable std::mutex framesLock_;
    std::vector<ZQImageDecoderFrame> frames_;
    bool needBlend_ = false;
    size_t blendFrameIndex_ = SIZE_MAX;
    CGContextRef blendCanvas_;
};
