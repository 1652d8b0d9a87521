/*
 * Works out what an animation shows at a given moment and reports its start and stop. unitTimeAt
 * maps local time to a position from 0 to 1 within one pass, taking repeats, reversal, speed and
 * fill mode into account. curveProgress then bends that position through a timing function or, for
 * springs, through the motion of a damped mass. notifyStart and notifyStop act once each, and the
 * last lines register the classes with the runtime.
 */
#include "platform/ui/CAAnimation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/ui/CALayer.h"
#include "platform/ui/CATransaction.h"

namespace {

constexpr double kDefaultDuration = 0.25;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The spring counts as at rest within this fraction of its travel.
constexpr double kRestFraction = 0.001;

// FLT_MAX counts as endless as well as infinity, so activeDuration returns infinity instead of a
// huge finite time.
bool repeatsForever(float count) { return std::isinf(count) || count >= FLT_MAX; }

bool fillsForwards(const std::string& mode) { return mode == kCAFillModeForwards || mode == kCAFillModeBoth; }
bool fillsBackwards(const std::string& mode) { return mode == kCAFillModeBackwards || mode == kCAFillModeBoth; }

}  // namespace

// --- CAAnimation ---------------------------------------------------------------

CAAnimation::CAAnimation() {
    speed_ = 1;
    fillMode_ = kCAFillModeRemoved;
    removedOnCompletion_ = true;
}

std::shared_ptr<CAAnimation> CAAnimation::animation(rt::ReceivingClass cls) {
    auto a = rt::makeInstance<CAAnimation>(cls);
    // Falls back to a plain animation when the receiving class yields no instance.
    return a ? a : make<CAAnimation>();
}

void CAAnimation::runActionForKeyObjectArguments(const std::string& key, CALayer& layer, const Value&) {
    // shared_from_this needs an owner, so an action must be held by a shared_ptr before it runs.
    layer.addAnimationForKey(std::static_pointer_cast<NSObject>(shared_from_this()), key);
}

// The animation's own duration wins, then the inherited one, then the default. Zero or less means
// not set.
double CAAnimation::effectiveDuration(double inherited) const {
    if (duration_ > 0) return duration_;
    return inherited > 0 ? inherited : kDefaultDuration;
}

// repeatDuration_ takes precedence over repeatCount_, and a speed of 0 counts as 1. A duration of
// 2 with autoreverse, a count of 1.5 and speed 2 gives a cycle of 4, 6 in all, and 3 after the
// division by speed.
double CAAnimation::activeDuration(double inherited) const {
    const double d = effectiveDuration(inherited);
    const double cycle = d * (autoreverses_ ? 2 : 1);
    double active;
    if (repeatDuration_ > 0) active = repeatDuration_;
    else if (repeatsForever(repeatCount_)) active = kInfinity;
    else active = cycle * (repeatCount_ > 0 ? repeatCount_ : 1);
    const double rate = speed_ != 0 ? std::fabs(speed_) : 1;
    return active / rate;
}

// Returns nullopt outside the active time unless the fill mode holds the first or last value. With
// a duration of 2 and autoreverse, local time 3 lies on the way back: c becomes 2 * 2 - 3 = 1, and
// the result is 0.5.
std::optional<double> CAAnimation::unitTimeAt(double localTime, double inherited) const {
    const double d = effectiveDuration(inherited);
    const double active = activeDuration(inherited);
    if (localTime < 0) {
        if (!fillsBackwards(fillMode_)) return std::nullopt;
        localTime = 0;
    }
    bool atEnd = false;
    if (localTime >= active) {
        if (!fillsForwards(fillMode_)) return std::nullopt;
        localTime = active;
        atEnd = true;
    }
    // activeDuration was divided by the speed, so local time is multiplied by it here to get back
    // to the unscaled cycle.
    double t = localTime * (speed_ != 0 ? std::fabs(speed_) : 1) + timeOffset_;
    const double cycle = d * (autoreverses_ ? 2 : 1);
    double c = std::fmod(t, cycle);
    // The end of a whole pass shows the pass's last value, not its first.
    if (atEnd && c == 0 && t > 0) c = cycle;
    if (autoreverses_ && c > d) c = 2 * d - c;
    return std::clamp(c / d, 0.0, 1.0);
}

