// CALayerAnimationEngine: how the animation system plugs into layers. Layers
// store the animation objects added to them (CALayer::addAnimationForKey);
// the engine is told of each addition and removal and writes presentation
// values: what a layer shows at a moment, which rendering and
// presentationLayer() read. Without an engine (or without animations)
// presentation equals the model.
//
// One engine for the process, installed with CALayer::setAnimationEngine
// (at start-up). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/CGContext.h"

class CALayer;
class NSObject;

class CALayerAnimationEngine {
public:
    virtual ~CALayerAnimationEngine() = default;

    // After the animation was stored under `key` ("" for none).
    virtual void layerDidAddAnimation(CALayer& layer, const std::string& key,
                                      const std::shared_ptr<NSObject>& animation) {
        (void)layer, (void)key, (void)animation;
    }
    // After the animation was taken off the layer (removed, replaced, or the
    // layer removed all).
    virtual void layerDidRemoveAnimation(CALayer& layer, const std::string& key,
                                         const std::shared_ptr<NSObject>& animation) {
        (void)layer, (void)key, (void)animation;
    }
    // Writes the animated values at `time` (CACurrentMediaTime seconds) into
    // `presentation`, a detached copy of `model` holding the model values.
    virtual void applyAnimations(const CALayer& model, CALayer& presentation, double time) = 0;
    // Draws one layer for the renderer: `drawLayer` draws it as `shown`
    // (its presentation) in its own space. The base just calls it; an engine
    // with transitions composites the layer's earlier look with it here.
    virtual void renderLayer(CALayer& model, const CALayer& shown, const CGContextRef& context,
                             const std::function<void()>& drawLayer) {
        (void)model, (void)shown, (void)context;
        drawLayer();
    }
};
