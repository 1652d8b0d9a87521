/*
 * Runs a progress overlay made of a full-size background and a centred bezel with an indicator,
 * two labels and a button. Showing goes from showAnimated, through an optional grace timer, to
 * showUsingAnimation; hiding goes from hideAnimated, through an optional minimum-time timer, to
 * hideUsingAnimation and then done, which detaches the view and notifies. The fields finished_,
 * useAnimation_ and showStarted_ link the two paths. Settings that affect layout mark the
 * constraints as outdated, and updateConstraints rebuilds them together. The flavour F selects
 * between two behaviours at compile time.
 */
#include "uikit/hud/ZQProgressHUD.h"

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/NSDate.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIWindow.h"

namespace {

// The content colour before anything is set: the label colour (black; there
// is no dark appearance here) at the single-precision 0.7.
template <class F>
std::shared_ptr<UIColor> defaultContentColor() {
    const double os = ZQProgressHUDFlavour::osVersion();
    // Before OS 7 this variant's bezel is solid black at 0.8, so its content starts white; dark
    // text would hardly show on it.
    if constexpr (F::kSecondCopy) {
        if (os < 7.0) return UIColor::whiteColor();
        return UIColor::colorWithWhiteAlpha(0.0, 0.7);
    }
    // Widening the float gives about 0.69999999, slightly different from the double 0.7 used
    // above.
    return UIColor::colorWithWhiteAlpha(0.0, double(0.7f));
}

// The name must match the bracketed name in the visual format string that receives this
// dictionary.
Value viewsNamed(const char* name, const std::shared_ptr<UIView>& view) {
    return Value::dictionary({{Value(name), Value::object(view)}});
}

}  // namespace

// --- class operations -----------------------------------------------------------------

template <class F>
std::shared_ptr<ZQProgressHUDT<F>> ZQProgressHUDT<F>::showHUDAddedToAnimated(rt::ReceivingClass cls,
                                                                             const std::shared_ptr<UIView>& view,
                                                                             bool animated) {
    // Instantiates the receiving class, so a call on a subclass yields that subclass.
    auto hud = rt::makeInstance<ZQProgressHUDT>(cls);
    if (!hud || !view) return nullptr;
    hud->initWithView(view);
    // The HUD detaches itself once hidden, so a caller that ignores the result has nothing to
    // clean up.
    hud->setRemoveFromSuperViewOnHide(true);
    // Adding comes before showing, because didMoveToSuperview fits the frame to the parent.
    view->addSubview(hud);
    hud->showAnimated(animated);
    return hud;
}

// Hides one HUD per call and returns false when the view has no unfinished one. Removal on hiding
// is forced on, even if the HUD was set up to stay.
template <class F>
bool ZQProgressHUDT<F>::hideHUDForViewAnimated(rt::ReceivingClass cls, const std::shared_ptr<UIView>& view,
                                               bool animated) {
    auto hud = HUDForView(cls, view);
    if (!hud) return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hideAnimated(animated);
    return true;
}

// Searches from the topmost subview down and passes over finished HUDs. With A below B, B is
// returned; once B has finished, the same call returns A.
template <class F>
std::shared_ptr<ZQProgressHUDT<F>> ZQProgressHUDT<F>::HUDForView(rt::ReceivingClass cls,
                                                                 const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        // The first test honours the receiving class, which may be a subclass; the cast below
        // gives the C++ type.
        if (!(*it)->isKindOfClass(Class(cls))) continue;
        auto hud = std::dynamic_pointer_cast<ZQProgressHUDT>(*it);
        if (hud && !hud->hasFinished()) return hud;
    }
    return nullptr;
}

// Works on the separate list from allHUDsForView, because a hide without animation can remove a
// HUD from the view's subviews during the loop. The count includes HUDs that had already finished.
template <class F>
int64_t ZQProgressHUDT<F>::hideAllHUDsForViewAnimated(rt::ReceivingClass cls, const std::shared_ptr<UIView>& view,
                                                      bool animated) {
    auto huds = allHUDsForView(cls, view);
    for (auto& hud : huds) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hideAnimated(animated);
    }
    return int64_t(huds.size());
}

// Lists matches from back to front. Unlike HUDForView it doesn't filter out finished HUDs, and a
// null view gives an empty list.
template <class F>
std::vector<std::shared_ptr<ZQProgressHUDT<F>>> ZQProgressHUDT<F>::allHUDsForView(rt::ReceivingClass cls,
                                                                                  const std::shared_ptr<UIView>& view) {
    std::vector<std::shared_ptr<ZQProgressHUDT>> huds;
    if (!view) return huds;
    for (const auto& subview : view->subviews()) {
        if (!subview->isKindOfClass(Class(cls))) continue;
        if (auto hud = std::dynamic_pointer_cast<ZQProgressHUDT>(subview)) huds.push_back(hud);
    }
    return huds;
}

// --- making one ---------------------------------------------------------------------------

template <class F>
ZQProgressHUDT<F>::~ZQProgressHUDT() {
    // The flag is set at the end of registerForNotifications, so an object destroyed before its
    // initialisation ran has nothing to unregister.
    if (observing_) NSNotificationCenter::defaultCenter()->removeObserver(this);
}

template <class F>
void ZQProgressHUDT<F>::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    commonInit();
}

