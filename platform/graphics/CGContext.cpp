/*
 * Draws paths, images, gradients and shadows into a bitmap through cairo, with a stack of states
 * kept in step with cairo's own save and restore. A painting call runs between beginPaint and
 * endPaint, which load the bitmap bytes, divert the drawing into a group if a shadow is set, and
 * store the result. Masks and transparency layers are cairo groups tied to a state, composited
 * when that state is restored or, with masks pending, when the bitmap is read. Colours, alpha,
 * shadow and interpolation live in the state; the path, matrix, clip and line settings live in
 * cairo.
 */
#include "platform/graphics/CGContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/ImageIO.h"

namespace {

cairo_matrix_t toCairo(const CGAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
CGAffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

cairo_operator_t operatorFor(CGBlendMode mode) {
    switch (mode) {
        case kCGBlendModeNormal: return CAIRO_OPERATOR_OVER;
        case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
        case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
        case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
        case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
        case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
        case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
        case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
        case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
        case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
        case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
        case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
        case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
        case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
        case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
        case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
        case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
        case kCGBlendModePlusDarker: return CAIRO_OPERATOR_MULTIPLY;
        case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// Operators that would also change pixels outside the drawn shape; the
// drawing system limits every blend mode to the shape, so these draw clipped.
bool isUnbounded(CGBlendMode mode) {
    return mode == kCGBlendModeSourceIn || mode == kCGBlendModeSourceOut || mode == kCGBlendModeDestinationIn ||
           mode == kCGBlendModeDestinationAtop || mode == kCGBlendModeCopy || mode == kCGBlendModeClear;
}

cairo_filter_t filterFor(CGInterpolationQuality q) {
    switch (q) {
        case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
        case kCGInterpolationLow: return CAIRO_FILTER_FAST;
        case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
        default: return CAIRO_FILTER_GOOD;
    }
}

// A cairo surface over the image's own bytes when they are already cairo's
// form, else over its cached working form; the image must stay alive while
// the surface is used.
cairo_surface_t* surfaceFor(const CGImageRef& image) {
    // Wrapping the bytes directly needs a native layout, a row length that is a multiple of 4 and
    // a 4-byte aligned start, because cairo reads these formats as 32-bit words.
    const PixelLayout layout{image->bitsPerPixel(), image->colorSpace()->model(), image->bitmapInfo()};
    const uint8_t* bytes = image->dataProvider()->data();
    if (PixelLayoutIsNative(layout) && image->bytesPerRow() % 4 == 0 && reinterpret_cast<uintptr_t>(bytes) % 4 == 0) {
        // Skipped alpha reads as opaque either way: cairo's RGB24 ignores that byte.
        const bool skip = image->alphaInfo() == kCGImageAlphaNoneSkipFirst;
        // The cast drops const for cairo's signature; the surface serves as a source to read from.
        // Nothing is copied, so the caller destroys the surface but the pixels stay with the
        // image.
        return cairo_image_surface_create_for_data(const_cast<uint8_t*>(bytes),
                                                   skip ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, int(image->width()),
                                                   int(image->height()), int(image->bytesPerRow()));
    }
    // The working form is packed without row padding, hence a stride of exactly width * 4. Holding
    // it by reference matters: a local copy would die on return and leave the surface pointing at
    // freed memory.
    const auto& px = image->argb32();
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(px.data())),
                                               CAIRO_FORMAT_ARGB32, int(image->width()), int(image->height()),
                                               int(image->width() * 4));
}

// Coverage of a clip mask as an A8 surface.
cairo_surface_t* maskSurfaceFor(const CGImageRef& image) {
    int w = int(image->width()), h = int(image->height());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_flush(s);
    unsigned char* out = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const auto& px = image->argb32();
    uint32_t alpha = image->alphaInfo();
    bool gray = image->colorSpace()->model() == kCGColorSpaceModelMonochrome && alpha != kCGImageAlphaOnly;
    bool hasAlpha =
        alpha != kCGImageAlphaNone && alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t v = px[size_t(y) * w + x];
            uint32_t r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            // The weights add up to 256, and 128 rounds to nearest: white gives (255 * 256 + 128)
            // >> 8 = 255 and black gives 0, so the full range survives.
            uint32_t lum = (r * 77 + g * 150 + b * 29 + 128) >> 8;
            uint8_t cov;
            // Three readings of a sample: an image mask paints where it is dark, so black gives
            // 255; grey or alpha-less images use their brightness; the rest use their alpha.
            if (image->isMask()) cov = uint8_t(255 - lum);
            else if (gray || !hasAlpha) cov = uint8_t(lum);
            else cov = uint8_t(v >> 24);
            out[y * stride + x] = cov;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

void setSource(cairo_t* cr, const CGFloat rgba[4], CGFloat alpha) {
    // The state's alpha scales the colour's own, so a colour at 0.5 drawn with context alpha 0.5
    // reaches cairo at 0.25.
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3] * alpha);
}

}  // namespace

// --- gradients ------------------------------------------------------------------

CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, size_t count) {
    if (!space || !components || count == 0) return nullptr;
    // Values per stop: 4 for RGB, 2 for grey. The components array must hold count * n values and
    // locations, if given, count.
    size_t n = space->numberOfComponents() + 1;
    std::vector<CGGradient::Stop> stops;
    for (size_t i = 0; i < count; ++i) {
        CGGradient::Stop s{};
        // Without locations the stops are spread evenly, so three land at 0, 0.5 and 1. A single
        // stop sits at 0, which also avoids dividing by zero.
        s.location = locations ? locations[i] : (count == 1 ? 0 : double(i) / double(count - 1));
        const CGFloat* c = components + i * n;
        if (n == 4) std::copy(c, c + 4, s.rgba);
        else s.rgba[0] = s.rgba[1] = s.rgba[2] = c[0], s.rgba[3] = c[1];
        stops.push_back(s);
    }
    return std::make_shared<CGGradient>(std::move(stops));
}

