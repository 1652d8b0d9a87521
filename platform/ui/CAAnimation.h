// CAAnimation and its kinds: objects that, added to a layer
// (CALayer::addAnimationForKey), change what the layer shows over time while
// its model values stay as set. The animation engine (CAAnimationEngine.h)
// turns them into presentation values on the platform clock.
//
//  - CAAnimation: the timing every animation shares (begin time, duration,
//    speed, repeat count or duration, autoreverse, fill mode, timing curve,
//    removed on completion) and a delegate told when it starts and stops.
//  - CABasicAnimation: one key path from a value to a value (or by one).
//    Key paths are the layer's animatable properties and their parts:
//    "transform.scale", ".scale.x/.y/.z", "transform.rotation" (".z"),
//    "transform.translation.x/.y", "position.x", "bounds.size.width", ...;
//    numbers, points, sizes, rectangles, transforms and colours interpolate,
//    other values switch at the end.
//  - CASpringAnimation: a basic animation moved by a damped spring.
//  - CAAnimationGroup: animations run together on the group's time; a child
//    without a duration takes the group's.
//  - CATransition: the layer's earlier look fades into its new one (every
//    type is drawn as a fade).
//
// An animation is an action (CAAction): layers run it for a changed key by
// adding it under that key. Treat an animation as fixed once added: the
// engine reads it while it runs. The delegate is held strongly, as on the
// platform, until the animation stops.
//
// Main thread only.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/ui/CAAction.h"
#include "platform/ui/CAMediaTimingFunction.h"

class CAAnimation;

// fillMode values.
inline constexpr const char* kCAFillModeRemoved = "removed";
inline constexpr const char* kCAFillModeForwards = "forwards";
inline constexpr const char* kCAFillModeBackwards = "backwards";
inline constexpr const char* kCAFillModeBoth = "both";

// CATransition types and subtypes.
inline constexpr const char* kCATransitionFade = "fade";
inline constexpr const char* kCATransitionMoveIn = "moveIn";
inline constexpr const char* kCATransitionPush = "push";
inline constexpr const char* kCATransitionReveal = "reveal";
inline constexpr const char* kCATransitionFromRight = "fromRight";
inline constexpr const char* kCATransitionFromLeft = "fromLeft";
inline constexpr const char* kCATransitionFromTop = "fromTop";
inline constexpr const char* kCATransitionFromBottom = "fromBottom";

// Told when an animation starts and stops. Both optional.
class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(CAAnimation& animation) { (void)animation; }
    // `finished` is false when the animation was removed (or replaced, or its
    // layer went away) before its end.
    virtual void animationDidStopFinished(CAAnimation& animation, bool finished) {
        (void)animation;
        (void)finished;
    }
};

class CAAnimation : public NSObject, public CAAction {
    RT_CLASS_DECLARED(CAAnimation, NSObject)

    // 0 means "now" when added; else a CACurrentMediaTime() reading, or for a
    // group's child seconds from the group's start.
    RT_PROPERTY(double, beginTime, setBeginTime)
    // 0 means the default: the current transaction's duration (0.25 s) or,
    // inside a group, the group's.
    RT_PROPERTY(double, duration, setDuration)
    RT_PROPERTY(float, speed, setSpeed)  // 1
    RT_PROPERTY(double, timeOffset, setTimeOffset)
    // Repetitions (fractions allowed); HUGE_VALF or FLT_MAX repeat forever.
    RT_PROPERTY(float, repeatCount, setRepeatCount)
    RT_PROPERTY(double, repeatDuration, setRepeatDuration)
    RT_PROPERTY(bool, autoreverses, setAutoreverses)
    RT_PROPERTY(std::string, fillMode, setFillMode)                 // kCAFillModeRemoved
    RT_PROPERTY(bool, removedOnCompletion, setRemovedOnCompletion)  // true
    RT_PROPERTY(std::shared_ptr<CAMediaTimingFunction>, timingFunction, setTimingFunction)

public:
    CAAnimation();
    static std::shared_ptr<CAAnimation> animation(rt::ReceivingClass cls);

