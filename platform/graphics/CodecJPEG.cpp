// JPEG over libjpeg: baseline and progressive, partial data (the library
// sees an end marker where the bytes stop), EXIF orientation, and writing.
#include <cstdio>
// The library's header needs FILE and size_t first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/graphics/ImageCodecs.h"

namespace imagecodec {

namespace {

// Reads size, orientation and progressive mode from a JPEG's segments, decodes it to 32-bit pixels
// through libjpeg, and encodes pictures back. parseJPEG looks at the markers by hand and doesn't
// decode. The decoder and the encoder share one way of failing: libjpeg calls onErrorExit, which
// jumps to the setjmp of the running function, where the library's state is released and an empty
// result returned. That jump skips ordinary returns, so the buffers are declared before setjmp.
struct ErrorManager {
    // Must stay the first member: libjpeg knows just this part, and onErrorExit casts its address
    // back to the whole struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void onErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr, int) {}
void onOutput(j_common_ptr) {}

int exifOrientation(const uint8_t* p, size_t n) {
    // p: the APP1 payload after "Exif\0\0": a TIFF header and IFD0.
    if (n < 8) return 0;
    bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) return 0;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 : uint32_t(p[at]) << 8 | p[at + 1];
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    uint32_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 0;
    uint32_t count = u16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        size_t e = size_t(ifd) + 2 + size_t(i) * 12;
        if (e + 12 > n) return 0;
        if (u16(e) == 0x0112) {
            // A 16-bit value sits in the first bytes of the entry's value field, at offset 8. With
            // the directory at 8, entry 0 starts at 10 and its value at 18; little-endian bytes 6,
            // 0 there give orientation 6.
            uint32_t v = u16(e + 8);
            return v >= 1 && v <= 8 ? int(v) : 0;
        }
    }
    return 0;
}

}  // namespace

ContainerInfo parseJPEG(const uint8_t* p, size_t n) {
    ContainerInfo c;
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return c;
    FrameInfo f;
    size_t pos = 2;
    bool haveSize = false;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF) break;
        uint8_t marker = p[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // These markers stand alone, with no length field to skip.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        size_t len = size_t(p[pos + 2]) << 8 | p[pos + 3];
        if (len < 2) break;
        const uint8_t* seg = p + pos + 4;
        // The length counts its own two bytes. A segment cut off by the end of the data is
        // clipped, so a size already received can still be read.
        size_t segLen = std::min(len - 2, n - (pos + 4));
        bool isSOF = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isSOF && segLen >= 5) {
            // After the precision byte come height and width, high byte first: 08 01 E0 02 80
            // means 480 rows of 640.
            f.height = size_t(seg[1]) << 8 | seg[2];
            f.width = size_t(seg[3]) << 8 | seg[4];
            f.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            haveSize = true;
        } else if (marker == 0xE1 && segLen >= 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            f.orientation = exifOrientation(seg + 6, segLen - 6);
        }
        // Compressed data follows the scan header, so segment lengths can't be followed beyond it.
        if (marker == 0xDA || marker == 0xD9) break;
        pos += 2 + len;
    }
    if (!haveSize || f.width == 0 || f.height == 0) return c;
    c.valid = true;
    c.frames.push_back(f);
    return c;
}

CGImageRef decodeJPEG(const uint8_t* p, size_t n, bool) {
    if (n < 4) return nullptr;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onErrorExit;
    err.mgr.emit_message = onMessage;
    err.mgr.output_message = onOutput;
    // Declared before setjmp so that a jump back never sees stale values.
    auto holder = std::make_unique<std::vector<uint8_t>>();
    std::vector<uint8_t>& pixels = *holder;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = 1024L << 20;
    jpeg_mem_src(&cinfo, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !PixelSizeAllowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // libjpeg has no conversion from CMYK to RGB, so these files come out as four ink channels and
    // are converted below.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // Blue-green-red-pad bytes are the drawing layer's own layout: no conversion later.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    size_t w = cinfo.output_width, h = cinfo.output_height;
    if (!PixelSizeAllowed(w, h) || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    size_t rowBytes = w * 4;
    pixels.resize(rowBytes * h);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        size_t at = cinfo.output_scanline;
        size_t count = std::min<size_t>(8, h - at);
        // Up to eight rows are offered per call, but the library may fill fewer; output_scanline
        // tells where to go on.
        for (size_t i = 0; i < count; ++i) rows[i] = pixels.data() + (at + i) * rowBytes;
        if (jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count)) == 0) break;
    }
    if (cmyk) {
        // Files with CMYK data store it inverted (the common writers' convention).
        bool inverted = cinfo.saw_Adobe_marker;
        for (size_t i = 0; i < w * h; ++i) {
            uint8_t* q = pixels.data() + 4 * i;
            uint32_t cc = q[0], m = q[1], y = q[2], k = q[3];
            if (!inverted) cc = 255 - cc, m = 255 - m, y = 255 - y, k = 255 - k;
            // The four bytes are read before the first is written, as the result replaces them in
            // place. With 255 meaning no ink, cyan 200 and black 128 give red 200 * 128 / 255 =
            // 100.
            q[2] = uint8_t(cc * k / 255), q[1] = uint8_t(m * k / 255), q[0] = uint8_t(y * k / 255), q[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return imageFromBytes(std::move(pixels), w, h, rowBytes, 32, kCGColorSpaceModelRGB,
                          kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
}

std::vector<uint8_t> encodeJPEG(const CGImageRef& image, double quality) {
    if (!image) return {};
    size_t w = image->width(), h = image->height();
    const auto& px = image->argb32();
    std::vector<uint8_t> rgb(w * 3);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onErrorExit;
    err.mgr.emit_message = onMessage;
    err.mgr.output_message = onOutput;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it has to be set before this call.
    jpeg_set_defaults(&cinfo);
    int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    // Quality 0.85 becomes 85, and 0.004 rounds to 0 but is raised to 1. TRUE keeps the tables
    // within baseline limits.
    jpeg_set_quality(&cinfo, std::max(q, 1), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (size_t y = 0; y < h; ++y) {
        // Colour over black where the picture is transparent (premultiplied values).
        for (size_t x = 0; x < w; ++x) {
            uint32_t v = px[y * w + x];
            rgb[3 * x] = uint8_t(v >> 16), rgb[3 * x + 1] = uint8_t(v >> 8), rgb[3 * x + 2] = uint8_t(v);
        }
        JSAMPROW row = rgb.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and size are final after jpeg_finish_compress. libjpeg allocated the buffer but
    // leaves it to the caller, hence the copy and the free.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

}  // namespace imagecodec
