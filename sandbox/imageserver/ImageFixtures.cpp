/*
 * Draws test pictures in memory and encodes them as PNG, JPEG, GIF and animated PNG, keeping the
 * source pixels beside the encoded bytes. The first call of all() runs makeAll(), which passes
 * generated pictures to the encoders and files the results by name. An animated PNG is put
 * together from chunks cut out of ordinary libpng files, while composeAPNG works out separately
 * what a viewer shows after each frame. The broken files come from encoder options, a misplaced
 * frame or bytes patched after encoding.
 */
#include "sandbox/imageserver/ImageFixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
// The JPEG library's header needs FILE first.
#include <jpeglib.h>

namespace sandbox {

// Goes through the upright picture and looks up the stored pixel for each place, so no output
// pixel is missed or written twice. Orientations 5 to 8 swap the axes: a 48 x 32 picture becomes
// 32 x 48. Values outside 2 to 8 give a plain copy.
Pixels Pixels::oriented(int o) const {
    bool swap = o >= 5 && o <= 8;
    Pixels out(swap ? height : width, swap ? width : height);
    for (size_t y = 0; y < out.height; ++y)
        for (size_t x = 0; x < out.width; ++x) {
            // Where the upright pixel (x, y) is stored (EXIF orientation semantics).
            size_t sx = x, sy = y;
            switch (o) {
                case 2: sx = width - 1 - x; break;
                case 3: sx = width - 1 - x, sy = height - 1 - y; break;
                case 4: sy = height - 1 - y; break;
                case 5: sx = y, sy = x; break;
                // A quarter turn clockwise: with 48 x 32 stored, upright (0, 0) reads stored (0,
                // 31), the bottom left corner.
                case 6: sx = y, sy = height - 1 - x; break;
                case 7: sx = width - 1 - y, sy = height - 1 - x; break;
                case 8: sx = width - 1 - y, sy = x; break;
                default: break;
            }
            std::memcpy(out.at(x, y), at(sx, sy), 4);
        }
    return out;
}

namespace images {

namespace {

// --- pictures ------------------------------------------------------------------------

// Smooth colours with hard edges, so that a displaced or misplaced pixel shows.
Pixels pattern(size_t w, size_t h, int seed, bool withAlpha) {
    Pixels p(w, h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* px = p.at(x, y);
            // The divisor is at least 1, so a width of 1 does not divide by zero. With w = 64 and
            // seed = 1, x = 63 gives 255 + 40 = 295, which wraps to 39.
            px[0] = uint8_t((x * 255 / std::max<size_t>(1, w - 1) + size_t(seed) * 40) & 255);
            px[1] = uint8_t((y * 255 / std::max<size_t>(1, h - 1) + size_t(seed) * 90) & 255);
            px[2] = uint8_t(((x / 8 + y / 8) % 2) ? 200 : 40 + seed * 10);
            px[3] = withAlpha ? uint8_t(x < w / 4 ? 0 : x < w / 2 ? 128 : 255) : 255;
        }
    return p;
}

Pixels solid(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Pixels p(w, h);
    for (size_t i = 0; i < w * h; ++i) {
        p.rgba[i * 4] = r, p.rgba[i * 4 + 1] = g, p.rgba[i * 4 + 2] = b, p.rgba[i * 4 + 3] = a;
    }
    return p;
}

// A smooth picture with a little grain, like a photo: JPEG keeps it within a
// tolerance, and it does not compress to almost nothing.
Pixels photo(size_t w, size_t h) {
    Pixels p(w, h);
    uint32_t seed = 2024;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            int grain = int((seed >> 16) % 9) - 4;
            uint8_t* px = p.at(x, y);
            // Red and green stay within 24 to 232 and blue within 4 to 251, so the casts to a byte
            // do not wrap. The fixed seed gives the same grain in every run.
            px[0] = uint8_t(128 + 100 * std::sin(double(x) / 23.0) + grain);
            px[1] = uint8_t(128 + 100 * std::cos(double(y) / 17.0) + grain);
            px[2] = uint8_t(int((x + y) * 240 / (w + h)) + 8 + grain);
            px[3] = 255;
        }
    return p;
}

// Noise with every alpha: a PNG of it stays large, so that it arrives in many pieces.
Pixels noise(size_t w, size_t h) {
    Pixels p(w, h);
    uint32_t seed = 77;
    for (auto& b : p.rgba) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    for (size_t i = 0; i < w * h; ++i) p.rgba[i * 4 + 3] = uint8_t(std::max<int>(p.rgba[i * 4 + 3], 64));
    return p;
}

// --- PNG -------------------------------------------------------------------------------

void appendTo(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// --- chunks of our own -------------------------------------------------------------------

struct Chunk {
    std::string type;
    // The payload only; length and CRC are not kept, since writeChunk works them out again.
    std::string data;
};

uint32_t be32(const std::string& s, size_t at) {
    // The cast to uint8_t comes first because char may be signed: 0x89 would otherwise widen to
    // 0xFFFFFF89.
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void putBE32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(char(uint8_t(v >> s)));
}

std::vector<Chunk> chunksOf(const std::string& png) {
    std::vector<Chunk> chunks;
    // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
    // CRC, four each. The condition keeps the length and type inside the string, and an empty
    // string yields no chunks.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t len = be32(png, at);
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, len)});
        at += 12 + len;
    }
    return chunks;
}