// The inherited duration is unused here, but the spring version needs it to turn the position back
// into seconds.
double CAAnimation::curveProgress(double u, double) const {
    return timingFunction_ ? timingFunction_->progressAt(u) : u;
}

void CAAnimation::addStopHandler(std::function<void(bool finished)> handler) {
    // Empty handlers are dropped because calling one in notifyStop would throw.
    if (handler) stopHandlers_.push_back(std::move(handler));
}

void CAAnimation::notifyStart() {
    if (started_) return;
    started_ = true;
    if (auto d = delegate_) d->animationDidStart(*this);
}

void CAAnimation::notifyStop(bool finished) {
    if (stopped_) return;
    // Set before any callback, so a delegate or handler that stops the animation again returns at
    // once.
    stopped_ = true;
    // A callback may release the last outside reference, and this one keeps the object alive until
    // the end.
    auto keep = shared_from_this();
    auto d = std::move(delegate_);  // the platform lets go of the delegate once stopped
    delegate_.reset();
    if (d) d->animationDidStopFinished(*this, finished);
    // Moved to a local list, so a handler that adds another cannot disturb the loop.
    auto handlers = std::move(stopHandlers_);
    stopHandlers_.clear();
    for (auto& h : handlers) h(finished);
}

// --- CAPropertyAnimation / CABasicAnimation --------------------------------------

