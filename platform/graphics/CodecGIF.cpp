// GIF over giflib's record-level reader: frames are composed on the canvas
// following their disposal, and delays and the loop count are read from the
// extension blocks. Writing quantises each frame to at most 255 colours plus
// one transparent entry.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/ImageCodecs.h"

namespace imagecodec {

namespace {

// Turns GIF bytes into frame information or composed pictures, and pictures back into GIF bytes.
// parseGIF walks the records once without decompressing pixels, while GifStream decodes on demand
// onto a canvas that it keeps between calls. Since a frame is drawn over what the previous one
// left, the stream moves forward, and a request for an earlier frame starts again from the first.
// Extension records come before the image they describe, so both readers collect them until an
// image descriptor turns up. encodeGIF goes the other way, giving each picture its own palette.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int readMemory(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    if (len <= 0) return 0;
    size_t n = std::min(size_t(len), r->size - r->pos);
    std::memcpy(buf, r->data + r->pos, n);
    r->pos += n;
    return int(n);
}

struct GraphicsControl {
    int disposal = 0;
    int delayCs = 0;
    int transparent = -1;
    bool present = false;
};

// ext[0] is the block's length byte, so the fields start at ext[1]. With 4, 0x09, 10, 0, 7 the
// disposal is (9 >> 2) & 7 = 2, the delay is 10 hundredths of a second, and the low bit makes
// index 7 transparent. A missing or short block gives the defaults.
GraphicsControl readGCE(const GifByteType* ext) {
    GraphicsControl g;
    if (!ext || ext[0] < 4) return g;
    g.present = true;
    g.disposal = (ext[1] >> 2) & 7;
    g.delayCs = ext[2] | ext[3] << 8;
    g.transparent = (ext[1] & 1) ? ext[4] : -1;
    return g;
}

// Reads one extension record; fills gce / loop when they are found.
bool readExtension(GifFileType* gif, GraphicsControl& gce, int& loop) {
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
    bool netscape = false;
    if (code == GRAPHICS_EXT_FUNC_CODE) gce = readGCE(ext);
    if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] >= 11 &&
        (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0))
        netscape = true;
    // Drains the sub-blocks until giflib returns null, even for extensions of no interest;
    // otherwise the next record read would start in the middle of this one.
    while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
        // Sub-block id 1 holds the loop count, low byte first: 44, 1 gives 44 + 256 = 300.
        // Clearing the flag keeps later sub-blocks of this record from replacing it.
        if (netscape && ext && ext[0] >= 3 && ext[1] == 1) {
            loop = ext[2] | ext[3] << 8;
            netscape = false;
        }
    }
    return true;
}

}  // namespace

// The result is invalid when the header can't be read or the canvas size is refused. Damage
// further on just ends the walk: the frames found until then are kept and the result stays valid,
// perhaps with no frames.
ContainerInfo parseGIF(const uint8_t* p, size_t n) {
    ContainerInfo c;
    MemoryReader r{p, n, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, readMemory, &error);
    if (!gif) return c;
    if (!PixelSizeAllowed(size_t(gif->SWidth), size_t(gif->SHeight))) {
        DGifCloseFile(gif, &error);
        return c;
    }
    c.valid = true;
    c.hasGlobalColorMap = gif->SColorMap != nullptr;
    GraphicsControl gce;
    int loop = -1;
    bool stop = false;
    while (!stop) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) == GIF_ERROR) {
                    stop = true;
                    break;
                }
                FrameInfo f;
                f.width = size_t(gif->SWidth);
                f.height = size_t(gif->SHeight);
                f.hasAlpha = true;
                f.delay = gce.delayCs / 100.0;
                f.complete = false;
                c.frames.push_back(f);
                // A graphics control record applies to one image; without the reset its delay
                // would carry over to a following image that has none.
                gce = GraphicsControl{};
                int codeSize = 0;
                GifByteType* block = nullptr;
                // Steps over the compressed blocks without decoding them. The frame is already in
                // the list, marked incomplete, and becomes complete when the null block that ends
                // its data is reached.
                if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
                    stop = true;
                    break;
                }
                while (block) {
                    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
                        stop = true;
                        break;
                    }
                }
                if (!stop) c.frames.back().complete = true;
                // The saved frame list grows with every descriptor; we keep our own.
                break;
            }
            case EXTENSION_RECORD_TYPE:
                if (!readExtension(gif, gce, loop)) stop = true;
                break;
            case TERMINATE_RECORD_TYPE:
            default: stop = true; break;
        }
    }
    c.loopCount = loop;
    DGifCloseFile(gif, &error);
    return c;
}

