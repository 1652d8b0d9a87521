// PNG over libpng: progressive reading (partial and interlaced data) and writing.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string_view>

#include "platform/graphics/ImageCodecs.h"

namespace imagecodec {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr uint64_t kDeflateMaxRatio = 1032;

struct ReadState {
    std::vector<uint8_t> pixels;
    size_t width = 0, height = 0, rowBytes = 0;
    bool hasAlpha = false;
    bool gray = false;
    bool headerDone = false;
    bool interlaced = false;
    size_t rowsSeen = 0;
    bool lastRowSeen = false;  // the reader got to the picture's last row (of the last pass)
    bool done = false;
    bool failed = false;  // the library stopped on an error, or warned of broken image data
};

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The library only warns about some broken image data (a failed check of the
// compressed stream, data that ends early); those make the decode a failed
// one. A chunk's CRC mismatch is not one: the image data is used as it is,
// since the compressed stream's own check covers it (the header's is checked
// before, see criticalChunksIntact). Nor are bytes after the stream's end:
// the stream was whole and checked.
void onWarning(png_structp png, png_const_charp message) {
    std::string_view text(message ? message : "");
    if (text.find("CRC") != std::string_view::npos) return;
    if (text.rfind("Extra compress", 0) == 0) return;
    if (text.find("IDAT") != std::string_view::npos || text.find("compressed data") != std::string_view::npos)
        static_cast<ReadState*>(png_get_progressive_ptr(png))->failed = true;
}

void onInfo(png_structp png, png_infop info) {
    auto* st = static_cast<ReadState*>(png_get_progressive_ptr(png));
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!PixelSizeAllowed(w, h)) png_error(png, "image too large");
    int colorType = png_get_color_type(png, info);
    bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    st->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || trns;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!st->hasAlpha) {
        // Opaque pictures come out in the drawing layer's own layout (B, G, R, pad).
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    st->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (st->interlaced) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    st->width = w;
    st->height = h;
    st->rowBytes = size_t(w) * 4;
    if (png_get_rowbytes(png, info) != st->rowBytes) png_error(png, "unexpected row size");
    st->pixels.assign(st->rowBytes * h, 0);
    st->headerDone = true;
}

// Called for every row of every pass (an interlaced picture's rows that a
// pass leaves alone come without data), the last pass's last row last.
void onRow(png_structp png, png_bytep row, png_uint_32 rowNum, int pass) {
    auto* st = static_cast<ReadState*>(png_get_progressive_ptr(png));
    if (rowNum + 1 == st->height && pass == (st->interlaced ? 6 : 0)) st->lastRowSeen = true;
    if (!row || rowNum >= st->height) return;
    png_progressive_combine_row(png, st->pixels.data() + size_t(rowNum) * st->rowBytes, row);
    ++st->rowsSeen;
}

void onEnd(png_structp png, png_infop) { static_cast<ReadState*>(png_get_progressive_ptr(png))->done = true; }

// Runs libpng over the bytes; false when the header could not be read.
bool runReader(const uint8_t* p, size_t n, ReadState& st) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        // Image data whose chunk CRC is wrong is used as it is (the stream's
        // own check decides; the header's and palette's CRCs are checked
        // before); a stream whose own check fails is an error.
        png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_DEFAULT);
        png_set_chunk_malloc_max(png, 64u << 20);
        png_set_progressive_read_fn(png, &st, onInfo, onRow, onEnd);
        // Feed in slices so that a long file does not sit in one call.
        size_t pos = 0;
        while (pos < n && !st.done) {
            size_t len = std::min<size_t>(n - pos, 1 << 20);
            png_process_data(png, info, const_cast<png_bytep>(p + pos), len);
            pos += len;
        }
    } else {
        st.failed = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return st.headerDone;
}

void onWrite(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}
void onFlush(png_structp) {}

}  // namespace

ContainerInfo parsePNG(const uint8_t* p, size_t n) {
    ContainerInfo c;
    // Signature (8), IHDR length and type (8), IHDR data (13).
    if (n < 29 || std::memcmp(p + 12, "IHDR", 4) != 0) return c;
    FrameInfo f;
    f.width = be32(p + 16);
    f.height = be32(p + 20);
    uint8_t colorType = p[25];
    f.interlace = p[28] == 1 ? 1 : 0;
    f.hasAlpha = colorType == 4 || colorType == 6;
    if (f.width == 0 || f.height == 0) return c;
    // A tRNS chunk before the image data also gives alpha.
    size_t pos = 8;
    while (pos + 8 <= n) {
        uint32_t len = be32(p + pos);
        const uint8_t* type = p + pos + 4;
        if (std::memcmp(type, "tRNS", 4) == 0) f.hasAlpha = true;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        if (len > n) break;
        pos += size_t(len) + 12;
    }
    c.valid = true;
    c.frames.push_back(f);
    return c;
}

