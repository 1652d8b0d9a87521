// ZQRefreshHeader: the pull-to-refresh header's behaviour without labels.
// It sits just above the content (54 points tall). Dragging the content down
// by strictly more than its height makes it pulling, back to exactly that
// height idle again; letting go while pulling begins refreshing: 0.25 s later
// the top inset holds the header in view and then the refreshing callbacks
// run. endRefreshing goes idle on the next main-queue turn: the time is
// stored in the standard user defaults (synchronised) and the inset slides
// back over 0.4 s.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "uikit/refresh/ZQRefreshComponent.h"

class ZQRefreshHeader : public ZQRefreshComponent {
    RT_CLASS_DECLARED(ZQRefreshHeader, ZQRefreshComponent)

public:
    static constexpr CGFloat kHeight = 54.0;
    static constexpr double kFastAnimation = 0.25;
    static constexpr double kSlowAnimation = 0.4;

    // A new header (zero frame) whose refreshing block is `block`.
    static std::shared_ptr<ZQRefreshHeader> headerWithRefreshingBlock(rt::ReceivingClass cls, Block block);
    static std::shared_ptr<ZQRefreshHeader> headerWithRefreshingTargetRefreshingAction(
        rt::ReceivingClass cls, const std::shared_ptr<NSObject>& target, const std::string& action);

    void prepare() override;
    void placeSubviews() override;
    void scrollViewContentOffsetDidChange(const Value& change) override;
    void setState(ZQRefreshState state) override;
    void endRefreshing() override;

    const std::string& lastUpdatedTimeKey() const { return lastUpdatedTimeKey_; }
    virtual void setLastUpdatedTimeKey(const std::string& key) { lastUpdatedTimeKey_ = key; }
    // The stored date of the last refresh, or nil.
    Value lastUpdatedTime() const;
    CGFloat ignoredScrollViewContentInsetTop() const { return ignoredScrollViewContentInsetTop_; }
    void setIgnoredScrollViewContentInsetTop(CGFloat top) { ignoredScrollViewContentInsetTop_ = top; }
    CGFloat insetTDelta() const { return insetTDelta_; }

private:
    void enterRefreshing();
    void leaveRefreshing();

    std::string lastUpdatedTimeKey_;
    CGFloat ignoredScrollViewContentInsetTop_ = 0;
    CGFloat insetTDelta_ = 0;
};
