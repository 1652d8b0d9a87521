// Drawing contexts: the 2-D drawing state machine (current path, colours,
// line style, transform, clip, blend mode) over a bitmap.
//
// A bitmap context draws into memory of a described layout (see CGImage.h),
// either the caller's or its own. Its origin is bottom-left, y up; image
// contexts made by UIGraphicsBeginImageContextWithOptions start flipped
// (top-left, y down, scaled by their scale) as the UI layer expects. A view
// draws itself into any context after translating and scaling it; every
// context can be written out as a PNG file.
//
// Layouts other than premultiplied/skip-first ARGB in host order are drawn on
// a working copy that is loaded from, and stored back into, the bitmap around
// every drawing call, so code that edits the bitmap's bytes between calls
// (e.g. the image-processing kit working in place) sees and keeps its changes.
// Clip-to-mask is applied when the graphics state that set it is restored (or
// the image is taken); drawing between the two is collected on a layer.
// Transparency layers collect their drawing the same way and are composited
// as a whole when they end (group opacity); the bitmap does not show a layer
// that is still open.
//
// Rendering a view tree (the UI layer's use):
//
//     auto surface = CGContext::createImageContext(windowSize, true, screenScale);
//     UIGraphicsPushContext(surface);          // UI-layer drawing goes here
//     CGContextSaveGState(surface);
//     CGContextTranslateCTM(surface, view.x, view.y);   // points, top-left
//     ... the view draws itself (fills, images, text) ...
//     CGContextRestoreGState(surface);
//     UIGraphicsPopContext();
//     surface->writePNG("screen.png");
//
// A context belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGPath.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGPathDrawingMode {
    kCGPathFill = 0,
    kCGPathEOFill = 1,
    kCGPathStroke = 2,
    kCGPathFillStroke = 3,
    kCGPathEOFillStroke = 4
};
enum CGInterpolationQuality {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4,
};
enum CGBlendMode {
    kCGBlendModeNormal = 0,
    kCGBlendModeMultiply,
    kCGBlendModeScreen,
    kCGBlendModeOverlay,
    kCGBlendModeDarken,
    kCGBlendModeLighten,
    kCGBlendModeColorDodge,
    kCGBlendModeColorBurn,
    kCGBlendModeSoftLight,
    kCGBlendModeHardLight,
    kCGBlendModeDifference,
    kCGBlendModeExclusion,
    kCGBlendModeHue,
    kCGBlendModeSaturation,
    kCGBlendModeColor,
    kCGBlendModeLuminosity,
    kCGBlendModeClear,
    kCGBlendModeCopy,
    kCGBlendModeSourceIn,
    kCGBlendModeSourceOut,
    kCGBlendModeSourceAtop,
    kCGBlendModeDestinationOver,
    kCGBlendModeDestinationIn,
    kCGBlendModeDestinationOut,
    kCGBlendModeDestinationAtop,
    kCGBlendModeXOR,
    kCGBlendModePlusDarker,
    kCGBlendModePlusLighter,
};
enum CGGradientDrawingOptions : unsigned {
    kCGGradientDrawsBeforeStartLocation = 1,
    kCGGradientDrawsAfterEndLocation = 2,
};

class CGGradient {
public:
    struct Stop {
        CGFloat location;
        CGFloat rgba[4];
    };
    explicit CGGradient(std::vector<Stop> stops) : stops_(std::move(stops)) {}
    const std::vector<Stop>& stops() const { return stops_; }

private:
    std::vector<Stop> stops_;
};
using CGGradientRef = std::shared_ptr<const CGGradient>;

// components: count x (space components + alpha); locations: count values in
// 0..1, or nullptr for evenly spaced stops.
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, size_t count);
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef& space, const std::vector<CGColorRef>& colors,
                                         const CGFloat* locations);

class CGContext {
public:
    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    // Whether memory the context owns starts zeroed. Unset only for a caller
    // that paints every pixel opaquely before reading any (a frame whose
    // window covers it): a screen's worth of writing saved per frame.
    enum class Fill { Zeroed, Undefined };