int gifRead(void* stream, unsigned char* buf, int len) {
    auto* s = static_cast<GifStream*>(stream);
    if (len <= 0) return 0;
    size_t n = std::min(size_t(len), s->size_ - s->pos_);
    std::memcpy(buf, s->data_ + s->pos_, n);
    s->pos_ += n;
    return int(n);
}

namespace {
int streamRead(GifFileType* gif, GifByteType* buf, int len) { return gifRead(gif->UserData, buf, len); }
}  // namespace

GifStream::GifStream(const uint8_t* p, size_t n) : data_(p), size_(n) {}
GifStream::~GifStream() { close(); }

// Leaves canvas_ and next_ alone, so frame() can still return the last composed picture after the
// decoder is gone.
void GifStream::close() {
    if (gif_) {
        int error = 0;
        DGifCloseFile(static_cast<GifFileType*>(gif_), &error);
        gif_ = nullptr;
    }
}

// Rewinds to the first frame. The canvas is a new allocation rather than a cleared one, so
// pictures already handed out keep their pixels. next_ goes to 0 before anything can fail, so
// frame() can't take an old canvas for the requested one.
bool GifStream::open() {
    close();
    pos_ = 0;
    next_ = 0;
    pendingDisposal_ = 0;
    int error = 0;
    auto* gif = DGifOpen(this, streamRead, &error);
    if (!gif) return false;
    gif_ = gif;
    width_ = size_t(gif->SWidth);
    height_ = size_t(gif->SHeight);
    if (!PixelSizeAllowed(width_, height_)) {
        close();
        return false;
    }
    canvas_ = std::make_shared<std::vector<uint32_t>>(width_ * height_, 0);
    return true;
}

// Adds one frame to the canvas: reads up to the next image record, undoes the previous frame as it
// asked, then paints. False means no further frame or broken data; a frame whose lines run out
// still returns true, with lastPartial_ set.
bool GifStream::composeNext() {
    auto* gif = static_cast<GifFileType*>(gif_);
    GraphicsControl gce;
    int loop = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif, gce, loop)) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false;
        break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    // Images still shown elsewhere keep their pixels: compose on a copy.
    if (canvas_.use_count() > 1) canvas_ = std::make_shared<std::vector<uint32_t>>(*canvas_);
    auto& canvas = *canvas_;
    // Dispose of the previous frame.
    if (pendingDisposal_ == 2) {
        // Disposal 2 clears the previous frame's rectangle, clipped to the canvas.
        for (int y = std::max(0, prevY_); y < std::min<int>(int(height_), prevY_ + prevH_); ++y)
            for (int x = std::max(0, prevX_); x < std::min<int>(int(width_), prevX_ + prevW_); ++x)
                canvas[size_t(y) * width_ + size_t(x)] = 0;
    } else if (pendingDisposal_ == 3 && saved_.size() == canvas.size()) {
        // Disposal 3 returns to the pixels from before that frame; other values leave it in place.
        canvas = saved_;
    }
    const GifImageDesc& d = gif->Image;
    // The copy must be taken after the previous frame's disposal and before this one draws,
    // because that is the state to return to.
    if (gce.disposal == 3) saved_ = canvas;
    pendingDisposal_ = gce.disposal;
    prevX_ = d.Left, prevY_ = d.Top, prevW_ = d.Width, prevH_ = d.Height;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    uint32_t palette[256];
    int colors = map ? std::min(map->ColorCount, 256) : 0;
    for (int i = 0; i < 256; ++i) {
        if (i < colors) {
            const GifColorType& col = map->Colors[i];
            // Alpha is set even for black, 0xFF000000, so a zero word can stand for "draw nothing"
            // in the loop below.
            palette[i] = 0xFF000000u | uint32_t(col.Red) << 16 | uint32_t(col.Green) << 8 | col.Blue;
        } else {
            palette[i] = 0;  // indexes past the colour table draw nothing
        }
    }
    if (gce.transparent >= 0 && gce.transparent < 256) palette[gce.transparent] = 0;
    ++next_;
    int w = d.Width, h = d.Height;
    if (w <= 0 || h <= 0) return true;
    if (size_t(w) > kCGImageMaxPixels / size_t(h)) return false;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    // Interlaced lines arrive in four passes. For a height of 10 they are rows 0, 8, then 4, then
    // 2, 6, then 1, 3, 5, 7, 9.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        for (int row = start; row < h; row += step) {
            if (DGifGetLine(gif, line.data(), w) == GIF_ERROR) {
                lastPartial_ = true;
                return true;
            }
            int y = d.Top + row;
            // The line has already been read by now: the decoder delivers lines in sequence, so
            // even one off the canvas has to be consumed.
            if (y < 0 || size_t(y) >= height_) continue;
            uint32_t* dst = canvas.data() + size_t(y) * width_;
            int x0 = std::max(0, d.Left), x1 = std::min<int>(int(width_), d.Left + w);
            for (int x = x0; x < x1; ++x) {
                uint32_t c = palette[line[size_t(x - d.Left)]];
                if (c) dst[x] = c;
            }
        }
    }
    return true;
}

