// ZQProgressHUD: the channel screens' busy indicator. A transparent overlay
// the size of its superview, with a rounded, blurred bezel in its middle
// stacking an indicator (spinner, pie, bar, ring, a custom view or none), a
// title, a detail text and a button. Screens call only the class operations:
// showHUDAddedToAnimated before a request, hideHUDForViewAnimated in every
// completion.
//
// Timing: a grace time delays the showing (a hide inside it ends the HUD
// without showing it); a minimum show time defers a hide; a delayed hide runs
// on a timer. All three timers are one-shot, in the common modes of the
// current run loop, and keep the HUD alive until they fire or are cancelled.
// Shows and hides animate with a 0.3 s spring (damping 1.0, from the current
// state). A progress object is read once per display frame while shown.
//
// Layout is by constraints, rebuilt in updateConstraints (the lists are kept
// in bezelConstraints / paddingConstraints for inspection); the UI layer's
// constraint engine places the bezel and its stack.
//
// sd_QHProgressHUD is the same template over the second flavour; its
// differences are marked where they are declared.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSProgress.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIMotionEffect.h"
#include "uikit/hud/ZQBackgroundView.h"
#include "uikit/hud/ZQBarProgressView.h"
#include "uikit/hud/ZQProgressHUDRoundedButton.h"
#include "uikit/hud/ZQRoundProgressView.h"

enum ZQProgressHUDMode : int64_t {
    ZQProgressHUDModeActivity = 0,
    ZQProgressHUDModePie = 1,
    ZQProgressHUDModeBar = 2,
    ZQProgressHUDModeRing = 3,
    ZQProgressHUDModeCustomView = 4,
    ZQProgressHUDModeText = 5,
};

enum ZQProgressHUDAnimation : int64_t {
    ZQProgressHUDAnimationFade = 0,
    ZQProgressHUDAnimationZoom = 1,  // grows in, shrinks out
    ZQProgressHUDAnimationShrink = 2,
    ZQProgressHUDAnimationGrow = 3,
};

template <class F>
class ZQProgressHUDT;

// Told once a HUD's hide is done.
template <class F>
class ZQProgressHUDDelegateT {
public:
    virtual ~ZQProgressHUDDelegateT() = default;
    virtual void hudWasHidden(ZQProgressHUDT<F>& hud) { (void)hud; }
};

template <class F>
class ZQProgressHUDT : public UIView {
    RT_CLASS_NAMED(ZQProgressHUDT, UIView, std::string(F::kPrefix) + "ProgressHUD")

public:
    using BackgroundView = ZQBackgroundViewT<F>;
    using RoundProgressView = ZQRoundProgressViewT<F>;
    using BarProgressView = ZQBarProgressViewT<F>;
    using RoundedButton = ZQProgressHUDRoundedButtonT<F>;
    using Delegate = ZQProgressHUDDelegateT<F>;

    ZQProgressHUDT() = default;
    ~ZQProgressHUDT() override;

    // --- class operations (what the screens call) ---------------------------------
    // A new HUD of `cls` over `view` (its topmost subview), removed from it
    // when hidden, shown at once.
    static std::shared_ptr<ZQProgressHUDT> showHUDAddedToAnimated(rt::ReceivingClass cls,
                                                                  const std::shared_ptr<UIView>& view, bool animated);
    static std::shared_ptr<ZQProgressHUDT> showHUDAddedToAnimated(const std::shared_ptr<UIView>& view, bool animated) {
        return showHUDAddedToAnimated(staticClass(), view, animated);
    }
    // Hides HUDForView (removing it when done); false when there is none.
    static bool hideHUDForViewAnimated(rt::ReceivingClass cls, const std::shared_ptr<UIView>& view, bool animated);
    static bool hideHUDForViewAnimated(const std::shared_ptr<UIView>& view, bool animated) {
        return hideHUDForViewAnimated(staticClass(), view, animated);
    }
    // The topmost subview of `view` that is a HUD of `cls` whose hide has
    // not been asked for.
    static std::shared_ptr<ZQProgressHUDT> HUDForView(rt::ReceivingClass cls, const std::shared_ptr<UIView>& view);
    static std::shared_ptr<ZQProgressHUDT> HUDForView(const std::shared_ptr<UIView>& view) {
        return HUDForView(staticClass(), view);
    }