template <class F>
bool ZQProgressHUDT<F>::initWithCoder(NSCoder& coder) {
    if (!UIView::initWithCoder(coder)) return false;
    commonInit();
    return true;
}

// A null view gives an empty frame, which is corrected when the HUD gets a superview.
template <class F>
void ZQProgressHUDT<F>::initWithView(const std::shared_ptr<UIView>& view) {
    initWithFrame(view ? view->bounds() : CGRectZero);
}

// The order matters: setupViews reads the content colour and the motion flag, updateIndicators
// needs the bezel and labels that setupViews makes, and registration comes last, when the object
// is complete.
template <class F>
void ZQProgressHUDT<F>::commonInit() {
    setAnimationType(ZQProgressHUDAnimationFade);
    // Written to the field because setMode would run updateIndicators when the value differs, and
    // the bezel doesn't exist yet. The content colour below is stored directly for the same
    // reason.
    mode_ = ZQProgressHUDModeActivity;
    margin_ = 20.0;
    motionEffectsEnabled_ = F::kSecondCopy;
    setOpacity(1.0);
    contentColor_ = defaultContentColor<F>();
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    // The HUD stays invisible until showUsingAnimation raises this to 1; after that the bezel and
    // background carry their own alphas.
    setAlpha(0.0);
    setAutoresizingMask(UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    layer()->setAllowsGroupOpacity(false);
    setupViews();
    updateIndicators();
    registerForNotifications();
}

// Builds the fixed parts once. The background follows the HUD's size by autoresizing, while the
// bezel and its contents are placed by the constraints from updateConstraints and so turn the
// translated ones off.
template <class F>
void ZQProgressHUDT<F>::setupViews() {
    const auto color = contentColor_;

    backgroundView_ = make<BackgroundView>();
    backgroundView_->initWithFrame(bounds());
    backgroundView_->setStyle(ZQBackgroundStyleSolidColor);
    // This changes what is painted, not the background view's color(), which keeps its initial
    // value and is painted again if its style changes later.
    backgroundView_->setBackgroundColor(UIColor::clearColor());
    backgroundView_->setAutoresizingMask(
        UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    backgroundView_->setAlpha(0.0);
    addSubview(backgroundView_);

    bezelView_ = makeView<BackgroundView>();
    bezelView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bezelView_->layer()->setCornerRadius(5.0);
    bezelView_->setAlpha(0.0);
    addSubview(bezelView_);

    auto makeLabel = [&](CGFloat fontSize, int64_t lines) {
        auto label = makeView<UILabel>();
        label->setAdjustsFontSizeToFitWidth(false);
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setTextColor(color);
        label->setFont(UIFont::boldSystemFontOfSize(fontSize));
        label->setOpaque(false);
        label->setBackgroundColor(UIColor::clearColor());
        // Zero lines means no limit, so the details text can wrap as far as it needs; the title
        // keeps a single line.
        if (lines != 1) label->setNumberOfLines(lines);
        return label;
    };
    label_ = makeLabel(16.0, 1);
    detailsLabel_ = makeLabel(12.0, 0);

    // The factory returns a general button type, so the cast recovers the rounded one asked for by
    // class.
    button_ = std::dynamic_pointer_cast<RoundedButton>(
        UIButton::buttonWithType(RoundedButton::staticClass(), UIButtonTypeCustom));
    button_->titleLabel()->setTextAlignment(NSTextAlignmentCenter);
    button_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12.0));
    button_->setTitleColorForState(color, UIControlStateNormal);

    // Resistance of 998 is just below the 999 of the bezel's outer margins, so long text is
    // squeezed or wrapped before the bezel crosses them.
    for (const std::shared_ptr<UIView>& view :
         {std::shared_ptr<UIView>(label_), std::shared_ptr<UIView>(detailsLabel_), std::shared_ptr<UIView>(button_)}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        view->setContentCompressionResistancePriorityForAxis(998.0f, UILayoutConstraintAxisHorizontal);
        view->setContentCompressionResistancePriorityForAxis(998.0f, UILayoutConstraintAxisVertical);
        bezelView_->addSubview(view);
    }

    // Hidden views still take part in layout. The two spacers hold the top and bottom margins, and
    // being hidden makes updatePaddingConstraints give them no extra gap.
    topSpacer_ = makeView<UIView>();
    topSpacer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    topSpacer_->setHidden(true);
    bezelView_->addSubview(topSpacer_);
    bottomSpacer_ = makeView<UIView>();
    bottomSpacer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bottomSpacer_->setHidden(true);
    bezelView_->addSubview(bottomSpacer_);

    // The second copy sets its tilt up here rather than on each showing.
    if constexpr (F::kSecondCopy) updateBezelMotionEffects();
}

// The block holds the HUD weakly, so registration alone doesn't keep it alive. A HUD without a
// superview ignores the change, having nothing to fit itself to.
template <class F>
void ZQProgressHUDT<F>::registerForNotifications() {
    std::weak_ptr<ZQProgressHUDT> weak = self();
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        self(),
        [weak](const NSNotification&) {
            auto hud = weak.lock();
            if (hud && hud->superview()) hud->updateForCurrentOrientationAnimated(true);
        },
        UIApplicationDidChangeStatusBarOrientationNotification);
    observing_ = true;
}

// --- showing and hiding ----------------------------------------------------------------------

