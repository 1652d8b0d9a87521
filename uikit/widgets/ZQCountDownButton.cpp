/*
 * Counts seconds down on a button with a repeating one-second timer. Starting stores the count and
 * arms the timer, each tick lowers the count and sets a title, and the last tick goes through the
 * same stop routine that callers use. Touches take a separate path to the caller's block.
 */
#include "uikit/widgets/ZQCountDownButton.h"

#include "platform/foundation/Format.h"

ZQCountDownButton::~ZQCountDownButton() {
    if (timer_) timer_->invalidate();
}

void ZQCountDownButton::startWithSecond(int32_t second) {
    NSLog("倒计时内部函数调用成功");
    // A restart replaces the running timer rather than letting two tick.
    if (timer_) timer_->invalidate();
    totalSecond_ = second;
    second_ = second;
    // The button must already be owned by a shared_ptr here, or shared_from_this throws.
    std::weak_ptr<ZQCountDownButton> weak = std::static_pointer_cast<ZQCountDownButton>(shared_from_this());
    timer_ = NSTimer::timerWithTimeInterval(1.0, true, [weak](const std::shared_ptr<NSTimer>& timer) {
        if (auto button = weak.lock()) button->timerStart(timer);
        else timer->invalidate();
    });
    NSRunLoop::currentRunLoop()->addTimerForMode(timer_, NSDefaultRunLoopMode);
}

void ZQCountDownButton::timerStart(const std::shared_ptr<NSTimer>&) {
    // A count below 1 ends at the first tick, as 1 does.
    if (second_ <= 1) {
        stop();
        return;
    }
    --second_;
    Value title = didChangeBlock_ ? didChangeBlock_(*this, second_) : Value(NSStringWithFormat("%d秒", second_));
    setTitleForState(title, UIControlStateNormal);
}

void ZQCountDownButton::stop() {
    // An ended timer stays in timer_ but is invalid, so a second stop leaves the title alone.
    if (!timer_ || !timer_->isValid()) return;
    // Timer and count are settled before the finish block runs, so a count that the block starts
    // is not undone here.
    timer_->invalidate();
    second_ = totalSecond_;
    Value title = didFinishedBlock_ ? didFinishedBlock_(*this, totalSecond_) : Value("重新获取");
    setTitleForState(title, UIControlStateNormal);
}

void ZQCountDownButton::addToucheHandler(TouchBlock block) {
    touchedDownBlock_ = std::move(block);
    // The action reads the block at touch time, so a later call need only swap the block; a second
    // action would run it twice per tap.
    if (touchHandlerAdded_) return;
    touchHandlerAdded_ = true;
    addActionForControlEvents(
        [](UIControl& sender, UIEvent*) {
            auto& button = static_cast<ZQCountDownButton&>(sender);
            button.touched(button.shared_from_this());
        },
        UIControlEventTouchUpInside);
}

void ZQCountDownButton::touched(const std::shared_ptr<NSObject>& sender) {
    auto button = std::dynamic_pointer_cast<ZQCountDownButton>(sender);
    if (touchedDownBlock_ && button) touchedDownBlock_(*button, button->tag());
}

RT_REGISTER(ZQCountDownButton, RT_OP("startWithSecond:", &ZQCountDownButton::startWithSecond),
            RT_OP("stop", &ZQCountDownButton::stop));
RT_CLASS_DEFINED(ZQCountDownButton)
