// The UI layer's drawing helpers: a per-thread stack of current contexts,
// image contexts (begin, draw, take the image, end) and the screen scale
// used when a caller passes scale 0.
//
// Each thread has its own stack, so background image work never sees the
// main thread's context. Push/pop and begin/end must pair on one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/CGContext.h"

class UIImage;

// The main screen's scale (points to pixels); 2 until the UI layer sets it.
CGFloat GraphicsMainScreenScale();
void GraphicsSetMainScreenScale(CGFloat scale);

// The context on top of this thread's stack, or nullptr.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(const CGContextRef& context);
void UIGraphicsPopContext();

// Pushes a new image context (top-left origin, scaled); scale 0 means the
// main screen's scale. A zero or negative size pushes nothing.
void UIGraphicsBeginImageContext(CGSize size);  // opaque NO, scale 1
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// The current image context's picture, or nullptr when the current context
// is not an image context.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
// Pops the current context if it is an image context.
void UIGraphicsEndImageContext();

// Draws a picture of `points` at `scale` pixels a point (the block draws in
// points on a fresh transparent image context) and writes it to `path` as a
// PNG file; false when nothing was drawn or the file could not be written.
bool UIGraphicsWritePNGFile(const std::string& path, CGSize points, CGFloat scale,
                            const std::function<void(const CGContextRef&)>& draw);

// Fills a rectangle of the current context with its fill colour.
void UIRectFill(CGRect rect);
void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode);
