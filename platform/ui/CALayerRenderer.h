// CALayerRenderer: draws a layer tree into a context with the layers'
// presentation values: background, contents (placed by contentsGravity, cut
// by contentsRect), sublayers by zPosition, border above them, corner radius
// clipping under masksToBounds, shadows, mask layers and opacity composited
// as a group. Hidden layers and layers of opacity 0 are skipped.
//
// The context's user space must be top-left (an image context, as
// UIGraphicsBeginImageContext or CGContext::createImageContext make); the
// renderer draws in it through platform/graphics only.
//
// Main thread only (it reads live layers).
#pragma once

#include "platform/graphics/CGContext.h"

class CALayer;

class CALayerRenderer {
public:
    // The layer in its own space (its bounds), its opacity applied, its
    // position and transform not: what renderInContext draws.
    static void renderLayer(CALayer& layer, const CGContextRef& context);
    // Whether renderLayer paints every pixel of a context of the layer's size
    // at `scale` opaquely, whatever the context held (an opaque, plain
    // background on whole pixels).
    static bool paintsEveryPixel(CALayer& layer, CGFloat scale);
    // The layer in its superlayer's space (position and transform applied):
    // how a sublayer, or a window on the screen, is drawn.
    static void renderLayerInSuperlayerSpace(CALayer& layer, const CGContextRef& context);
    // The rectangle of the bounds where contents of `contentSize` points go
    // for the gravity (unknown gravities resize).
    static CGRect gravityRect(const std::string& gravity, CGRect bounds, CGSize contentSize);
};