    // --- making one ------------------------------------------------------------------
    void initWithFrame(CGRect frame) override;
    bool initWithCoder(NSCoder& coder) override;
    // Framed to the view's bounds (not added to it).
    void initWithView(const std::shared_ptr<UIView>& view);

    // --- showing and hiding --------------------------------------------------------------
    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    // A hide after `delay` seconds (a new call replaces a pending one; the
    // second copy keeps both and cancels pending ones when the hide is done).
    void hideAnimatedAfterDelay(bool animated, double delay);

    // --- settings ---------------------------------------------------------------------------
    ZQProgressHUDMode mode() const { return mode_; }
    void setMode(ZQProgressHUDMode mode);
    RT_PROPERTY_ACCESSORS(mode, mode, setMode)
    RT_PROPERTY(ZQProgressHUDAnimation, animationType, setAnimationType)
    CGPoint offset() const { return offset_; }
    void setOffset(CGPoint offset);
    RT_PROPERTY_ACCESSORS(offset, offset, setOffset)
    CGFloat margin() const { return margin_; }
    void setMargin(CGFloat margin);
    RT_PROPERTY_ACCESSORS(margin, margin, setMargin)
    CGSize minSize() const { return minSize_; }
    void setMinSize(CGSize size);
    RT_PROPERTY_ACCESSORS(minSize, minSize, setMinSize)
    bool isSquare() const { return square_; }
    void setSquare(bool square);
    RT_PROPERTY_ACCESSORS(square, isSquare, setSquare)
    const std::shared_ptr<UIColor>& contentColor() const { return contentColor_; }
    void setContentColor(std::shared_ptr<UIColor> color);
    RT_PROPERTY_ACCESSORS(contentColor, contentColor, setContentColor)
    bool areDefaultMotionEffectsEnabled() const { return motionEffectsEnabled_; }
    void setDefaultMotionEffectsEnabled(bool enabled);
    RT_PROPERTY_ACCESSORS(defaultMotionEffectsEnabled, areDefaultMotionEffectsEnabled, setDefaultMotionEffectsEnabled)
    RT_PROPERTY(double, graceTime, setGraceTime)
    RT_PROPERTY(double, minShowTime, setMinShowTime)
    RT_PROPERTY(bool, removeFromSuperViewOnHide, setRemoveFromSuperViewOnHide)
    float progress() const { return progress_; }
    void setProgress(float progress);
    RT_PROPERTY_ACCESSORS(progress, progress, setProgress)
    const std::shared_ptr<NSProgress>& progressObject() const { return progressObject_; }
    void setProgressObject(std::shared_ptr<NSProgress> progress);
    const std::shared_ptr<UIView>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> view);
    std::function<void()> completionBlock;
    std::weak_ptr<Delegate> delegate;

    // Second copy only: the bezel's alpha when shown (1.0).
    RT_PROPERTY(double, opacity, setOpacity)
    // Second copy only: the spinner's colour in place of the content colour.
    const std::shared_ptr<UIColor>& activityIndicatorColor() const { return activityIndicatorColor_; }
    void setActivityIndicatorColor(std::shared_ptr<UIColor> color);

    // --- parts (built once) -------------------------------------------------------------
    const std::shared_ptr<BackgroundView>& bezelView() const { return bezelView_; }
    const std::shared_ptr<BackgroundView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<UILabel>& label() const { return label_; }
    const std::shared_ptr<UILabel>& detailsLabel() const { return detailsLabel_; }
    const std::shared_ptr<RoundedButton>& button() const { return button_; }

    // --- state, for inspection -------------------------------------------------------------
    bool hasFinished() const { return finished_; }
    bool useAnimation() const { return useAnimation_; }
    const std::shared_ptr<UIView>& indicator() const { return indicator_; }
    std::optional<double> showStarted() const { return showStarted_; }
    const std::vector<NSLayoutConstraintRef>& bezelConstraints() const { return bezelConstraints_; }
    const std::vector<NSLayoutConstraintRef>& paddingConstraints() const { return paddingConstraints_; }
    const std::shared_ptr<UIView>& topSpacer() const { return topSpacer_; }
    const std::shared_ptr<UIView>& bottomSpacer() const { return bottomSpacer_; }
    const std::shared_ptr<UIMotionEffectGroup>& bezelMotionEffects() const { return bezelMotionEffects_; }
    std::shared_ptr<NSTimer> graceTimer() const { return graceTimer_.lock(); }
    std::shared_ptr<NSTimer> minShowTimer() const { return minShowTimer_.lock(); }
    std::shared_ptr<NSTimer> hideDelayTimer() const { return hideDelayTimer_.lock(); }
    std::shared_ptr<CADisplayLink> progressObjectDisplayLink() const { return displayLink_.lock(); }

    // --- the steps (public so tests can drive one at a time) --------------------------------
    void updateIndicators();
    void updateViewsForColor(const std::shared_ptr<UIColor>& color);
    void updateBezelMotionEffects();
    void updatePaddingConstraints();
    void setNSProgressDisplayLinkEnabled(bool enabled);
    void updateProgressFromProgressObject();
    void updateForCurrentOrientationAnimated(bool animated);
    static void applyPriorityToConstraints(UILayoutPriority priority, const std::vector<NSLayoutConstraintRef>& list);

    void didMoveToSuperview() override;
    void updateConstraints() override;
    void layoutSubviews() override;

    // --- second copy: the older operations, thin forwards ----------------------------------
    static int64_t hideAllHUDsForViewAnimated(rt::ReceivingClass cls, const std::shared_ptr<UIView>& view,
                                              bool animated);
    static std::vector<std::shared_ptr<ZQProgressHUDT>> allHUDsForView(rt::ReceivingClass cls,
                                                                       const std::shared_ptr<UIView>& view);
    void show(bool animated) { showAnimated(animated); }
    void hide(bool animated) { hideAnimated(animated); }
    void hideAfterDelay(bool animated, double delay) { hideAnimatedAfterDelay(animated, delay); }
    CGFloat xOffset() const { return offset_.x; }
    void setXOffset(CGFloat x) { setOffset(CGPointMake(x, offset_.y)); }
    CGFloat yOffset() const { return offset_.y; }
    void setYOffset(CGFloat y) { setOffset(CGPointMake(offset_.x, y)); }
    CGSize size() const { return bezelView_->frame().size; }
    // Solid black at 0.2 behind the bezel (or clear).
    bool dimBackground() const;
    void setDimBackground(bool dim);
    void initWithWindow(const std::shared_ptr<UIWindow>& window);

    // Labels and bezel by their older names (the parts' own properties).
    Value labelText() const { return label_->text(); }
    void setLabelText(Value text) { label_->setText(std::move(text)); }
    std::shared_ptr<UIFont> labelFont() const { return label_->font(); }
    void setLabelFont(std::shared_ptr<UIFont> font) { label_->setFont(std::move(font)); }
    std::shared_ptr<UIColor> labelColor() const { return label_->textColor(); }
    void setLabelColor(std::shared_ptr<UIColor> color) { label_->setTextColor(std::move(color)); }
    Value detailsLabelText() const { return detailsLabel_->text(); }
    void setDetailsLabelText(Value text) { detailsLabel_->setText(std::move(text)); }
    std::shared_ptr<UIFont> detailsLabelFont() const { return detailsLabel_->font(); }
    void setDetailsLabelFont(std::shared_ptr<UIFont> font) { detailsLabel_->setFont(std::move(font)); }
    std::shared_ptr<UIColor> detailsLabelColor() const { return detailsLabel_->textColor(); }
    void setDetailsLabelColor(std::shared_ptr<UIColor> color) { detailsLabel_->setTextColor(std::move(color)); }
    std::shared_ptr<UIColor> color() const { return bezelView_->color(); }
    void setColor(std::shared_ptr<UIColor> color) { bezelView_->setColor(std::move(color)); }
    CGFloat cornerRadius() const;
    void setCornerRadius(CGFloat radius);

    // Shows the HUD while `block` runs on `queue` (the global default-priority
    // queue when none); once the block returns, cleanUp runs on the main
    // queue and hides with the show's animation flag. `completion` becomes
    // completionBlock (none clears it). The HUD stays alive until cleanUp.
    // Call on the main thread; the block must not touch the view tree.
    void showAnimatedWhileExecutingBlock(bool animated, dispatch_block_t block);
    void showAnimatedWhileExecutingBlockCompletionBlock(bool animated, dispatch_block_t block,
                                                        std::function<void()> completion);
    void showAnimatedWhileExecutingBlockOnQueue(bool animated, dispatch_block_t block, const dispatch_queue_t& queue);
    void showAnimatedWhileExecutingBlockOnQueueCompletionBlock(bool animated, dispatch_block_t block,
                                                               const dispatch_queue_t& queue,
                                                               std::function<void()> completion);
    // The same with an operation called by name on `target` with `object`
    // as its one argument (when the name takes one).
    void showWhileExecutingOnTargetWithObject(const std::string& selector, const std::shared_ptr<NSObject>& target,
                                              Value object, bool animated);
    // A task runs: from a showing-while-executing until its cleanUp.
    RT_PROPERTY(bool, taskInProgress, setTaskInProgress)
    void cleanUp();

