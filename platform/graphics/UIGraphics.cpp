/*
 * Keeps the stack of drawing contexts that UI drawing code uses implicitly, and the screen scale.
 * Each thread has its own stack, and its top is the current context; the scale is shared by the
 * whole process. Push pairs with Pop and Begin with End, and the pairs must nest.
 */
#include "platform/graphics/UIGraphics.h"

#include <atomic>
#include <fstream>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace {

std::atomic<double> gScreenScale{2.0};

struct Entry {
    CGContextRef context;
    // True for contexts made by a Begin call, false for pushed ones. Pop and End each remove only
    // their own kind and otherwise do nothing.
    bool imageContext;
};

std::vector<Entry>& stack() {
    thread_local std::vector<Entry> s;
    return s;
}

}  // namespace

CGFloat GraphicsMainScreenScale() { return gScreenScale.load(); }
void GraphicsSetMainScreenScale(CGFloat scale) {
    // Zero, negative and NaN values are ignored, so the stored scale stays positive.
    if (scale > 0) gScreenScale.store(scale);
}

CGContextRef UIGraphicsGetCurrentContext() { return stack().empty() ? nullptr : stack().back().context; }

void UIGraphicsPushContext(const CGContextRef& context) {
    if (context) stack().push_back({context, false});
}

void UIGraphicsPopContext() {
    if (!stack().empty() && !stack().back().imageContext) stack().pop_back();
}

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    // A scale of 0 or less means the screen's scale, which starts at 2.
    if (scale <= 0) scale = GraphicsMainScreenScale();
    auto c = CGContext::createImageContext(size, opaque, scale);
    if (c) stack().push_back({c, true});
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    // A pushed context on top hides an image context below it, and the result is then null.
    if (stack().empty() || !stack().back().imageContext) return nullptr;
    const auto& c = stack().back().context;
    return UIImage::imageWithCGImage(c->makeImage(), c->scale(), UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
    if (!stack().empty() && stack().back().imageContext) stack().pop_back();
}

void UIRectFill(CGRect rect) { CGContextFillRect(UIGraphicsGetCurrentContext(), rect); }

void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    // Saving and restoring keeps the blend mode from affecting later drawing.
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, mode);
    CGContextFillRect(c, rect);
    CGContextRestoreGState(c);
}

bool UIGraphicsWritePNGFile(const std::string& path, CGSize points, CGFloat scale,
                            const std::function<void(const CGContextRef&)>& draw) {
    // The pixel size is worked out here and the context has scale 1: 100 by 50 points at scale 2
    // gives 200 by 100 pixels, and the transform below lets draw work in points.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(points.width * scale, points.height * scale), false, 1);
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return false;
    CGContextScaleCTM(c, scale, scale);
    // The callback must pop whatever it pushes, or the image call below finds the wrong context on
    // top.
    draw(c);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const Value data = UIImagePNGRepresentation(image);
    // Leaves before the file is opened, so a failed encoding does not truncate an existing file.
    if (data.bytes().empty()) return false;
    const Bytes& png = data.bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(out);
}
