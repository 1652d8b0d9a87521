// Display links: a callback once per screen frame, on a run loop, in the
// run-loop modes it was added to, timed by the platform clock.
//
// The screen refreshes 60 times a second; frames fall on whole multiples of
// 1/60 s of the clock. A link added to a run loop fires on that loop's thread
// (normally the main thread) while the loop runs one of its modes; a paused
// link skips frames; an invalidated link never fires again and lets go of its
// target. As on the original platform the run loop keeps the link (and the
// link its target) alive until `invalidate`.
//
// Must be created, added, paused and invalidated on the thread of the run
// loop it is added to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSRunLoop;
class NSTimer;

// Seconds of the platform's monotonic clock (the frame timestamps' base).
double CACurrentMediaTime();

class CADisplayLink : public std::enable_shared_from_this<CADisplayLink> {
public:
    using Callback = std::function<void(const std::shared_ptr<CADisplayLink>& link)>;
    static constexpr double kRefreshRate = 60.0;

    // `target` is kept alive until the link is invalidated; `selector` is the
    // per-frame callback.
    static std::shared_ptr<CADisplayLink> displayLinkWithTargetSelector(std::shared_ptr<void> target,
                                                                        Callback selector);
    static std::shared_ptr<CADisplayLink> displayLinkWithBlock(Callback callback);

    void addToRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode);
    void removeFromRunLoopForMode(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode);
    void invalidate();

    bool isPaused() const { return paused_; }
    void setPaused(bool paused);
    // Start of the frame being shown (monotonic seconds) and of the next one.
    double timestamp() const { return timestamp_; }
    double targetTimestamp() const { return timestamp_ + duration(); }
    // One frame at the refresh rate.
    double duration() const { return 1.0 / kRefreshRate; }
    // 0 means the refresh rate; other values are rounded down to a divisor of it.
    long preferredFramesPerSecond() const { return preferredFramesPerSecond_; }
    void setPreferredFramesPerSecond(long fps);
    bool isValid() const { return valid_; }

    CADisplayLink(std::shared_ptr<void> target, Callback callback);  // use the factories

private:
    struct Registration {
        std::weak_ptr<NSRunLoop> loop;
        std::string mode;
        std::shared_ptr<NSTimer> timer;
    };
    double frameInterval() const;
    double nextFrameDate() const;  // wall-clock date of the next frame for the timers
    void schedule(Registration& r);
    void tick();

    std::shared_ptr<void> target_;
    Callback callback_;
    std::vector<Registration> registrations_;
    bool paused_ = false;
    bool valid_ = true;
    long preferredFramesPerSecond_ = 0;
    double timestamp_ = 0;
    double lastFired_ = -1;
};
