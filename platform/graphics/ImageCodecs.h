// The codecs behind image sources and destinations (internal to the graphics
// layer): type detection, cheap header parsing, and per-format decoders and
// encoders over libpng, libjpeg, giflib and our own BMP/ICO code.
//
// Every decoder takes the bytes available so far and whether they are final;
// it returns nullptr for data it cannot use and never reads out of bounds.
// Pure functions except GifStream, which one caller uses at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGImage.h"

namespace imagecodec {

// While bytes are still arriving a file's total size is only claimed, so a
// partial BMP, icon bitmap or PNG is offered only once the bytes in hand
// number at least one per this many pixels of the picture: a few bytes of a
// stream never make a large allocation (a 4000 x 4000 picture shows from its
// first 62.5 KB on).
inline constexpr uint64_t kPartialPixelsPerByte = 256;
inline bool partialPictureAllowed(uint64_t width, uint64_t height, size_t bytesInHand) {
    return width * height <= uint64_t(bytesInHand) * kPartialPixelsPerByte;
}

enum class Type { Unknown, PNG, JPEG, GIF, BMP, ICO, TIFF, JPEG2000, ICNS };

// The type by the first bytes; Unknown until enough bytes are there.
Type detect(const uint8_t* p, size_t n);
const char* typeIdentifier(Type t);  // "" for Unknown
Type typeForIdentifier(const std::string& uti);

struct FrameInfo {
    size_t width = 0, height = 0;
    int orientation = 0;  // EXIF 1..8, 0 when absent
    bool hasAlpha = false;
    bool progressive = false;       // JPEG
    int interlace = 0;              // PNG 0 or 1
    double delay = 0;               // GIF, seconds as written
    bool complete = true;           // the frame's bytes have all arrived
    size_t offset = 0, length = 0;  // ICO payload
};

struct ContainerInfo {
    bool valid = false;  // header parsed
    std::vector<FrameInfo> frames;
    int loopCount = -1;  // GIF, -1 when the file names none
    bool hasGlobalColorMap = false;
};

ContainerInfo parsePNG(const uint8_t* p, size_t n);
ContainerInfo parseJPEG(const uint8_t* p, size_t n);
ContainerInfo parseGIF(const uint8_t* p, size_t n);
ContainerInfo parseBMP(const uint8_t* p, size_t n);
ContainerInfo parseICO(const uint8_t* p, size_t n);

// How far a decode got: through the whole picture, out of data before its
// end, or stopped by corrupt data (a failed check of the compressed stream,
// a broken chunk). A CRC mismatch alone is not counted: the data is used.
enum class DecodeOutcome { Complete, RanOut, DataError };
// The rows decoded (nullptr when none); `outcome` tells whether they are all.
CGImageRef decodePNG(const uint8_t* p, size_t n, bool final, DecodeOutcome* outcome = nullptr);
CGImageRef decodeJPEG(const uint8_t* p, size_t n, bool final);
// A DIB (no file header) when fileHeader is false; icon DIBs carry a doubled
// height and an AND mask. `declaredSize` is the most bytes the picture may
// occupy (the whole file's size as declared or known); a header whose rows
// need more is refused.
CGImageRef decodeBMP(const uint8_t* p, size_t n, bool fileHeader, bool icon, size_t declaredSize);
// The declared size of a BMP file: the bytes given when final, else its own
// size field (unknown, so unbounded, when that is zero).
size_t declaredBMPSize(const uint8_t* p, size_t n, bool final);
// An icon entry's picture; its bytes are bounded by the entry's length (and,
// when final, by the bytes there are).
CGImageRef decodeICOEntry(const uint8_t* p, size_t n, const FrameInfo& entry, bool final);

// Sequential GIF decoding: frames composed on the canvas, one after another.
// Asking for an earlier frame than the last restarts from the beginning.
class GifStream {
public:
    GifStream(const uint8_t* p, size_t n);
    ~GifStream();
    GifStream(const GifStream&) = delete;
    GifStream& operator=(const GifStream&) = delete;
    CGImageRef frame(size_t index);

private:
    bool open();
    void close();
    bool composeNext();  // false when no further frame could be read at all

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    void* gif_ = nullptr;
    size_t next_ = 0;  // index of the frame composeNext() reads
    size_t width_ = 0, height_ = 0;
    std::shared_ptr<std::vector<uint32_t>> canvas_;
    std::vector<uint32_t> saved_;  // canvas before a "restore previous" frame
    int pendingDisposal_ = 0;
    int prevX_ = 0, prevY_ = 0, prevW_ = 0, prevH_ = 0;
    bool lastPartial_ = false;
    friend int gifRead(void*, unsigned char*, int);
};

// Encoders: empty on failure. Frames for GIF share the first frame's size as canvas.
std::vector<uint8_t> encodePNG(const CGImageRef& image);
std::vector<uint8_t> encodeJPEG(const CGImageRef& image, double quality);
std::vector<uint8_t> encodeBMP(const CGImageRef& image);
// Uncompressed RGBA baseline TIFF (written, not read).
std::vector<uint8_t> encodeTIFF(const CGImageRef& image);
// An icon directory with one PNG entry per image (each at most 256 x 256).
std::vector<uint8_t> encodeICO(const std::vector<CGImageRef>& images);
struct GifFrameOut {
    CGImageRef image;
    double delay = 0;
};
std::vector<uint8_t> encodeGIF(const std::vector<GifFrameOut>& frames, int loopCount);

// An image over a buffer we already own (no copy).
CGImageRef imageFromWords(std::shared_ptr<std::vector<uint32_t>> words, size_t width, size_t height, CGBitmapInfo info);
CGImageRef imageFromBytes(std::vector<uint8_t> bytes, size_t width, size_t height, size_t bytesPerRow,
                          size_t bitsPerPixel, CGColorSpaceModel model, CGBitmapInfo info);

}  // namespace imagecodec
