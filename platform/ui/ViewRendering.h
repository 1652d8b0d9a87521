// ViewRendering: pictures of views and of the whole screen, drawn with the
// layers' presentation values through platform/graphics (CALayerRenderer).
// Before drawing, the update pass runs (and a view outside a window is laid
// out), so what is drawn is what the next frame would show, and every shown
// view of what is drawn brings content drawn elsewhere (a web page) up to
// this moment (UIView::prepareForPicture).
//
// The screen picture is opaque black with every shown window drawn on it by
// level, then in the order shown; views and windows that are hidden are
// skipped. Scale 0 means the main screen's scale.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGContext.h"

class UIView;
class UIImage;

// The view in its own bounds (its position and transform not applied).
CGContextRef renderViewToContext(UIView& view, CGFloat scale = 2);
std::shared_ptr<UIImage> renderViewImage(UIView& view, CGFloat scale = 2);
// False when the file cannot be written.
bool renderViewToPNG(UIView& view, const std::string& path, CGFloat scale = 2);

CGContextRef renderScreenToContext(CGFloat scale = 2);
std::shared_ptr<UIImage> renderScreenImage(CGFloat scale = 0);
bool renderScreenToPNG(const std::string& path, CGFloat scale = 2);