template <class F>
std::shared_ptr<NSTimer> ZQProgressHUDT<F>::scheduleTimer(double seconds, std::function<void(ZQProgressHUDT&)> fire) {
    // The timer holds the HUD until it fires or is cancelled, as a timer
    // holds its target.
    auto hud = self();
    // A single-shot timer. Capturing the HUD strongly means a pending hide or show still finds it
    // after the caller has let go.
    auto timer =
        NSTimer::timerWithTimeInterval(seconds, false, [hud, fire](const std::shared_ptr<NSTimer>&) { fire(*hud); });
    // The common modes let the timer fire while the user is scrolling, when the default mode is
    // suspended.
    NSRunLoop::currentRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
    return timer;
}

// Cancels a hide that was waiting for the minimum time, since it would otherwise end this new
// showing. With a grace time nothing appears yet: at 0.5 seconds, a hide after 0.3 cancels the
// timer and the bezel is not seen.
template <class F>
void ZQProgressHUDT<F>::showAnimated(bool animated) {
    if (auto timer = minShowTimer_.lock()) timer->invalidate();
    useAnimation_ = animated;
    finished_ = false;
    if (graceTime() > 0.0) {
        graceTimer_ = scheduleTimer(graceTime(), [](ZQProgressHUDT& hud) {
            // Reads the flags when the timer fires, so the latest animation choice counts and a
            // finished HUD stays unseen.
            if (!hud.finished_) hud.showUsingAnimation(hud.useAnimation_);
        });
        return;
    }
    showUsingAnimation(animated);
}

// Begins the visible showing. Leftover animations on both layers are removed first, so that an
// earlier fade-out doesn't continue over the new one.
template <class F>
void ZQProgressHUDT<F>::showUsingAnimation(bool animated) {
    bezelView_->layer()->removeAllAnimations();
    backgroundView_->layer()->removeAllAnimations();
    if constexpr (!F::kSecondCopy) {
        // A delayed hide still pending from before this point is dropped in the channel variant,
        // so a delay meant for this showing must be scheduled after it has begun.
        if (auto timer = hideDelayTimer_.lock()) timer->invalidate();
    }
    // The minimum show time counts from here, not from showAnimated, so a grace period isn't part
    // of it.
    showStarted_ = NSDate::now();
    setAlpha(1.0);
    // Has an effect just when a progress object is set; otherwise it leaves the HUD without a
    // display link.
    setNSProgressDisplayLinkEnabled(true);
    if constexpr (!F::kSecondCopy) updateBezelMotionEffects();
    if (animated) {
        animateInWithTypeCompletion(true, animationType(), nullptr);
    } else {
        bezelView_->setAlpha(shownBezelAlpha());
        backgroundView_->setAlpha(1.0);
    }
}

template <class F>
void ZQProgressHUDT<F>::hideAnimated(bool animated) {
    if (auto timer = graceTimer_.lock()) timer->invalidate();
    useAnimation_ = animated;
    finished_ = true;
    // The start time is empty when the grace period hasn't ended or a hide has already run; then
    // there is nothing to wait for.
    if (minShowTime() > 0.0 && showStarted_) {
        const double elapsed = NSDate::now() - *showStarted_;
        if (elapsed < minShowTime()) {
            minShowTimer_ = scheduleTimer(minShowTime() - elapsed,
                                          [](ZQProgressHUDT& hud) { hud.hideUsingAnimation(hud.useAnimation_); });
            return;
        }
    }
    hideUsingAnimation(animated);
}

// The variants differ when called twice. After delays of 1 and then 3 seconds, the channel HUD
// hides at 3, because the second call replaces the first; the second copy keeps both timers and
// hides at 1.
template <class F>
void ZQProgressHUDT<F>::hideAnimatedAfterDelay(bool animated, double delay) {
    if constexpr (F::kSecondCopy) {
        if (auto older = hideDelayTimer_.lock()) olderHideDelayTimers_.push_back(older);
    } else {
        if (auto timer = hideDelayTimer_.lock()) timer->invalidate();
    }
    hideDelayTimer_ = scheduleTimer(delay, [animated](ZQProgressHUDT& hud) { hud.hideAnimated(animated); });
}

// Clearing the start time marks the showing as over, so a repeated call takes the direct branch.
// That branch also serves a HUD hidden during its grace period: nothing was visible, yet done
// still runs and notifies.
template <class F>
void ZQProgressHUDT<F>::hideUsingAnimation(bool animated) {
    if constexpr (!F::kSecondCopy) {
        if (auto timer = hideDelayTimer_.lock()) timer->invalidate();
    }
    if (animated && showStarted_) {
        showStarted_.reset();
        auto hud = self();
        // The completion holds the HUD strongly, so it lives until the animation ends.
        animateInWithTypeCompletion(false, animationType(), [hud](bool) { hud->done(); });
    } else {
        showStarted_.reset();
        bezelView_->setAlpha(0.0);
        backgroundView_->setAlpha(0.0);
        done();
    }
}

