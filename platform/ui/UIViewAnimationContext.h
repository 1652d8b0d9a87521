// UIViewAnimationContext: what an animation block is while it runs, the seam
// between views and the animation system. UIView::animateWith... pushes one
// around the block (UIView::pushAnimationContext); each change of an
// animatable property of a view's layer inside the block asks it for an
// action. The model value is already set when the action runs (the action's
// arguments hold the previous value), so views always read their final
// values, as on the platform.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class UIView;
class CALayer;

class UIViewAnimationContext {
public:
    virtual ~UIViewAnimationContext() = default;
    // The action (an object that is a CAAction) that animates the change of
    // `key` of `view`'s layer, or nil for none.
    virtual Value actionForLayerOfViewForKey(UIView& view, CALayer& layer, const std::string& key) = 0;
};