// Builds the stops from colour objects. Each is converted by getRGBA from its own space, so grey
// and RGB colours can be mixed and the space argument is not consulted; one null colour makes the
// whole call return nullptr.
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef&, const std::vector<CGColorRef>& colors,
                                         const CGFloat* locations) {
    if (colors.empty()) return nullptr;
    std::vector<CGGradient::Stop> stops;
    for (size_t i = 0; i < colors.size(); ++i) {
        if (!colors[i]) return nullptr;
        CGGradient::Stop s{};
        s.location = locations ? locations[i] : (colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1));
        colors[i]->getRGBA(s.rgba);
        stops.push_back(s);
    }
    return std::make_shared<CGGradient>(std::move(stops));
}

// --- the context ------------------------------------------------------------------

CGContext::~CGContext() {
    // Either handle can be null: imageEndingContext clears both, and createBitmap can give up
    // before they are made. The pixel memory in owned_ goes after this body, as members do, so it
    // outlives the surface drawn on it.
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Sets up a context over the caller's memory, or over its own if data is null. Caller memory is
// neither copied nor freed, so it must outlive the context. An unsupported depth, layout, size or
// row length returns nullptr.
std::shared_ptr<CGContext> CGContext::createBitmap(void* data, size_t width, size_t height, size_t bpc,
                                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo info,
                                                   Fill fill) {
    // Cairo image surfaces go no further than 32767 pixels a side, and the limit also keeps the
    // int casts of the size below in range.
    if (!space || bpc != 8 || !PixelSizeAllowed(width, height) || width > 32767 || height > 32767) return nullptr;
    size_t bpp = space->model() == kCGColorSpaceModelMonochrome ? 8 : 32;
    PixelLayout layout{bpp, space->model(), info};
    if (!PixelLayoutSupported(layout)) return nullptr;
    size_t minRow = width * bpp / 8;
    // Zero asks for a row length chosen here, rounded up to 32 bytes: 10 RGB pixels need 40, and
    // (40 + 31) / 32 * 32 gives 64. The result is a multiple of 4, as drawing straight into the
    // bytes requires.
    if (bytesPerRow == 0) bytesPerRow = (minRow + 31) / 32 * 32;
    if (bytesPerRow < minRow) return nullptr;
    std::shared_ptr<CGContext> c(new CGContext());
    c->width_ = width;
    c->height_ = height;
    c->bytesPerRow_ = bytesPerRow;
    c->layout_ = layout;
    if (!data) {
        const size_t size = bytesPerRow * height;
        // calloc, not a value-initialised array: fresh pages come zeroed, so
        // the parts nothing draws on are never written (the thread-sanitized
        // build stored and checked such an array byte by byte).
        c->owned_.reset(static_cast<uint8_t*>(fill == Fill::Zeroed ? std::calloc(size, 1) : std::malloc(size)));
        if (!c->owned_) return nullptr;
        data = c->owned_.get();
    }
    c->data_ = data;
    // Layouts cairo can't draw on go through shadow_, a packed 32-bit copy that load and store
    // convert from and to the real bytes. It has nothing to do with drop shadows, which shadowing_
    // tracks.
    c->useShadow_ = !(PixelLayoutIsNative(layout) && bytesPerRow % 4 == 0);
    if (c->useShadow_) {
        c->shadow_.assign(width * height, 0);
        c->surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(c->shadow_.data()),
                                                          CAIRO_FORMAT_ARGB32, int(width), int(height), int(width * 4));
    } else {
        bool skip = (info & kCGBitmapAlphaInfoMask) == kCGImageAlphaNoneSkipFirst;
        c->surface_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data),
                                                          skip ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, int(width),
                                                          int(height), int(bytesPerRow));
    }
    if (cairo_surface_status(c->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    c->cr_ = cairo_create(c->surface_);
    // Puts the origin at the bottom left with y upwards, where cairo has it at the top left: in a
    // context 100 high, y = 10 lands at device y = 90.
    cairo_matrix_t flip{1, 0, 0, -1, 0, double(height)};
    cairo_set_matrix(c->cr_, &flip);
    return c;
}

void CGContext::FreeBytes::operator()(uint8_t* p) const { std::free(p); }

std::shared_ptr<CGContext> CGContext::createImageContext(CGSize size, bool opaque, CGFloat scale, Fill fill) {
    // Written as negated comparisons so that NaN is turned away along with zero and negatives.
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
    // Has to come before the casts to size_t, since converting a double beyond that type's range
    // is undefined; infinity and NaN stop here as well.
    if (!(w <= double(kCGImageMaxPixels)) || !(h <= double(kCGImageMaxPixels))) return nullptr;
    CGBitmapInfo info =
        kCGBitmapByteOrder32Host | (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst);
    auto c = createBitmap(nullptr, size_t(w), size_t(h), 8, 0, CGColorSpaceCreateDeviceRGB(), info, fill);
    if (!c) return nullptr;
    c->scale_ = scale;
    c->flipped_ = true;
    // Replaces the y-up matrix from createBitmap: here y runs downwards from the top left and one
    // unit spans scale pixels. flipped_ tells endPaint which way a shadow offset points and
    // whether to apply scale_.
    cairo_matrix_t m{scale, 0, 0, scale, 0, 0};
    cairo_set_matrix(c->cr_, &m);
    return c;
}

CGColorSpaceRef CGContext::colorSpace() const {
    return layout_.model == kCGColorSpaceModelRGB ? CGColorSpaceCreateDeviceRGB() : CGColorSpaceCreateDeviceGray();
}

// Brings the drawing surface up to date with data_, which its owner may have written to since the
// last drawing. Direct surfaces just need marking dirty; otherwise the rows are converted into
// shadow_.
void CGContext::load() {
    if (!useShadow_) {
        cairo_surface_mark_dirty(surface_);
        return;
    }
    const uint8_t* src = static_cast<const uint8_t*>(data_);
    for (size_t y = 0; y < height_; ++y)
        PixelRowToARGB32(src + y * bytesPerRow_, shadow_.data() + y * width_, width_, layout_);
    cairo_surface_mark_dirty(surface_);
}

void CGContext::store() {
    // Flushing first makes cairo finish what it holds back, so the bytes are complete before they
    // are converted or read.
    cairo_surface_flush(surface_);
    if (!useShadow_) return;
    uint8_t* dst = static_cast<uint8_t*>(data_);
    for (size_t y = 0; y < height_; ++y)
        PixelRowFromARGB32(shadow_.data() + y * width_, dst + y * bytesPerRow_, width_, layout_);
}

// Begin and end may nest; the outermost pair alone loads and stores, so inner calls don't
// overwrite unsaved drawing with the old bytes.
void CGContext::beginDrawing() {
    if (drawingDepth_++ == 0) load();
}

void CGContext::endDrawing() {
    if (drawingDepth_ > 0 && --drawingDepth_ == 0) store();
}

// One box pass of width 2r+1 along the rows of an 8-bit buffer (row stride
// w), outside counting as zero. Plain pointer loops: the sanitizer builds run
// this unoptimised, and a shadow can cover the whole screen.
static void boxRows(const uint8_t* src, uint8_t* dst, int w, int h, int r) {
    const int d = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + size_t(y) * size_t(w);
        uint8_t* o = dst + size_t(y) * size_t(w);
        int sum = 0;
        for (int i = 0; i <= r && i < w; ++i) sum += s[i];
        for (int x = 0; x < w; ++x) {
            // Adding r rounds to nearest. With r = 1, the row 90, 0, 0 starts with a sum of 90 and
            // gives 30, 30, 0: the 90 leaves the sum after x = 1.
            o[x] = uint8_t((sum + r) / d);
            if (x + r + 1 < w) sum += s[x + r + 1];
            if (x - r >= 0) sum -= s[x - r];
        }
    }
}

