// ZQCountDownButton: a button that counts seconds down, once a second, and
// shows a title for each remaining count ("%d秒" unless didChange gives one),
// then the finish title ("重新获取" unless didFinished gives one). A count
// from N shows N-1 ... 1 and ends at the N-th tick; a count below 1 ends at
// the first tick. The title is not touched at start, and the button never
// changes its own enabled state: both are the caller's.
//
// The timer runs in the default mode of the run loop of the thread that
// started the count (the main thread); it holds the button weakly, so a
// button that goes away stops counting.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/ui/UIButton.h"

class ZQCountDownButton : public UIButton {
    RT_CLASS_DECLARED(ZQCountDownButton, UIButton)

public:
    using ChangeBlock = std::function<Value(ZQCountDownButton& button, int32_t second)>;
    using FinishBlock = std::function<Value(ZQCountDownButton& button, int32_t totalSecond)>;
    using TouchBlock = std::function<void(ZQCountDownButton& button, int64_t tag)>;

    ~ZQCountDownButton() override;

    // Starts counting from `second` (a count already running is stopped
    // first, without its finish title).
    void startWithSecond(int32_t second);
    void didChange(ChangeBlock block) { didChangeBlock_ = std::move(block); }
    void didFinished(FinishBlock block) { didFinishedBlock_ = std::move(block); }
    // Ends a running count: resets the count and shows the finish title.
    // Nothing at all when not counting.
    void stop();
    // The block runs on touch-up-inside with the button and its tag.
    void addToucheHandler(TouchBlock block);
    void touched(const std::shared_ptr<NSObject>& sender);
    // One tick (the timer's action).
    void timerStart(const std::shared_ptr<NSTimer>& timer);

    int32_t second() const { return second_; }
    int32_t totalSecond() const { return totalSecond_; }
    const std::shared_ptr<NSTimer>& timer() const { return timer_; }

private:
    int32_t second_ = 0;
    int32_t totalSecond_ = 0;
    std::shared_ptr<NSTimer> timer_;
    ChangeBlock didChangeBlock_;
    FinishBlock didFinishedBlock_;
    TouchBlock touchedDownBlock_;
    bool touchHandlerAdded_ = false;
};