std::shared_ptr<CAPropertyAnimation> CAPropertyAnimation::animationWithKeyPath(rt::ReceivingClass cls,
                                                                               const std::string& path) {
    auto a = rt::makeInstance<CAPropertyAnimation>(cls);
    // The fallback is a basic animation, not a bare property animation.
    if (!a) a = make<CABasicAnimation>();
    a->setKeyPath(path);
    return a;
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::withKeyPath(const std::string& path) {
    auto a = make<CABasicAnimation>();
    a->setKeyPath(path);
    return a;
}

// --- CASpringAnimation --------------------------------------------------------------

CASpringAnimation::CASpringAnimation() {
    mass_ = 1;
    stiffness_ = 100;
    damping_ = 10;
}

namespace {

struct Spring {
    double omega;  // undamped angular frequency
    double zeta;   // damping ratio
};

// Mass and stiffness that are not positive become 1, which keeps the root and both divisions
// defined. Negative damping counts as none.
Spring springOf(double mass, double stiffness, double damping) {
    mass = mass > 0 ? mass : 1;
    stiffness = stiffness > 0 ? stiffness : 1;
    const double omega = std::sqrt(stiffness / mass);
    return {omega, std::max(0.0, damping) / (2 * std::sqrt(stiffness * mass))};
}

// The rate at which the slowest part of the motion dies away.
double decayRate(const Spring& s) {
    if (s.zeta < 1) return s.zeta * s.omega;
    // Above critical damping two exponentials remain, and the slower one decides. A zeta of 1.25
    // gives rates of 0.5 and 2 times omega, and 0.5 is used.
    return s.omega * (s.zeta - std::sqrt(s.zeta * s.zeta - 1));
}

}  // namespace

// Solves the damped spring for a start at distance 1 with initialVelocity_ directed at the target,
// so the result runs from 0 towards 1 and may pass 1 when underdamped. Critical damping needs its
// own branch, since wd and r1 - r2 would both be zero there and the other two divide by them.
double CASpringAnimation::springValueAt(double t) const {
    const Spring s = springOf(mass_, stiffness_, damping_);
    const double v = initialVelocity_;
    double y;  // distance still to go, 1 at release
    if (s.zeta < 1) {
        const double wd = s.omega * std::sqrt(1 - s.zeta * s.zeta);
        y = std::exp(-s.zeta * s.omega * t) * (std::cos(wd * t) + (s.zeta * s.omega - v) / wd * std::sin(wd * t));
    } else if (s.zeta == 1) {
        y = std::exp(-s.omega * t) * (1 + (s.omega - v) * t);
    } else {
        const double root = std::sqrt(s.zeta * s.zeta - 1);
        const double r1 = -s.omega * (s.zeta - root), r2 = -s.omega * (s.zeta + root);
        const double a = (-v - r2) / (r1 - r2);
        y = a * std::exp(r1 * t) + (1 - a) * std::exp(r2 * t);
    }
    return 1 - y;
}

double CASpringAnimation::settlingDuration() const {
    const double rate = decayRate(springOf(mass_, stiffness_, damping_));
    // An undamped spring has rate 0 and never comes to rest. The negated test also catches NaN.
    if (!(rate > 0)) return kInfinity;
    return std::log(1 / kRestFraction) / rate;
}

double CASpringAnimation::curveProgress(double u, double inherited) const {
    // The formula can still be a small fraction short when time is up, so the end is set to
    // exactly 1.
    if (u >= 1) return 1;
    return springValueAt(u * effectiveDuration(inherited));
}

// Runs settlingDuration backwards: it picks the omega whose slowest decay reaches the rest
// fraction just at duration. For 0.5 seconds and ratio 0.5, omega is 6.908 / 0.25, about 27.6,
// which makes stiffness about 763 and damping about 27.6.
void CASpringAnimation::configureForDurationDampingRatio(double duration, double ratio, double velocity) {
    // The lower bound keeps shape above zero for the division below.
    ratio = std::max(ratio, 0.01);
    duration = duration > 0 ? duration : kDefaultDuration;
    // The same factor that decayRate applies to omega on each side of critical damping.
    const double shape = ratio < 1 ? ratio : ratio - std::sqrt(ratio * ratio - 1);
    const double omega = std::log(1 / kRestFraction) / (shape * duration);
    setMass(1);
    setStiffness(omega * omega);
    setDamping(2 * ratio * omega);
    setInitialVelocity(velocity);
    setDuration(duration);
}

// --- CAAnimationGroup ---------------------------------------------------------------

std::vector<std::shared_ptr<CAAnimation>> CAAnimationGroup::animationList() const {
    std::vector<std::shared_ptr<CAAnimation>> list;
    for (size_t i = 0; i < animations_.count(); ++i)
        if (auto a = animations_[i].as<CAAnimation>()) list.push_back(a);
    return list;
}

// --- CATransition -------------------------------------------------------------------

CATransition::CATransition() {
    type_ = kCATransitionFade;
    endProgress_ = 1;
}

// Maps the curve onto the part between start and end: 0.25 to 0.75 at p = 0.4 gives 0.45. The
// clamp matters when a curve overshoots.
double CATransition::transitionProgress(double u) const {
    const double p = curveProgress(u);
    return std::clamp(startProgress_ + (endProgress_ - startProgress_) * p, 0.0, 1.0);
}

// The quoted name is separate text from the C++ method name, so renaming the method does not
// change it.
RT_REGISTER(CAAnimation, RT_CLASS_OP("animation", &CAAnimation::animation));
RT_CLASS_DEFINED(CAAnimation)
RT_REGISTER(CAPropertyAnimation, RT_CLASS_OP("animationWithKeyPath:", &CAPropertyAnimation::animationWithKeyPath));
RT_CLASS_DEFINED(CAPropertyAnimation)
RT_REGISTER(CABasicAnimation);
RT_CLASS_DEFINED(CABasicAnimation)
RT_REGISTER(CASpringAnimation);
RT_CLASS_DEFINED(CASpringAnimation)
RT_REGISTER(CAAnimationGroup);
RT_CLASS_DEFINED(CAAnimationGroup)
RT_REGISTER(CATransition);
RT_CLASS_DEFINED(CATransition)
