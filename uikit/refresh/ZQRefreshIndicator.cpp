/*
 * Makes a refresh component's spinner and arrow when first asked for and centres both on one
 * point. The spinner belongs to the host's view tree and is held here only weakly, while the arrow
 * lives in a slot owned by the caller. Changing the style just drops the spinner, so the next
 * request builds the replacement.
 */
#include "uikit/refresh/ZQRefreshIndicator.h"

#include "uikit/refresh/NSBundle+ZQRefresh.h"

std::shared_ptr<UIActivityIndicatorView> ZQRefreshIndicator::view(UIView& host) {
    auto view = view_.lock();
    if (!view) {
        view = make<UIActivityIndicatorView>();
        view->initWithActivityIndicatorStyle(style_);
        view->setHidesWhenStopped(true);
        host.addSubview(view);
        view_ = view;
    }
    return view;
}

void ZQRefreshIndicator::setStyle(UIView& host, UIActivityIndicatorViewStyle style) {
    style_ = style;
    // The old indicator would otherwise stay behind as a second one.
    if (auto old = view_.lock()) old->removeFromSuperview();
    view_.reset();
    // The normal header asks for the spinner while placing its subviews, so a layout pass is what
    // brings in the new one.
    host.setNeedsLayout();
}

std::shared_ptr<UIImageView> ZQRefreshIndicator::arrowView(UIView& host, std::shared_ptr<UIImageView>& slot) {
    if (!slot) {
        slot = makeView<UIImageView>();
        slot->setImage(NSBundle_ZQRefresh::ZQ_arrowImage());
        host.addSubview(slot);
    }
    return slot;
}

void ZQRefreshIndicator::placeAt(UIImageView& arrow, UIActivityIndicatorView& loading, CGPoint centre) {
    if (arrow.constraints().empty()) {
        auto image = arrow.image();
        // Through the bounds: the frame means little while the arrow is turned.
        const CGSize size = image ? image->size() : CGSizeZero;
        arrow.setBounds(CGRectMake(0, 0, size.width, size.height));
        arrow.setCenter(centre);
    }
    if (loading.constraints().empty()) loading.setCenter(centre);
}
