// ZQRefreshNormalHeader: the state header with an arrow left of the texts
// (pointing down at rest, turned up while pulling) and an activity
// indicator in its place while refreshing. The arrow is drawn in the state
// label's text colour. The only header the screens create.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "uikit/refresh/ZQRefreshIndicator.h"
#include "uikit/refresh/ZQRefreshStateHeader.h"

class ZQRefreshNormalHeader : public ZQRefreshStateHeader {
    RT_CLASS_DECLARED(ZQRefreshNormalHeader, ZQRefreshStateHeader)

public:
    // Half a turn, always the same way round.
    static constexpr double kTurned = 0.000001 - 3.14159265358979323846;

    std::shared_ptr<UIImageView> arrowView();
    std::shared_ptr<UIActivityIndicatorView> loadingView();
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return indicator_.style(); }
    // The next use makes a new indicator of this style (the old one leaves).
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);

    void prepare() override;
    void placeSubviews() override;
    void setState(ZQRefreshState state) override;

private:
    std::shared_ptr<UIImageView> arrowView_;
    ZQRefreshIndicator indicator_;
};
