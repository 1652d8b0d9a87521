/*
 * Adds a picture view to the state header and drives it from pull progress and state. While idle,
 * the pull percentage picks a still picture; entering pulling or refreshing plays that state's
 * sequence, and returning to idle stops it. The pictures live in one shared store, which also gets
 * the header itself when images are set, so that it can adjust the header's height.
 */
#include "uikit/refresh/ZQRefreshGifHeader.h"

#include <algorithm>

#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;

std::shared_ptr<UIImageView> ZQRefreshGifHeader::gifView() {
    if (!gifView_) {
        gifView_ = makeView<UIImageView>();
        addSubview(gifView_);
    }
    return gifView_;
}

void ZQRefreshGifHeader::setImagesDurationForState(const std::optional<Images>& images, double duration,
                                                   ZQRefreshState state) {
    pictures_.setImages(*this, images, duration, state);
}

void ZQRefreshGifHeader::setImagesForState(const std::optional<Images>& images, ZQRefreshState state) {
    pictures_.setImages(*this, images, state);
}

void ZQRefreshGifHeader::prepare() {
    ZQRefreshStateHeader::prepare();
    setLabelLeftInset(20.0);
}

void ZQRefreshGifHeader::setPullingPercent(CGFloat percent) {
    ZQRefreshStateHeader::setPullingPercent(percent);
    // The pull picks a picture only while idle; in the other states it would disturb the running
    // sequence.
    if (state() == ZQRefreshStateIdle) pictures_.showForPercent(*gifView(), percent);
}

void ZQRefreshGifHeader::placeSubviews() {
    ZQRefreshStateHeader::placeSubviews();
    auto gif = gifView();
    // A picture view with its own constraints is positioned by them, so the frame is left alone.
    if (!gif->constraints().empty()) return;
    gif->setFrame(bounds());
    auto state = stateLabel();
    auto time = lastUpdatedTimeLabel();
    if (state->isHidden() && time->isHidden()) {
        gif->setContentMode(UIViewContentModeCenter);
        return;
    }
    gif->setContentMode(UIViewContentModeRight);
    const CGFloat stateWidth = UILabel_ZQRefresh::ZQ_textWith(*state);
    const CGFloat timeWidth = time->isHidden() ? 0.0 : UILabel_ZQRefresh::ZQ_textWith(*time);
    // The view ends labelLeftInset short of the wider text, which is centred. With a width of 375,
    // a widest text of 120 and an inset of 20, it is 187.5 - 60 - 20 = 107.5 wide.
    setZQ_w(*gif, ZQ_w(*this) * 0.5 - std::max(stateWidth, timeWidth) * 0.5 - labelLeftInset());
}

void ZQRefreshGifHeader::setState(ZQRefreshState next) {
    // Compared before the base class stores the new state; repeating a state must not restart its
    // animation.
    if (next == state()) return;
    ZQRefreshStateHeader::setState(next);
    if (next == ZQRefreshStatePulling || next == ZQRefreshStateRefreshing) pictures_.play(*gifView(), next);
    else if (next == ZQRefreshStateIdle) gifView()->stopAnimating();
}

RT_REGISTER(ZQRefreshGifHeader);
RT_CLASS_DEFINED(ZQRefreshGifHeader)
