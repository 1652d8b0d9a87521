/*
 * Keeps a pager's three slots in step with its scroll offset, with layout as the driver.
 * displayView places a centre page and marks the location unknown; the next layoutSubviews then
 * asks the delegate for the neighbours. Later layouts compare the offset with the page width,
 * shift the slots when a neighbour is reached, and then work out the focus page. Page turns only
 * move the offset and leave the shift to that same layout path.
 */
#include "channel/usercenter/community/PPQueuingScrollView.h"

#include <algorithm>

void PPQueuingScrollView::initWithFrame(CGRect frame) {
    UIScrollView::initWithFrame(frame);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setPagingEnabled(true);
    setContentSize(CGSizeMake(3 * frame.size.width, frame.size.height));
    setPagePadding(15);
    location_ = kUnknown;
}

void PPQueuingScrollView::setDelegate(std::weak_ptr<PPQueuingScrollViewDelegate> delegate) {
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
    // Kept a second time under its full type for the neighbour and focus calls. The pointer is
    // weak: the pager does not keep its delegate alive.
    delegate_ = std::move(delegate);
}

PPReusablePage* PPQueuingScrollView::pageOf(const std::shared_ptr<UIView>& view) {
    return dynamic_cast<PPReusablePage*>(view.get());
}

void PPQueuingScrollView::displayView(const std::shared_ptr<UIView>& view) {
    // Empty slots may be passed to recycleView, as the cast of a null view gives no page and it
    // returns at once.
    for (auto* slot : {&left_, &right_}) {
        recycleView(*slot);
        if (*slot) (*slot)->removeFromSuperview();
        slot->reset();
    }
    location_ = kUnknown;
    recycleView(center_);
    if (center_) center_->removeFromSuperview();
    center_ = view;
    if (view) addSubview(view);
    // The new page is the focus without the focus change being told: it
    // starts the sequence.
    focus_ = view;
    // Offset w is the centre slot, so the next layout sees no neighbour reached. It finds kUnknown
    // and fetches the neighbours of the new centre.
    setContentOffset(CGPointMake(bounds().size.width, 0));
    setNeedsLayout();
}

std::shared_ptr<UIView> PPQueuingScrollView::reusableViewWithIdentifer(const std::string& identifier) {
    auto found = queues_.find(identifier);
    if (found == queues_.end() || found->second.empty()) return nullptr;
    auto view = found->second.back();
    // Taken out of the queue before it is handed over, so that one view cannot be given to two
    // slots.
    found->second.pop_back();
    if (auto* page = pageOf(view)) page->prepareForReuse();
    return view;
}

size_t PPQueuingScrollView::queuedCount(const std::string& identifier) const {
    auto found = queues_.find(identifier);
    return found == queues_.end() ? 0 : found->second.size();
}

void PPQueuingScrollView::recycleView(const std::shared_ptr<UIView>& view) {
    auto* page = pageOf(view);
    if (!page || page->nonreusable() || page->reuseIdentifier().empty()) return;
    auto& queue = queues_[page->reuseIdentifier()];
    // A view already waiting is not added again; queued twice, it could later be handed out for
    // two pages at once.
    if (std::find(queue.begin(), queue.end(), view) == queue.end()) queue.push_back(view);
}

std::vector<std::shared_ptr<UIView>> PPQueuingScrollView::allViews() const {
    std::vector<std::shared_ptr<UIView>> views;
    for (const auto& view : {left_, center_, right_})
        if (view) views.push_back(view);
    return views;
}

CGRect PPQueuingScrollView::contentBounds() const {
    return CGRectMake(0, 0, bounds().size.width - 2 * pagePadding(), bounds().size.height);
}

// With width 320 and padding 15 the centre page starts at 335 and is 290 wide, which leaves 15
// free on both sides of its slot from 320 to 640.
CGRect PPQueuingScrollView::centerViewFrameForBounds(CGRect b) const {
    return CGRectMake(b.size.width + pagePadding(), 0, b.size.width - 2 * pagePadding(), b.size.height);
}

std::shared_ptr<UIView> PPQueuingScrollView::viewBeforeCenterView() {
    auto d = queuingDelegate();
    return d ? d->queuingScrollViewViewBeforeView(*this, center_) : nullptr;
}

std::shared_ptr<UIView> PPQueuingScrollView::viewAfterCenterView() {
    auto d = queuingDelegate();
    return d ? d->queuingScrollViewViewAfterView(*this, center_) : nullptr;
}

void PPQueuingScrollView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    setContentSize(CGSizeMake(3 * bounds().size.width, bounds().size.height));
    updateForBounds(bounds());
    // Runs after updateForBounds, which may have moved both slots and offset; calculateFocusView
    // reads the bounds afresh and so sees a matching pair.
    setFocusView(calculateFocusView());
}

