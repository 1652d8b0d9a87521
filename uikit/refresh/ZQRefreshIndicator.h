// ZQRefreshIndicator: the activity indicator and arrow that the normal header
// and the normal footers each carry. The indicator is made on first use with
// the chosen style and replaced (the old one leaves its host) when the style
// changes; the arrow is made once and kept.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"

class ZQRefreshIndicator {
public:
    std::shared_ptr<UIActivityIndicatorView> view(UIView& host);
    UIActivityIndicatorViewStyle style() const { return style_; }
    // The next use makes a new indicator of this style.
    void setStyle(UIView& host, UIActivityIndicatorViewStyle style);

    // The host's arrow in `slot`, made and added to the host on first use.
    static std::shared_ptr<UIImageView> arrowView(UIView& host, std::shared_ptr<UIImageView>& slot);
    // Centres the arrow (at its image's size) and the indicator on `centre`,
    // each unless constraints place it.
    static void placeAt(UIImageView& arrow, UIActivityIndicatorView& loading, CGPoint centre);

private:
    std::weak_ptr<UIActivityIndicatorView> view_;
    UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyleGray;
};