// Moves the bezel's scale and both alphas together. Zoom is resolved by direction: it grows from
// 0.5 to full size when showing and shrinks back to 0.5 when hiding. Plain fade leaves the scale
// alone on the way out.
template <class F>
void ZQProgressHUDT<F>::animateInWithTypeCompletion(bool animatingIn, ZQProgressHUDAnimation type,
                                                    std::function<void(bool)> completion) {
    if (type == ZQProgressHUDAnimationZoom)
        type = animatingIn ? ZQProgressHUDAnimationGrow : ZQProgressHUDAnimationShrink;
    const CGAffineTransform small = CGAffineTransformMakeScale(0.5, 0.5);
    const CGAffineTransform large = CGAffineTransformMakeScale(1.5, 1.5);
    auto bezel = bezelView_;
    // The starting scale is set just for a fully hidden bezel. One still partly visible from an
    // interrupted hide continues from where it is, without a jump.
    if (animatingIn && bezel->alpha() == 0.0) {
        if (type == ZQProgressHUDAnimationGrow) bezel->setTransform(small);
        else if (type == ZQProgressHUDAnimationShrink) bezel->setTransform(large);
    }
    auto background = backgroundView_;
    // Read before the block is built, so the block captures this value and the two views rather
    // than the HUD itself.
    const CGFloat shown = shownBezelAlpha();
    // A damping ratio of 1.0 settles without overshoot, and starting from the current state lets a
    // show take over from a running hide.
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        0.3, 0, 1.0, 0, UIViewAnimationOptionBeginFromCurrentState,
        [=] {
            if (animatingIn) bezel->setTransform(CGAffineTransformIdentity);
            else if (type == ZQProgressHUDAnimationGrow) bezel->setTransform(large);
            else if (type == ZQProgressHUDAnimationShrink) bezel->setTransform(small);
            bezel->setAlpha(animatingIn ? shown : 0.0);
            background->setAlpha(animatingIn ? 1.0 : 0.0);
        },
        std::move(completion));
}

// Ends both hiding paths. The finished flag is tested because the HUD may have been shown again
// during the fade: then it stays visible and attached, but the block and the delegate are still
// called.
template <class F>
void ZQProgressHUDT<F>::done() {
    if constexpr (F::kSecondCopy) {
        // The second copy cancels its delayed hides only here.
        if (auto timer = hideDelayTimer_.lock()) timer->invalidate();
        // These are the timers that hideAnimatedAfterDelay set aside; left running, they could
        // hide a later showing.
        for (auto& older : olderHideDelayTimers_)
            if (auto timer = older.lock()) timer->invalidate();
        olderHideDelayTimers_.clear();
    }
    setNSProgressDisplayLinkEnabled(false);
    // Removal from the superview may drop the last other reference, and the callbacks below still
    // use this object.
    auto keep = self();
    if (finished_) {
        setAlpha(0.0);
        if (removeFromSuperViewOnHide()) removeFromSuperview();
    }
    if (completionBlock) {
        // Runs a copy, so a block that replaces or clears completionBlock doesn't destroy itself
        // while running.
        auto block = completionBlock;
        block();
    }
    if (auto d = delegate.lock()) d->hudWasHidden(*this);
}

// --- settings ----------------------------------------------------------------------------------

template <class F>
void ZQProgressHUDT<F>::setMode(ZQProgressHUDMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    updateIndicators();
}

// Like the other layout setters, this marks the constraints and returns, so several changes in a
// row cost one rebuild in updateConstraints.
template <class F>
void ZQProgressHUDT<F>::setOffset(CGPoint offset) {
    if (CGPointEqualToPoint(offset, offset_)) return;
    offset_ = offset;
    setNeedsUpdateConstraints();
}

template <class F>
void ZQProgressHUDT<F>::setMargin(CGFloat margin) {
    if (margin == margin_) return;
    margin_ = margin;
    setNeedsUpdateConstraints();
}

template <class F>
void ZQProgressHUDT<F>::setMinSize(CGSize size) {
    if (CGSizeEqualToSize(size, minSize_)) return;
    minSize_ = size;
    setNeedsUpdateConstraints();
}

template <class F>
void ZQProgressHUDT<F>::setSquare(bool square) {
    if (square == square_) return;
    square_ = square;
    setNeedsUpdateConstraints();
}

// A null colour is stored, but updateViewsForColor ignores it and the parts keep their previous
// colours.
template <class F>
void ZQProgressHUDT<F>::setContentColor(std::shared_ptr<UIColor> color) {
    if (ZQHUDSameColor(color, contentColor_)) return;
    contentColor_ = std::move(color);
    updateViewsForColor(contentColor_);
}

template <class F>
void ZQProgressHUDT<F>::setDefaultMotionEffectsEnabled(bool enabled) {
    if (enabled == motionEffectsEnabled_) return;
    motionEffectsEnabled_ = enabled;
    updateBezelMotionEffects();
}

// The value is kept even when the current indicator can't show it, and updateIndicators passes it
// to the next one. Testing for the selector lets a custom view take part by having a progress
// property.
template <class F>
void ZQProgressHUDT<F>::setProgress(float progress) {
    if (progress == progress_) return;
    progress_ = progress;
    if (indicator_ && indicator_->respondsToSelector("setProgress:"))
        indicator_->setValueForKey(Value(progress_), "progress");
}

// Passing true also covers null: without an object the call below drops the link. Replacing one
// object by another keeps the running link, which reads the field on each tick.
template <class F>
void ZQProgressHUDT<F>::setProgressObject(std::shared_ptr<NSProgress> progress) {
    if (progress == progressObject_) return;
    progressObject_ = std::move(progress);
    setNSProgressDisplayLinkEnabled(true);
}