    bool isRemovedOnCompletion() const { return removedOnCompletion(); }
    std::shared_ptr<CAAnimationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<CAAnimationDelegate> delegate) { delegate_ = std::move(delegate); }

    // Adds the animation to `layer` under `key` (the action protocol).
    void runActionForKeyObjectArguments(const std::string& key, CALayer& layer, const Value& arguments) override;

    // --- timing (read by the engine) ---------------------------------------------
    // The duration used: own, else `inherited`, else 0.25 s.
    double effectiveDuration(double inherited = 0) const;
    // How long the animation runs from its begin time (infinity: forever).
    double activeDuration(double inherited = 0) const;
    // Where in one pass of the animation `localTime` (seconds from its begin)
    // falls, 0...1 after repeats, autoreverse and the fill mode, the timing
    // curve not applied; none when the animation shows nothing then.
    std::optional<double> unitTimeAt(double localTime, double inherited = 0) const;
    // The timing curve at unit time `u` (kinds may move differently).
    virtual double curveProgress(double u, double inherited = 0) const;

    // --- for the animation system (C++ only) ---------------------------------------
    // Runs once when the animation stops, after the delegate (view block
    // animations count their animations with this).
    void addStopHandler(std::function<void(bool finished)> handler);
    // Tells the delegate and handlers once; later calls do nothing.
    void notifyStop(bool finished);
    void notifyStart();

private:
    std::shared_ptr<CAAnimationDelegate> delegate_;
    std::vector<std::function<void(bool)>> stopHandlers_;
    bool stopped_ = false;
    bool started_ = false;
};

class CAPropertyAnimation : public CAAnimation {
    RT_CLASS_DECLARED(CAPropertyAnimation, CAAnimation)

    RT_PROPERTY(std::string, keyPath, setKeyPath)
    // Stored; the engine does not add or accumulate values.
    RT_PROPERTY(bool, additive, setAdditive)
    RT_PROPERTY(bool, cumulative, setCumulative)

public:
    static std::shared_ptr<CAPropertyAnimation> animationWithKeyPath(rt::ReceivingClass cls, const std::string& path);
};

class CABasicAnimation : public CAPropertyAnimation {
    RT_CLASS_DECLARED(CABasicAnimation, CAPropertyAnimation)

    // Nil values fill in as on the platform: without `fromValue` the
    // animation starts from what the layer shows when it is added; without
    // `toValue` it ends at the layer's model value; `byValue` adds to the
    // other end.
    RT_PROPERTY(Value, fromValue, setFromValue)
    RT_PROPERTY(Value, toValue, setToValue)
    RT_PROPERTY(Value, byValue, setByValue)

public:
    // C++ convenience: CABasicAnimation::withKeyPath("strokeEnd").
    static std::shared_ptr<CABasicAnimation> withKeyPath(const std::string& path);
};

class CASpringAnimation : public CABasicAnimation {
    RT_CLASS_DECLARED(CASpringAnimation, CABasicAnimation)

    RT_PROPERTY(double, mass, setMass)                        // 1
    RT_PROPERTY(double, stiffness, setStiffness)              // 100
    RT_PROPERTY(double, damping, setDamping)                  // 10
    RT_PROPERTY(double, initialVelocity, setInitialVelocity)  // distance fractions per second

public:
    CASpringAnimation();
    // How long the spring takes to come to rest (within 0.1 % of its travel).
    double settlingDuration() const;
    RT_PROPERTY_COMPUTED(settlingDuration)
    // The spring's travel at `u` of the duration (0 at the start, 1 at rest;
    // it may overshoot); the timing function is not used.
    double curveProgress(double u, double inherited = 0) const override;
    // Position of the spring `seconds` after release.
    double springValueAt(double seconds) const;
    // The spring a view animation of `duration` seconds with this damping
    // ratio uses (it comes to rest at the end of the duration).
    void configureForDurationDampingRatio(double duration, double dampingRatio, double velocity);
};

class CAAnimationGroup : public CAAnimation {
    RT_CLASS_DECLARED(CAAnimationGroup, CAAnimation)

    // The animations (an array of CAAnimation objects).
    RT_PROPERTY_COPY(animations, setAnimations, rt::objectTypeCode("NSArray"))

public:
    std::vector<std::shared_ptr<CAAnimation>> animationList() const;
};

class CATransition : public CAAnimation {
    RT_CLASS_DECLARED(CATransition, CAAnimation)

    RT_PROPERTY(std::string, type, setType)  // kCATransitionFade
    RT_PROPERTY(std::string, subtype, setSubtype)
    RT_PROPERTY(float, startProgress, setStartProgress)  // 0
    RT_PROPERTY(float, endProgress, setEndProgress)      // 1

public:
    CATransition();
    // How far the fade has gone at unit time `u`.
    double transitionProgress(double u) const;
};
