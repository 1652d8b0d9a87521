/*
 * Draws a backdrop by copying pixels already in the bitmap context, blurring the copy, painting it
 * back over the same place and filling the bounds with a tint. One table turns a style into
 * radius, grey level and alpha, and the effect object looks it up on each call. Setting the view's
 * effect pushes those values into its backdrop layer. Drawing reads just the layer's two
 * properties and not the effect, so an animation can vary them on its own.
 */
#include "platform/ui/UIVisualEffectView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/graphics/vImage.h"

namespace {

struct StyleLook {
    CGFloat radius;  // points
    CGFloat white, alpha;
};

StyleLook lookOf(UIBlurEffectStyle style) {
    switch (style) {
        case UIBlurEffectStyleExtraLight: return {10, 0.97, 0.6};
        case UIBlurEffectStyleDark: return {10, 0.11, 0.73};
        case UIBlurEffectStyleRegular: return {10, 1, 0.3};
        case UIBlurEffectStyleProminent: return {10, 0.97, 0.5};
        default: break;
    }
    // Relies on the enum listing the materials as three runs of five in the same order.
    // ThickMaterialDark is 19: (19 - 6) % 5 = 3 picks radius 15 and alpha 0.7, and 19 >= 16 picks
    // the dark grey 0.12.
    if (style >= UIBlurEffectStyleSystemUltraThinMaterial && style <= UIBlurEffectStyleSystemChromeMaterialDark) {
        // Five materials from thin to thick, each in the adaptive (light
        // here), light and dark appearance.
        const int64_t material = (style - UIBlurEffectStyleSystemUltraThinMaterial) % 5;
        const bool dark = style >= UIBlurEffectStyleSystemUltraThinMaterialDark;
        static const CGFloat alphas[5] = {0.25, 0.4, 0.55, 0.7, 0.8};
        static const CGFloat radii[5] = {8, 10, 12, 15, 15};
        return {radii[material], dark ? 0.12 : 0.97, alphas[material]};
    }
    return {10, 1, 0.3};  // light
}

// Copies the pixels of `rect` (device pixels, row 0 at the top) out of a
// 32-bit context.
std::vector<uint32_t> readPixels(const CGContextRef& c, size_t x, size_t y, size_t w, size_t h) {
    std::vector<uint32_t> px(w * h);
    const auto* base = static_cast<const uint8_t*>(c->data());
    // Source rows are bytesPerRow apart, which may be more than w * 4; the copy is packed without
    // padding. The caller must keep the rectangle inside the bitmap.
    for (size_t row = 0; row < h; ++row) std::memcpy(&px[row * w], base + (y + row) * c->bytesPerRow() + x * 4, w * 4);
    return px;
}

void boxBlur(std::vector<uint32_t>& px, size_t w, size_t h, uint32_t radius) {
    std::vector<uint32_t> tmp(px.size());
    vImage_Buffer a{px.data(), h, w, w * 4}, b{tmp.data(), h, w, w * 4};
    const Pixel_8888 none = {0, 0, 0, 0};
    // The kernel has to be odd so that it centres on a pixel.
    const uint32_t k = 2 * radius + 1;
    // The swap exchanges just the two descriptors. Pixels go px to tmp, tmp to px, px to tmp, so
    // after three passes the result lies in tmp and the vectors are swapped to hand it back in px.
    for (int pass = 0; pass < 3; ++pass) {
        vImageBoxConvolve_ARGB8888(&a, &b, nullptr, 0, 0, k, k, none, kvImageEdgeExtend);
        std::swap(a, b);
    }
    if (a.data != px.data()) px.swap(tmp);
}

// Blurs what is drawn under `rect` (user space) in place.
void blurUnder(const CGContextRef& c, CGRect rect, CGFloat radius) {
    // Without 32-bit pixels in memory there is no blur, but the caller still lays the tint.
    if (!c->data() || c->bitsPerPixel() != 32) return;
    c->beginDrawing();  // the bitmap up to date
    c->endDrawing();
    const CGAffineTransform m = CGContextGetCTM(c);  // to device space, origin bottom-left
    const CGRect device = CGRectApplyAffineTransform(rect, m);
    const double W = double(c->width()), H = double(c->height());
    // Edges round outward to whole pixels, then clamp to the bitmap.
    const double x0 = std::clamp(std::floor(device.origin.x), 0.0, W);
    const double x1 = std::clamp(std::ceil(device.origin.x + device.size.width), 0.0, W);
    // Device y grows upward while rows count down from the top: with H = 80, y from 20 to 50
    // becomes rows 30 to 60.
    const double top = std::clamp(std::floor(H - (device.origin.y + device.size.height)), 0.0, H);
    const double bottom = std::clamp(std::ceil(H - device.origin.y), 0.0, H);
    // Also ensures that the buffers below are not empty.
    if (x1 <= x0 || bottom <= top) return;
    // Length of a one-point horizontal step in pixels, which stays right when the view is rotated.
    const double pixelsPerPoint = std::hypot(m.a, m.b);
    // Radius 10 at 2 pixels per point gives r = 10, a kernel of 21. Each of the three passes
    // reaches r pixels further, hence the margin of 3 * r.
    const auto r = static_cast<uint32_t>(std::max(1.0, std::round(radius * pixelsPerPoint / 2)));
    // Read a margin round the view so that its edges blur with what is next to them.
    const double margin = 3.0 * r;
    const size_t rx = size_t(std::max(0.0, x0 - margin)), ry = size_t(std::max(0.0, top - margin));
    const size_t rw = size_t(std::min(W, x1 + margin)) - rx, rh = size_t(std::min(H, bottom + margin)) - ry;
    auto px = readPixels(c, rx, ry, rw, rh);
    boxBlur(px, rw, rh, r);
    // Offset of the view inside the pixels read. It is the full margin, or less near the bitmap's
    // edge: x0 = 12 with margin 30 gives rx = 0 and ox = 12.
    const size_t ox = size_t(x0) - rx, oy = size_t(top) - ry, w = size_t(x1 - x0), h = size_t(bottom - top);
    // Only the view's own part is copied out, so the blurred margin is not painted over its
    // neighbours.
    std::vector<uint8_t> bytes(w * h * 4);
    for (size_t row = 0; row < h; ++row) std::memcpy(&bytes[row * w * 4], &px[(oy + row) * rw + ox], w * 4);
    CGImageRef image =
        CGImageCreate(w, h, 8, 32, w * 4, c->colorSpace(), c->bitmapInfo(),
                      CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, false, kCGRenderingIntentDefault);
    if (!image) return;
    // Back to user space: the device rectangle's bounding box there.
    const CGRect pixels{{x0, H - bottom}, {x1 - x0, bottom - top}};
    const CGRect target = CGRectApplyAffineTransform(pixels, CGAffineTransformInvert(m));
    UIImage::imageWithCGImage(image, pixelsPerPoint > 0 ? pixelsPerPoint : 1)->drawInContext(c, target);
}

}  // namespace

