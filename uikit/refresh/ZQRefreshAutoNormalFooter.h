// ZQRefreshAutoNormalFooter: the auto state footer with an activity
// indicator left of the title while refreshing (centred when the title is
// hidden while refreshing). The only footer the screens create.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIActivityIndicatorView.h"
#include "uikit/refresh/ZQRefreshAutoStateFooter.h"
#include "uikit/refresh/ZQRefreshIndicator.h"

class ZQRefreshAutoNormalFooter : public ZQRefreshAutoStateFooter {
    RT_CLASS_DECLARED(ZQRefreshAutoNormalFooter, ZQRefreshAutoStateFooter)

public:
    std::shared_ptr<UIActivityIndicatorView> loadingView();
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return indicator_.style(); }
    // The next use makes a new indicator of this style (the old one leaves).
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);

    void prepare() override;
    void placeSubviews() override;
    void setState(ZQRefreshState state) override;

private:
    ZQRefreshIndicator indicator_;
};
