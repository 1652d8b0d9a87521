/*
 * Turns the pull distance reported by a scroll view into spinner opacity and, on release, into a
 * refresh. Code and user gestures share setRefreshing(), which changes the state and the spinner;
 * the release path alone adds the action.
 */
#include "platform/ui/UIRefreshControl.h"

#include <algorithm>

void UIRefreshControl::initWithFrame(CGRect frame) {
    // A frame without height gets the standard 60, so the control can be made with an empty frame.
    if (frame.size.height <= 0) frame.size.height = kHeight;
    UIControl::initWithFrame(frame);
    setOpaque(false);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    spinner_ = make<UIActivityIndicatorView>();
    spinner_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleMedium);
    // The spinner must stay visible while stopped, since its alpha shows how far the pull has come
    // before it spins.
    spinner_->setHidesWhenStopped(false);
    spinner_->setAlpha(0);
    addSubview(spinner_);
    titleLabel_ = makeView<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(12));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setTextColor(UIColor::grayColor());
    addSubview(titleLabel_);
}

std::shared_ptr<NSAttributedString> UIRefreshControl::attributedTitle() const { return titleLabel_->attributedText(); }

void UIRefreshControl::setAttributedTitle(const std::shared_ptr<NSAttributedString>& title) {
    titleLabel_->setAttributedText(title);
    setNeedsLayout();
}

void UIRefreshControl::setRefreshing(bool refreshing) {
    // Repeated begin or end calls stop here, without notifying observers or restarting the
    // spinner.
    if (refreshing == refreshing_) return;
    rtWillSet("refreshing");
    refreshing_ = refreshing;
    rtDidSet("refreshing");
    if (refreshing) {
        spinner_->setAlpha(1);
        spinner_->startAnimating();
    } else {
        spinner_->stopAnimating();
        // The pull may still be held when refreshing ends: at 30 of 60 the spinner drops to alpha
        // 0.5, at 0 it disappears.
        spinner_->setAlpha(std::min<CGFloat>(1, pull_ / kTriggerDistance));
    }
}

void UIRefreshControl::beginRefreshing() { setRefreshing(true); }

void UIRefreshControl::endRefreshing() { setRefreshing(false); }

void UIRefreshControl::scrollViewDidPull(CGFloat distance) {
    pull_ = std::max<CGFloat>(0, distance);
    // The spinner fades in as the pull nears the trigger distance.
    if (!refreshing_) spinner_->setAlpha(std::min<CGFloat>(1, pull_ / kTriggerDistance));
}

void UIRefreshControl::scrollViewDidEndDragging() {
    // A pull of exactly 60 counts as enough.
    if (refreshing_ || !isEnabled() || pull_ < kTriggerDistance) return;
    // The state changes before the action is sent, so a handler sees the control refreshing and
    // can end it at once.
    setRefreshing(true);
    sendActionsForControlEventsWithEvent(UIControlEventValueChanged, nullptr);
}

void UIRefreshControl::layoutSubviews() {
    UIControl::layoutSubviews();
    if (!spinner_) return;
    const CGRect b = bounds();
    const bool titled = titleLabel_->text().isString() && !titleLabel_->text().str().empty();
    const CGSize s = spinner_->bounds().size;
    // The 20 is the title's share: a gap of 4 and a label 16 high. A 20-point spinner in a
    // 60-point control gets top 10, and its title runs from 34 to 50.
    const CGFloat top = titled ? (b.size.height - s.height - 20) / 2 : (b.size.height - s.height) / 2;
    spinner_->setFrame(CGRectMake((b.size.width - s.width) / 2, top, s.width, s.height));
    titleLabel_->setFrame(CGRectMake(0, top + s.height + 4, b.size.width, 16));
    titleLabel_->setHidden(!titled);
}

void UIRefreshControl::tintColorDidChange() {
    if (spinner_) spinner_->setColor(tintColor());
}

std::vector<std::string> UIRefreshControl::shownTexts() const { return {}; }

RT_REGISTER(UIRefreshControl, RT_OP("beginRefreshing", &UIRefreshControl::beginRefreshing),
            RT_OP("endRefreshing", &UIRefreshControl::endRefreshing));
RT_CLASS_DEFINED(UIRefreshControl)
