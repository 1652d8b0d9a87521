#include "platform/graphics/CADisplayLink.h"

#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"

double CACurrentMediaTime() { return PlatformClock::monotonic(); }

CADisplayLink::CADisplayLink(std::shared_ptr<void> target, Callback callback)
    : target_(std::move(target)), callback_(std::move(callback)) {}

std::shared_ptr<CADisplayLink> CADisplayLink::displayLinkWithTargetSelector(std::shared_ptr<void> target,
                                                                            Callback selector) {
    return std::make_shared<CADisplayLink>(std::move(target), std::move(selector));
}

std::shared_ptr<CADisplayLink> CADisplayLink::displayLinkWithBlock(Callback callback) {
    return std::make_shared<CADisplayLink>(nullptr, std::move(callback));
}

double CADisplayLink::frameInterval() const {
    long fps = preferredFramesPerSecond_;
    if (fps <= 0 || fps >= long(kRefreshRate)) return duration();
    // Every n-th frame, n the smallest divisor step that keeps at or below fps.
    long n = long(std::ceil(kRefreshRate / double(fps)));
    return double(n) / kRefreshRate;
}

double CADisplayLink::nextFrameDate() const {
    // Frames sit on whole multiples of the frame duration of the monotonic
    // clock; timers take wall dates, so convert through the current offset.
    double mono = PlatformClock::monotonic();
    double frame = duration();
    double next = (std::floor(mono / frame + 1e-9) + 1) * frame;
    return PlatformClock::now() + (next - mono);
}

void CADisplayLink::schedule(Registration& r) {
    auto loop = r.loop.lock();
    if (!loop) return;
    std::weak_ptr<CADisplayLink> weak = weak_from_this();
    // The timer's block holds the link strongly, as the run loop does on the
    // original platform; invalidate breaks the cycle.
    auto self = shared_from_this();
    r.timer = NSTimer::timerWithFireDate(nextFrameDate(), frameInterval(), true,
                                         [self](const std::shared_ptr<NSTimer>&) { self->tick(); });
    if (paused_) r.timer->setFireDate(PlatformClock::kForever);
    loop->addTimerForMode(r.timer, r.mode);
}

void CADisplayLink::addToRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode) {
    if (!valid_ || !runLoop || mode.empty()) return;
    for (const auto& r : registrations_)
        if (r.loop.lock() == runLoop && r.mode == mode) return;
    registrations_.push_back({runLoop, mode, nullptr});
    schedule(registrations_.back());
}

void CADisplayLink::removeFromRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode) {
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        if (it->loop.lock() == runLoop && it->mode == mode) {
            if (it->timer) it->timer->invalidate();
            registrations_.erase(it);
            return;
        }
    }
}

void CADisplayLink::invalidate() {
    if (!valid_) return;
    valid_ = false;
    auto keep = shared_from_this();  // the timers' blocks may hold the last reference
    for (auto& r : registrations_)
        if (r.timer) r.timer->invalidate();
    registrations_.clear();
    target_.reset();
    callback_ = nullptr;
}

void CADisplayLink::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    for (auto& r : registrations_) {
        if (!r.timer) continue;
        r.timer->setFireDate(paused ? PlatformClock::kForever : nextFrameDate());
    }
}

void CADisplayLink::setPreferredFramesPerSecond(long fps) {
    preferredFramesPerSecond_ = std::max(0L, fps);
    for (auto& r : registrations_) {
        if (r.timer) r.timer->invalidate();
        schedule(r);
    }
}

void CADisplayLink::tick() {
    if (!valid_ || paused_ || !callback_) return;
    // A link in several modes or loops fires once per frame.
    double mono = PlatformClock::monotonic();
    double frame = std::floor(mono / duration() + 1e-6) * duration();
    if (frame <= lastFired_ + 1e-9) return;
    lastFired_ = frame;
    timestamp_ = frame;
    auto self = shared_from_this();
    Callback cb = callback_;  // the callback may invalidate the link
    cb(self);
}
