// CAAnimationEngine: the animation system's engine, installed for every
// layer when the first layer is made (CALayer::setAnimationEngine replaces
// it). It keeps the animations added to layers running on the platform
// clock:
//
//  - Presentation: a layer's presentation values are its model values with
//    its running animations applied at CACurrentMediaTime(), computed when
//    asked (presentationLayer(), rendering); nothing is stored per frame.
//  - Ends: each animation with an end stops exactly at it (a perform on the
//    main run loop, common modes): removed from its layer unless
//    removedOnCompletion is false, then its delegate and stop handlers are
//    told (finished). Removing or replacing an animation before its end
//    tells them "not finished" on the main loop's next turn. The CATransaction
//    open when an animation was added waits for it (completion token).
//  - Frames: while animations run, a CADisplayLink on the main run loop
//    (common modes) ticks 60 times a second, so the update pass (layout,
//    display) runs once per frame as on the device; the tick also drops
//    animations of layers that no longer exist.
//  - Implicit animations: a change of an animatable property of a layer that
//    is not a view's own, in a shown window, animates over the transaction's
//    duration unless actions are disabled (views animate only in blocks).
//  - Transitions: a CATransition added to a layer keeps a picture of the
//    layer as it looked then and cross-fades it into the layer's new look.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"
#include "platform/ui/CALayerAnimationEngine.h"

class CAAnimation;

class CAAnimationEngine : public CALayerAnimationEngine {
public:
    CAAnimationEngine();
    ~CAAnimationEngine() override;

    // The engine installed for layers when it is this kind, else null.
    static std::shared_ptr<CAAnimationEngine> current();

    void layerDidAddAnimation(CALayer& layer, const std::string& key,
                              const std::shared_ptr<NSObject>& animation) override;
    void layerDidRemoveAnimation(CALayer& layer, const std::string& key,
                                 const std::shared_ptr<NSObject>& animation) override;
    void applyAnimations(const CALayer& model, CALayer& presentation, double time) override;
    void renderLayer(CALayer& model, const CALayer& shown, const CGContextRef& context,
                     const std::function<void()>& drawLayer) override;

    // What `layer` would show for `keyPath` now if its model value were
    // `modelValue` (the running animations of that key applied over it):
    // where an animation that begins from the current state starts.
    Value shownValue(const CALayer& layer, const std::string& keyPath, const Value& modelValue) const;
    // Animations running (added and not yet stopped), all layers.
    size_t runningCount() const;
    // Whether the frame ticker is on (tests).
    bool isTicking() const;

    // While one is alive, presentation values are taken `seconds` earlier
    // (a replicator draws each instance this much later than the one before).
    class TimeShift {
    public:
        explicit TimeShift(double seconds);
        ~TimeShift();
        TimeShift(const TimeShift&) = delete;
        TimeShift& operator=(const TimeShift&) = delete;

    private:
        double seconds_;
    };

    struct Record;

private:
    void startTicking();
    void stopTickingIfIdle();
    void tick();
    void finish(const std::shared_ptr<Record>& record);
    void stop(const std::shared_ptr<Record>& record, bool finished, bool later);
    void dropDeadLayers();

    std::vector<std::shared_ptr<Record>> records_;
    std::shared_ptr<class CADisplayLink> link_;
};

// Reading and writing animatable values by key path, and interpolating them
// (the engine's value rules; exposed for layer classes and tests).
namespace CAKeyPathValues {
// The value of `keyPath` ("opacity", "transform.scale", "position.x", ...)
// of `layer`; nil for a path the layer does not have.
Value valueForKeyPath(const CALayer& layer, const std::string& keyPath);
// Sets it (a presentation copy's, normally); false when the path is unknown.
bool setValueForKeyPath(CALayer& layer, const std::string& keyPath, const Value& value);
// `from` towards `to` at `progress` (0...1, may overshoot for springs):
// numbers, points, sizes, rectangles, affine and 3-D transforms (through
// scale, rotation and translation) and colours; other values switch at 1.
Value interpolate(const Value& from, const Value& to, double progress);
// from + by, component by component (numbers and boxed geometry); nil when
// they do not add.
Value add(const Value& from, const Value& by, double sign = 1);
// Whether a change of `key` animates implicitly.
bool isAnimatableKey(const std::string& key);
}  // namespace CAKeyPathValues
