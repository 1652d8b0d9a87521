// ZQRefreshBackFooter: the footer behind the end of the content, pulled up
// past its height and released like an upside-down header. It sits below
// the content, or at the bottom of the visible area on short content (then,
// while refreshing, the bottom inset grows by what keeps it in view). End
// of refreshing and no-more-data come on the next main-queue turn; when
// rows arrived meanwhile, the scroll stops where it is.
//
// Main thread only.
#pragma once

#include "uikit/refresh/ZQRefreshFooter.h"

class ZQRefreshBackFooter : public ZQRefreshFooter {
    RT_CLASS_DECLARED(ZQRefreshBackFooter, ZQRefreshFooter)

public:
    static constexpr double kFastAnimation = 0.25;
    static constexpr double kSlowAnimation = 0.4;

    void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) override;
    void scrollViewContentSizeDidChange(const Value& change) override;
    void scrollViewContentOffsetDidChange(const Value& change) override;
    void setState(ZQRefreshState state) override;
    void endRefreshing() override;
    void endRefreshingWithNoMoreData() override;

    // Content height minus the visible height (positive when taller).
    CGFloat heightForContentBreakView() const;
    // The offset y at which the footer starts to come into view.
    CGFloat happenOffsetY() const;
    int64_t lastRefreshCount() const { return lastRefreshCount_; }
    CGFloat lastBottomDelta() const { return lastBottomDelta_; }

private:
    int64_t lastRefreshCount_ = 0;
    CGFloat lastBottomDelta_ = 0;
};