template <class F>
void ZQProgressHUDT<F>::setCustomView(std::shared_ptr<UIView> view) {
    if (view == customView_) return;
    customView_ = std::move(view);
    // In another mode the view is just stored; switching to the custom mode picks it up.
    if (mode_ == ZQProgressHUDModeCustomView) updateIndicators();
}

// Null means no colour of its own, so the spinner returns to the content colour.
template <class F>
void ZQProgressHUDT<F>::setActivityIndicatorColor(std::shared_ptr<UIColor> color) {
    if (ZQHUDSameColor(color, activityIndicatorColor_)) return;
    activityIndicatorColor_ = std::move(color);
    if (auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(indicator_))
        spinner->setColor(activityIndicatorColor_ ? activityIndicatorColor_ : contentColor_);
}

// Derived from the background view's state, with no flag kept, so setting that view to the same
// style and colour directly also counts as dimmed.
template <class F>
bool ZQProgressHUDT<F>::dimBackground() const {
    return backgroundView_->style() == ZQBackgroundStyleSolidColor &&
           ZQHUDSameColor(backgroundView_->color(), UIColor::colorWithWhiteAlpha(0, 0.2));
}

// Both values force the solid style; false leaves a clear background and doesn't bring back an
// earlier blur or colour.
template <class F>
void ZQProgressHUDT<F>::setDimBackground(bool dim) {
    backgroundView_->setStyle(ZQBackgroundStyleSolidColor);
    backgroundView_->setColor(dim ? UIColor::colorWithWhiteAlpha(0, 0.2) : UIColor::clearColor());
}

template <class F>
void ZQProgressHUDT<F>::initWithWindow(const std::shared_ptr<UIWindow>& window) {
    initWithView(window);
}

// The bezel's layer holds the value, which starts at 5 from setupViews.
template <class F>
CGFloat ZQProgressHUDT<F>::cornerRadius() const {
    return bezelView_->layer()->cornerRadius();
}

template <class F>
void ZQProgressHUDT<F>::setCornerRadius(CGFloat radius) {
    bezelView_->layer()->setCornerRadius(radius);
}

// --- second copy: showing while a task runs --------------------------------------------------

template <class F>
void ZQProgressHUDT<F>::showAnimatedWhileExecutingBlock(bool animated, dispatch_block_t block) {
    // The shorter forms end in the same method. A null queue selects the default global queue, and
    // a null completion leaves none set.
    showAnimatedWhileExecutingBlockOnQueueCompletionBlock(animated, std::move(block), nullptr, nullptr);
}

template <class F>
void ZQProgressHUDT<F>::showAnimatedWhileExecutingBlockCompletionBlock(bool animated, dispatch_block_t block,
                                                                       std::function<void()> completion) {
    showAnimatedWhileExecutingBlockOnQueueCompletionBlock(animated, std::move(block), nullptr, std::move(completion));
}

template <class F>
void ZQProgressHUDT<F>::showAnimatedWhileExecutingBlockOnQueue(bool animated, dispatch_block_t block,
                                                               const dispatch_queue_t& queue) {
    showAnimatedWhileExecutingBlockOnQueueCompletionBlock(animated, std::move(block), queue, nullptr);
}

// Shows the HUD while the block runs on a queue and hides it afterwards. Called on the main
// thread, it finishes showAnimated before the clean-up can run there, so even an instant task
// can't hide the HUD before it is shown.
template <class F>
void ZQProgressHUDT<F>::showAnimatedWhileExecutingBlockOnQueueCompletionBlock(bool animated, dispatch_block_t block,
                                                                              const dispatch_queue_t& queue,
                                                                              std::function<void()> completion) {
    setTaskInProgress(true);
    // Stored for done to call, so it runs after the hide has finished rather than when the task
    // ends. It replaces a completion set earlier, also when null.
    completionBlock = std::move(completion);
    auto target = queue ? queue : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    // The task holds the HUD until its clean-up; the block alone runs off
    // main, and the reference moves on to the main queue with the clean-up so
    // the view is never released on the worker thread.
    dispatch_async(target, [hud = self(), block = std::move(block)]() mutable {
        if (block) block();
        dispatch_async(dispatch_get_main_queue(), [hud = std::move(hud)] { hud->cleanUp(); });
    });
    showAnimated(animated);
}

// The target's method runs on the background queue. A colon in the selector decides the argument:
// "load" is sent with none, "load:" with the object. A null target does nothing, but the HUD still
// shows and hides.
template <class F>
void ZQProgressHUDT<F>::showWhileExecutingOnTargetWithObject(const std::string& selector,
                                                             const std::shared_ptr<NSObject>& target, Value object,
                                                             bool animated) {
    showAnimatedWhileExecutingBlock(animated, [target, selector, object = std::move(object)] {
        if (!target) return;
        std::vector<Value> args;
        if (selector.find(':') != std::string::npos) args.push_back(object);
        target->performSelector(selector, args);
    });
}

// Runs on the main queue after the task and hides with the animation choice that showAnimated
// stored, subject to the minimum show time.
template <class F>
void ZQProgressHUDT<F>::cleanUp() {
    setTaskInProgress(false);
    hideAnimated(useAnimation_);
}

// --- indicator, colours, tilt, progress ----------------------------------------------------------

