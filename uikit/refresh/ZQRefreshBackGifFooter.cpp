/*
 * Keeps one image view in step with the footer's state. The pictures themselves are stored per
 * state in pictures_; the code here decides when they show. Pull progress picks a still one at
 * rest, and a state change starts a sequence or hides the view. The image view is made on first
 * use, so layout, pulling and state changes can each be the first to need it.
 */
#include "uikit/refresh/ZQRefreshBackGifFooter.h"

#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;

std::shared_ptr<UIImageView> ZQRefreshBackGifFooter::gifView() {
    if (!gifView_) {
        gifView_ = makeView<UIImageView>();
        addSubview(gifView_);
    }
    return gifView_;
}

void ZQRefreshBackGifFooter::setImagesDurationForState(const std::optional<Images>& images, double duration,
                                                       ZQRefreshState state) {
    pictures_.setImages(*this, images, duration, state);
}

void ZQRefreshBackGifFooter::setImagesForState(const std::optional<Images>& images, ZQRefreshState state) {
    pictures_.setImages(*this, images, state);
}

void ZQRefreshBackGifFooter::prepare() {
    ZQRefreshBackStateFooter::prepare();
    setLabelLeftInset(20.0);
}

void ZQRefreshBackGifFooter::setPullingPercent(CGFloat percent) {
    ZQRefreshBackStateFooter::setPullingPercent(percent);
    // Only idle follows the pull; in other states a new percent must not replace the picture that
    // play put there.
    if (state() == ZQRefreshStateIdle) pictures_.showForPercent(*gifView(), percent);
}

void ZQRefreshBackGifFooter::placeSubviews() {
    ZQRefreshBackStateFooter::placeSubviews();
    auto gif = gifView();
    // Constraints on the image view mean someone else places it, so frame and content mode are
    // both left alone.
    if (!gif->constraints().empty()) return;
    gif->setFrame(bounds());
    auto label = stateLabel();
    if (label->isHidden()) {
        gif->setContentMode(UIViewContentModeCenter);
        return;
    }
    gif->setContentMode(UIViewContentModeRight);
    // Ends the picture where the title's inset begins: width 320, inset 20 and a text measure of
    // 80 give 160 - 20 - 40 = 100.
    setZQ_w(*gif, ZQ_w(*this) * 0.5 - labelLeftInset() - UILabel_ZQRefresh::ZQ_textWith(*label) * 0.5);
}

void ZQRefreshBackGifFooter::setState(ZQRefreshState next) {
    if (next == state()) return;
    ZQRefreshBackStateFooter::setState(next);
    auto gif = gifView();
    if (next == ZQRefreshStatePulling || next == ZQRefreshStateRefreshing) {
        // The view is shown again only if play reports that it had something to show for this
        // state.
        if (pictures_.play(*gif, next)) gif->setHidden(false);
    } else if (next == ZQRefreshStateNoMoreData) {
        gif->setHidden(true);
    } else if (next == ZQRefreshStateIdle) {
        gif->setHidden(false);
    }
}

RT_REGISTER(ZQRefreshBackGifFooter);
RT_CLASS_DEFINED(ZQRefreshBackGifFooter)