// The same down the columns, a row at a time (the running sums of all
// columns side by side), so that it reads the buffer in order.
static void boxColumns(const uint8_t* src, uint8_t* dst, int w, int h, int r, int* sums) {
    const int d = 2 * r + 1;
    // Adds or removes a whole row in the column sums, which is how the window slides down: row y +
    // r + 1 enters and row y - r leaves.
    auto addRow = [&](int y, int sign) {
        const uint8_t* s = src + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) sums[x] += sign * s[x];
    };
    std::fill(sums, sums + w, 0);
    for (int y = 0; y <= r && y < h; ++y) addRow(y, 1);
    for (int y = 0; y < h; ++y) {
        uint8_t* o = dst + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) o[x] = uint8_t((sums[x] + r) / d);
        if (y + r + 1 < h) addRow(y + r + 1, 1);
        if (y - r >= 0) addRow(y - r, -1);
    }
}

// Three box passes approximate a Gaussian of the given standard deviation
// on an 8-bit coverage buffer (row stride w).
static void blurCoverage(std::vector<uint8_t>& a, int w, int h, double sigma) {
    if (sigma < 0.5) return;
    // A sigma of 4 gives 3.46, so r = 3 and boxes 7 wide; the lower bound of 1 keeps small sigmas
    // from rounding to no blur at all, as 0.5 would (0.43).
    int r = std::max(1, int(std::lround(sigma * 0.8660254)));  // three passes of width 2r+1
    std::vector<uint8_t> tmp(a.size());
    std::vector<int> sums(static_cast<size_t>(w));
    for (int k = 0; k < 3; ++k) {
        boxRows(a.data(), tmp.data(), w, h, r);
        boxColumns(tmp.data(), a.data(), w, h, r, sums.data());
    }
}

// Opens a painting step; endPaint must follow while the same state is on top, since it reads the
// shadow settings again. With a visible shadow colour the drawing goes into a group first, because
// its coverage has to be known to build the shadow beneath it.
void CGContext::beginPaint() {
    ++paintCount_;
    beginDrawing();
    const State& s = states_.back();
    shadowing_ = s.shadowColor[3] > 0 && !shadowing_;
    if (shadowing_) cairo_push_group(cr_);
}