    // A bitmap context (see CGBitmapContextCreate). data may be null: the
    // context then owns memory, zeroed unless `fill` says otherwise. nullptr
    // for an unsupported layout.
    static std::shared_ptr<CGContext> createBitmap(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo info,
                                                   Fill fill = Fill::Zeroed);
    // An image context in the UI layer's convention: size in points, pixels =
    // ceil(size x scale), origin top-left, opaque contexts start white-free
    // (skip-first layout) and transparent ones clear (unless `fill` is
    // Undefined).
    static std::shared_ptr<CGContext> createImageContext(CGSize size, bool opaque, CGFloat scale,
                                                         Fill fill = Fill::Zeroed);

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    CGBitmapInfo bitmapInfo() const { return layout_.info; }
    size_t bitsPerPixel() const { return layout_.bitsPerPixel; }
    CGColorSpaceRef colorSpace() const;
    void* data() const { return data_; }
    CGFloat scale() const { return scale_; }
    bool isFlipped() const { return flipped_; }

    // The drawing target for code that draws with cairo directly (text).
    // Wrap such drawing in beginPaint()/endPaint(), which also cast the
    // state's shadow; beginDrawing()/endDrawing() only keep the bitmap in step.
    cairo_t* cairo() const { return cr_; }
    void beginDrawing();
    void endDrawing();
    void beginPaint();
    void endPaint();
    // Painting operations so far (fills, strokes, images, text, clears), so
    // that a caller can tell whether some drawing code drew anything at all.
    uint64_t paintCount() const { return paintCount_; }

    // A snapshot of the bitmap as an image (the bytes are copied).
    CGImageRef makeImage();
    // The image of a context nobody else holds, made from its own bitmap
    // without a copy (the context ends here); a context that is shared or
    // draws into caller's memory is snapshotted as makeImage() does.
    static CGImageRef imageEndingContext(std::shared_ptr<CGContext> context);
    // The bitmap as a PNG file; false when it cannot be written.
    bool writePNG(const std::string& path);

    // --- state (used by the CGContext* functions) ----------------------------
    struct State {
        CGFloat fill[4] = {0, 0, 0, 1};
        CGFloat stroke[4] = {0, 0, 0, 1};
        CGFloat alpha = 1;
        CGBlendMode blend = kCGBlendModeNormal;
        CGInterpolationQuality interpolation = kCGInterpolationDefault;
        bool antialias = true;
        bool allowsAntialias = true;
        CGSize shadowOffset{0, 0};
        CGFloat shadowBlur = 0;
        CGFloat shadowColor[4] = {0, 0, 0, 0};  // alpha 0: no shadow
        bool maskLayer = false;                 // this state pushed a layer for a mask clip
        bool transparencyLayer = false;         // this state pushed a transparency layer
        bool chained = false;                   // opened by a second mask; ends with the state below it
        CGImageRef mask;
        double maskMatrix[6] = {1, 0, 0, 1, 0, 0};
    };
    State& state() { return states_.back(); }
    size_t stateDepth() const { return states_.size(); }
    void save();
    void restore();
    // A transparency layer (see CGContextBeginTransparencyLayer); `rect`, when
    // given, limits it (user space).
    void beginTransparencyLayer(const CGRect* rect);
    void endTransparencyLayer();
    void applyAntialias();
    void applyBlend();
    void applyMasks();  // composite every pending mask layer (before reading the bitmap)

private:
    CGContext() = default;
    void load();
    void store();
    void restoreOne();
    void compositeLayer(cairo_pattern_t* layer);

    size_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
    PixelLayout layout_;
    CGFloat scale_ = 1;
    bool flipped_ = false;
    void* data_ = nullptr;
    // From calloc/malloc: a zeroed bitmap's pages stay untouched until drawn on.
    struct FreeBytes {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeBytes> owned_;
    std::vector<uint32_t> shadow_;  // working copy for non-native layouts
    bool useShadow_ = false;
    int drawingDepth_ = 0;
    uint64_t paintCount_ = 0;
    bool shadowing_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<State> states_{State{}};
};
using CGContextRef = std::shared_ptr<CGContext>;

// --- bitmap contexts ---------------------------------------------------------
// bytesPerRow 0 lets the context choose (width x 4 rounded up to 32 bytes).
// data must hold height x bytesPerRow bytes and outlive the context.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   const CGColorSpaceRef& space, CGBitmapInfo info);
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c);
void* CGBitmapContextGetData(const CGContextRef& c);
size_t CGBitmapContextGetWidth(const CGContextRef& c);
size_t CGBitmapContextGetHeight(const CGContextRef& c);
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c);
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c);
size_t CGBitmapContextGetBitsPerComponent(const CGContextRef& c);
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c);
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c);
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& c);

