/*
 * Adds an arrow and a spinner to the state header and switches between them as the state changes.
 * Placement runs after the parent has laid out the labels, because the arrow's position depends on
 * the width of their texts. State changes go to the parent first and then pick one of four
 * animations from the new state and, for idle, the old one.
 */
#include "uikit/refresh/ZQRefreshNormalHeader.h"

#include <algorithm>

#include "uikit/refresh/NSBundle+ZQRefresh.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;

std::shared_ptr<UIImageView> ZQRefreshNormalHeader::arrowView() {
    return ZQRefreshIndicator::arrowView(*this, arrowView_);
}

std::shared_ptr<UIActivityIndicatorView> ZQRefreshNormalHeader::loadingView() { return indicator_.view(*this); }

void ZQRefreshNormalHeader::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    indicator_.setStyle(*this, style);
}

void ZQRefreshNormalHeader::prepare() {
    ZQRefreshStateHeader::prepare();
    indicator_.setStyle(*this, UIActivityIndicatorViewStyleGray);
}

void ZQRefreshNormalHeader::placeSubviews() {
    ZQRefreshStateHeader::placeSubviews();
    CGFloat centreX = ZQ_w(*this) * 0.5;
    auto state = stateLabel();
    if (!state->isHidden()) {
        const CGFloat stateWidth = UILabel_ZQRefresh::ZQ_textWith(*state);
        auto time = lastUpdatedTimeLabel();
        const CGFloat timeWidth = time->isHidden() ? 0.0 : UILabel_ZQRefresh::ZQ_textWith(*time);
        // Steps left from the middle by half the wider text plus the inset: at width 375 with a
        // 120-point text and inset 25, 187.5 - 60 - 25 gives 102.5.
        centreX -= std::max(stateWidth, timeWidth) * 0.5 + labelLeftInset();
    }
    const CGPoint centre = CGPointMake(centreX, ZQ_h(*this) * 0.5);
    auto arrow = arrowView();
    ZQRefreshIndicator::placeAt(*arrow, *loadingView(), centre);
    arrow->setTintColor(state->textColor());
}

void ZQRefreshNormalHeader::setState(ZQRefreshState next) {
    // Read before the parent's setState replaces it; the idle branches need to know whether a
    // refresh has just ended.
    const ZQRefreshState old = state();
    if (next == old) return;
    ZQRefreshStateHeader::setState(next);
    auto arrow = arrowView();
    auto loading = loadingView();
    if (next == ZQRefreshStateRefreshing) {
        // A fade from the last refresh may have left the spinner partly or fully clear.
        loading->setAlpha(1.0);
        loading->startAnimating();
        arrow->setHidden(true);
    } else if (next == ZQRefreshStatePulling) {
        loading->stopAnimating();
        arrow->setHidden(false);
        UIView::animateWithDurationAnimations(kFastAnimation,
                                              [arrow] { arrow->setTransform(CGAffineTransformMakeRotation(kTurned)); });
    } else if (next == ZQRefreshStateIdle && old == ZQRefreshStateRefreshing) {
        // No animation is needed here, as the arrow is still hidden and must point down when it
        // reappears.
        arrow->setTransform(CGAffineTransformIdentity);
        std::weak_ptr<ZQRefreshNormalHeader> weak = std::static_pointer_cast<ZQRefreshNormalHeader>(shared_from_this());
        UIView::animateWithDurationAnimationsCompletion(
            kSlowAnimation, [loading] { loading->setAlpha(0.0); },
            [weak](bool) {
                auto self = weak.lock();
                // A new pull may have begun meanwhile.
                if (!self || self->state() != ZQRefreshStateIdle) return;
                // Fetched again rather than captured, since a style change during the fade
                // replaces the spinner.
                auto view = self->loadingView();
                view->setAlpha(1.0);
                view->stopAnimating();
                self->arrowView()->setHidden(false);
            });
    } else if (next == ZQRefreshStateIdle) {
        loading->stopAnimating();
        arrow->setHidden(false);
        UIView::animateWithDurationAnimations(kFastAnimation,
                                              [arrow] { arrow->setTransform(CGAffineTransformIdentity); });
    }
}

RT_REGISTER(ZQRefreshNormalHeader);
RT_CLASS_DEFINED(ZQRefreshNormalHeader)