void CGContext::endPaint() {
    if (shadowing_) {
        shadowing_ = false;
        const State& s = states_.back();
        cairo_pattern_t* group = cairo_pop_group(cr_);
        cairo_surface_t* layer = nullptr;
        cairo_pattern_get_surface(group, &layer);
        cairo_surface_flush(layer);
        double ox = 0, oy = 0;
        // Cairo sizes a group to the clip, so its first pixel sits at device position (-ox, -oy)
        // and not necessarily at the corner of the bitmap.
        cairo_surface_get_device_offset(layer, &ox, &oy);
        int lw = cairo_image_surface_get_width(layer), lh = cairo_image_surface_get_height(layer);
        double scale = flipped_ ? scale_ : 1.0;
        // Sigma is half the blur, in device pixels: in an image context a blur of 8 at scale 2
        // gives 8, and a pad of 25. The current matrix plays no part, so scaling the drawing does
        // not scale its shadow.
        double sigma = std::max(0.0, s.shadowBlur) * scale / 2;
        int pad = int(std::ceil(sigma * 3)) + 1;  // at least the three passes' reach
        // Only the drawn part's box is blurred (the group covers the whole clip,
        // often the screen): the blur spreads no further than the pad, and
        // blurring nothing gives nothing.
        const unsigned char* px = cairo_image_surface_get_data(layer);
        int stride = cairo_image_surface_get_stride(layer);
        // Starts as an inside-out box; x1 stays -1 if no pixel has alpha, and the shadow is then
        // skipped.
        int x0 = lw, y0 = lh, x1 = -1, y1 = -1;
        if (cairo_image_surface_get_format(layer) == CAIRO_FORMAT_ARGB32) {
            for (int y = 0; y < lh; ++y) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(px + size_t(y) * size_t(stride));
                for (int x = 0; x < lw; ++x) {
                    if ((row[x] >> 24) == 0) continue;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = y;
                }
            }
        }
        int w = x1 - x0 + 1 + 2 * pad, h = y1 - y0 + 1 + 2 * pad;
        // The product is taken in 64 bits because two ints could overflow. A box above the pixel
        // limit is drawn without its shadow.
        if (x1 >= 0 && uint64_t(w) * uint64_t(h) <= kCGImageMaxPixels) {
            std::vector<uint8_t> cover(size_t(w) * size_t(h), 0);
            for (int y = y0; y <= y1; ++y) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(px + size_t(y) * size_t(stride));
                uint8_t* out = cover.data() + size_t(y - y0 + pad) * size_t(w) + size_t(pad);
                for (int x = x0; x <= x1; ++x) out[x - x0] = uint8_t(row[x] >> 24);
            }
            blurCoverage(cover, w, h, sigma);
            int cstride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            unsigned char* mdata = cairo_image_surface_get_data(mask);
            for (int y = 0; y < h; ++y)
                std::memcpy(mdata + y * cstride, cover.data() + size_t(y) * size_t(w), size_t(w));
            cairo_surface_mark_dirty(mask);
            // Device position of the layer's first pixel, then the base-space offset.
            double dx = s.shadowOffset.width * scale, dy = s.shadowOffset.height * scale;
            // Device rows count downwards, so in a y-up context a positive height, which means up,
            // has to be subtracted.
            if (!flipped_) dy = -dy;
            cairo_save(cr_);
            cairo_identity_matrix(cr_);
            cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
            cairo_set_source_rgba(cr_, s.shadowColor[0], s.shadowColor[1], s.shadowColor[2], s.shadowColor[3]);
            // The mask starts pad pixels before the drawn box: with ox = 0, pad = 25, x0 = 40 and
            // dx = 4 it begins at device x 19.
            cairo_mask_surface(cr_, mask, -ox - pad + x0 + dx, -oy - pad + y0 + dy);
            cairo_restore(cr_);
            cairo_surface_destroy(mask);
        }
        // The order counts: cairo fixes a pattern to the user space in force when it becomes the
        // source. Set before the identity matrix, the group lands where it was drawn; set
        // afterwards, it would be displaced by the missing transform.
        cairo_set_source(cr_, group);
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_pattern_destroy(group);
    }
    endDrawing();
}

void CGContext::save() {
    // The copy inherits the drawing settings but not the flags below: they say that a cairo group
    // was opened for one level, and a second level carrying them would pop a group it had not
    // pushed.
    State s = states_.back();
    s.maskLayer = false;
    s.transparencyLayer = false;
    s.chained = false;
    s.mask = nullptr;
    cairo_save(cr_);
    states_.push_back(std::move(s));
}

void CGContext::restore() {
    // A state opened for a second mask ends with the caller's restore too.
    while (states_.size() > 1) {
        // Read before restoreOne, which removes the state. With a second mask the stack is base,
        // A, B with B chained, and one restore closes B and then A.
        bool chained = states_.back().chained;
        restoreOne();
        if (!chained) return;
    }
}

// Opens a state whose drawing is gathered in a group, optionally limited to rect.
// endTransparencyLayer, or an ordinary restore of this state, composites it.
void CGContext::beginTransparencyLayer(const CGRect* rect) {
    save();
    State& s = states_.back();
    s.transparencyLayer = true;
    // Alpha, blend mode and shadow belong to the finished layer, so they are neutral inside it.
    // Left in place they would count twice: alpha 0.5 would end as 0.25.
    s.alpha = 1;
    s.blend = kCGBlendModeNormal;
    s.shadowColor[3] = 0;
    s.shadowBlur = 0;
    s.shadowOffset = {0, 0};
    if (rect) {
        // Clip without losing the caller's current path.
        cairo_path_t* path = cairo_copy_path(cr_);
        cairo_new_path(cr_);
        CGRect r = CGRectStandardize(*rect);
        cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(cr_);
        cairo_append_path(cr_, path);
        cairo_path_destroy(path);
    }
    cairo_push_group(cr_);
    applyBlend();
}

void CGContext::endTransparencyLayer() {
    size_t layer = states_.size();
    // Finds the innermost layer from the top down. The loop leaves 0 if there is none, because the
    // final failed test still decrements, and index 0 is the base state.
    while (layer-- > 1)
        if (states_[layer].transparencyLayer) break;
    if (layer == 0) return;
    while (states_.size() > layer + 1) restoreOne();
    restoreOne();
}

// Paints a finished layer with the current state's alpha, blend mode and
// shadow; the layer's pattern is in the current user space.
void CGContext::compositeLayer(cairo_pattern_t* layer) {
    beginPaint();
    cairo_set_source(cr_, layer);
    cairo_paint_with_alpha(cr_, states_.back().alpha);
    endPaint();
}

