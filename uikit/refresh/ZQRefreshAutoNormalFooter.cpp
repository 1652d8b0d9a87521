/*
 * Adds a spinning indicator to the auto state footer. The helper indicator_ supplies the view and
 * its style, setState starts and stops it, and placeSubviews puts it beside the title or in the
 * middle.
 */
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;

std::shared_ptr<UIActivityIndicatorView> ZQRefreshAutoNormalFooter::loadingView() { return indicator_.view(*this); }

void ZQRefreshAutoNormalFooter::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    indicator_.setStyle(*this, style);
}

void ZQRefreshAutoNormalFooter::prepare() {
    ZQRefreshAutoStateFooter::prepare();
    indicator_.setStyle(*this, UIActivityIndicatorViewStyleGray);
}

void ZQRefreshAutoNormalFooter::placeSubviews() {
    ZQRefreshAutoStateFooter::placeSubviews();
    auto loading = loadingView();
    if (!loading->constraints().empty()) return;
    CGFloat centreX = ZQ_w(*this) * 0.5;
    // The title is centred, so half its text width plus the inset leads left from the middle:
    // 187.5 - (50 + 25) = 112.5 for a title 100 wide.
    if (!isRefreshingTitleHidden()) centreX -= UILabel_ZQRefresh::ZQ_textWith(*stateLabel()) * 0.5 + labelLeftInset();
    loading->setCenter(CGPointMake(centreX, ZQ_h(*this) * 0.5));
}

void ZQRefreshAutoNormalFooter::setState(ZQRefreshState next) {
    // Compared before the base call, which changes what state() returns.
    if (next == state()) return;
    ZQRefreshAutoStateFooter::setState(next);
    if (next == ZQRefreshStateNoMoreData || next == ZQRefreshStateIdle) loadingView()->stopAnimating();
    else if (next == ZQRefreshStateRefreshing) loadingView()->startAnimating();
}

RT_REGISTER(ZQRefreshAutoNormalFooter);
RT_CLASS_DEFINED(ZQRefreshAutoNormalFooter)
