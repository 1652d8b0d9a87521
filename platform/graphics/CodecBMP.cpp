// BMP and ICO: our own reader for uncompressed bitmaps (1, 4, 8, 16, 24 and
// 32 bits, bit-field masks, top-down and bottom-up) and icon directories with
// PNG or bitmap payloads; a 32-bit writer. Run-length compressed bitmaps are
// refused. Uncompressed rows take a known number of bytes, so a header whose
// rows cannot fit in the bytes the file declares (its own size field, the
// icon entry's length, or the bytes given when final) is refused before any
// pixel is allocated: a tiny file never asks for a large picture.
#include <cstring>

#include "platform/graphics/ImageCodecs.h"

namespace imagecodec {

namespace {

// Works byte by byte, so neither the alignment of p nor the host's byte order matters.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Common form of the header variants. The sizes are 64-bit so that negating the lowest 32-bit
// height cannot overflow.
struct DibHeader {
    int64_t width = 0, height = 0;
    bool topDown = false;
    uint32_t bpp = 0, compression = 0, colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
    size_t headerSize = 0;
    size_t paletteEntrySize = 4;
};

// Accepts the 12-byte header, with 16-bit sizes and three-byte palette entries, or one of at least
// 40 bytes that fits in n. On success both sides are positive, and the sign of the height has
// moved into topDown.
bool readDibHeader(const uint8_t* p, size_t n, DibHeader& h) {
    if (n < 12) return false;
    h.headerSize = le32(p);
    if (h.headerSize == 12) {
        h.width = le16(p + 4);
        h.height = le16(p + 6);
        h.bpp = le16(p + 10);
        h.paletteEntrySize = 3;
    } else if (h.headerSize >= 40 && h.headerSize <= n) {
        h.width = int32_t(le32(p + 4));
        h.height = int32_t(le32(p + 8));
        h.bpp = le16(p + 14);
        h.compression = le32(p + 16);
        h.colorsUsed = le32(p + 32);
        // Headers of 52 bytes or more hold the colour masks themselves, and from 56 bytes an alpha
        // mask too. For shorter ones decodeBMP reads the masks from behind the header.
        if (h.headerSize >= 52) {
            for (int i = 0; i < 3; ++i) h.masks[i] = le32(p + 40 + 4 * i);
            if (h.headerSize >= 56) h.masks[3] = le32(p + 52);
        }
    } else {
        return false;
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    return h.width > 0 && h.height > 0;
}

// Position of the lowest set bit, or 0 for an empty mask, on which the loop would otherwise never
// end.
int shiftOf(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}
// Counts the run of ones from the lowest set bit: 0x03E0 shifts down to 0x1F and gives 5.
int bitsOf(uint32_t mask) {
    mask >>= shiftOf(mask);
    int b = 0;
    while (mask & 1) mask >>= 1, ++b;
    return b;
}
// Cuts one channel out of a pixel and scales it to 8 bits. Wider channels drop their low bits;
// narrower ones are stretched so that the full value reaches 255: with 5 bits, 31 gives 255 and 16
// gives 16 * 255 / 31 = 131.
uint32_t channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int bits = bitsOf(mask);
    if (bits == 0) return 0;
    uint32_t c = (v & mask) >> shiftOf(mask);
    if (bits >= 8) return c >> (bits - 8);
    return c * 255 / ((1u << bits) - 1);
}

}  // namespace

// Unpacks the bitmap into 0xAARRGGBB words and wraps them in an image. fileHeader says that a
// 14-byte file header comes first, icon that a transparency mask follows the colour rows. n counts
// the bytes at hand, declaredSize those the whole picture claims.
CGImageRef decodeBMP(const uint8_t* p, size_t n, bool fileHeader, bool icon, size_t declaredSize) {
    size_t dibStart = fileHeader ? 14 : 0;
    if (n < dibStart + 12) return nullptr;
    DibHeader h;
    if (!readDibHeader(p + dibStart, n - dibStart, h)) return nullptr;
    // An icon's header counts colour rows and mask rows together, so a 32 x 32 icon says 64.
    if (icon) h.height /= 2;
    if (!PixelSizeAllowed(uint64_t(h.width), uint64_t(h.height))) return nullptr;
    size_t w = size_t(h.width), ht = size_t(h.height);
    uint32_t bpp = h.bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    bool bitfields = h.compression == 3 || h.compression == 6;
    if (h.compression != 0 && !bitfields) return nullptr;
    size_t afterHeader = dibStart + h.headerSize;
    // With a shorter header the masks follow it, three for compression 3 and four for 6. They must
    // be stepped over, because the palette or the pixels come next.
    if (bitfields && h.headerSize < 52) {
        size_t count = h.compression == 6 ? 4 : 3;
        if (afterHeader + 4 * count > n) return nullptr;
        for (size_t i = 0; i < count; ++i) h.masks[i] = le32(p + afterHeader + 4 * i);
        afterHeader += 4 * count;
    }
    // Palette.
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // A zero count means the full table for the depth, 16 entries for 4 bits.
        size_t count = h.colorsUsed ? std::min<size_t>(h.colorsUsed, 256) : (size_t(1) << bpp);
        for (size_t i = 0; i < count; ++i) {
            size_t at = afterHeader + i * h.paletteEntrySize;
            // Three bytes are enough, since the fourth is not used. A table cut short keeps the
            // entries it has, and pixels that point past them become opaque black.
            if (at + 3 > n) break;
            palette.push_back(0xFF000000u | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 1]) << 8 | p[at]);
        }
        afterHeader += h.paletteEntrySize * (h.colorsUsed ? std::min<size_t>(h.colorsUsed, 256) : (size_t(1) << bpp));
    }
    size_t pixelStart = afterHeader;
    if (fileHeader) {
        size_t offset = le32(p + 10);
        // The file's own pixel offset wins when it lands behind the file header and within the
        // bytes; otherwise the pixels are taken to follow the headers and palette.
        if (offset >= 14 && offset < n) pixelStart = offset;
    }
    // Without bit fields, 16-bit pixels are 5-5-5 with the top bit ignored, and 32-bit pixels have
    // alpha in the top byte. This replaces any masks a longer header carried.
    if (!bitfields) {
        if (bpp == 16) h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F, h.masks[3] = 0;
        if (bpp == 32)
            h.masks[0] = 0x00FF0000, h.masks[1] = 0x0000FF00, h.masks[2] = 0x000000FF, h.masks[3] = 0xFF000000;
    }
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, so 151 / 32 * 4 gives 16
    // bytes for 15 used.
    size_t stride = (w * bpp + 31) / 32 * 4;
    if (pixelStart > n) return nullptr;
    // The last row may lack its padding; every row before it is whole.
    const uint64_t rowsEnd = uint64_t(pixelStart) + uint64_t(stride) * (ht - 1) + (uint64_t(w) * bpp + 7) / 8;
    if (rowsEnd > declaredSize) return nullptr;
    // More bytes declared than given means that part of the picture is absent, and
    // partialPictureAllowed then decides whether to go on.
    if (declaredSize > n && !partialPictureAllowed(w, ht, n)) return nullptr;
    // Rows that are missing (short file) stay transparent.
    auto words = std::make_shared<std::vector<uint32_t>>(w * ht, 0);
    bool anyAlpha = false;
    for (size_t row = 0; row < ht; ++row) {
        // Rows are stored from the bottom up unless the height was negative: the first of 10
        // stored rows goes to y = 9.
        size_t y = h.topDown ? row : ht - 1 - row;
        size_t at = pixelStart + row * stride;
        if (at > n || n - at < stride) break;
        const uint8_t* src = p + at;
        uint32_t* dst = words->data() + y * w;
        for (size_t x = 0; x < w; ++x) {
            uint32_t v = 0;
            switch (bpp) {
                case 1: {
                    // The leftmost pixel is in the highest bit, so x = 0 shifts by 7 and x = 7 by
                    // 0. The 4-bit case likewise takes the high half first.
                    uint32_t i = (src[x / 8] >> (7 - x % 8)) & 1;
                    v = i < palette.size() ? palette[i] : 0xFF000000u;
                    break;
                }
                case 4: {
                    uint32_t i = (src[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                    v = i < palette.size() ? palette[i] : 0xFF000000u;
                    break;
                }
                case 8: v = src[x] < palette.size() ? palette[src[x]] : 0xFF000000u; break;
                case 24:
                    v = 0xFF000000u | uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
                    break;
                case 16:
                case 32: {
                    uint32_t raw = bpp == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
                    uint32_t a = h.masks[3] ? channel(raw, h.masks[3]) : 255;
                    if (h.masks[3] && a) anyAlpha = true;
                    v = a << 24 | channel(raw, h.masks[0]) << 16 | channel(raw, h.masks[1]) << 8 |
                        channel(raw, h.masks[2]);
                    break;
                }
            }
            dst[x] = v;
        }
    }
    // The depth is tested too, because a long header can carry an alpha mask for 24-bit or palette
    // pixels, which never go through it.
    bool hasAlphaChannel = h.masks[3] != 0 && (bpp == 32 || bpp == 16);
    if (hasAlphaChannel && !anyAlpha) {
        // An all-zero alpha channel means the writer did not use it.
        for (auto& v : *words) v |= 0xFF000000u;
        hasAlphaChannel = false;
    }
    bool masked = false;
    if (icon && !hasAlphaChannel) {
        // The AND mask follows the colour rows: 1 bit per pixel, 1 = transparent.
        size_t maskStride = (w + 31) / 32 * 4;
        // The mask pads its rows to four bytes separately from the colour rows: 33 pixels take 8
        // bytes.
        size_t maskStart = pixelStart + stride * ht;
        for (size_t row = 0; row < ht; ++row) {
            size_t at = maskStart + row * maskStride;
            if (at > n || n - at < maskStride) break;
            size_t y = h.topDown ? row : ht - 1 - row;
            for (size_t x = 0; x < w; ++x)
                if ((p[at + x / 8] >> (7 - x % 8)) & 1) (*words)[y * w + x] = 0, masked = true;
        }
    }
    bool alpha = hasAlphaChannel || masked;
    CGBitmapInfo info = (alpha ? kCGImageAlphaFirst : kCGImageAlphaNoneSkipFirst) | kCGBitmapByteOrder32Little;
    return imageFromWords(std::move(words), w, ht, info);
}

// When final, the bytes at hand are all that count. Before that the file's size field is used, but
// never less than n. A zero field says nothing, so SIZE_MAX lets the size check in decodeBMP pass
// and leaves the decision to partialPictureAllowed.
size_t declaredBMPSize(const uint8_t* p, size_t n, bool final) {
    if (final || n < 6) return n;
    const size_t field = le32(p + 2);
    return field == 0 ? SIZE_MAX : std::max(field, n);
}

// Reads headers only; 26 is the file header plus the smallest bitmap header. hasAlpha follows from
// the depth alone, while decodeBMP may still drop an alpha channel that is zero everywhere.
ContainerInfo parseBMP(const uint8_t* p, size_t n) {
    ContainerInfo c;
    DibHeader h;
    if (n < 26 || !readDibHeader(p + 14, n - 14, h)) return c;
    FrameInfo f;
    f.width = size_t(h.width);
    f.height = size_t(h.height);
    f.hasAlpha = h.bpp == 32;
    c.valid = true;
    c.frames.push_back(f);
    return c;
}

// Walks a 6-byte header and 16-byte entries, for icons (type 1) and cursors (type 2). A directory
// cut short still counts as valid and gives the entries that are there.
ContainerInfo parseICO(const uint8_t* p, size_t n) {
    ContainerInfo c;
    if (n < 6 || le16(p) != 0 || (le16(p + 2) != 1 && le16(p + 2) != 2)) return c;
    size_t count = le16(p + 4);
    c.valid = true;
    for (size_t i = 0; i < count; ++i) {
        size_t e = 6 + 16 * i;
        if (e + 16 > n) break;
        FrameInfo f;
        // One byte cannot hold 256, so 0 stands for it.
        f.width = p[e] ? p[e] : 256;
        f.height = p[e + 1] ? p[e + 1] : 256;
        f.length = le32(p + e + 8);
        f.offset = le32(p + e + 12);
        f.hasAlpha = true;
        // The offset is compared first, so that n - f.offset cannot wrap.
        f.complete = f.offset <= n && f.length <= n - f.offset;
        if (f.offset > n) continue;
        const uint8_t* payload = p + f.offset;
        size_t avail = std::min<size_t>(f.length, n - f.offset);
        // The payload's own header gives the true size.
        if (avail >= 24 && std::memcmp(payload, "\x89PNG", 4) == 0) {
            // Behind 8 bytes of signature, 4 of chunk length and 4 of chunk type, the PNG width is
            // at 16 and the height at 20, high byte first.
            f.width = size_t(payload[16]) << 24 | size_t(payload[17]) << 16 | size_t(payload[18]) << 8 | payload[19];
            f.height = size_t(payload[20]) << 24 | size_t(payload[21]) << 16 | size_t(payload[22]) << 8 | payload[23];
        } else {
            DibHeader h;
            if (readDibHeader(payload, avail, h)) {
                f.width = size_t(h.width);
                f.height = size_t(h.height / 2);
            }
        }
        c.frames.push_back(f);
    }
    return c;
}

// Picks the decoder by the payload's signature. A bitmap payload has no file header and is in icon
// form. Until final, the entry's length serves as the declared size, so a payload still arriving
// is measured against its full length.
CGImageRef decodeICOEntry(const uint8_t* p, size_t n, const FrameInfo& entry, bool final) {
    if (entry.offset >= n) return nullptr;
    const uint8_t* payload = p + entry.offset;
    size_t avail = std::min<size_t>(entry.length, n - entry.offset);
    if (avail >= 8 && std::memcmp(payload, "\x89PNG\r\n\x1a\n", 8) == 0) return decodePNG(payload, avail, true);
    return decodeBMP(payload, avail, false, true, final ? avail : entry.length);
}

std::vector<uint8_t> encodeBMP(const CGImageRef& image) {
    if (!image) return {};
    size_t w = image->width(), h = image->height();
    if (w > 0x7fffffff || h > 0x7fffffff) return {};
    const auto& px = image->argb32();
    size_t imageBytes = w * h * 4;
    // The buffer starts zeroed, so the compression and palette count fields stay 0 and the pixels
    // begin at 54. decodeBMP reads such a file with its default 32-bit masks.
    std::vector<uint8_t> out(14 + 40 + imageBytes, 0);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    out[0] = 'B', out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A positive height declares bottom-up rows. Pixels of four bytes need no row padding.
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 32);
    put32(34, uint32_t(imageBytes));
    put32(38, 2835);
    put32(42, 2835);
    PixelLayout bgra{32, kCGColorSpaceModelRGB, kCGImageAlphaFirst | kCGBitmapByteOrder32Little};
    PixelRectFromARGB32(px.data(), out.data() + 54, w * 4, w, h, bgra, true);
    return out;
}