// Closes one level and composites the group it owns. The base state stays, so extra restores do
// nothing.
void CGContext::restoreOne() {
    if (states_.size() <= 1) return;
    State& top = states_.back();
    if (top.transparencyLayer) {
        cairo_pattern_t* layer = cairo_pop_group(cr_);
        // Both stacks step back before compositing, so that compositeLayer sees the outer alpha,
        // blend, shadow and clip.
        states_.pop_back();
        cairo_restore(cr_);
        compositeLayer(layer);
        cairo_pattern_destroy(layer);
        return;
    }
    if (top.maskLayer) {
        beginDrawing();
        // Becomes the source under the group's own matrix, before the mask's matrix is set below,
        // so the drawing stays where it was made while the mask is placed separately.
        cairo_pop_group_to_source(cr_);
        cairo_surface_t* mask = maskSurfaceFor(top.mask);
        cairo_save(cr_);
        cairo_matrix_t m{top.maskMatrix[0], top.maskMatrix[1], top.maskMatrix[2],
                         top.maskMatrix[3], top.maskMatrix[4], top.maskMatrix[5]};
        cairo_set_matrix(cr_, &m);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
        // Edge samples carry on past the border, so filtering a scaled mask does not fade its
        // edges. The clip set inside the group in CGContextClipToMask leaves nothing outside the
        // rectangle to show.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, filterFor(top.interpolation));
        cairo_mask(cr_, pattern);
        cairo_pattern_destroy(pattern);
        cairo_restore(cr_);
        cairo_surface_destroy(mask);
        endDrawing();
    }
    states_.pop_back();
    cairo_restore(cr_);
}

void CGContext::applyMasks() {
    // Composite pending mask layers, then reopen them so later drawing is
    // still masked (the bitmap is about to be read).
    size_t depth = 0;
    for (const auto& s : states_) depth += s.maskLayer ? 1 : 0;
    if (depth == 0) return;
    cairo_matrix_t current;
    cairo_get_matrix(cr_, &current);
    std::vector<State> popped;
    // Unwinds down to the lowest mask layer. With base, mask M and a saved state S, popped holds
    // S, M, and the reverse walk below reopens M, then S.
    while (states_.size() > 1 && depth > 0) {
        if (states_.back().maskLayer) --depth;
        popped.push_back(states_.back());
        restoreOne();
    }
    for (auto it = popped.rbegin(); it != popped.rend(); ++it) {
        save();
        State& s = states_.back();
        // Puts back the flags and mask that save cleared, so the reopened level composites again
        // on its own restore.
        s = *it;
        // A transparency layer was composited early (the bitmap is being
        // read); what is drawn later joins a fresh layer.
        if (s.maskLayer || s.transparencyLayer) cairo_push_group(cr_);
    }
    cairo_set_matrix(cr_, &current);
}

void CGContext::applyAntialias() {
    const State& s = states_.back();
    cairo_set_antialias(cr_, s.antialias && s.allowsAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Keeps cairo's operator in step with the state and must follow a change of blend.
void CGContext::applyBlend() { cairo_set_operator(cr_, operatorFor(states_.back().blend)); }

CGImageRef CGContext::makeImage() {
    applyMasks();
    beginDrawing();
    endDrawing();
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data_), static_cast<uint8_t*>(data_) + bytesPerRow_ * height_);
    return CGImageCreate(width_, height_, 8, layout_.bitsPerPixel, bytesPerRow_, colorSpace(), layout_.info,
                         CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, false, kCGRenderingIntentDefault);
}

// Makes the image from a context that is finished with, handing over the pixel memory without a
// copy if it can. That needs the argument to be the last reference, so callers have to move their
// handle in; otherwise makeImage copies.
CGImageRef CGContext::imageEndingContext(std::shared_ptr<CGContext> context) {
    if (!context) return nullptr;
    CGContext& c = *context;
    if (context.use_count() != 1 || !c.owned_ || c.useShadow_) return c.makeImage();
    c.applyMasks();
    c.beginDrawing();
    c.endDrawing();
    // Pending groups (masks, transparency layers) were composited above; the
    // surface goes before its bytes change hands.
    cairo_destroy(c.cr_);
    c.cr_ = nullptr;
    cairo_surface_destroy(c.surface_);
    c.surface_ = nullptr;
    const size_t size = c.bytesPerRow_ * c.height_;
    // Ownership passes to the provider, whose callback frees with std::free as FreeBytes would
    // have.
    auto provider = CGDataProviderCreateWithData(
        nullptr, c.owned_.release(), size, [](void*, const void* data, size_t) { std::free(const_cast<void*>(data)); });
    c.data_ = nullptr;
    return CGImageCreate(c.width_, c.height_, 8, c.layout_.bitsPerPixel, c.bytesPerRow_, c.colorSpace(), c.layout_.info,
                         provider, nullptr, false, kCGRenderingIntentDefault);
}

bool CGContext::writePNG(const std::string& path) {
    auto image = makeImage();
    return image && CGImageWritePNGFile(image, path);
}