template <class F>
void ZQProgressHUDT<F>::updateIndicators() {
    // Works on a local copy and stores it at the end, so the shared set-up below serves a new, a
    // kept and a custom indicator alike.
    auto i = indicator_;
    auto drop = [&] {
        if (i) i->removeFromSuperview();
    };
    switch (mode_) {
        case ZQProgressHUDModeBar: {
            drop();
            auto bar = make<BarProgressView>();
            bar->init();
            i = bar;
            bezelView_->addSubview(i);
            break;
        }
        case ZQProgressHUDModeActivity:
            // A spinner already in place is kept and goes on turning without a restart.
            if (!std::dynamic_pointer_cast<UIActivityIndicatorView>(i)) {
                drop();
                auto spinner = make<UIActivityIndicatorView>();
                if (!F::kSecondCopy && ZQProgressHUDFlavour::osVersion() >= 13.0) {
                    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleLarge);
                    // White remains just when the content colour is null; otherwise
                    // updateViewsForColor replaces it below.
                    spinner->setColor(UIColor::whiteColor());
                } else {
                    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
                }
                spinner->startAnimating();
                i = spinner;
                bezelView_->addSubview(i);
            }
            break;
        case ZQProgressHUDModePie:
        case ZQProgressHUDModeRing:
            if (!std::dynamic_pointer_cast<RoundProgressView>(i)) {
                drop();
                auto round = make<RoundProgressView>();
                round->init();
                i = round;
                bezelView_->addSubview(i);
            }
            // A round view kept from ring mode stays annular in pie mode.
            if (mode_ == ZQProgressHUDModeRing) std::static_pointer_cast<RoundProgressView>(i)->setAnnular(true);
            break;
        case ZQProgressHUDModeCustomView:
            // A null custom view removes the old indicator and leaves none, as in text mode.
            if (customView_ != i) {
                drop();
                i = customView_;
                if (i) bezelView_->addSubview(i);
            }
            break;
        case ZQProgressHUDModeText:
            drop();
            i = nullptr;
            break;
    }
    indicator_ = i;
    if (i) {
        i->setTranslatesAutoresizingMaskIntoConstraints(false);
        // A fresh indicator takes over the progress reached so far instead of starting from zero.
        if (i->respondsToSelector("setProgress:")) i->setValueForKey(Value(progress_), "progress");
        i->setContentCompressionResistancePriorityForAxis(998.0f, UILayoutConstraintAxisHorizontal);
        i->setContentCompressionResistancePriorityForAxis(998.0f, UILayoutConstraintAxisVertical);
        updateViewsForColor(contentColor_);
    }
    // The stack of views may have changed, so the constraints must be rebuilt even when no
    // indicator is left.
    setNeedsUpdateConstraints();
}

// Called when the content colour changes and when an indicator is installed, so a later indicator
// matches the text. Null leaves everything as it is.
template <class F>
void ZQProgressHUDT<F>::updateViewsForColor(const std::shared_ptr<UIColor>& color) {
    if (!color) return;
    label_->setTextColor(color);
    detailsLabel_->setTextColor(color);
    button_->setTitleColorForState(color, UIControlStateNormal);
    // No appearance proxy values exist for the HUD's parts here, so every
    // part takes the colour.
    if (auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(indicator_)) {
        // In the second copy a separate spinner colour takes precedence, so changing the content
        // colour doesn't overwrite it.
        spinner->setColor(F::kSecondCopy && activityIndicatorColor_ ? activityIndicatorColor_ : color);
    } else if (auto round = std::dynamic_pointer_cast<RoundProgressView>(indicator_)) {
        round->setProgressTintColor(color);
        // The track behind the progress is the same colour at a tenth of full alpha.
        round->setBackgroundTintColor(color->colorWithAlphaComponent(0.1));
    } else if (auto bar = std::dynamic_pointer_cast<BarProgressView>(indicator_)) {
        // This setter asks for the redraw; the line colour is just stored and appears with it.
        bar->setProgressColor(color);
        bar->setLineColor(color);
    } else if (indicator_) {
        indicator_->setTintColor(color);
    }
}

template <class F>
void ZQProgressHUDT<F>::updateBezelMotionEffects() {
    // The tilt shifts the bezel's centre by up to 10 points either way on both axes. Grouping the
    // two effects lets them be added and removed as one.
    auto makeGroup = [] {
        auto x = UIInterpolatingMotionEffect::effectWithKeyPathType(
            "center.x", UIInterpolatingMotionEffectTypeTiltAlongHorizontalAxis);
        x->setMaximumRelativeValue(Value(10.0));
        x->setMinimumRelativeValue(Value(-10.0));
        auto y = UIInterpolatingMotionEffect::effectWithKeyPathType(
            "center.y", UIInterpolatingMotionEffectTypeTiltAlongVerticalAxis);
        y->setMaximumRelativeValue(Value(10.0));
        y->setMinimumRelativeValue(Value(-10.0));
        auto group = make<UIMotionEffectGroup>();
        group->setMotionEffects({x, y});
        return group;
    };
    if constexpr (F::kSecondCopy) {
        if (motionEffectsEnabled_) {
            bezelView_->addMotionEffect(makeGroup());
        } else {
            // Iterates over a copy, since removing an effect changes the bezel's own list.
            auto effects = bezelView_->motionEffects();
            for (auto& effect : effects) bezelView_->removeMotionEffect(effect);
        }
        return;
    }
    if (!bezelMotionEffects_ && motionEffectsEnabled_) {
        bezelMotionEffects_ = makeGroup();
        bezelView_->addMotionEffect(bezelMotionEffects_);
    } else if (bezelMotionEffects_) {
        auto group = std::move(bezelMotionEffects_);
        bezelMotionEffects_.reset();
        bezelView_->removeMotionEffect(group);
    }
}

