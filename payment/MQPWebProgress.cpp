/*
 * Shows progress as an inner view whose width is a share of the whole. Changes of value and width
 * go through setProgressAnimated: the timer set by startProgress feeds it small steps by way of
 * handleTimer, and stopProgress calls it with 1, which also sets off the fade. clearTimer ends the
 * ticking on stop, on restart and on destruction.
 */
#include "payment/MQPWebProgress.h"

#include "platform/dispatch/NSRunLoop.h"

RT_REGISTER(MQPWebProgress);
RT_CLASS_DEFINED(MQPWebProgress)

MQPWebProgress::~MQPWebProgress() { clearTimer(); }

void MQPWebProgress::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    configureViews();
}

void MQPWebProgress::configureViews() {
    setUserInteractionEnabled(false);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    bar_ = makeView<UIView>(bounds());
    bar_->setAutoresizingMask(UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    bar_->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0, 170 / 255.0, 1, 1));
    addSubview(bar_);
}

void MQPWebProgress::setProgressAnimated(float progress, bool animated) {
    progress_ = progress;
    // The animation blocks hold the bar weakly, so a pending fade does not keep it alive.
    std::weak_ptr<UIView> weakBar = bar_;
    const double width = bounds().size.width * progress;
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        progress > 0 && animated ? 0.27 : 0, 0, UIViewAnimationOptions(0),
        [weakBar, width] {
            if (auto bar = weakBar.lock()) {
                CGRect f = bar->frame();
                f.size.width = width;
                bar->setFrame(f);
            }
        },
        nullptr);
    // The 0.1 s delay lets the full bar be seen before it fades. The width returns to zero only in
    // the completion, when the bar is already invisible; progress_ stays at 1.
    if (progress >= 1) {
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            animated ? 0.27 : 0, 0.1, UIViewAnimationOptions(0),
            [weakBar] {
                if (auto bar = weakBar.lock()) bar->setAlpha(0);
            },
            [weakBar](bool) {
                if (auto bar = weakBar.lock()) {
                    CGRect f = bar->frame();
                    f.size.width = 0;
                    bar->setFrame(f);
                }
            });
        return;
    }
    // Brings back a bar that an earlier fade left at alpha 0.
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        animated ? 0.27 : 0, 0, UIViewAnimationOptions(0),
        [weakBar] {
            if (auto bar = weakBar.lock()) bar->setAlpha(1);
        },
        nullptr);
}

void MQPWebProgress::startProgress() {
    setProgress(0.001f);
    // A second start drops the old timer first; two timers would double the speed.
    clearTimer();
    std::weak_ptr<MQPWebProgress> weak = std::static_pointer_cast<MQPWebProgress>(shared_from_this());
    timer_ = NSTimer::scheduledTimerWithTimeInterval(0.02, true, [weak](const std::shared_ptr<NSTimer>& timer) {
        if (auto self = weak.lock()) self->handleTimer();
        else timer->invalidate();
    });
}

// Steps of 0.006 pass 0.7 after 117 ticks, at 0.703; steps of 0.0013 then pass 0.9 after 152 more,
// about 3 s. Beyond that a tick changes nothing, though the timer runs on until stopped.
void MQPWebProgress::handleTimer() {
    const float p = progress_;
    if (p <= 0.7f) setProgressAnimated(p + 0.006f, true);
    else if (p <= 0.9f) setProgressAnimated(p + 0.0013f, true);
}

void MQPWebProgress::stopProgress() {
    setProgressAnimated(1.0f, true);
    clearTimer();
}

void MQPWebProgress::clearTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}