// --- bitmap context functions -----------------------------------------------------

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bpc, size_t bytesPerRow,
                                   const CGColorSpaceRef& space, CGBitmapInfo info) {
    return CGContext::createBitmap(data, width, height, bpc, bytesPerRow, space, info);
}
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c) { return c ? c->makeImage() : nullptr; }
// Pending masks and drawing are brought into the bytes before the pointer is handed out. What the
// caller writes there is picked up by the load of the next painting call.
void* CGBitmapContextGetData(const CGContextRef& c) {
    if (!c) return nullptr;
    c->applyMasks();
    c->beginDrawing();
    c->endDrawing();
    return c->data();
}
size_t CGBitmapContextGetWidth(const CGContextRef& c) { return c ? c->width() : 0; }
size_t CGBitmapContextGetHeight(const CGContextRef& c) { return c ? c->height() : 0; }
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c) { return c ? c->bytesPerRow() : 0; }
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c) { return c ? c->bitsPerPixel() : 0; }
size_t CGBitmapContextGetBitsPerComponent(const CGContextRef& c) { return c ? 8 : 0; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c) { return c ? c->bitmapInfo() : 0; }
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c) {
    return c ? c->bitmapInfo() & kCGBitmapAlphaInfoMask : 0;
}
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& c) { return c ? c->colorSpace() : nullptr; }

// --- state ------------------------------------------------------------------------

void CGContextSaveGState(const CGContextRef& c) {
    if (c) c->save();
}
void CGContextRestoreGState(const CGContextRef& c) {
    if (c) c->restore();
}
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) {
    if (c) cairo_translate(c->cairo(), tx, ty);
}
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) {
    // A zero factor makes the matrix singular, and cairo would then put the context into a lasting
    // error state and stop drawing.
    if (c && sx != 0 && sy != 0) cairo_scale(c->cairo(), sx, sy);
}
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle) {
    if (c) cairo_rotate(c->cairo(), angle);
}
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t) {
    // A zero determinant means the transform can't be inverted, which cairo treats as an error
    // just as for zero scales.
    if (!c || t.a * t.d - t.b * t.c == 0) return;
    cairo_matrix_t m = toCairo(t);
    cairo_transform(c->cairo(), &m);
}
CGAffineTransform CGContextGetCTM(const CGContextRef& c) {
    if (!c) return CGAffineTransformIdentity;
    cairo_matrix_t m;
    cairo_get_matrix(c->cairo(), &m);
    // Undoes the device flip, so a new bitmap context reports the identity. An image context at
    // scale 2 and 100 pixels high reports d = -2 and ty = 100, as its y runs downwards.
    CGAffineTransform flip{1, 0, 0, -1, 0, double(c->height())};
    return CGAffineTransformConcat(fromCairo(m), flip);
}

static void setColor(CGFloat dst[4], CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    dst[0] = std::clamp(r, 0.0, 1.0), dst[1] = std::clamp(g, 0.0, 1.0), dst[2] = std::clamp(b, 0.0, 1.0);
    dst[3] = std::clamp(a, 0.0, 1.0);
}
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c) setColor(c->state().fill, r, g, b, a);
}
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c) setColor(c->state().stroke, r, g, b, a);
}
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    if (c) setColor(c->state().fill, gray, gray, gray, a);
}
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    if (c) setColor(c->state().stroke, gray, gray, gray, a);
}
void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    if (c && color) color->getRGBA(c->state().fill);
}
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    if (c && color) color->getRGBA(c->state().stroke);
}
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha) {
    if (c) c->state().alpha = std::clamp(alpha, 0.0, 1.0);
}
void CGContextSetLineWidth(const CGContextRef& c, CGFloat width) {
    if (c && width >= 0) cairo_set_line_width(c->cairo(), width);
}
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap) {
    if (!c) return;
    cairo_set_line_cap(c->cairo(), cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                   : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join) {
    if (!c) return;
    cairo_set_line_join(c->cairo(), join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                    : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetMiterLimit(const CGContextRef& c, CGFloat limit) {
    if (c) cairo_set_miter_limit(c->cairo(), limit);
}
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count) {
    if (!c) return;
    if (!lengths || count == 0) return cairo_set_dash(c->cairo(), nullptr, 0, 0);
    std::vector<double> d(lengths, lengths + count);
    // Cairo rejects a pattern with no positive length and the error would stick, so such a pattern
    // draws solid instead.
    bool allZero = std::all_of(d.begin(), d.end(), [](double v) { return v <= 0; });
    if (allZero) return cairo_set_dash(c->cairo(), nullptr, 0, 0);
    cairo_set_dash(c->cairo(), d.data(), int(d.size()), phase);
}
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) {
    if (!c) return;
    c->state().blend = mode;
    c->applyBlend();
}
void CGContextSetShouldAntialias(const CGContextRef& c, bool on) {
    if (!c) return;
    c->state().antialias = on;
    c->applyAntialias();
}
void CGContextSetAllowsAntialiasing(const CGContextRef& c, bool on) {
    if (!c) return;
    c->state().allowsAntialias = on;
    c->applyAntialias();
}
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q) {
    if (c) c->state().interpolation = q;
}
void CGContextSetShadowWithColor(const CGContextRef& c, CGSize offset, CGFloat blur, const CGColorRef& color) {
    if (!c) return;
    auto& s = c->state();
    s.shadowOffset = offset;
    // The blur decides the pad and so the size of the buffer in endPaint, hence the cap; NaN and
    // infinity count as no blur.
    s.shadowBlur = std::isfinite(blur) ? std::clamp(blur, 0.0, 1000.0) : 0;
    if (color) color->getRGBA(s.shadowColor);
    else s.shadowColor[3] = 0;
}

void CGContextSetShadow(const CGContextRef& c, CGSize offset, CGFloat blur) {
    CGContextSetShadowWithColor(c, offset, blur, CGColorCreateGenericGray(0, 1.0 / 3));
}

CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c) {
    return c ? c->state().interpolation : kCGInterpolationDefault;
}

// --- paths ------------------------------------------------------------------------

