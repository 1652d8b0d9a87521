/*
 * Swaps an arrow and an activity indicator in one spot as the footer's state changes. Layout puts
 * both at the same centre, so setState only has to choose which is visible and how the arrow is
 * turned. The end of a refresh is the slow path: the indicator fades out first, and the arrow
 * returns in the completion. Both views are fetched through accessors, since a style change can
 * replace the indicator.
 */
#include "uikit/refresh/ZQRefreshBackNormalFooter.h"

#include "uikit/refresh/NSBundle+ZQRefresh.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;

std::shared_ptr<UIImageView> ZQRefreshBackNormalFooter::arrowView() {
    return ZQRefreshIndicator::arrowView(*this, arrowView_);
}

std::shared_ptr<UIActivityIndicatorView> ZQRefreshBackNormalFooter::loadingView() { return indicator_.view(*this); }

void ZQRefreshBackNormalFooter::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    indicator_.setStyle(*this, style);
}

void ZQRefreshBackNormalFooter::prepare() {
    ZQRefreshBackStateFooter::prepare();
    indicator_.setStyle(*this, UIActivityIndicatorViewStyleGray);
    // A new footer is idle, and idle points the arrow up: setState only turns
    // it on a change, so the first pose is set here.
    arrowView()->setTransform(CGAffineTransformMakeRotation(kTurned));
}

void ZQRefreshBackNormalFooter::placeSubviews() {
    ZQRefreshBackStateFooter::placeSubviews();
    CGFloat centreX = ZQ_w(*this) * 0.5;
    auto label = stateLabel();
    // With a visible title the centre moves left by the inset and half the text: width 320, inset
    // 25 and a text measure of 80 give 160 - (25 + 40) = 95. With a hidden title it stays at 160.
    if (!label->isHidden()) centreX -= labelLeftInset() + UILabel_ZQRefresh::ZQ_textWith(*label) * 0.5;
    const CGPoint centre = CGPointMake(centreX, ZQ_h(*this) * 0.5);
    auto arrow = arrowView();
    ZQRefreshIndicator::placeAt(*arrow, *loadingView(), centre);
    // Copied on every layout, so a new title colour reaches the arrow with the next one.
    arrow->setTintColor(label->textColor());
}

void ZQRefreshBackNormalFooter::setState(ZQRefreshState next) {
    // Read before the base call, which overwrites the state; the idle branches need to know where
    // the footer came from.
    const ZQRefreshState old = state();
    if (next == old) return;
    ZQRefreshBackStateFooter::setState(next);
    auto arrow = arrowView();
    auto loading = loadingView();
    if (next == ZQRefreshStateIdle && old == ZQRefreshStateRefreshing) {
        // The arrow is hidden during a refresh, so it can be turned at once, without animation.
        arrow->setTransform(CGAffineTransformMakeRotation(kTurned));
        // Weak, so a running fade does not keep a removed footer alive.
        std::weak_ptr<ZQRefreshBackNormalFooter> weak =
            std::static_pointer_cast<ZQRefreshBackNormalFooter>(shared_from_this());
        UIView::animateWithDurationAnimationsCompletion(
            kSlowAnimation, [loading] { loading->setAlpha(0.0); },
            [weak](bool) {
                auto self = weak.lock();
                if (!self) return;
                auto view = self->loadingView();
                // The fade left alpha at 0, and the same indicator may serve the next refresh, so
                // it must be opaque again before it is stopped.
                view->setAlpha(1.0);
                view->stopAnimating();
                self->arrowView()->setHidden(false);
            });
    } else if (next == ZQRefreshStateIdle) {
        arrow->setHidden(false);
        loading->stopAnimating();
        // kTurned is a hair short of half a turn, which leaves the animation one shorter way round
        // instead of two equal ones.
        UIView::animateWithDurationAnimations(kFastAnimation,
                                              [arrow] { arrow->setTransform(CGAffineTransformMakeRotation(kTurned)); });
    } else if (next == ZQRefreshStatePulling) {
        arrow->setHidden(false);
        loading->stopAnimating();
        UIView::animateWithDurationAnimations(kFastAnimation,
                                              [arrow] { arrow->setTransform(CGAffineTransformIdentity); });
    } else if (next == ZQRefreshStateRefreshing) {
        arrow->setHidden(true);
        loading->startAnimating();
    } else if (next == ZQRefreshStateNoMoreData) {
        arrow->setHidden(true);
        loading->stopAnimating();
    }
}

RT_REGISTER(ZQRefreshBackNormalFooter);
RT_CLASS_DEFINED(ZQRefreshBackNormalFooter)
