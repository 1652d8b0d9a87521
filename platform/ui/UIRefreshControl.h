// UIRefreshControl: the pull-to-refresh control of a scroll view: a spinner
// (and an optional title) above the content. beginRefreshing and
// endRefreshing switch it in code (no action is sent); a user pull past
// kTriggerDistance that is then released begins refreshing and sends
// UIControlEventValueChanged.
//
// The scroll view seam: the scroll view that shows the control places it
// above its content and reports the pull through scrollViewDidPull (how far
// the content is pulled down past its top, 0 or more) and
// scrollViewDidEndDragging (the finger lifted). The control keeps no
// reference to the scroll view.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UILabel.h"

class UIRefreshControl : public UIControl {
    RT_CLASS_DECLARED(UIRefreshControl, UIControl)

public:
    static constexpr CGFloat kTriggerDistance = 60;
    static constexpr CGFloat kHeight = 60;

    void initWithFrame(CGRect frame) override;

    bool isRefreshing() const { return refreshing_; }
    RT_PROPERTY_GETTER(refreshing, isRefreshing)
    void beginRefreshing();
    void endRefreshing();

    std::shared_ptr<NSAttributedString> attributedTitle() const;
    void setAttributedTitle(const std::shared_ptr<NSAttributedString>& title);
    RT_PROPERTY_ACCESSORS(attributedTitle, attributedTitle, setAttributedTitle)

    // --- the scroll view seam ----------------------------------------------------------------
    void scrollViewDidPull(CGFloat distance);
    void scrollViewDidEndDragging();
    CGFloat pullDistance() const { return pull_; }

    std::shared_ptr<UIActivityIndicatorView> spinner() const { return spinner_; }
    void layoutSubviews() override;
    void tintColorDidChange() override;
    std::vector<std::string> shownTexts() const override;

private:
    void setRefreshing(bool refreshing);

    bool refreshing_ = false;
    CGFloat pull_ = 0;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<UILabel> titleLabel_;
};
using UIRefreshControlRef = std::shared_ptr<UIRefreshControl>;