CGImageRef GifStream::frame(size_t index) {
    // next_ frames have been composed; the canvas shows frame next_ - 1.
    if (canvas_ && next_ == index + 1)
        return imageFromWords(canvas_, width_, height_, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    // With next_ at 5, index 2 reopens the stream and composes three frames, while index 6
    // continues with frames 5 and 6.
    if (!gif_ || index + 1 < next_) {
        if (!open()) return nullptr;
    }
    while (next_ <= index) {
        lastPartial_ = false;
        if (!composeNext()) {
            close();
            return nullptr;
        }
        if (lastPartial_) {
            // A frame cut short shows what arrived; nothing can follow it.
            close();
            break;
        }
    }
    // They differ when a cut frame ended the loop early: asked for index 4 with frame 2 cut, next_
    // is 3 and the result is null.
    if (next_ != index + 1) return nullptr;
    return imageFromWords(canvas_, width_, height_, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
}

// --- writing --------------------------------------------------------------------

namespace {

struct Writer {
    std::vector<uint8_t> out;
};

int writeMemory(GifFileType* gif, const GifByteType* buf, int len) {
    auto* w = static_cast<Writer*>(gif->UserData);
    w->out.insert(w->out.end(), buf, buf + len);
    return len;
}

// Frame pixels as palette indexes: exact colours when there are at most 255,
// else the library's quantiser; index 255 is transparent when needed.
bool quantise(const CGImageRef& image, size_t cw, size_t ch, std::vector<GifPixelType>& out,
              std::vector<GifColorType>& palette, int& transparent) {
    const auto& px = image->argb32();
    size_t iw = image->width(), ih = image->height();
    size_t n = cw * ch;
    std::vector<uint32_t> rgba(n, 0);
    for (size_t y = 0; y < std::min(ch, ih); ++y)
        for (size_t x = 0; x < std::min(cw, iw); ++x) rgba[y * cw + x] = px[y * iw + x];
    bool anyTransparent = false;
    std::vector<uint32_t> unique;
    for (uint32_t v : rgba) {
        if ((v >> 24) < 128) {
            anyTransparent = true;
            continue;
        }
        uint32_t a = v >> 24;
        // Undoes the premultiplication: alpha 128 with red 64 gives 64 * 255 / 128 = 127. Alpha is
        // at least 128 here, so the division is defined.
        uint32_t r = std::min<uint32_t>(255, ((v >> 16) & 255) * 255 / a),
                 g = std::min<uint32_t>(255, ((v >> 8) & 255) * 255 / a),
                 b = std::min<uint32_t>(255, (v & 255) * 255 / a);
        uint32_t c = r << 16 | g << 8 | b;
        // Collecting stops at 256 entries, one past the limit, which is enough to tell the test
        // below that there are too many colours.
        if (unique.size() <= 255 && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    }
    transparent = anyTransparent ? 255 : -1;
    out.assign(n, 0);
    palette.assign(256, GifColorType{0, 0, 0});
    auto straight = [](uint32_t v, int shift) {
        uint32_t a = v >> 24;
        return GifByteType(a ? std::min<uint32_t>(255, ((v >> shift) & 255) * 255 / a) : 0);
    };
    if (unique.size() <= 255) {
        // Sorting allows the binary search below. Each opaque pixel finds its colour, because
        // straight() repeats the arithmetic used to collect them.
        std::sort(unique.begin(), unique.end());
        for (size_t i = 0; i < unique.size(); ++i)
            palette[i] =
                GifColorType{GifByteType(unique[i] >> 16), GifByteType(unique[i] >> 8), GifByteType(unique[i])};
        for (size_t i = 0; i < n; ++i) {
            uint32_t v = rgba[i];
            if ((v >> 24) < 128) {
                out[i] = 255;
                continue;
            }
            uint32_t c = uint32_t(straight(v, 16)) << 16 | uint32_t(straight(v, 8)) << 8 | straight(v, 0);
            out[i] = GifPixelType(std::lower_bound(unique.begin(), unique.end(), c) - unique.begin());
        }
        return true;
    }
    std::vector<GifByteType> r(n), g(n), b(n);
    for (size_t i = 0; i < n; ++i)
        r[i] = straight(rgba[i], 16), g[i] = straight(rgba[i], 8), b[i] = straight(rgba[i], 0);
    // Asking for 255 colours leaves index 255 free for the transparent pixels, which are
    // overwritten after the quantiser has run.
    int size = 255;
    if (GifQuantizeBuffer(unsigned(cw), unsigned(ch), &size, r.data(), g.data(), b.data(), out.data(),
                          palette.data()) == GIF_ERROR)
        return false;
    for (size_t i = 0; i < n; ++i)
        if ((rgba[i] >> 24) < 128) out[i] = 255;
    return true;
}

}  // namespace

std::vector<uint8_t> encodeGIF(const std::vector<GifFrameOut>& frames, int loopCount) {
    if (frames.empty() || !frames[0].image) return {};
    size_t cw = frames[0].image->width(), ch = frames[0].image->height();
    if (cw > 65535 || ch > 65535) return {};
    Writer w;
    int error = 0;
    GifFileType* gif = EGifOpen(&w, writeMemory, &error);
    if (!gif) return {};
    bool ok = true;
    EGifSetGifVersion(gif, true);
    ok = EGifPutScreenDesc(gif, int(cw), int(ch), 8, 0, nullptr) != GIF_ERROR;
    if (ok && loopCount >= 0 && frames.size() > 1) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        GifByteType sub[] = {1, GifByteType(loopCount & 255), GifByteType((loopCount >> 8) & 255)};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
             EGifPutExtensionBlock(gif, sizeof app, app) != GIF_ERROR &&
             EGifPutExtensionBlock(gif, sizeof sub, sub) != GIF_ERROR && EGifPutExtensionTrailer(gif) != GIF_ERROR;
    }
    for (const auto& f : frames) {
        if (!ok) break;
        if (!f.image) continue;
        std::vector<GifPixelType> idx;
        std::vector<GifColorType> palette;
        int transparent = -1;
        if (!quantise(f.image, cw, ch, idx, palette, transparent)) {
            ok = false;
            break;
        }
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = transparent >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        // Hundredths of a second in 16 bits: 0.1 becomes 10, and the cap of 655 becomes 65500,
        // below 65535.
        gcb.DelayTime = int(std::lround(std::clamp(f.delay, 0.0, 655.0) * 100));
        gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        // giflib accepts a table size only if it is a power of two, hence 256 entries however few
        // are in use. EGifPutImageDesc makes its own copy, so the map is freed below whether or
        // not writing succeeded.
        ColorMapObject* map = GifMakeMapObject(256, palette.data());
        ok = map && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) != GIF_ERROR &&
             EGifPutImageDesc(gif, 0, 0, int(cw), int(ch), false, map) != GIF_ERROR;
        for (size_t y = 0; ok && y < ch; ++y) ok = EGifPutLine(gif, idx.data() + y * cw, int(cw)) != GIF_ERROR;
        GifFreeMapObject(map);
    }
    // Closing writes the trailer, so the output is complete only after this, and a failure here
    // discards it as well.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) ok = false;
    return ok ? std::move(w.out) : std::vector<uint8_t>{};
}

}  // namespace imagecodec
