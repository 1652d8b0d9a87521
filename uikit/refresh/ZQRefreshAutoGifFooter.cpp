/*
 * Shows a picture sequence beside the title while the auto footer refreshes. The pictures are kept
 * per state in pictures_, and a change of state either plays them in the lazily made image view or
 * stops and hides that view. Layout runs the base class first, then fits the image view to the
 * title's current width.
 */
#include "uikit/refresh/ZQRefreshAutoGifFooter.h"

#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace UIView_ZQExtension;

std::shared_ptr<UIImageView> ZQRefreshAutoGifFooter::gifView() {
    if (!gifView_) {
        gifView_ = makeView<UIImageView>();
        addSubview(gifView_);
    }
    return gifView_;
}

void ZQRefreshAutoGifFooter::setImagesDurationForState(const std::optional<Images>& images, double duration,
                                                       ZQRefreshState state) {
    pictures_.setImages(*this, images, duration, state);
}

void ZQRefreshAutoGifFooter::setImagesForState(const std::optional<Images>& images, ZQRefreshState state) {
    pictures_.setImages(*this, images, state);
}

void ZQRefreshAutoGifFooter::prepare() {
    ZQRefreshAutoStateFooter::prepare();
    // Must follow the base call, which sets this inset to 25.
    setLabelLeftInset(20.0);
}

void ZQRefreshAutoGifFooter::placeSubviews() {
    ZQRefreshAutoStateFooter::placeSubviews();
    auto gif = gifView();
    // A view with constraints of its own is left as its owner placed it.
    if (!gif->constraints().empty()) return;
    gif->setFrame(bounds());
    if (isRefreshingTitleHidden()) {
        gif->setContentMode(UIViewContentModeCenter);
        return;
    }
    gif->setContentMode(UIViewContentModeRight);
    // Ends the right-aligned picture one inset before the centred text: width 375 and a title 100
    // wide give 187.5 - 20 - 50 = 117.5.
    setZQ_w(*gif, ZQ_w(*this) * 0.5 - labelLeftInset() - UILabel_ZQRefresh::ZQ_textWith(*stateLabel()) * 0.5);
}

void ZQRefreshAutoGifFooter::setState(ZQRefreshState next) {
    if (next == state()) return;
    ZQRefreshAutoStateFooter::setState(next);
    auto gif = gifView();
    if (next == ZQRefreshStateRefreshing) {
        if (pictures_.play(*gif, next)) gif->setHidden(false);
    } else if (next == ZQRefreshStateIdle || next == ZQRefreshStateNoMoreData) {
        gif->stopAnimating();
        gif->setHidden(true);
    }
}

RT_REGISTER(ZQRefreshAutoGifFooter);
RT_CLASS_DEFINED(ZQRefreshAutoGifFooter)
