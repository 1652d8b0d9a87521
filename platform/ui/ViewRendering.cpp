/*
 * A picture starts with the update pass, then the preparation of the views, and the image and PNG
 * functions wrap or write the bitmap that results. A single view is drawn from its layer in its
 * own space, while the screen is filled first and its windows are drawn in turn at their places.
 * The context is pushed as the current one before layers draw and popped afterwards. A bitmap that
 * cannot be made gives null, or false from the PNG functions.
 */
#include "platform/ui/ViewRendering.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/CALayerRenderer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIWindow.h"

namespace {

// A negative scale falls back to the main screen's as well, not just 0.
CGFloat effectiveScale(CGFloat scale) { return scale > 0 ? scale : UIScreen::mainScreen()->scale(); }

}  // namespace

CGContextRef renderViewToContext(UIView& view, CGFloat scale) {
    UIUpdateCycle::runPass();
    if (!view.window()) view.layoutIfNeeded();
    view.prepareTreeForPicture();
    // Read after layout, which may have changed the bounds the bitmap must match.
    const CGSize size = view.bounds().size;
    scale = effectiveScale(scale);
    // A view that covers itself opaquely (a window, a screen) overwrites every
    // pixel: the bitmap need not be cleared first.
    const auto fill =
        CALayerRenderer::paintsEveryPixel(*view.layer(), scale) ? CGContext::Fill::Undefined : CGContext::Fill::Zeroed;
    auto context = CGContext::createImageContext(size, false, scale, fill);
    if (!context) return nullptr;
    UIGraphicsPushContext(context);
    view.layer()->renderInContext(context);
    UIGraphicsPopContext();
    return context;
}

std::shared_ptr<UIImage> renderViewImage(UIView& view, CGFloat scale) {
    auto context = renderViewToContext(view, scale);
    if (!context) return nullptr;
    // The scale passed in may be 0, so it is resolved again: the image must carry the scale its
    // bitmap was drawn at.
    return UIImage::imageWithCGImage(context->makeImage(), effectiveScale(scale));
}

bool renderViewToPNG(UIView& view, const std::string& path, CGFloat scale) {
    auto context = renderViewToContext(view, scale);
    return context && context->writePNG(path);
}

CGContextRef renderScreenToContext(CGFloat scale) {
    UIUpdateCycle::runPass();
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto context = CGContext::createImageContext(screen.size, true, effectiveScale(scale));
    if (!context) return nullptr;
    CGContextSetGrayFillColor(context, 0, 1);
    CGContextFillRect(context, screen);
    UIGraphicsPushContext(context);
    // A copy of the list that holds its windows: both loops walk the same ones even if preparing
    // one changes the application's list.
    auto windows = UIApplication::sharedApplication()->windows();
    for (auto& window : windows) window->prepareTreeForPicture();
    for (auto& window : windows) {
        if (window->hidden()) continue;
        window->layer()->displayTreeIfNeeded();
        CALayerRenderer::renderLayerInSuperlayerSpace(*window->layer(), context);
    }
    UIGraphicsPopContext();
    return context;
}

std::shared_ptr<UIImage> renderScreenImage(CGFloat scale) {
    auto context = renderScreenToContext(scale);
    if (!context) return nullptr;
    return UIImage::imageWithCGImage(context->makeImage(), effectiveScale(scale));
}

bool renderScreenToPNG(const std::string& path, CGFloat scale) {
    auto context = renderScreenToContext(scale);
    return context && context->writePNG(path);
}