// Shifts by at most one page per call. At width 320, offset 640 makes the right page the centre
// and moves the offset by -320, back to 320; offset 0 does the reverse.
void PPQueuingScrollView::updateForBounds(CGRect b) {
    const CGFloat x = b.origin.x, w = b.size.width;
    if (!center_ || w <= 0) return;
    const CGRect centerFrame = centerViewFrameForBounds(b);
    bool changed = true, initialize = false;
    CGFloat translation = 0;
    if (location_ == kUnknown) {
        left_ = viewBeforeCenterView();
        right_ = viewAfterCenterView();
        if (left_) addSubview(left_);
        if (right_) addSubview(right_);
        initialize = true;
    } else if (x >= 2 * w && right_) {
        recycleView(left_);
        // One view may serve as both neighbours. It is about to become the centre, so it must stay
        // in the view tree.
        if (left_ && left_ != right_) left_->removeFromSuperview();
        left_ = center_;
        center_ = right_;
        // Asked for only after center_ has changed, because the delegate is given center_ as the
        // page to look from.
        right_ = viewAfterCenterView();
        if (right_) addSubview(right_);
        translation = -w;
    } else if (x <= 0 && left_) {
        recycleView(right_);
        if (right_ && right_ != left_) right_->removeFromSuperview();
        right_ = center_;
        center_ = left_;
        left_ = viewBeforeCenterView();
        if (left_) addSubview(left_);
        translation = w;
    } else {
        changed = false;
    }
    if (left_) left_->setFrame(CGRectOffset(centerFrame, -w, 0));
    center_->setFrame(centerFrame);
    if (right_) right_->setFrame(CGRectOffset(centerFrame, w, 0));
    if (changed) updateInsets(b, translation, initialize);
}

// Also settles location_, which stops the neighbours from being asked for again until a shift or
// displayView. The offset is set after the insets, from the bounds taken before them, and keeps
// any overshoot: at width 320, 650 becomes 330, not 320.
void PPQueuingScrollView::updateInsets(CGRect b, CGFloat translation, bool initialize) {
    const CGFloat w = b.size.width;
    UIEdgeInsets insets{};
    insets.left = left_ ? 10 * w : -w;
    insets.right = right_ ? 10 * w : -w;
    location_ = left_ ? (right_ ? kMiddle : kLast) : (right_ ? kFirst : kAlone);
    setContentInset(insets);
    setContentOffset(CGPointMake(initialize ? w : b.origin.x + translation, 0));
}

// The focus changes halfway, before the slots shift: at width 320, below 160 is the left page and
// above 480 the right. An empty slot falls back to the centre. After the shift the same page is
// the centre, so no second change is told.
std::shared_ptr<UIView> PPQueuingScrollView::calculateFocusView() const {
    const CGFloat x = bounds().origin.x, w = bounds().size.width;
    std::shared_ptr<UIView> chosen = center_;
    if (x < w / 2) chosen = left_;
    else if (x > 1.5 * w) chosen = right_;
    return chosen ? chosen : center_;
}

void PPQueuingScrollView::setFocusView(const std::shared_ptr<UIView>& view) {
    if (view == focus_) return;
    auto previous = focus_;
    if (auto* page = pageOf(previous)) {
        page->setFocused(false);
        page->didResignFocusPage();
    }
    if (auto* page = pageOf(view)) {
        page->setFocused(true);
        page->didBecomeFocusPage();
    }
    // Set before the delegate is told, so focusView() already gives the new page inside that call;
    // the local copy keeps the previous one alive until then.
    focus_ = view;
    if (auto d = queuingDelegate()) d->queuingScrollViewChangedFocusViewPreviousFocusView(*this, previous);
}

// Exact comparison: an offset between slots, as during a drag or an animation, is not valid, and
// turnPage then does nothing.
bool PPQueuingScrollView::contentOffsetIsValid() const {
    const CGFloat x = contentOffset().x, w = bounds().size.width;
    return x == 0 || x == w || x == 2 * w;
}

void PPQueuingScrollView::turnPage(CGFloat direction, bool animated) {
    const CGFloat w = bounds().size.width;
    if (w <= 0 || !contentOffsetIsValid()) return;
    const CGPoint offset = contentOffset();
    const CGPoint target = CGPointMake(offset.x + direction * w, offset.y);
    // The slot turned to must hold a page: only the centre's neighbours do.
    const auto& slot = direction > 0 ? right_ : left_;
    // Offsets 0 and 2w pass the check above but are refused here: a turn starts only from the
    // centre. At width 320 a next turn goes from 320 to 640, where layout shifts the slots.
    if (offset.x != w || !slot) return;
    target_ = target;
    setContentOffsetAnimated(target, animated);
}

void PPQueuingScrollView::scrollToNextPageAnimated(bool animated) { turnPage(1, animated); }

void PPQueuingScrollView::scrollToPreviousPageAnimated(bool animated) { turnPage(-1, animated); }

// Goes straight to the offset stored by the last accepted turn, or to (0, 0) if there was none
// yet.
void PPQueuingScrollView::locateTargetContentOffset() { setContentOffset(target_); }

RT_REGISTER(PPQueuingScrollView);
RT_CLASS_DEFINED(PPQueuingScrollView)
