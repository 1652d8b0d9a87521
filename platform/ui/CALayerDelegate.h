// CALayerDelegate: the object a layer asks to draw, lay out and animate it.
// A view is its layer's delegate. Every method is optional; each base body
// is what the layer does when the delegate does not implement it.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/graphics/CGContext.h"
#include "platform/runtime/Object.h"

class CALayer;

class CALayerDelegate {
public:
    virtual ~CALayerDelegate() = default;

    // Sets the layer's contents itself. Absent: the layer draws a backing
    // store through drawInContext (and so drawLayerInContext).
    virtual rt::Optional<void> displayLayer(CALayer& layer) {
        (void)layer;
        return rt::notImplemented;
    }
    // Draws into the backing store (user space: the layer's bounds, top-left).
    virtual void drawLayerInContext(CALayer& layer, const CGContextRef& context);
    // Lays out the layer's sublayers (a view runs its layout here).
    virtual void layoutSublayersOfLayer(CALayer& layer) { (void)layer; }
    // The action for a change of `key`: an object that is a CAAction, the
    // null object to stop looking (no action), or nil to go on looking.
    virtual Value actionForLayerForKey(CALayer& layer, const std::string& key) {
        (void)layer;
        (void)key;
        return Value();
    }
    // Not the platform's: whether the layer may display now. A view allows it
    // only while it is in a window, so that drawRect: never runs outside one;
    // the layer then keeps its display request for later.
    virtual bool layerMayDisplay(CALayer& layer) {
        (void)layer;
        return true;
    }
};
