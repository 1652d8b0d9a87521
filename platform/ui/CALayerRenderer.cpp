#include "platform/ui/CALayerRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/UIImage.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/CALayerAnimationEngine.h"

namespace {

CGPathRef shapeOf(CGRect bounds, CGFloat radius) {
    radius = std::min(radius, std::min(bounds.size.width, bounds.size.height) / 2);
    if (radius <= 0) return CGPathCreateWithRect(bounds, nullptr);
    return CGPathCreateWithRoundedRect(bounds, radius, radius, nullptr);
}

void fillPath(const CGContextRef& c, const CGPathRef& path, const CGColorRef& color) {
    CGContextSetFillColorWithColor(c, color);
    CGContextBeginPath(c);
    CGContextAddPath(c, path);
    CGContextFillPath(c);
}

void clipToPath(const CGContextRef& c, const CGPathRef& path) {
    CGContextBeginPath(c);
    CGContextAddPath(c, path);
    CGContextClip(c);
}

bool visibleColor(const CGColorRef& color) { return color && color->alpha() > 0; }

// The shadow of an explicit path: the path filled with the shadow set in a
// layer of its own, then the path's inside cut out of that layer, so that only
// the shadow outside the shape shows. (A clip would not do: the context shadows
// what survives its clip, not the whole shape.)
void drawPathShadow(const CALayer& l, const CGContextRef& c) {
    const CGPathRef& path = l.shadowPath();
    if (CGRectIsNull(CGPathGetBoundingBox(path))) return;
    CGContextSaveGState(c);
    CGContextBeginTransparencyLayer(c);
    CGContextSetShadowWithColor(
        c, l.shadowOffset(), l.shadowRadius() * 2,
        CGColorCreateCopyWithAlpha(l.shadowColor(), l.shadowColor()->alpha() * l.shadowOpacity()));
    fillPath(c, path, CGColorCreateGenericGray(0, 1));
    CGContextSetShadowWithColor(c, {0, 0}, 0, nullptr);
    CGContextSetBlendMode(c, kCGBlendModeDestinationOut);
    fillPath(c, path, CGColorCreateGenericGray(0, 1));
    CGContextEndTransparencyLayer(c);
    CGContextRestoreGState(c);
}

// The mask's alpha as an image over `bounds`, stored upside down so that
// clipping with it in a top-left context puts it upright.
CGImageRef maskImage(CALayer& mask, CGRect bounds, CGFloat scale) {
    auto m = CGContext::createImageContext(bounds.size, false, scale);
    if (!m) return nullptr;
    CGContextTranslateCTM(m, 0, bounds.size.height);
    CGContextScaleCTM(m, 1, -1);
    CGContextTranslateCTM(m, -bounds.origin.x, -bounds.origin.y);
    CALayerRenderer::renderLayerInSuperlayerSpace(mask, m);
    return m->makeImage();
}

// Contents that map one image pixel to one device pixel go on whole device
// pixels: placed between pixels they would only be resampled (blurred, and
// composited through the slow filtered path) for a shift under half a pixel.
CGRect pixelAligned(const CGContextRef& c, CGRect target, const CGImageRef& image) {
    const CGAffineTransform m = CGContextGetCTM(c);
    auto exact = [](double device, size_t pixels) { return std::abs(std::abs(device) - double(pixels)) < 1e-6; };
    if (m.b != 0 || m.c != 0 || !exact(m.a * target.size.width, image->width()) ||
        !exact(m.d * target.size.height, image->height()))
        return target;
    const CGPoint device = CGPointApplyAffineTransform(target.origin, m);
    const CGPoint snapped{std::round(device.x), std::round(device.y)};
    target.origin = CGPointApplyAffineTransform(snapped, CGAffineTransformInvert(m));
    return target;
}

void drawContents(const CALayer& l, const CGContextRef& c) {
    CGImageRef image = l.contents();
    if (!image) return;
    const CGRect unit = l.contentsRect();
    const double w = double(image->width()), h = double(image->height());
    if (unit != CGRect{{0, 0}, {1, 1}}) {
        image = CGImageCreateWithImageInRect(
            image, {{unit.origin.x * w, unit.origin.y * h}, {unit.size.width * w, unit.size.height * h}});
        if (!image) return;
    }
    const CGFloat scale = l.contentsScale() > 0 ? l.contentsScale() : 1;
    const CGSize size{double(image->width()) / scale, double(image->height()) / scale};
    CGRect target = CALayerRenderer::gravityRect(l.contentsGravity(), l.bounds(), size);
    if (l.contentsGravity() == kCAGravityResize && image->width() == size_t(std::ceil(target.size.width * scale)) &&
        image->height() == size_t(std::ceil(target.size.height * scale)))
        target.size = size;  // a backing store of the bounds: its last, partly covered pixel is not a stretch
    UIImage::imageWithCGImage(image, scale)->drawInContext(c, pixelAligned(c, target, image));
}

void drawBorder(const CALayer& l, const CGContextRef& c) {
    const CGFloat width = l.borderWidth();
    if (width <= 0 || !visibleColor(l.borderColor())) return;
    const CGRect b = l.bounds();
    const CGRect inset = CGRectInset(b, width / 2, width / 2);
    if (inset.size.width < 0 || inset.size.height < 0) return;
    CGContextSetStrokeColorWithColor(c, l.borderColor());
    CGContextSetLineWidth(c, width);
    CGContextBeginPath(c);
    CGContextAddPath(c, shapeOf(inset, std::max<CGFloat>(0, l.cornerRadius() - width / 2)));
    CGContextStrokePath(c);
}

void drawBody(CALayer& model, const CALayer& l, const CGContextRef& c);

// Whether the layer, drawn as it shows now, paints its bounds opaquely: a
// plain, square, fully opaque background, not animated (a transition may
// show through it).
bool paintsOpaqueBackground(const CALayer& model, const CALayer& shown) {
    return !model.hasAnimations() && !model.mask() && !shown.hidden() && shown.opacity() >= 1 &&
           shown.cornerRadius() <= 0 && shown.backgroundColor() && shown.backgroundColor()->alpha() >= 1;
}

// Where the sublayer paints opaquely in its superlayer's space (not turned),
// else null.
CGRect opaqueRect(CALayer& sub) {
    std::shared_ptr<const CALayer> shown = sub.presentationForRendering();
    if (!paintsOpaqueBackground(sub, *shown)) return CGRectNull;
    const CGAffineTransform t = shown->transformToSuperlayer();
    if (t.b != 0 || t.c != 0) return CGRectNull;
    return CGRectApplyAffineTransform(shown->bounds(), t);
}

// Whether opaque sublayers hide the whole of `bounds`: one covers it, or
// bands across its whole width (rows of a list, the parts of a stack) cover
// it from top to bottom. Such a background is not painted: a full screen's
// fill saved for a window under a view of its size, or a table under its rows.
// Coverage is counted in whole device pixels: a pixel that covers only partly
// (an edge between pixels) blends with what is under it, which must then be
// painted.
bool backgroundHidden(const std::vector<std::shared_ptr<CALayer>>& sublayers, CGRect bounds, const CGContextRef& c) {
    const CGAffineTransform m = CGContextGetCTM(c);
    if (m.b != 0 || m.c != 0) return false;
    const CGRect area = CGRectApplyAffineTransform(bounds, m);
    const CGFloat left = std::floor(CGRectGetMinX(area)), right = std::ceil(CGRectGetMaxX(area));
    const CGFloat top = std::floor(CGRectGetMinY(area)), bottom = std::ceil(CGRectGetMaxY(area));
    constexpr CGFloat kSlack = 1e-6;
    std::vector<std::pair<CGFloat, CGFloat>> bands;
    for (auto& sub : sublayers) {
        CGRect r = opaqueRect(*sub);
        if (CGRectIsNull(r)) continue;
        r = CGRectApplyAffineTransform(r, m);
        if (CGRectGetMinX(r) > left + kSlack || CGRectGetMaxX(r) < right - kSlack) continue;
        if (CGRectGetMaxY(r) > top && CGRectGetMinY(r) < bottom) bands.emplace_back(CGRectGetMinY(r), CGRectGetMaxY(r));
    }
    std::sort(bands.begin(), bands.end());
    CGFloat covered = top;  // every pixel row above is covered whole
    for (auto [from, to] : bands) {
        if (from > covered + kSlack) return false;
        covered = std::max(covered, std::floor(to + kSlack));
    }
    return covered >= bottom - kSlack;
}

// The body through the engine, which may composite a transition around it.
void drawThroughEngine(CALayer& model, const CALayer& l, const CGContextRef& c) {
    if (auto engine = CALayer::animationEngine()) engine->renderLayer(model, l, c, [&] { drawBody(model, l, c); });
    else drawBody(model, l, c);
}

void drawTree(CALayer& model, const CGContextRef& c, bool ownGeometry) {
    std::shared_ptr<const CALayer> shown = model.presentationForRendering();
    const CALayer& l = *shown;
    if (l.hidden() || !(l.opacity() > 0)) return;
    // A transform that flattens the layer (a scale of 0) leaves nothing to see;
    // the context would skip such a transform and draw the layer unmoved.
    const CGAffineTransform toSuperlayer = l.transformToSuperlayer();
    if (ownGeometry && toSuperlayer.a * toSuperlayer.d - toSuperlayer.b * toSuperlayer.c == 0) return;
    CGContextSaveGState(c);
    if (ownGeometry) CGContextConcatCTM(c, toSuperlayer);
    drawThroughEngine(model, l, c);
    CGContextRestoreGState(c);
}

void drawBody(CALayer& model, const CALayer& l, const CGContextRef& c) {
    const CGRect bounds = l.bounds();
    const CGPathRef shape = shapeOf(bounds, l.cornerRadius());
    const bool shadow = l.shadowOpacity() > 0 && visibleColor(l.shadowColor()) && !l.masksToBounds();
    const bool pathShadow = shadow && l.shadowPath();
    auto mask = model.mask();
    const bool group = l.opacity() < 1 || (shadow && !pathShadow) || mask;

    if (pathShadow) drawPathShadow(l, c);
    if (group) {
        CGContextSaveGState(c);
        if (l.opacity() < 1) CGContextSetAlpha(c, l.opacity());
        if (shadow && !pathShadow)
            CGContextSetShadowWithColor(
                c, l.shadowOffset(), l.shadowRadius() * 2,
                CGColorCreateCopyWithAlpha(l.shadowColor(), l.shadowColor()->alpha() * l.shadowOpacity()));
        CGContextBeginTransparencyLayer(c);
    }
    bool masked = false;
    if (mask) {
        const CGFloat scale = c->scale() > 0 ? c->scale() : 1;
        if (CGImageRef image = maskImage(*mask, bounds, scale)) {
            CGContextSaveGState(c);
            CGContextClipToMask(c, bounds, image);
            masked = true;
        }
    }

    auto sublayers = model.sublayers();
    std::stable_sort(sublayers.begin(), sublayers.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    if (visibleColor(l.backgroundColor()) && !backgroundHidden(sublayers, bounds, c))
        fillPath(c, shape, l.backgroundColor());
    CGContextSaveGState(c);
    if (l.masksToBounds()) clipToPath(c, shape);
    drawContents(l, c);
    l.drawPresentedContent(c);
    l.drawSublayerInstances(c, [&] {
        for (auto& sub : sublayers) drawTree(*sub, c, true);
    });
    CGContextRestoreGState(c);
    drawBorder(l, c);

    if (masked) CGContextRestoreGState(c);
    if (group) {
        CGContextEndTransparencyLayer(c);
        CGContextRestoreGState(c);
    }
}

}  // namespace

void CALayerRenderer::renderLayer(CALayer& layer, const CGContextRef& context) {
    if (!context) return;
    std::shared_ptr<const CALayer> shown = layer.presentationForRendering();
    if (shown->hidden() || !(shown->opacity() > 0)) return;
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, -shown->bounds().origin.x, -shown->bounds().origin.y);
    drawThroughEngine(layer, *shown, context);
    CGContextRestoreGState(context);
}