// --- graphics state ----------------------------------------------------------
// Every function accepts a null context and then does nothing.
void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t);
// The user-to-device transform, device space having its origin bottom-left.
CGAffineTransform CGContextGetCTM(const CGContextRef& c);
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha);
void CGContextSetLineWidth(const CGContextRef& c, CGFloat width);
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap);
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join);
void CGContextSetMiterLimit(const CGContextRef& c, CGFloat limit);
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count);
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode);
void CGContextSetShouldAntialias(const CGContextRef& c, bool on);
void CGContextSetAllowsAntialiasing(const CGContextRef& c, bool on);
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q);
// Painting casts a shadow of the colour, blurred by `blur` (about twice the
// spread's standard deviation) and moved by `offset` in the context's base
// space: points, y down in image contexts, y up in bitmap contexts; the
// current transform does not move or scale it. A null colour, or a clear
// one, turns shadows off. Saved and restored with the graphics state.
void CGContextSetShadowWithColor(const CGContextRef& c, CGSize offset, CGFloat blur, const CGColorRef& color);
// Black at one-third alpha.
void CGContextSetShadow(const CGContextRef& c, CGSize offset, CGFloat blur);
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c);

// --- paths -------------------------------------------------------------------
void CGContextBeginPath(const CGContextRef& c);
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x,
                              CGFloat y);
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cx, CGFloat cy, CGFloat x, CGFloat y);
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise);
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
void CGContextAddRect(const CGContextRef& c, CGRect rect);
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path);
void CGContextClosePath(const CGContextRef& c);
bool CGContextIsPathEmpty(const CGContextRef& c);
// In user space; CGRectNull when the path is empty.
CGRect CGContextGetPathBoundingBox(const CGContextRef& c);

// --- painting ----------------------------------------------------------------
void CGContextFillPath(const CGContextRef& c);
void CGContextEOFillPath(const CGContextRef& c);
void CGContextStrokePath(const CGContextRef& c);
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode);
void CGContextFillRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width);
void CGContextClearRect(const CGContextRef& c, CGRect rect);
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect);
// Draws the image upright in a bottom-left context: its top row meets the
// rect's maximum y (so in a flipped context it appears upside down, as on the
// original platform).
void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);
void CGContextDrawTiledImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);
void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& g, CGPoint start, CGPoint end,
                                 unsigned options);
void CGContextDrawRadialGradient(const CGContextRef& c, const CGGradientRef& g, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius, unsigned options);

// --- transparency layers -----------------------------------------------------
// Later drawing goes onto a fully transparent layer, which
// CGContextEndTransparencyLayer composites as a whole with the alpha, blend
// mode and shadow that the graphics state had at the beginning: shapes drawn
// at alpha 0.5 inside a layer do not show through each other, the group is
// half transparent. Inside the layer the state is the one at the beginning
// with alpha 1, normal blending and no shadow. Begin saves the graphics state
// and End restores it (closing states saved inside and not restored); they
// pair like CGContextSaveGState and CGContextRestoreGState. Layers nest.
// `auxiliaryInfo` is accepted and ignored.
void CGContextBeginTransparencyLayer(const CGContextRef& c, const Value& auxiliaryInfo = Value());
// A layer limited to `rect` (user space): drawing outside it is dropped.
void CGContextBeginTransparencyLayerWithRect(const CGContextRef& c, CGRect rect, const Value& auxiliaryInfo = Value());
// Does nothing without an open layer.
void CGContextEndTransparencyLayer(const CGContextRef& c);

// --- clipping ----------------------------------------------------------------
void CGContextClip(const CGContextRef& c);
void CGContextEOClip(const CGContextRef& c);
void CGContextClipToRect(const CGContextRef& c, CGRect rect);
// Grey images give their luminance as coverage, images with alpha their
// alpha, image masks (CGImageMaskCreate) the inverse of their samples.
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask);
CGRect CGContextGetClipBoundingBox(const CGContextRef& c);