// Polls the progress object once per screen refresh while the HUD is up. A link that is still
// alive is kept, and disabling, or enabling without an object, removes it.
template <class F>
void ZQProgressHUDT<F>::setNSProgressDisplayLinkEnabled(bool enabled) {
    if (enabled && progressObject_) {
        if (!displayLink_.lock()) {
            // The tick block holds the HUD weakly and does nothing once it is gone.
            std::weak_ptr<ZQProgressHUDT> weak = self();
            setProgressObjectDisplayLink(
                CADisplayLink::displayLinkWithTargetSelector(self(), [weak](const std::shared_ptr<CADisplayLink>&) {
                    if (auto hud = weak.lock()) hud->updateProgressFromProgressObject();
                }));
        }
    } else {
        setProgressObjectDisplayLink(nullptr);
    }
}

// Keeps at most one link: the old one is invalidated before the new one is added. Equal links,
// including null with null, change nothing.
template <class F>
void ZQProgressHUDT<F>::setProgressObjectDisplayLink(const std::shared_ptr<CADisplayLink>& link) {
    auto old = displayLink_.lock();
    if (old == link) return;
    if (old) old->invalidate();
    displayLink_ = link;
    // In the default mode ticks pause during scrolling, unlike the timers above, which use the
    // common modes.
    if (link) link->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSDefaultRunLoopMode);
}

template <class F>
void ZQProgressHUDT<F>::updateProgressFromProgressObject() {
    // setProgress ignores an equal value, so ticks without progress don't touch the indicator.
    if (progressObject_) setProgress(float(progressObject_->fractionCompleted()));
}

// --- layout ---------------------------------------------------------------------------------------

template <class F>
void ZQProgressHUDT<F>::applyPriorityToConstraints(UILayoutPriority priority,
                                                   const std::vector<NSLayoutConstraintRef>& list) {
    for (const auto& constraint : list) constraint->setPriority(priority);
}

// Rebuilds the layout from scratch. Priorities settle conflicts: the outer margins at 999 beat
// centring and text size at 998, which beat minimum size and squareness at 997. A large offset
// therefore pushes the bezel up to its margin, and a large minimum size gives way on a small
// screen.
template <class F>
void ZQProgressHUDT<F>::updateConstraints() {
    using C = NSLayoutConstraint;
    const CGFloat m = margin_;
    const Value metrics = Value::dictionary({{Value("margin"), Value(double(m))}});
    std::shared_ptr<UIView> bezel = bezelView_;

    // The order here is the order on screen from top to bottom; the indicator, if present, goes
    // right after the top spacer.
    std::vector<std::shared_ptr<UIView>> stack = {topSpacer_, label_, detailsLabel_, button_, bottomSpacer_};
    if (indicator_) stack.insert(stack.begin() + 1, indicator_);

    // Passes a copy of the list, because removal edits the one constraints() refers to.
    removeConstraints(std::vector<NSLayoutConstraintRef>(constraints()));
    topSpacer_->removeConstraints(std::vector<NSLayoutConstraintRef>(topSpacer_->constraints()));
    bottomSpacer_->removeConstraints(std::vector<NSLayoutConstraintRef>(bottomSpacer_->constraints()));
    // From the bezel just the constraints recorded by the last run are taken off, so others
    // installed on it survive.
    if (!bezelConstraints_.empty()) {
        bezel->removeConstraints(bezelConstraints_);
        bezelConstraints_.clear();
    }

    auto self = this->self();
    std::vector<NSLayoutConstraintRef> centering = {
        C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
            bezel, NSLayoutAttributeCenterX, NSLayoutRelationEqual, self, NSLayoutAttributeCenterX, 1, offset_.x),
        C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
            bezel, NSLayoutAttributeCenterY, NSLayoutRelationEqual, self, NSLayoutAttributeCenterY, 1, offset_.y),
    };
    applyPriorityToConstraints(998.0f, centering);
    addConstraints(centering);

    std::vector<NSLayoutConstraintRef> sides = C::constraintsWithVisualFormatOptionsMetricsViews(
        "|-(>=margin)-[bezel]-(>=margin)-|", 0, metrics, viewsNamed("bezel", bezel));
    auto vertical = C::constraintsWithVisualFormatOptionsMetricsViews("V:|-(>=margin)-[bezel]-(>=margin)-|", 0, metrics,
                                                                      viewsNamed("bezel", bezel));
    sides.insert(sides.end(), vertical.begin(), vertical.end());
    applyPriorityToConstraints(999.0f, sides);
    addConstraints(sides);

    std::vector<NSLayoutConstraintRef> bezelList;
    // One non-zero side is enough to add both limits; a minimum of 0 for the other has no effect.
    if (!CGSizeEqualToSize(minSize_, CGSizeZero)) {
        std::vector<NSLayoutConstraintRef> minimum = {
            C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                bezel, NSLayoutAttributeWidth, NSLayoutRelationGreaterThanOrEqual, nullptr,
                NSLayoutAttributeNotAnAttribute, 1, minSize_.width),
            C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                bezel, NSLayoutAttributeHeight, NSLayoutRelationGreaterThanOrEqual, nullptr,
                NSLayoutAttributeNotAnAttribute, 1, minSize_.height),
        };
        applyPriorityToConstraints(997.0f, minimum);
        bezelList.insert(bezelList.end(), minimum.begin(), minimum.end());
    }
    if (square_) {
        auto equal = C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
            bezel, NSLayoutAttributeHeight, NSLayoutRelationEqual, bezel, NSLayoutAttributeWidth, 1, 0);
        equal->setPriority(997.0f);
        bezelList.push_back(equal);
    }

    // Both spacers are at least a margin high and equal, so spare height is split evenly. With 60
    // points of content, a margin of 20 and a bezel 140 high, each becomes 40 and the content
    // stays centred.
    topSpacer_->addConstraint(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
        topSpacer_, NSLayoutAttributeHeight, NSLayoutRelationGreaterThanOrEqual, nullptr,
        NSLayoutAttributeNotAnAttribute, 1, m));
    bottomSpacer_->addConstraint(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
        bottomSpacer_, NSLayoutAttributeHeight, NSLayoutRelationGreaterThanOrEqual, nullptr,
        NSLayoutAttributeNotAnAttribute, 1, m));
    bezelList.push_back(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
        topSpacer_, NSLayoutAttributeHeight, NSLayoutRelationEqual, bottomSpacer_, NSLayoutAttributeHeight, 1, 0));

    std::vector<NSLayoutConstraintRef> padding;
    // Chains the views from top to bottom: the first is pinned to the bezel's top, the last to its
    // bottom, and each later one starts where its predecessor ends. Six views give five gaps.
    for (size_t n = 0; n < stack.size(); ++n) {
        const auto& view = stack[n];
        bezelList.push_back(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
            view, NSLayoutAttributeCenterX, NSLayoutRelationEqual, bezel, NSLayoutAttributeCenterX, 1, 0));
        auto across = C::constraintsWithVisualFormatOptionsMetricsViews("|-(>=margin)-[view]-(>=margin)-|", 0, metrics,
                                                                        viewsNamed("view", view));
        bezelList.insert(bezelList.end(), across.begin(), across.end());
        if (n == 0) {
            bezelList.push_back(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                view, NSLayoutAttributeTop, NSLayoutRelationEqual, bezel, NSLayoutAttributeTop, 1, 0));
        } else {
            if (n == stack.size() - 1) {
                bezelList.push_back(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                    view, NSLayoutAttributeBottom, NSLayoutRelationEqual, bezel, NSLayoutAttributeBottom, 1, 0));
            }
            auto gap = C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                view, NSLayoutAttributeTop, NSLayoutRelationEqual, stack[n - 1], NSLayoutAttributeBottom, 1, 0);
            // The same constraint object goes into both lists, so changing its constant through
            // the padding list moves the installed layout.
            bezelList.push_back(gap);
            padding.push_back(gap);
        }
    }

    bezel->addConstraints(bezelList);
    bezelConstraints_ = std::move(bezelList);
    paddingConstraints_ = padding;
    updatePaddingConstraints();
    UIView::updateConstraints();
}

