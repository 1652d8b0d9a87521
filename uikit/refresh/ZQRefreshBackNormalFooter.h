// ZQRefreshBackNormalFooter: the back state footer with an arrow left of
// the title (pointing up at rest, down while pulling) and an activity
// indicator in its place while refreshing; with no more data neither shows.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "uikit/refresh/ZQRefreshBackStateFooter.h"
#include "uikit/refresh/ZQRefreshIndicator.h"

class ZQRefreshBackNormalFooter : public ZQRefreshBackStateFooter {
    RT_CLASS_DECLARED(ZQRefreshBackNormalFooter, ZQRefreshBackStateFooter)

public:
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