bool CALayerRenderer::paintsEveryPixel(CALayer& layer, CGFloat scale) {
    std::shared_ptr<const CALayer> shown = layer.presentationForRendering();
    const CGSize pixels{shown->bounds().size.width * scale, shown->bounds().size.height * scale};
    auto whole = [](CGFloat v) { return std::abs(v - std::round(v)) < 1e-6; };
    return paintsOpaqueBackground(layer, *shown) && whole(pixels.width) && whole(pixels.height);
}

void CALayerRenderer::renderLayerInSuperlayerSpace(CALayer& layer, const CGContextRef& context) {
    if (!context) return;
    drawTree(layer, context, true);
}

CGRect CALayerRenderer::gravityRect(const std::string& gravity, CGRect bounds, CGSize content) {
    const CGFloat bw = bounds.size.width, bh = bounds.size.height;
    if (gravity == kCAGravityResizeAspect || gravity == kCAGravityResizeAspectFill) {
        if (content.width <= 0 || content.height <= 0) return bounds;
        const CGFloat sx = bw / content.width, sy = bh / content.height;
        const CGFloat s = gravity == kCAGravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        const CGSize size{content.width * s, content.height * s};
        return {{bounds.origin.x + (bw - size.width) / 2, bounds.origin.y + (bh - size.height) / 2}, size};
    }
    // Anchored gravities: where along each axis (0 start, 0.5 middle, 1 end).
    struct Anchor {
        const char* name;
        CGFloat x, y;
    };
    static const Anchor anchors[] = {
        {kCAGravityCenter, 0.5, 0.5}, {kCAGravityTop, 0.5, 0},      {kCAGravityBottom, 0.5, 1},
        {kCAGravityLeft, 0, 0.5},     {kCAGravityRight, 1, 0.5},    {kCAGravityTopLeft, 0, 0},
        {kCAGravityTopRight, 1, 0},   {kCAGravityBottomLeft, 0, 1}, {kCAGravityBottomRight, 1, 1},
    };
    for (const Anchor& a : anchors) {
        if (gravity != a.name) continue;
        return {{bounds.origin.x + (bw - content.width) * a.x, bounds.origin.y + (bh - content.height) * a.y}, content};
    }
    return bounds;
}
