// ZQRefreshAutoFooter: the footer that starts by itself when the user
// scrolls to the end of the list (the whole footer in view, moving toward
// the end) or, on a list shorter than the view, releases a drag at or past
// the resting place. It sits right below the content in room it adds to the
// scroll view's bottom inset; hiding it takes that room away (only on a
// change). The callbacks run 0.5 s after refreshing begins.
//
// Main thread only.
#pragma once

#include "uikit/refresh/ZQRefreshFooter.h"

class ZQRefreshAutoFooter : public ZQRefreshFooter {
    RT_CLASS_DECLARED(ZQRefreshAutoFooter, ZQRefreshFooter)

public:
    static constexpr double kCallbackDelay = 0.5;

    bool isAutomaticallyRefresh() const { return automaticallyRefresh_; }
    void setAutomaticallyRefresh(bool on) { automaticallyRefresh_ = on; }
    CGFloat triggerAutomaticallyRefreshPercent() const { return triggerPercent_; }
    void setTriggerAutomaticallyRefreshPercent(CGFloat percent) { triggerPercent_ = percent; }
    CGFloat appearencePercentTriggerAutoRefresh() const { return triggerPercent_; }
    void setAppearencePercentTriggerAutoRefresh(CGFloat percent) { triggerPercent_ = percent; }

    void prepare() override;
    void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) override;
    void scrollViewContentSizeDidChange(const Value& change) override;
    void scrollViewContentOffsetDidChange(const Value& change) override;
    void scrollViewPanStateDidChange(const Value& change) override;
    void setState(ZQRefreshState state) override;

protected:
    void hiddenDidChange() override;

private:
    bool automaticallyRefresh_ = true;
    CGFloat triggerPercent_ = 1.0;
};
