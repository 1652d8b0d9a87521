// MQPWebProgress: the H5 cashier's progress bar, a thin blue bar across the
// top of the page. startProgress creeps it forward on a 0.02 s timer (fast
// to 0.7, slowly to just above 0.9, then it waits); stopProgress fills it,
// fades it out and resets it to zero width.
//
// Main thread only; the timer fires on the main run loop and holds the bar
// weakly (releasing the bar ends it).
#pragma once

#include <memory>

#include "platform/ui/UIView.h"

class NSTimer;

class MQPWebProgress : public UIView {
    RT_CLASS_DECLARED(MQPWebProgress, UIView)
public:
    ~MQPWebProgress() override;
    void initWithFrame(CGRect frame) override;

    float progress() const { return progress_; }
    void setProgress(float progress) { setProgressAnimated(progress, false); }
    void setProgressAnimated(float progress, bool animated);
    void startProgress();
    void stopProgress();
    void handleTimer();

    std::shared_ptr<UIView> progressBarView() const { return bar_; }
    bool isRunning() const { return timer_ != nullptr; }

private:
    void configureViews();
    void clearTimer();

    float progress_ = 0;
    std::shared_ptr<UIView> bar_;
    std::shared_ptr<NSTimer> timer_;
};
