/*
 * Connects a refresh view to its scroll view and runs the refresh life cycle. Joining a scroll
 * view registers key-value observers, whose changes are filtered and handed to the virtual
 * scrollView...DidChange hooks; subclasses answer with setState, which leads to a deferred layout
 * and placeSubviews. A refresh begun outside a window is parked in the will-refresh state until
 * the first drawing. Observers are registered with a bare pointer to this object, so each path
 * that ends the link has to go through removeObservers.
 */
#include "uikit/refresh/ZQRefreshComponent.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Object.h"
#include "uikit/refresh/ZQRefreshConst.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace ZQRefreshConst;

namespace {
// Subclasses receive the value before and after each change, under "old" and "new".
constexpr unsigned kOldAndNew = NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld;
}  // namespace

// The scroll view and the pan may outlive the component and would otherwise go on notifying a dead
// pointer.
ZQRefreshComponent::~ZQRefreshComponent() { removeObservers(); }

void ZQRefreshComponent::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // Runs before the first setState, so subclasses have their constants and subviews ready. The
    // state is then stored directly, and a subclass that ignores equal states treats the call
    // after it as no change.
    prepare();
    state_ = ZQRefreshStateIdle;
    setState(ZQRefreshStateIdle);
}

void ZQRefreshComponent::prepare() {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    setBackgroundColor(UIColor::clearColor());
}

void ZQRefreshComponent::layoutSubviews() {
    placeSubviews();
    UIView::layoutSubviews();
}

void ZQRefreshComponent::willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) {
    UIView::willMoveToSuperview(newSuperview);
    if (!newSuperview) {
        removeObservers();
        return;
    }
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(newSuperview);
    // A superview that is not a scroll view leaves frame, inset and observers as they were.
    if (!scroll) return;
    // A move straight from one scroll view to another may come without a nil superview between, so
    // the old registration is dropped before scrollView_ changes.
    removeObservers();
    UIView_ZQExtension::setZQ_w(*this, UIView_ZQExtension::ZQ_w(*scroll));
    UIView_ZQExtension::setZQ_x(*this, 0);
    scrollView_ = scroll;
    scroll->setAlwaysBounceVertical(true);
    // Taken at the moment of joining, as the inset to measure from before any refresh widens it.
    scrollViewOriginalInset_ = scroll->contentInset();
    addObservers();
}

void ZQRefreshComponent::addObservers() {
    auto scroll = scrollView_.lock();
    if (!scroll) return;
    scroll->addObserverForKeyPathOptionsContext(this, ZQRefreshKeyPathContentOffset, kOldAndNew, nullptr);
    scroll->addObserverForKeyPathOptionsContext(this, ZQRefreshKeyPathContentSize, kOldAndNew, nullptr);
    observed_ = scroll;
    pan_ = scroll->panGestureRecognizer();
    if (pan_) {
        pan_->addObserverForKeyPathOptionsContext(this, ZQRefreshKeyPathPanState, kOldAndNew, nullptr);
        observedPan_ = pan_;
    }
}

void ZQRefreshComponent::removeObservers() {
    // Works from observed_ and not scrollView_, so it unregisters exactly what was registered. A
    // second call finds the pointers reset and does nothing.
    if (auto scroll = observed_.lock()) {
        scroll->removeObserverForKeyPath(this, ZQRefreshKeyPathContentOffset);
        scroll->removeObserverForKeyPath(this, ZQRefreshKeyPathContentSize);
    }
    observed_.reset();
    if (auto pan = observedPan_.lock()) pan->removeObserverForKeyPath(this, ZQRefreshKeyPathPanState);
    observedPan_.reset();
    pan_.reset();
}

void ZQRefreshComponent::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*,
                                                                     const Value& change, void*) {
    if (!userInteractionEnabled()) return;
    // Comes before the hidden check on purpose: a hidden component still follows the content size,
    // while offset and pan changes are dropped.
    if (keyPath == ZQRefreshKeyPathContentSize) scrollViewContentSizeDidChange(change);
    if (isHidden()) return;
    if (keyPath == ZQRefreshKeyPathContentOffset) scrollViewContentOffsetDidChange(change);
    else if (keyPath == ZQRefreshKeyPathPanState) scrollViewPanStateDidChange(change);
}