// The PNG payloads are encoded first, since the directory needs their sizes. One null, oversized
// or unencodable image fails the whole icon.
std::vector<uint8_t> encodeICO(const std::vector<CGImageRef>& images) {
    if (images.empty() || images.size() > 0xFFFF) return {};
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& image : images) {
        if (!image || image->width() > 256 || image->height() > 256) return {};
        payloads.push_back(encodePNG(image));
        if (payloads.back().empty()) return {};
    }
    std::vector<uint8_t> out = {0, 0, 1, 0, uint8_t(images.size()), uint8_t(images.size() >> 8)};
    // Payloads follow the directory in entry order. For two of 100 and 50 bytes the offsets are 6
    // + 32 = 38 and 138.
    size_t offset = 6 + 16 * images.size();
    for (size_t i = 0; i < images.size(); ++i) {
        uint32_t size = uint32_t(payloads[i].size());
        // A side of 256 becomes 0 here, which parseICO reads back as 256.
        std::vector<uint8_t> e = {uint8_t(images[i]->width() & 255),
                                  uint8_t(images[i]->height() & 255),
                                  0,
                                  0,
                                  1,
                                  0,
                                  32,
                                  0,
                                  uint8_t(size),
                                  uint8_t(size >> 8),
                                  uint8_t(size >> 16),
                                  uint8_t(size >> 24),
                                  uint8_t(offset),
                                  uint8_t(offset >> 8),
                                  uint8_t(offset >> 16),
                                  uint8_t(offset >> 24)};
        out.insert(out.end(), e.begin(), e.end());
        offset += size;
    }
    for (const auto& p : payloads) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Lays out an 8-byte header, one directory, the four sample sizes and the pixels as a single