namespace {

// Deflate turns at most about 1032 bytes into one, so the compressed image
// data of a whole file bounds the pixels it can describe. False when the
// header claims more rows than the file's IDAT chunks could ever fill.
bool plausibleForItsSize(const uint8_t* p, size_t n) {
    if (n < 33) return true;  // no header yet: libpng refuses it
    const uint64_t w = be32(p + 16), h = be32(p + 20);
    const unsigned depth = p[24], colorType = p[25];
    const unsigned channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const uint64_t rawBytes = h * ((w * channels * depth + 7) / 8);
    uint64_t compressed = 0;
    for (size_t at = 8; n - at >= 12;) {
        const uint64_t length = be32(p + at);
        if (std::memcmp(p + at + 4, "IDAT", 4) == 0) compressed += length;
        if (length > n - at - 12) break;
        at += 12 + size_t(length);
    }
    return rawBytes <= compressed * kDeflateMaxRatio + 1024;
}

// The chunks with nothing but their CRC to check them (the header and the
// palette) have a right one; a chunk not yet all there is judged later.
bool criticalChunksIntact(const uint8_t* p, size_t n) {
    for (size_t at = 8; n >= at + 12;) {
        const uint64_t length = be32(p + at);
        if (std::memcmp(p + at + 4, "IDAT", 4) == 0 || length > n - at - 12) return true;
        if (std::memcmp(p + at + 4, "IHDR", 4) == 0 || std::memcmp(p + at + 4, "PLTE", 4) == 0) {
            const uLong crc = crc32(0, p + at + 4, uInt(4 + length));
            if (crc != be32(p + at + 8 + length)) return false;
        }
        at += 12 + size_t(length);
    }
    return true;
}

}  // namespace

CGImageRef decodePNG(const uint8_t* p, size_t n, bool final, DecodeOutcome* outcome) {
    if (outcome) *outcome = DecodeOutcome::DataError;
    if (final && !plausibleForItsSize(p, n)) return nullptr;
    if (!criticalChunksIntact(p, n)) return nullptr;
    if (!final && n >= 24 && !partialPictureAllowed(be32(p + 16), be32(p + 20), n)) return nullptr;
    ReadState st;
    const bool header = runReader(p, n, st);
    if (outcome)
        *outcome = st.failed                   ? DecodeOutcome::DataError
                   : st.done && st.lastRowSeen ? DecodeOutcome::Complete
                                               : DecodeOutcome::RanOut;
    if (!header || st.rowsSeen == 0) return nullptr;
    CGBitmapInfo info = st.hasAlpha ? (kCGImageAlphaLast | kCGBitmapByteOrderDefault)
                                    : (kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    size_t w = st.width, h = st.height, rowBytes = st.rowBytes;
    return imageFromBytes(std::move(st.pixels), w, h, rowBytes, 32, kCGColorSpaceModelRGB, info);
}

// The library reports errors by longjmp, so this frame holds nothing that
// changes after setjmp.
static bool writeRows(std::vector<uint8_t>& out, const uint8_t* rows, png_uint_32 w, png_uint_32 h, int colorType,
                      size_t rowBytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, onWrite, onFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, w, h, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < h; ++y) png_write_row(png, rows + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<uint8_t> encodePNG(const CGImageRef& image) {
    std::vector<uint8_t> out;
    if (!image) return out;
    size_t w = image->width(), h = image->height();
    uint32_t alpha = image->alphaInfo();
    bool gray = image->colorSpace()->model() == kCGColorSpaceModelMonochrome && alpha == kCGImageAlphaNone;
    bool opaque =
        alpha == kCGImageAlphaNone || alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
    int channels = gray ? 1 : opaque ? 3 : 4;
    std::vector<uint8_t> rows(w * h * channels);
    const auto& px = image->argb32();
    PixelLayout straight{32, kCGColorSpaceModelRGB, kCGImageAlphaLast | kCGBitmapByteOrderDefault};
    std::vector<uint8_t> tmp(w * 4);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* dst = rows.data() + y * w * channels;
        if (gray) {
            const uint8_t* src = image->dataProvider()->data() + y * image->bytesPerRow();
            std::memcpy(dst, src, w);
            continue;
        }
        PixelRowFromARGB32(px.data() + y * w, tmp.data(), w, straight);
        if (channels == 4) {
            std::memcpy(dst, tmp.data(), w * 4);
        } else {
            for (size_t x = 0; x < w; ++x) std::memcpy(dst + 3 * x, tmp.data() + 4 * x, 3);
        }
    }
    const int colorType = gray ? PNG_COLOR_TYPE_GRAY : opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
    if (!writeRows(out, rows.data(), png_uint_32(w), png_uint_32(h), colorType, w * channels)) return {};
    return out;
}

}  // namespace imagecodec