// Sets a gap to 4 when its lower view is visible and something visible lies above it, else to 0.
// With an indicator, a title, empty details and a visible button, the gaps are 0, 4, 0, 4 and 0:
// the button still gets its space although the view right above it is empty.
template <class F>
void ZQProgressHUDT<F>::updatePaddingConstraints() {
    // Zero intrinsic size counts as invisible, which is how a label without text drops out.
    auto visible = [](const std::shared_ptr<UIView>& view) {
        return view && !view->isHidden() && !CGSizeEqualToSize(view->intrinsicContentSize(), CGSizeZero);
    };
    bool hasVisibleAncestors = false;
    for (const auto& padding : paddingConstraints_) {
        // In these constraints the first item is the lower view and the second the one above it,
        // as updateConstraints built them.
        const bool firstVisible = visible(padding->firstItem());
        const bool secondVisible = visible(padding->secondItem());
        padding->setConstant(firstVisible && (secondVisible || hasVisibleAncestors) ? 4.0 : 0.0);
        hasVisibleAncestors = hasVisibleAncestors || secondVisible;
    }
}

// Gaps are skipped while a constraint update is pending, because updateConstraints recomputes them
// itself. Otherwise they are set before the base class lays out, so the new constants apply in the
// same pass.
template <class F>
void ZQProgressHUDT<F>::layoutSubviews() {
    // Hiding or emptying a label or the button closes its gaps.
    if (!needsUpdateConstraints()) updatePaddingConstraints();
    UIView::layoutSubviews();
}

// Fits the HUD to its new parent, replacing the frame it was initialised with. On removal there is
// no superview and the frame stays as it was.
template <class F>
void ZQProgressHUDT<F>::didMoveToSuperview() {
    updateForCurrentOrientationAnimated(false);
}

// The animation flag is ignored: the frame is set directly to the parent's bounds.
template <class F>
void ZQProgressHUDT<F>::updateForCurrentOrientationAnimated(bool) {
    if (auto parent = superview()) setFrame(parent->bounds());
}

// As the bodies are in this source file, both flavours are instantiated here for use elsewhere.
template class ZQProgressHUDT<ZQProgressHUDFlavour::Channel>;
template class ZQProgressHUDT<ZQProgressHUDFlavour::SecondCopy>;

RT_REGISTER(ZQProgressHUD);
RT_REGISTER(sd_QHProgressHUD);