// strip. The directory takes 2 + 132 + 4 = 138 bytes, so the sample sizes start at 146 and the
// pixels at 154.
std::vector<uint8_t> encodeTIFF(const CGImageRef& image) {
    if (!image) return {};
    size_t w = image->width(), h = image->height();
    uint64_t pixelBytes = uint64_t(w) * h * 4;
    // TIFF offsets and counts are 32-bit, so larger pictures are refused, with room left for the
    // headers.
    if (pixelBytes > 0xFFFFFFF0u - 512) return {};
    // Must equal the number of entry() calls below, because it fixes the directory size and every
    // offset behind it.
    const uint16_t kEntries = 11;
    size_t ifdSize = 2 + kEntries * 12 + 4;
    size_t bitsAt = 8 + ifdSize, dataAt = bitsAt + 8;
    std::vector<uint8_t> out(dataAt + pixelBytes, 0);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    out[0] = 'I', out[1] = 'I', out[2] = 42;
    put32(4, 8);
    put16(8, kEntries);
    size_t at = 10;
    // Writes one 12-byte record and steps on. A single 16-bit value (type 3) sits in the first two
    // bytes of the value field. TIFF wants tags in ascending order, so the calls must keep it.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(at, tag), put16(at + 2, type), put32(at + 4, count);
        if (type == 3 && count == 1) put16(at + 8, value);
        else put32(at + 8, value);
        at += 12;
    };
    entry(256, 4, 1, uint32_t(w));       // width
    entry(257, 4, 1, uint32_t(h));       // height
    // Four 16-bit values do not fit in the four-byte value field, so it holds their offset
    // instead.
    entry(258, 3, 4, uint32_t(bitsAt));  // 8 bits per sample, four samples
    entry(259, 3, 1, 1);                 // no compression
    entry(262, 3, 1, 2);                 // RGB
    entry(273, 4, 1, uint32_t(dataAt));  // the one strip
    entry(277, 3, 1, 4);                 // samples per pixel
    entry(278, 4, 1, uint32_t(h));       // rows per strip
    entry(279, 4, 1, uint32_t(pixelBytes));
    entry(284, 3, 1, 1);  // chunky
    entry(338, 3, 1, 2);  // the fourth sample is straight alpha
    // The four bytes between the last entry and these values stay 0, which marks the directory as
    // the last one.
    for (int i = 0; i < 4; ++i) put16(bitsAt + 2 * size_t(i), 8);
    const auto& px = image->argb32();
    PixelLayout rgba{32, kCGColorSpaceModelRGB, kCGImageAlphaLast | kCGBitmapByteOrderDefault};
    PixelRectFromARGB32(px.data(), out.data() + dataAt, w * 4, w, h, rgba);
    return out;
}

}  // namespace imagecodec