// --- the effect -------------------------------------------------------------------------

std::shared_ptr<UIBlurEffect> UIBlurEffect::effectWithStyle(UIBlurEffectStyle style) {
    auto effect = make<UIBlurEffect>();
    effect->setStyle(style);
    return effect;
}

CGFloat UIBlurEffect::blurRadius() const { return lookOf(style_).radius; }

// The dark style over white gives 0.11 * 0.73 + 1 * 0.27, about 0.35 or 89 of 255.
CGColorRef UIBlurEffect::tintColor() const {
    const StyleLook look = lookOf(style_);
    return CGColorCreateGenericGray(look.white, look.alpha);
}

// --- the layer ---------------------------------------------------------------------------

void UIVisualEffectBackdropLayer::drawPresentedContent(const CGContextRef& c) const {
    const CGRect b = bounds();
    // The blur must come before the tint, or the tint would be read back and blurred too. A radius
    // near zero skips the costly read-back.
    if (blurRadius_ > 0.01) blurUnder(c, b, blurRadius_);
    if (effectTint_ && effectTint_->alpha() > 0) {
        CGContextSaveGState(c);
        CGContextSetFillColorWithColor(c, effectTint_);
        CGContextFillRect(c, b);
        CGContextRestoreGState(c);
    }
}

// --- the view -----------------------------------------------------------------------------

std::shared_ptr<UIVisualEffectView> UIVisualEffectView::viewWithEffect(const std::shared_ptr<UIVisualEffect>& effect) {
    auto view = make<UIVisualEffectView>();
    view->initWithEffect(effect);
    return view;
}

void UIVisualEffectView::initWithEffect(const std::shared_ptr<UIVisualEffect>& effect) {
    initWithFrame(CGRectZero);
    setEffect(effect);
}

void UIVisualEffectView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // A repeated call keeps the first content view and the subviews in it.
    if (contentView_) return;
    contentView_ = makeView(bounds());
    contentView_->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    addSubview(contentView_);
}

Class UIVisualEffectView::layerClass() const { return UIVisualEffectBackdropLayer::staticClass(); }

void UIVisualEffectView::effectDidChange() {
    auto backdrop = std::dynamic_pointer_cast<UIVisualEffectBackdropLayer>(layer());
    if (!backdrop) return;
    // No effect, or one that is not a blur, gives radius 0 and a fully transparent tint. The tint
    // is a colour and not null, so a fade has a colour at both ends: halfway to the light style
    // the layer shows radius 5 and alpha 0.15.
    auto blur = std::dynamic_pointer_cast<UIBlurEffect>(effect_);
    backdrop->setBlurRadius(blur ? blur->blurRadius() : 0);
    backdrop->setEffectTint(blur ? blur->tintColor() : CGColorCreateGenericGray(0, 0));
}

RT_REGISTER(UIVisualEffect);
RT_CLASS_DEFINED(UIVisualEffect)
RT_REGISTER(UIBlurEffect, RT_CLASS_OP("effectWithStyle:", &UIBlurEffect::effectWithStyle));
RT_CLASS_DEFINED(UIBlurEffect)
RT_REGISTER(UIVisualEffectBackdropLayer);
RT_CLASS_DEFINED(UIVisualEffectBackdropLayer)
RT_REGISTER(UIVisualEffectView);
RT_CLASS_DEFINED(UIVisualEffectView)