void ZQRefreshComponent::setState(ZQRefreshState state) {
    state_ = state;
    std::weak_ptr<ZQRefreshComponent> weak = std::static_pointer_cast<ZQRefreshComponent>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        // Held weakly, so a component released before the next turn is skipped.
        if (auto self = weak.lock()) self->setNeedsLayout();
    });
}

bool ZQRefreshComponent::isRefreshing() const {
    // Waiting for the first drawing counts as refreshing too, so the pull cannot change the alpha
    // in that time.
    return state_ == ZQRefreshStateRefreshing || state_ == ZQRefreshStateWillRefresh;
}

void ZQRefreshComponent::beginRefreshing() {
    UIView::animateWithDurationAnimations(0.25, [this] { setAlpha(1.0); });
    pullingPercent_ = 1.0;
    if (window()) {
        setState(ZQRefreshStateRefreshing);
    } else if (state_ != ZQRefreshStateRefreshing) {
        setState(ZQRefreshStateWillRefresh);
        setNeedsDisplay();
    }
}

void ZQRefreshComponent::drawRect(CGRect rect) {
    UIView::drawRect(rect);
    if (state_ == ZQRefreshStateWillRefresh) setState(ZQRefreshStateRefreshing);
}

void ZQRefreshComponent::beginRefreshingWithCompletionBlock(Block block) {
    // Stored before beginning, so callbacks triggered by the state change already find it.
    beginRefreshingCompletionBlock_ = std::move(block);
    beginRefreshing();
}

void ZQRefreshComponent::endRefreshing() { setState(ZQRefreshStateIdle); }

void ZQRefreshComponent::endRefreshingWithCompletionBlock(Block block) {
    // This base only keeps the block; running it is up to the code that reads
    // endRefreshingCompletionBlock.
    endRefreshingCompletionBlock_ = std::move(block);
    endRefreshing();
}

void ZQRefreshComponent::setRefreshingTargetRefreshingAction(const std::shared_ptr<NSObject>& target,
                                                             const std::string& action) {
    refreshingTarget_ = target;
    refreshingAction_ = action;
}

void ZQRefreshComponent::executeRefreshingCallback() {
    std::weak_ptr<ZQRefreshComponent> weak = std::static_pointer_cast<ZQRefreshComponent>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        // The strong reference keeps the component alive through all three callbacks, even if one
        // of them removes it from its superview.
        auto self = weak.lock();
        if (!self) return;
        if (self->refreshingBlock_) self->refreshingBlock_();
        auto target = self->refreshingTarget_.lock();
        if (target && !self->refreshingAction_.empty() && target->respondsToSelector(self->refreshingAction_))
            target->performSelector(self->refreshingAction_, {Value(std::static_pointer_cast<NSObject>(self))});
        if (self->beginRefreshingCompletionBlock_) self->beginRefreshingCompletionBlock_();
    });
}

void ZQRefreshComponent::setAutomaticallyChangeAlpha(bool on) {
    automaticallyChangeAlpha_ = on;
    if (isRefreshing()) return;
    // Switching on takes up the last stored percent at once, and switching off returns to opaque.
    // During a refresh the alpha stays as it is.
    setAlpha(on ? pullingPercent_ : 1.0);
}

void ZQRefreshComponent::setPullingPercent(CGFloat percent) {
    // Stored even during a refresh, so the value is current when fading applies again.
    pullingPercent_ = percent;
    if (isRefreshing()) return;
    if (automaticallyChangeAlpha_) setAlpha(percent);
}

RT_REGISTER(ZQRefreshComponent, RT_OP("beginRefreshing", &ZQRefreshComponent::beginRefreshing),
            RT_OP("endRefreshing", &ZQRefreshComponent::endRefreshing),
            RT_OP("executeRefreshingCallback", &ZQRefreshComponent::executeRefreshingCallback));
RT_CLASS_DEFINED(ZQRefreshComponent)