void writeChunk(std::string& out, const std::string& type, const std::string& data) {
    // The length counts the data alone, whereas the CRC covers type and data. An empty IEND has
    // length 0 but still a CRC.
    putBE32(out, uint32_t(data.size()));
    std::string typed = type + data;
    out += typed;
    putBE32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// Lays out the 26 data bytes in the order the format fixes, high byte first. Width and height are
// those of the frame, not of the canvas.
std::string fcTL(uint32_t seq, const APNGFrame& f) {
    std::string d;
    putBE32(d, seq);
    putBE32(d, uint32_t(f.pixels.width));
    putBE32(d, uint32_t(f.pixels.height));
    putBE32(d, f.x);
    putBE32(d, f.y);
    d.push_back(char(f.delayNum >> 8));
    d.push_back(char(f.delayNum & 255));
    d.push_back(char(f.delayDen >> 8));
    d.push_back(char(f.delayDen & 255));
    d.push_back(char(f.dispose));
    d.push_back(char(f.blend));
    return d;
}

// --- GIF ----------------------------------------------------------------------------------

int appendGif(GifFileType* gif, const GifByteType* data, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
    return n;
}

struct GifFrame {
    Pixels pixels;
    int delayCentiseconds;
};

// Pictures of at most 8 colours, written with one shared palette.
std::string writeGIF(const std::vector<GifFrame>& frames, int loops) {
    // All frames are turned into palette indexes before anything is written, because the shared
    // palette goes into the file ahead of them. The frame list must not be empty, and each frame
    // must have the size of the first.
    std::vector<GifColorType> palette;
    auto indexOf = [&](const uint8_t* px) {
        for (size_t i = 0; i < palette.size(); ++i)
            if (palette[i].Red == px[0] && palette[i].Green == px[1] && palette[i].Blue == px[2]) return int(i);
        palette.push_back({px[0], px[1], px[2]});
        return int(palette.size() - 1);
    };
    std::vector<std::vector<GifPixelType>> rasters;
    for (const auto& f : frames) {
        std::vector<GifPixelType> raster;
        for (size_t i = 0; i < f.pixels.width * f.pixels.height; ++i)
            raster.push_back(GifPixelType(indexOf(&f.pixels.rgba[i * 4])));
        rasters.push_back(std::move(raster));
    }
    // The colour table needs a power of two entries, so five colours are filled up with black to
    // eight. A ninth colour throws.
    if (palette.size() > 8) throw std::logic_error("gif fixture: too many colours");
    while (palette.size() < 8) palette.push_back({0, 0, 0});
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    // Selects GIF89a, which the extension blocks need. It has to be set before EGifPutScreenDesc
    // writes the file header.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(8, palette.data());
    size_t w = frames[0].pixels.width, h = frames[0].pixels.height;
    EGifPutScreenDesc(gif, int(w), int(h), 8, 0, map);
    if (frames.size() > 1 && loops >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // The count is little-endian after a sub-block id of 1: 2 loops give 1, 2, 0 and 300 loops
        // give 1, 44, 1.
        const GifByteType loop[] = {1, GifByteType(loops & 255), GifByteType(loops >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, sizeof app, app);
        EGifPutExtensionBlock(gif, sizeof loop, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = frames[i].delayCentiseconds;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, int(w), int(h), false, nullptr);
        for (size_t y = 0; y < h; ++y) EGifPutLine(gif, rasters[i].data() + y * w, int(w));
    }
    // Closing writes the trailer and frees gif, so out is complete only after this. The map is
    // still ours to free, since giflib keeps its own copy.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// --- the set ---------------------------------------------------------------------------------

ImageFixture still(std::string name, std::string type, std::string bytes, Pixels pixels) {
    ImageFixture f;
    f.name = std::move(name);
    f.contentType = std::move(type);
    f.bytes = std::move(bytes);
    f.frames.push_back(std::move(pixels));
    return f;
}

ImageFixture animatedPNG(std::string name, uint32_t w, uint32_t h, const std::vector<APNGFrame>& frames,
                         const APNGOptions& options = {}) {
    // The file and the expected canvases come from the same frame list by separate code. A hidden
    // default image goes only into the file; frames and delays do not count it.
    ImageFixture f;
    f.name = std::move(name);
    f.contentType = "image/png";
    f.bytes = encodeAPNG(w, h, frames, options);
    f.frames = composeAPNG(w, h, frames);
    // A denominator of 0 counts as 100, by the APNG rules: 1/0 gives 0.01 s and 1/10 gives 0.1 s.
    for (const auto& fr : frames) f.delays.push_back(double(fr.delayNum) / (fr.delayDen ? fr.delayDen : 100));
    f.loopCount = int(options.plays);
    return f;
}

std::vector<APNGFrame> composingFrames() {
    // Canvas 40 x 30.
    std::vector<APNGFrame> frames(5);
    frames[0].pixels = pattern(40, 30, 0, false);     // full, opaque
    frames[0].delayNum = 1, frames[0].delayDen = 0;   // 1/0 lasts 0.01 s
    frames[1].pixels = solid(10, 8, 255, 0, 0, 128);  // half-transparent red over
    frames[1].x = 5, frames[1].y = 4, frames[1].blend = 1, frames[1].dispose = 0;
    // Dispose 2 brings back the canvas as it was after the red frame, so the next frame is drawn
    // without the blue.
    frames[2].pixels = solid(12, 10, 0, 0, 255, 255);  // blue, dispose previous
    frames[2].x = 20, frames[2].y = 15, frames[2].dispose = 2, frames[2].blend = 0;
    // Canvas columns 2 to 5 lie under the holes and keep what was there, 6 to 9 are mixed, and 10
    // to 17 are replaced. Dispose 1 then leaves a transparent rectangle, which shows in the last
    // canvas.
    frames[3].pixels = pattern(16, 12, 3, true);  // with holes, over, then cleared
    frames[3].x = 2, frames[3].y = 14, frames[3].dispose = 1, frames[3].blend = 1;
    frames[4].pixels = solid(8, 6, 0, 255, 0, 255);  // green, source
    frames[4].x = 30, frames[4].y = 2, frames[4].dispose = 0, frames[4].blend = 0;
    frames[4].delayNum = 3, frames[4].delayDen = 100;
    return frames;
}

std::map<std::string, ImageFixture> makeAll() {
    std::map<std::string, ImageFixture> all;
    auto add = [&](ImageFixture f) { all[f.name] = std::move(f); };

    Pixels rgba = pattern(64, 48, 1, true);
    add(still("rgba.png", "image/png", encodePNG(rgba), rgba));
    Pixels opaque = pattern(64, 48, 2, false);
    add(still("opaque.png", "image/png", encodePNG(opaque, false, false), opaque));
    Pixels big = noise(256, 256);
    ImageFixture interlaced = still("interlaced.png", "image/png", encodePNG(big, true), big);
    interlaced.interlaced = true;
    add(interlaced);

    Pixels shot = photo(512, 384);
    ImageFixture baseline = still("baseline.jpg", "image/jpeg", encodeJPEG(shot, 92, false), shot);
    baseline.lossy = true;
    add(baseline);
    ImageFixture progressive = still("progressive.jpg", "image/jpeg", encodeJPEG(shot, 92, true), shot);
    progressive.lossy = progressive.progressive = true;
    add(progressive);
    Pixels portrait = photo(48, 32);
    // The pixels kept are the stored 48 x 32 ones; oriented(6) turns them into the upright 32 x 48
    // picture.
    ImageFixture orient = still("orient6.jpg", "image/jpeg", encodeJPEG(portrait, 95, false, 6), portrait);
    orient.lossy = true;
    orient.exifOrientation = 6;
    add(orient);

    // GIF: delays 0, 0.01, 0.04 and 0.08 s, two loops.
    std::vector<GifFrame> gifFrames;
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    const int delays[4] = {0, 1, 4, 8};
    for (int i = 0; i < 4; ++i) {
        Pixels p = solid(20, 16, colours[i][0], colours[i][1], colours[i][2], 255);
        // A white bar of 4, 7, 10 and 13 columns sets the frames apart. With white there are five
        // colours, within writeGIF's limit.
        for (size_t y = 0; y < 16; ++y)
            for (size_t x = 0; x < size_t(4 + i * 3); ++x) std::memcpy(p.at(x, y), "\xff\xff\xff\xff", 4);
        gifFrames.push_back({p, delays[i]});
    }
    ImageFixture gif;
    gif.name = "anim.gif";
    gif.contentType = "image/gif";
    gif.bytes = writeGIF(gifFrames, 2);
    for (int i = 0; i < 4; ++i) {
        gif.frames.push_back(gifFrames[size_t(i)].pixels);
        gif.delays.push_back(delays[i] / 100.0);
    }
    gif.loopCount = 2;
    add(gif);
    add(still("single.gif", "image/gif", writeGIF({gifFrames[2]}, 0), gifFrames[2].pixels));

    auto frames = composingFrames();
    APNGOptions plays;
    plays.plays = 3;
    add(animatedPNG("apng.png", 40, 30, frames, plays));
    APNGOptions hidden;
    hidden.hiddenDefault = true;
    // This grey is in none of the animation frames, so it shows at once if the default image is
    // taken for a frame.
    hidden.defaultImage = solid(40, 30, 9, 9, 9, 255);
    add(animatedPNG("apng-hidden.png", 40, 30, frames, hidden));

    std::vector<APNGFrame> mixed(3);
    mixed[0].pixels = pattern(30, 20, 5, false);
    mixed[1].pixels = pattern(12, 25, 6, false);
    mixed[2].pixels = pattern(24, 9, 7, false);
    for (auto& f : mixed) f.dispose = 1;
    APNGOptions mixedDefault;  // a first frame smaller than the canvas cannot be the default image
    mixedDefault.hiddenDefault = true;
    mixedDefault.defaultImage = solid(30, 25, 9, 9, 9, 255);
    add(animatedPNG("apng-mixed.png", 30, 25, mixed, mixedDefault));

    // Broken animations: still PNGs of their first picture.
    auto brokenStill = [&](std::string name, std::string bytes, const Pixels& first) {
        ImageFixture f = still(std::move(name), "image/png", std::move(bytes), first);
        add(f);
    };
    APNGOptions count;
    count.announcedFrames = 3;
    brokenStill("apng-count.png", encodeAPNG(40, 30, frames, count), frames[0].pixels);
    APNGOptions gap;
    gap.sequenceGap = true;
    brokenStill("apng-gap.png", encodeAPNG(40, 30, frames, gap), frames[0].pixels);
    auto outside = frames;
    outside[4].x = 35;  // 35 + 8 > 40
    brokenStill("apng-outside.png", encodeAPNG(40, 30, outside, {}), frames[0].pixels);
    std::string pastEnd = encodeAPNG(40, 30, frames, {});
    // The last fdAT claims more bytes than the file holds.
    size_t lastFdAT = pastEnd.rfind("fdAT");
    std::string len;
    putBE32(len, 0x7FFFFFF0u);
    // The length field is the four bytes before the chunk type. 0x7FFFFFF0 is still below PNG's
    // limit of 2^31 - 1, so only the size of the file proves it wrong.
    pastEnd.replace(lastFdAT - 4, 4, len);
    brokenStill("apng-past-end.png", pastEnd, frames[0].pixels);

    // A canvas of 100000 x 100000 announced by the IHDR of a tiny file.
    std::vector<APNGFrame> one(2);
    one[0].pixels = solid(4, 4, 1, 2, 3, 255);
    one[1].pixels = solid(4, 4, 3, 2, 1, 255);
    std::string huge = encodeAPNG(4, 4, one, {});
    std::string ihdr;
    putBE32(ihdr, 100000);
    putBE32(ihdr, 100000);
    // Width and height start at byte 16, after the 8-byte signature and the IHDR's length and
    // type.
    huge.replace(16, 8, ihdr);
    // The CRC at byte 29 covers 17 bytes from byte 12: the type and 13 bytes of data. Without a
    // new CRC a decoder could refuse the file for its checksum and never look at the size.
    std::string typed = huge.substr(12, 17);
    std::string crc;
    putBE32(crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    huge.replace(29, 4, crc);
    ImageFixture hugeFixture;
    hugeFixture.name = "huge-canvas.png";
    hugeFixture.contentType = "image/png";
    hugeFixture.bytes = huge;
    add(hugeFixture);
    return all;
}

}  // namespace

std::string encodePNG(const Pixels& p, bool interlaced, bool alpha) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this must be set up before the calls below. A
    // zero width or height, for example, ends here with an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, appendTo, nullptr);
    png_set_IHDR(
        png, info, png_uint_32(p.width), png_uint_32(p.height), 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
        interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The rows hold four bytes a pixel even for RGB output; this makes libpng skip the fourth. It
    // has to come after png_write_info.
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    std::vector<png_bytep> rows(p.height);
    for (size_t y = 0; y < p.height; ++y) rows[y] = const_cast<png_bytep>(p.at(0, y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string encodeJPEG(const Pixels& p, int quality, bool progressive, int exifOrientation) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so callers get no failure result to
    // check.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself, and it has to be
    // freed here at the end.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 4;
    // RGBX is a libjpeg-turbo extension that reads four bytes a pixel and ignores the last, so
    // alpha is dropped. It must be set before jpeg_set_defaults, which derives the file's colour
    // settings from it.
    c.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Extra markers can be written only between jpeg_start_compress and the first scanline. An
    // orientation of 0 writes no Exif block.
    if (exifOrientation > 0) {
        // "Exif\0\0", a little-endian TIFF header and one IFD entry: Orientation (0x0112), SHORT, 1.
        const uint8_t exif[] = {'E', 'x',  'i',  'f',  0,
                                0,   'I',  'I',  0x2A, 0,
                                8,   0,    0,    0,    1,
                                0,   0x12, 0x01, 3,    0,
                                1,   0,    0,    0,    uint8_t(exifOrientation),
                                0,   0,    0,    0,    0,
                                0,   0};
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.at(0, c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

std::string encodeGIF(const std::vector<std::pair<Pixels, int>>& frames, int loops) {
    std::vector<GifFrame> list;
    for (const auto& [p, delay] : frames) list.push_back({p, delay});
    return writeGIF(list, loops);
}

std::string encodeAPNG(uint32_t canvasW, uint32_t canvasH, const std::vector<APNGFrame>& frames,
                       const APNGOptions& options) {
    std::string out = "\x89PNG\r\n\x1a\n";
    // The IHDR and the shared chunks come from a PNG of the canvas size.
    std::string header = encodePNG(Pixels(canvasW, canvasH), false, !options.opaque);
    // Only the IHDR is taken from here. Its colour type holds for all frames, so each frame has to
    // be encoded with the same opaque setting.
    auto headerChunks = chunksOf(header);
    writeChunk(out, "IHDR", headerChunks[0].data);
    std::string actl;
    putBE32(actl, uint32_t(options.announcedFrames >= 0 ? options.announcedFrames : int(frames.size())));
    putBE32(actl, options.plays);
    writeChunk(out, "acTL", actl);
    // fcTL and fdAT chunks share one counter. With one IDAT per frame the file reads fcTL 0, IDAT,
    // fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    uint32_t seq = 0;
    auto nextSeq = [&] {
        uint32_t s = seq++;
        if (options.sequenceGap && s == 3) s = seq++;  // skips one number
        return s;
    };
    // No fcTL comes before this IDAT, which is what keeps the picture out of the animation.
    if (options.hiddenDefault)
        for (const auto& c : chunksOf(encodePNG(options.defaultImage, false, !options.opaque)))
            if (c.type == "IDAT") writeChunk(out, "IDAT", c.data);
    for (size_t i = 0; i < frames.size(); ++i) {
        writeChunk(out, "fcTL", fcTL(nextSeq(), frames[i]));
        // libpng may split a picture into several IDAT chunks. Each piece becomes a chunk of its
        // own, and each fdAT takes its own sequence number.
        for (const auto& c : chunksOf(encodePNG(frames[i].pixels, false, !options.opaque))) {
            if (c.type != "IDAT") continue;
            if (i == 0 && !options.hiddenDefault) {
                writeChunk(out, "IDAT", c.data);  // the first frame is the default image
            } else {
                std::string d;
                putBE32(d, nextSeq());
                writeChunk(out, "fdAT", d + c.data);
            }
        }
    }
    writeChunk(out, "IEND", "");
    return out;
}

// Keeps one running canvas: draws a frame, saves a copy as the shown result, then applies the
// frame's dispose rule for the next one. Frames must lie inside the canvas, since nothing is
// clipped here.
std::vector<Pixels> composeAPNG(uint32_t canvasW, uint32_t canvasH, const std::vector<APNGFrame>& frames) {
    std::vector<Pixels> shown;
    Pixels canvas(canvasW, canvasH);  // fully transparent
    for (const auto& f : frames) {
        Pixels before = canvas;
        for (size_t y = 0; y < f.pixels.height; ++y)
            for (size_t x = 0; x < f.pixels.width; ++x) {
                uint8_t* d = canvas.at(f.x + x, f.y + y);
                const uint8_t* s = f.pixels.at(x, y);
                // Blend 0 replaces the pixel with its alpha, so a transparent source pixel makes a
                // hole.
                if (f.blend == 0) {
                    std::memcpy(d, s, 4);
                    continue;
                }
                // "Over" in straight alpha, rounded.
                double sa = s[3] / 255.0, da = d[3] / 255.0;
                // For example, (255, 0, 0, 128) over (100, 100, 40, 255) has sa = 0.502 and oa =
                // 1, which gives (178, 50, 20, 255).
                double oa = sa + da * (1 - sa);
                for (int k = 0; k < 3; ++k) {
                    // Where both pixels are transparent oa is 0, and the test avoids dividing by
                    // it.
                    double c = oa > 0 ? (s[k] * sa + d[k] * da * (1 - sa)) / oa : 0;
                    d[k] = uint8_t(std::lround(c));
                }
                d[3] = uint8_t(std::lround(oa * 255));
            }
        // Saved before disposal, which affects only what the next frame is drawn on.
        shown.push_back(canvas);
        if (f.dispose == 1) {
            for (size_t y = 0; y < f.pixels.height; ++y)
                for (size_t x = 0; x < f.pixels.width; ++x) std::memset(canvas.at(f.x + x, f.y + y), 0, 4);
        } else if (f.dispose == 2) {
            canvas = before;
        }
    }
    return shown;
}

const std::map<std::string, ImageFixture>& all() {
    // The first caller builds the map while other threads wait, as C++ guarantees for a local
    // static. Holding a reference to a heap object means that no destructor runs at exit.
    static const auto& fixtures =
        *new std::map<std::string, ImageFixture>(makeAll());  // read by serving threads at exit
    return fixtures;
}

const ImageFixture& named(const std::string& name) {
    auto it = all().find(name);
    // Throws, so a misspelt name fails at once instead of giving an empty picture.
    if (it == all().end()) throw std::out_of_range("no image fixture " + name);
    return it->second;
}

}  // namespace images
}  // namespace sandbox