private:
    std::shared_ptr<ZQProgressHUDT> self() { return std::static_pointer_cast<ZQProgressHUDT>(shared_from_this()); }
    void commonInit();
    void setupViews();
    void registerForNotifications();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void animateInWithTypeCompletion(bool animatingIn, ZQProgressHUDAnimation type,
                                     std::function<void(bool)> completion);
    void done();
    std::shared_ptr<NSTimer> scheduleTimer(double seconds, std::function<void(ZQProgressHUDT&)> fire);
    void setProgressObjectDisplayLink(const std::shared_ptr<CADisplayLink>& link);
    CGFloat shownBezelAlpha() const { return F::kSecondCopy ? opacity() : 1.0; }

    ZQProgressHUDMode mode_ = ZQProgressHUDModeActivity;
    CGPoint offset_{0, 0};
    CGFloat margin_ = 20.0;
    CGSize minSize_{0, 0};
    bool square_ = false;
    std::shared_ptr<UIColor> contentColor_;
    bool motionEffectsEnabled_ = false;
    float progress_ = 0;
    std::shared_ptr<NSProgress> progressObject_;
    std::shared_ptr<UIView> customView_;
    std::shared_ptr<UIColor> activityIndicatorColor_;

    std::shared_ptr<BackgroundView> bezelView_, backgroundView_;
    std::shared_ptr<UILabel> label_, detailsLabel_;
    std::shared_ptr<RoundedButton> button_;
    std::shared_ptr<UIView> topSpacer_, bottomSpacer_;

    bool useAnimation_ = false;
    bool finished_ = false;
    std::shared_ptr<UIView> indicator_;
    std::optional<double> showStarted_;
    std::vector<NSLayoutConstraintRef> paddingConstraints_, bezelConstraints_;
    std::shared_ptr<UIMotionEffectGroup> bezelMotionEffects_;
    std::weak_ptr<NSTimer> graceTimer_, minShowTimer_, hideDelayTimer_;
    std::vector<std::weak_ptr<NSTimer>> olderHideDelayTimers_;
    std::weak_ptr<CADisplayLink> displayLink_;
    bool observing_ = false;
};

using ZQProgressHUD = ZQProgressHUDT<ZQProgressHUDFlavour::Channel>;
using ZQProgressHUDDelegate = ZQProgressHUDDelegateT<ZQProgressHUDFlavour::Channel>;
using sd_QHProgressHUD = ZQProgressHUDT<ZQProgressHUDFlavour::SecondCopy>;
using sd_QHProgressHUDDelegate = ZQProgressHUDDelegateT<ZQProgressHUDFlavour::SecondCopy>;