// Shapes built with CGPath land in the cairo path so that they follow the CTM
// at the moment they are added, as the drawing system does.
static void addShape(const CGContextRef& c, const std::function<void(CGPath&)>& build) {
    if (!c) return;
    CGPath p;
    // Curves and arcs depend on the point they start from, so the path's current point, if there
    // is one, is copied into the temporary path.
    if (cairo_has_current_point(c->cairo())) {
        double x, y;
        cairo_get_current_point(c->cairo(), &x, &y);
        p.moveTo({x, y});
    }
    // The seeded move only carries the current point into the shape: the
    // shape's own lines from it (to an arc's start) must reach cairo.
    const size_t skip = p.isEmpty() ? 0 : 1;
    build(p);
    CGPathReplayInCairo(c->cairo(), p, skip);
}

void CGContextBeginPath(const CGContextRef& c) {
    if (c) cairo_new_path(c->cairo());
}
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) cairo_move_to(c->cairo(), x, y);
}
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) cairo_line_to(c->cairo(), x, y);
}
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x,
                              CGFloat y) {
    if (c) cairo_curve_to(c->cairo(), c1x, c1y, c2x, c2y, x, y);
}
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cx, CGFloat cy, CGFloat x, CGFloat y) {
    addShape(c, [&](CGPath& p) { p.quadTo({cx, cy}, {x, y}); });
}
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat a0, CGFloat a1,
                     int clockwise) {
    addShape(c, [&](CGPath& p) { p.arc({x, y}, radius, a0, a1, clockwise != 0); });
}
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    addShape(c, [&](CGPath& p) { p.arcTo({x1, y1}, {x2, y2}, radius); });
}
void CGContextAddRect(const CGContextRef& c, CGRect rect) {
    addShape(c, [&](CGPath& p) { p.rect(rect); });
}
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect) {
    addShape(c, [&](CGPath& p) { p.ellipse(rect); });
}
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path) {
    if (c && path) CGPathReplayInCairo(c->cairo(), *path);
}
void CGContextClosePath(const CGContextRef& c) {
    if (c) cairo_close_path(c->cairo());
}
bool CGContextIsPathEmpty(const CGContextRef& c) {
    if (!c) return true;
    cairo_path_t* p = cairo_copy_path(c->cairo());
    bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}
CGRect CGContextGetPathBoundingBox(const CGContextRef& c) {
    // Cairo reports zero extents for an empty path, which would look like a rectangle at the
    // origin; CGRectNull keeps the two apart.
    if (!c || CGContextIsPathEmpty(c)) return CGRectNull;
    double x0, y0, x1, y1;
    cairo_path_extents(c->cairo(), &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// --- painting ---------------------------------------------------------------------

namespace {

// Ties beginPaint and endPaint to a scope, so the painting functions close their step however they
// leave it. It holds a reference to the caller's handle, not a share in it, so the handle has to
// outlive it.
struct Drawing {
    explicit Drawing(const CGContextRef& c) : c(c) { c->beginPaint(); }
    ~Drawing() { c->endPaint(); }
    const CGContextRef& c;
};

// Fills the current path with the fill colour. preserve keeps the path for a stroke that follows;
// without it the path is empty afterwards, as after cairo_fill.
void fill(const CGContextRef& c, bool evenOdd, bool preserve) {
    cairo_t* cr = c->cairo();
    auto& s = c->state();
    Drawing d(c);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(cr, s.fill, s.alpha);
    // Clipping to the path and painting confines the effect to the shape. The clip is undone by
    // the restore, but the path is not part of cairo's saved state, so it is cleared by hand.
    if (isUnbounded(s.blend)) {
        cairo_save(cr);
        cairo_clip_preserve(cr);
        cairo_paint(cr);
        cairo_restore(cr);
        if (!preserve) cairo_new_path(cr);
    } else if (preserve) {
        cairo_fill_preserve(cr);
    } else {
        cairo_fill(cr);
    }
}

void stroke(const CGContextRef& c) {
    cairo_t* cr = c->cairo();
    auto& s = c->state();
    Drawing d(c);
    setSource(cr, s.stroke, s.alpha);
    cairo_stroke(cr);
}

}  // namespace

void CGContextFillPath(const CGContextRef& c) {
    if (c) fill(c, false, false);
}
void CGContextEOFillPath(const CGContextRef& c) {
    if (c) fill(c, true, false);
}
void CGContextStrokePath(const CGContextRef& c) {
    if (c) stroke(c);
}
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode) {
    if (!c) return;
    switch (mode) {
        case kCGPathFill: return fill(c, false, false);
        case kCGPathEOFill: return fill(c, true, false);
        case kCGPathStroke: return stroke(c);
        // The fill keeps the path for the stroke, which uses it up. They are two painting steps,
        // so each casts its own shadow.
        case kCGPathFillStroke: fill(c, false, true); return stroke(c);
        case kCGPathEOFillStroke: fill(c, true, true); return stroke(c);
    }
}
void CGContextFillRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddRect(c, rect);
    fill(c, false, false);
}
void CGContextStrokeRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddRect(c, rect);
    stroke(c);
}
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width) {
    if (!c) return;
    double old = cairo_get_line_width(c->cairo());
    cairo_set_line_width(c->cairo(), width);
    CGContextStrokeRect(c, rect);
    cairo_set_line_width(c->cairo(), old);
}
void CGContextClearRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_t* cr = c->cairo();
    Drawing d(c);
    cairo_save(cr);
    cairo_new_path(cr);
    CGContextAddRect(c, rect);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_restore(cr);
}
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddEllipseInRect(c, rect);
    fill(c, false, false);
}
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddEllipseInRect(c, rect);
    stroke(c);
}

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image) return;
    rect = CGRectStandardize(rect);
    // The size is turned into a scale below, so empty and infinite rectangles have to stop here,
    // before Drawing opens a step.
    if (CGRectIsEmpty(rect) || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) return;
    cairo_t* cr = c->cairo();
    auto& s = c->state();
    Drawing d(c);
    cairo_surface_t* src = surfaceFor(image);
    cairo_save(cr);
    cairo_new_path(cr);
    // Maps image pixels to the rectangle with the first row at its largest y. For a 200 x 100
    // image in (10, 20, 100, 50), pixel corner (0, 0) goes to (10, 70) and (200, 100) to (110,
    // 20).
    cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
    cairo_scale(cr, rect.size.width / double(image->width()), -rect.size.height / double(image->height()));
    cairo_rectangle(cr, 0, 0, double(image->width()), double(image->height()));
    // Needed because the paint below covers the whole clip, and padding would smear the edge
    // pixels across it. Padding itself keeps scaled edges from fading.
    cairo_clip(cr);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), filterFor(s.interpolation));
    if (image->isMask()) {
        // An image mask paints the fill colour where its samples are dark.
        cairo_surface_t* m = maskSurfaceFor(image);
        setSource(cr, s.fill, s.alpha);
        cairo_mask_surface(cr, m, 0, 0);
        cairo_surface_destroy(m);
    } else {
        cairo_paint_with_alpha(cr, s.alpha);
    }
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

void CGContextDrawTiledImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image) return;
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect)) return;
    cairo_t* cr = c->cairo();
    auto& s = c->state();
    Drawing d(c);
    cairo_surface_t* src = surfaceFor(image);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, filterFor(s.interpolation));
    // Pattern space: image pixels; user space: one tile per rect, top row at max y.
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, rect.origin.x, rect.origin.y + rect.size.height);
    cairo_matrix_scale(&m, rect.size.width / double(image->width()), -rect.size.height / double(image->height()));
    // A pattern matrix runs from user space to the pattern, the opposite of what was just built,
    // hence the inversion.
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr, pat);
    cairo_paint_with_alpha(cr, s.alpha);
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(src);
}

static void drawGradient(const CGContextRef& c, const CGGradientRef& g, cairo_pattern_t* pat, unsigned options) {
    for (const auto& stop : g->stops())
        cairo_pattern_add_color_stop_rgba(pat, stop.location, stop.rgba[0], stop.rgba[1], stop.rgba[2],
                                          stop.rgba[3] * c->state().alpha);
    // Cairo has one extend mode for both ends, so the end colours continue only with both options
    // set; with one or neither, nothing is painted beyond the ends.
    bool both = (options & kCGGradientDrawsBeforeStartLocation) && (options & kCGGradientDrawsAfterEndLocation);
    cairo_pattern_set_extend(pat, both ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    Drawing d(c);
    cairo_set_source(c->cairo(), pat);
    cairo_paint(c->cairo());
    cairo_pattern_destroy(pat);
}

void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& g, CGPoint a, CGPoint b,
                                 unsigned options) {
    if (!c || !g) return;
    drawGradient(c, g, cairo_pattern_create_linear(a.x, a.y, b.x, b.y), options);
}

void CGContextDrawRadialGradient(const CGContextRef& c, const CGGradientRef& g, CGPoint c0, CGFloat r0, CGPoint c1,
                                 CGFloat r1, unsigned options) {
    if (!c || !g) return;
    drawGradient(c, g, cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1), options);
}

// --- clipping ---------------------------------------------------------------------

void CGContextBeginTransparencyLayer(const CGContextRef& c, const Value&) {
    if (c) c->beginTransparencyLayer(nullptr);
}
void CGContextBeginTransparencyLayerWithRect(const CGContextRef& c, CGRect rect, const Value&) {
    if (c) c->beginTransparencyLayer(&rect);
}
void CGContextEndTransparencyLayer(const CGContextRef& c) {
    if (c) c->endTransparencyLayer();
}

void CGContextClip(const CGContextRef& c) {
    if (!c) return;
    // Cairo clips by the current fill rule, which an earlier even-odd fill may have left behind.
    cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_WINDING);
    cairo_clip(c->cairo());
}
void CGContextEOClip(const CGContextRef& c) {
    if (!c) return;
    cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(c->cairo());
}
void CGContextClipToRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddRect(c, rect);
    CGContextClip(c);
}

// Masks later drawing by pushing a group; restoreOne pops it and draws it through the mask when
// the state ends.
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask) {
    if (!c || !mask) return;
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect)) return;
    cairo_t* cr = c->cairo();
    // A mask is tied to one graphics state: open a state of our own so the
    // layer closes with the caller's next restore.
    cairo_matrix_t m;
    cairo_save(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
    cairo_scale(cr, rect.size.width / double(mask->width()), -rect.size.height / double(mask->height()));
    cairo_get_matrix(cr, &m);
    cairo_restore(cr);
    CGContext::State& top = c->state();
    if (top.maskLayer || c->stateDepth() == 1) {
        // A second mask in the same state (or one on the base state, which is
        // never restored): nest it in a state of its own that ends with the
        // same restore.
        c->save();
        c->state().chained = true;
    }
    // Fetched again because save grows the state stack, which may move its elements and leave top
    // dangling.
    CGContext::State& s = c->state();
    s.maskLayer = true;
    s.mask = mask;
    double vals[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    std::copy(vals, vals + 6, s.maskMatrix);
    // Clip drawing to the mask's rectangle as well; outside it nothing shows.
    cairo_push_group(cr);
    cairo_new_path(cr);
    CGContextAddRect(c, rect);
    cairo_clip(cr);
}

CGRect CGContextGetClipBoundingBox(const CGContextRef& c) {
    if (!c) return CGRectNull;
    double x0, y0, x1, y1;
    cairo_clip_extents(c->cairo(), &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
