// ZQRefreshFooter: the base of the footers below a list (44 points tall):
// the no-more-data operations and, when asked, hiding while the list is
// empty. That hiding rides on the scroll view's reload-data callback, which
// no reload calls (no reload hook is installed), so it acts only where a
// caller runs the callback itself.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "uikit/refresh/ZQRefreshComponent.h"

class ZQRefreshFooter : public ZQRefreshComponent {
    RT_CLASS_DECLARED(ZQRefreshFooter, ZQRefreshComponent)

public:
    static constexpr CGFloat kHeight = 44.0;

    // A new footer of the receiving class (zero frame).
    static std::shared_ptr<ZQRefreshFooter> footerWithRefreshingBlock(rt::ReceivingClass cls, Block block);
    static std::shared_ptr<ZQRefreshFooter> footerWithRefreshingTargetRefreshingAction(
        rt::ReceivingClass cls, const std::shared_ptr<NSObject>& target, const std::string& action);

    void prepare() override;
    void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) override;

    virtual void endRefreshingWithNoMoreData();
    void noticeNoMoreData() { endRefreshingWithNoMoreData(); }
    void resetNoMoreData();

    bool isAutomaticallyHidden() const { return automaticallyHidden_; }
    void setAutomaticallyHidden(bool on) { automaticallyHidden_ = on; }
    CGFloat ignoredScrollViewContentInsetBottom() const { return ignoredScrollViewContentInsetBottom_; }
    void setIgnoredScrollViewContentInsetBottom(CGFloat bottom) { ignoredScrollViewContentInsetBottom_ = bottom; }

private:
    bool automaticallyHidden_ = false;
    CGFloat ignoredScrollViewContentInsetBottom_ = 0;
};
