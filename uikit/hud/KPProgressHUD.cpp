/*
 * Shows and hides one shared progress overlay. Class calls to show or dismiss reach the shared
 * view, which queues the work on the main queue, so it runs after the call returns. A show
 * attaches the view, fills in the ring, spinner or image and the label, then fades in at once or
 * after a grace timer; a timed show starts its fade-out timer once visible. The view accessors
 * create, restyle and often re-attach what they return, so reading one has side effects. The
 * background view's alpha is the state that tells shown from hidden.
 */
#include "uikit/hud/KPProgressHUD.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UIAccessibility.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIViewController.h"
#include "uikit/hud/KPProgressHUDBundle.h"

namespace {

// kMargin pads the bezel on each side, and kSpacing parts the ring or image from the label below
// it.
constexpr CGFloat kMargin = 12;
constexpr CGFloat kSpacing = 8;
// Single-precision constants, as the values the HUD was tuned with.
constexpr double kFadeDuration = double(0.15f);
constexpr double kBezelAlpha = double(0.6f);
constexpr double kFaintRingAlpha = double(0.1f);
// The bezel starts its fade-in at two thirds of its size and grows to full size; the fade-out
// shrinks it to about 0.77.
constexpr double kFadeInScale = double(1.f / 1.5f);
constexpr double kFadeOutScale = double(1.f / 1.3f);
constexpr double kVerticalPosition = double(0.45f);

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
// Callers hold sharedMutex for as long as they use the returned reference.
std::shared_ptr<KPProgressHUD>& sharedSlot() {
    static NeverDestroyed<std::shared_ptr<KPProgressHUD>> view;
    return *view;
}

// A value that is not a string counts as empty, such as the plain Value() that show() passes on.
bool textIsEmpty(const Value& text) { return !text.isString() || text.str().empty(); }

bool osAtLeastTen() { return DeviceProfile::shared()->systemVersionFloat() >= 10.0; }

// Queues the work even when called on the main thread, so a caller can't rely on its effect right
// after the call. The queue holds just a weak reference: if the HUD is gone when the block runs,
// the work is dropped.
template <class Fn>
void onMainQueue(const std::shared_ptr<KPProgressHUD>& hud, Fn work) {
    std::weak_ptr<KPProgressHUD> weak = hud;
    NSOperationQueue::mainQueue()->addOperationWithBlock([weak, work = std::move(work)]() mutable {
        if (auto strong = weak.lock()) work(*strong);
    });
}

}  // namespace

KPProgressHUD::KPProgressHUD() = default;
KPProgressHUD::~KPProgressHUD() {
    // A scheduled timer is also held by its run loop, so releasing the pointer alone would not
    // stop it.
    if (graceTimer_) graceTimer_->invalidate();
    if (fadeOutTimer_) fadeOutTimer_->invalidate();
}

// Needs a shared_ptr that already owns this object, so it can't be used in the constructor or the
// destructor.
std::shared_ptr<KPProgressHUD> KPProgressHUD::selfRef() {
    return std::static_pointer_cast<KPProgressHUD>(shared_from_this());
}

std::shared_ptr<KPProgressHUD> KPProgressHUD::sharedView() {
    {
        // The lock is given up before the wait below. A thread that kept it during dispatch_sync
        // would deadlock with makeShared, which takes the same lock on the main thread.
        std::lock_guard<std::mutex> lock(sharedMutex());
        if (sharedSlot()) return sharedSlot();
    }
    auto makeShared = [] {
        std::lock_guard<std::mutex> lock(sharedMutex());
        // Checked again under the lock, since another caller may have made the view after the
        // first check.
        if (sharedSlot()) return;
        auto view = make<KPProgressHUD>();
        // Runs with the lock held, and std::mutex is not recursive, so nothing in the set-up may
        // call sharedView().
        view->initWithFrame(view->delegateWindowBounds());
        sharedSlot() = view;
    };
    // Views are made on the main thread; a first use elsewhere waits for it.
    if (NSThread::isMainThread()) makeShared();
    else dispatch_sync(dispatch_get_main_queue(), makeShared);
    std::lock_guard<std::mutex> lock(sharedMutex());
    return sharedSlot();
}

void KPProgressHUD::resetSharedViewForTesting() {
    std::shared_ptr<KPProgressHUD> old;
    {
        std::lock_guard<std::mutex> lock(sharedMutex());
        // The view leaves the slot under the lock and is taken apart after the lock is released,
        // so the teardown steps don't run while holding it. The next sharedView() call makes a new
        // view.
        old.swap(sharedSlot());
    }
    if (!old) return;
    old->setGraceTimer(nullptr);
    old->setFadeOutTimer(nullptr);
    NSNotificationCenter::defaultCenter()->removeObserver(old.get());
    if (old->controlView_) old->controlView_->removeFromSuperview();
    old->removeFromSuperview();
}

CGRect KPProgressHUD::delegateWindowBounds() const {
    auto app = UIApplication::sharedApplication();
    if (auto delegate = app->delegate())
        if (auto window = delegate->window()) return window->bounds();
    // Without a delegate window (tests, start-up) the screen stands in.
    return UIScreen::mainScreen()->bounds();
}

void KPProgressHUD::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // While this flag is set, the foreground and background colour setters ignore their argument.
    // The defaults below are therefore written straight to the fields.
    isInitializing_ = true;
    setUserInteractionEnabled(false);
    activityCount_ = 0;
    // An alpha of 0 on the background view means hidden: isVisible, the grace check in both show
    // paths and dismissCompleted read it. The accessors restyle their views when called, so the
    // defaults assigned further down reach the views at their next use.
    backgroundView()->setAlpha(0);
    imageView()->setAlpha(0);
    statusLabel()->setAlpha(0);
    indefiniteAnimatedView()->setAlpha(0);
    backgroundRingView()->setAlpha(0);
    ringView()->setAlpha(0);

    backgroundColor_ = UIColor::whiteColor();
    foregroundColor_ = UIColor::blackColor();
    backgroundLayerColor_ = UIColor::colorWithWhiteAlpha(0, 0.4);
    defaultStyle_ = KPProgressHUDStyleLight;
    defaultMaskType_ = KPProgressHUDMaskTypeNone;
    defaultAnimationType_ = KPProgressHUDAnimationTypeFlat;
    minimumSize_ = CGSizeZero;
    font_ = UIFont::preferredFontForTextStyle(UIFontTextStyleSubheadline);
    imageViewSize_ = CGSizeMake(28, 28);
    shouldTintImages_ = true;
    infoImage_ = KPProgressHUDBundle::imageNamed("info");
    successImage_ = KPProgressHUDBundle::imageNamed("success");
    errorImage_ = KPProgressHUDBundle::imageNamed("error");
    ringThickness_ = 2;
    ringRadius_ = 18;
    ringNoTextRadius_ = 24;
    cornerRadius_ = 14;
    graceTimeInterval_ = 0;
    minimumDismissTimeInterval_ = 2.0;
    maximumDismissTimeInterval_ = DBL_MAX;
    fadeInAnimationDuration_ = kFadeDuration;
    fadeOutAnimationDuration_ = kFadeDuration;
    // frontWindow also asks for at least UIWindowLevelNormal, so with this default a window must
    // be at exactly that level.
    maxSupportedWindowLevel_ = UIWindowLevelNormal;
    hapticsEnabled_ = false;
    setAccessibilityIdentifier(Value("KPProgressHUD"));
    setIsAccessibilityElement(true);
    isInitializing_ = false;
}

// --- settings with side effects -------------------------------------------------------

void KPProgressHUD::instanceSetForegroundColor(std::shared_ptr<UIColor> color) {
    if (!isInitializing_) foregroundColor_ = std::move(color);
}
void KPProgressHUD::setForegroundColor(std::shared_ptr<UIColor> color) {
    auto hud = sharedView();
    hud->instanceSetForegroundColor(std::move(color));
    // The light and dark styles use fixed colours, so without the switch to the custom style
    // foregroundColorForStyle would not return the new colour.
    hud->instanceSetDefaultStyle(KPProgressHUDStyleCustom);
}
void KPProgressHUD::instanceSetBackgroundColor(std::shared_ptr<UIColor> color) {
    if (!isInitializing_) backgroundColor_ = std::move(color);
}
void KPProgressHUD::setBackgroundColor(std::shared_ptr<UIColor> color) {
    auto hud = sharedView();
    hud->instanceSetBackgroundColor(std::move(color));
    // The custom style also makes fadeInEffects take this colour with the alpha it has, where the
    // other styles lay their own at 0.6 over a blur.
    hud->instanceSetDefaultStyle(KPProgressHUDStyleCustom);
}
void KPProgressHUD::setBorderColor(std::shared_ptr<UIColor> color) {
    // The border is kept on the bezel's layer alone. hudView() reapplies the corner radius but not
    // the border, so the value lasts from one show to the next.
    sharedView()->hudView()->layer()->setBorderColor(color ? color->CGColor() : CGColorRef());
}
void KPProgressHUD::setBorderWidth(CGFloat width) { sharedView()->hudView()->layer()->setBorderWidth(width); }
// Takes effect before it returns, unlike the queued shows. On the main thread, a status set right
// after a show call is replaced when that show's block runs.
void KPProgressHUD::setStatus(const Value& status) { sharedView()->instanceSetStatus(status); }
void KPProgressHUD::resetOffsetFromCenter() { setOffsetFromCenter(KPProgressHUDOffset{}); }

// Invalidating the old timer first keeps at most one grace timer pending; passing null just
// cancels it.
void KPProgressHUD::setGraceTimer(std::shared_ptr<NSTimer> timer) {
    if (graceTimer_) graceTimer_->invalidate();
    graceTimer_ = std::move(timer);
}
// Follows the same rule as the grace timer. A timer that has fired is not cleared, so a non-null
// fadeOutTimer_ tells the next progress show that a timed display came before it.
void KPProgressHUD::setFadeOutTimer(std::shared_ptr<NSTimer> timer) {
    if (fadeOutTimer_) fadeOutTimer_->invalidate();
    fadeOutTimer_ = std::move(timer);
}

// --- class show and dismiss -------------------------------------------------------------

void KPProgressHUD::show() { showWithStatus(Value()); }
// A negative progress picks the spinner, and values from 0 up pick the ring.
void KPProgressHUD::showWithStatus(const Value& status) { showProgressStatus(-1, status); }
void KPProgressHUD::showProgress(float progress) { showProgressStatus(progress, Value()); }
void KPProgressHUD::showProgressStatus(float progress, const Value& status) {
    sharedView()->instanceShowProgressStatus(progress, status);
}
void KPProgressHUD::showImageStatus(std::shared_ptr<UIImage> image, const Value& status) {
    sharedView()->showImageStatusDuration(std::move(image), status, displayDurationForString(status));
}

// The haptic is queued after its show, so it follows that show's block on the main queue. Below
// system 10 there is no notification feedback, and with haptics turned off the queued block does
// nothing.
void KPProgressHUD::queueHaptic(UINotificationFeedbackType type) {
    if (!osAtLeastTen()) return;
    onMainQueue(sharedView(), [type](KPProgressHUD& hud) { hud.hapticNotification(type); });
}
void KPProgressHUD::hapticNotification(UINotificationFeedbackType type) {
    if (auto generator = hapticGenerator()) generator->notificationOccurred(type);
}

void KPProgressHUD::showInfoWithStatus(const Value& status) {
    showImageStatus(sharedView()->infoImage(), status);
    queueHaptic(UINotificationFeedbackTypeWarning);
}
void KPProgressHUD::showSuccessWithStatus(const Value& status) {
    showImageStatus(sharedView()->successImage(), status);
    queueHaptic(UINotificationFeedbackTypeSuccess);
}
void KPProgressHUD::showErrorWithStatus(const Value& status) {
    showImageStatus(sharedView()->errorImage(), status);
    queueHaptic(UINotificationFeedbackTypeError);
}

void KPProgressHUD::showWithMaskType(int64_t maskType) { showWithStatusMaskType(Value(), maskType); }
void KPProgressHUD::showWithStatusMaskType(const Value& status, int64_t maskType) {
    showProgressStatusMaskType(-1, status, maskType);
}
void KPProgressHUD::showProgressMaskType(float progress, int64_t maskType) {
    showProgressStatusMaskType(progress, Value(), maskType);
}
void KPProgressHUD::showProgressStatusMaskType(float progress, const Value& status, int64_t maskType) {
    // The mask type travels with this one show and is stored in showingMaskType_; defaultMaskType_
    // stays as it was.
    sharedView()->instanceShowProgressStatus(progress, status, maskType);
}
void KPProgressHUD::showImageStatusMaskType(std::shared_ptr<UIImage> image, const Value& status, int64_t maskType) {
    sharedView()->showImageStatusDuration(std::move(image), status, displayDurationForString(status), maskType);
}
void KPProgressHUD::showInfoWithStatusMaskType(const Value& status, int64_t maskType) {
    showImageStatusMaskType(sharedView()->infoImage(), status, maskType);
    queueHaptic(UINotificationFeedbackTypeWarning);
}
void KPProgressHUD::showSuccessWithStatusMaskType(const Value& status, int64_t maskType) {
    // The plain form queues one haptic and the mask form one more.
    showImageStatusMaskType(sharedView()->successImage(), status, maskType);
    queueHaptic(UINotificationFeedbackTypeSuccess);
    queueHaptic(UINotificationFeedbackTypeSuccess);
}
void KPProgressHUD::showErrorWithStatusMaskType(const Value& status, int64_t maskType) {
    showImageStatusMaskType(sharedView()->errorImage(), status, maskType);
    queueHaptic(UINotificationFeedbackTypeError);
    queueHaptic(UINotificationFeedbackTypeError);
}

void KPProgressHUD::popActivity() {
    auto hud = sharedView();
    // Two show() calls that have run bring the count to 2, so the first pop leaves the HUD up and
    // the second dismisses it. The count stops at 0, where a further pop asks for a dismissal
    // again.
    if (hud->activityCount_ > 0) --hud->activityCount_;
    if (hud->activityCount_ == 0) hud->instanceDismiss();
}
void KPProgressHUD::dismiss() { dismissWithDelayCompletion(0, nullptr); }
void KPProgressHUD::dismissWithCompletion(std::function<void()> completion) {
    dismissWithDelayCompletion(0, std::move(completion));
}
void KPProgressHUD::dismissWithDelay(double delay) { dismissWithDelayCompletion(delay, nullptr); }
void KPProgressHUD::dismissWithDelayCompletion(double delay, std::function<void()> completion) {
    sharedView()->instanceDismissWithDelayCompletion(delay, std::move(completion));
}
// Stays false while a hidden HUD waits for its grace timer, since the alpha is raised only by the
// fade-in.
bool KPProgressHUD::isVisible() { return sharedView()->backgroundView()->alpha() > 0; }

double KPProgressHUD::displayDurationForString(const Value& string) {
    // Length is counted in UTF-16 units, not bytes. With the default limits, 20 units give 1.7
    // seconds, raised to the minimum of 2.0, and 50 units give 3.5. The maximum is applied last,
    // so it wins if it is set below the minimum.
    const double units = string.isString() ? double(NSString::utf16(string.str()).size()) : 0;
    auto hud = sharedView();
    double t = units * 0.06 + 0.5;
    t = std::max(t, hud->minimumDismissTimeInterval());
    return std::min(t, hud->maximumDismissTimeInterval());
}

// --- showing ---------------------------------------------------------------------------------

void KPProgressHUD::instanceShowProgressStatus(float progress, const Value& status, std::optional<int64_t> maskType) {
    onMainQueue(selfRef(), [progress, status, maskType](KPProgressHUD& hud) {
        // A fade-out timer means a timed display came before, so activities counted up to then no
        // longer matter. This has to be read before the next line clears the timer.
        if (hud.fadeOutTimer_) hud.activityCount_ = 0;
        hud.setFadeOutTimer(nullptr);
        hud.setGraceTimer(nullptr);
        hud.showingMaskType_ = maskType;
        hud.updateViewHierarchy();
        // updateHUDFrame takes a hidden image view as the sign that a ring or spinner is in use,
        // so this must be set before the fade-in measures the content.
        hud.imageView()->setHidden(true);
        hud.imageView()->setImage(nullptr);
        hud.statusLabel()->setHidden(textIsEmpty(status));
        // The text is set before the rings are read, since their accessors choose the radius by
        // whether the label has text.
        hud.statusLabel()->setText(status);
        hud.progress_ = progress;
        if (progress >= 0) {
            hud.cancelIndefiniteAnimatedViewAnimation();
            auto content = hud.hudView()->contentView();
            // Attaching comes before setStrokeEnd below: the attach builds a ring layer with its
            // whole arc shown, and setStrokeEnd reaches only a layer that exists. Later progress
            // updates find the rings attached and leave them in place.
            if (!hud.ringView()->superview()) content->addSubview(hud.ringView());
            if (!hud.backgroundRingView()->superview()) content->addSubview(hud.backgroundRingView());
            // With implicit animations off the arc jumps to the new fraction instead of trailing
            // behind frequent updates.
            CATransaction::begin();
            CATransaction::setDisableActions(true);
            hud.ringView()->setStrokeEnd(progress);
            CATransaction::commit();
        } else {
            hud.cancelRingLayerAnimation();
            hud.hudView()->contentView()->addSubview(hud.indefiniteAnimatedView());
            // The flat ring carries its animations from the moment its layer is built, so only the
            // system indicator has to be started.
            if (auto indicator = std::dynamic_pointer_cast<UIActivityIndicatorView>(hud.indefiniteAnimatedView()))
                indicator->startAnimating();
        }
        // Counts shows of unknown length and also a progress of exactly 0. A run of 0, 0.5 and 1
        // therefore adds one activity, which a single popActivity balances.
        if (progress <= 0) ++hud.activityCount_;
        // The grace wait applies only to a hidden HUD; one that is already showing takes the new
        // content at once.
        if (hud.graceTimeInterval() > 0 && hud.backgroundView()->alpha() == 0) {
            // The empty userInfo makes the timer fade in without a duration, so the HUD stays
            // until it is dismissed.
            hud.startGraceTimer(Value());
        } else {
            hud.fadeIn(std::nullopt);
        }
        // Preparing the generator now cuts the delay of a success or error haptic that may follow.
        if (osAtLeastTen())
            if (auto generator = hud.hapticGenerator()) generator->prepare();
    });
}

void KPProgressHUD::showImageStatusDuration(std::shared_ptr<UIImage> image, const Value& status, double duration,
                                            std::optional<int64_t> maskType) {
    onMainQueue(selfRef(), [image, status, duration, maskType](KPProgressHUD& hud) {
        // The activity count is left alone here. The fade-out timer that comes with the fade-in
        // makes the next progress show reset it.
        hud.setFadeOutTimer(nullptr);
        hud.setGraceTimer(nullptr);
        hud.showingMaskType_ = maskType;
        hud.updateViewHierarchy();
        // With -1, updateHUDFrame leaves out the rings, which the next call detaches.
        hud.progress_ = -1;
        hud.cancelRingLayerAnimation();
        hud.cancelIndefiniteAnimatedViewAnimation();
        if (hud.shouldTintImages()) {
            auto shown = image;
            // A template image is drawn as a plain shape in the tint colour, so its own colours
            // give way to the style's foreground. A null image is passed on as it is.
            if (image && image->renderingMode() != UIImageRenderingModeAlwaysTemplate)
                shown = image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
            hud.imageView()->setImage(shown);
            hud.imageView()->setTintColor(hud.foregroundColorForStyle());
        } else {
            hud.imageView()->setImage(image);
        }
        hud.imageView()->setHidden(false);
        hud.statusLabel()->setHidden(textIsEmpty(status));
        hud.statusLabel()->setText(status);
        if (hud.graceTimeInterval() > 0 && hud.backgroundView()->alpha() == 0) {
            // The duration rides along in the timer's userInfo, so the display time counts from
            // the appearance and not from the call.
            hud.startGraceTimer(Value(duration));
        } else {
            hud.fadeIn(duration);
        }
    });
}

void KPProgressHUD::startGraceTimer(Value userInfo) {
    std::weak_ptr<KPProgressHUD> weak = selfRef();
    auto timer = NSTimer::timerWithTimeIntervalTargetSelectorUserInfoRepeats(
        graceTimeInterval(), nullptr,
        [weak](const std::shared_ptr<NSTimer>& fired) {
            auto hud = weak.lock();
            if (!hud) return;
            // A number marks a timed show; anything else fades in with no end time.
            const Value info = fired->userInfo();
            hud->fadeIn(info.isNumber() ? std::optional<double>(info.doubleValue()) : std::nullopt);
        },
        std::move(userInfo), false);
    setGraceTimer(timer);
    // The common modes let the timer fire while the user is scrolling, when the default mode alone
    // would hold it back.
    NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
}

// Called once the HUD is fully opaque, either by fadeIn for one already shown or by
// fadeInCompleted, so neither the grace wait nor the fade-in eats into the duration.
void KPProgressHUD::scheduleFadeOutTimer(double duration) {
    std::weak_ptr<KPProgressHUD> weak = selfRef();
    auto timer = NSTimer::timerWithTimeInterval(duration, false, [weak](const std::shared_ptr<NSTimer>&) {
        if (auto hud = weak.lock()) hud->instanceDismiss();
    });
    setFadeOutTimer(timer);
    NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
}

void KPProgressHUD::fadeIn(std::optional<double> duration) {
    updateHUDFrame();
    // Without a notification the bezel is placed at once, and the keyboard height is looked up in
    // the windows.
    positionHUD(nullptr);
    const Value label = statusLabel()->text();
    const Value accessibility =
        textIsEmpty(label) ? Value(NSBundle::mainBundle()->localizedStringForKeyValueTable("Loading", "", "")) : label;
    // With a mask, the window-sized control takes the touches, which keeps them from the views
    // below and lets the touch notifications fire; without one, touches pass through. The
    // accessibility label goes to the whole overlay in the first case and to the bezel in the
    // second.
    if (effectiveMaskType() != KPProgressHUDMaskTypeNone) {
        controlView()->setUserInteractionEnabled(true);
        setAccessibilityLabel(accessibility);
        setIsAccessibilityElement(true);
    } else {
        controlView()->setUserInteractionEnabled(false);
        hudView()->setAccessibilityLabel(accessibility);
        hudView()->setIsAccessibilityElement(true);
    }

    // Already fully shown, so only the content has changed: there is no animation and no appear
    // notification, and a timed show just starts its new timer.
    if (backgroundView()->alpha() == 1.0) {
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification, Value());
        UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, label);
        if (duration) scheduleFadeOutTimer(*duration);
    } else {
        NSNotificationCenter::defaultCenter()->postNotificationName(KPProgressHUDWillAppearNotification,
                                                                    Value(selfRef()), notificationUserInfo());
        auto bezel = hudView();
        // Shrunk outside the animation block, so the animation has a small state to grow from.
        // positionHUD has just reset the transform, so scales from earlier fades don't multiply.
        bezel->setTransform(CGAffineTransformScale(bezel->transform(), kFadeInScale, kFadeInScale));
        std::weak_ptr<KPProgressHUD> weak = selfRef();
        auto animations = [weak] {
            auto hud = weak.lock();
            if (!hud) return;
            hud->hudView()->setTransform(CGAffineTransformIdentity);
            hud->fadeInEffects();
        };
        auto completion = [weak, duration](bool) {
            if (auto hud = weak.lock()) hud->fadeInCompleted(duration);
        };
        if (fadeInAnimationDuration() > 0) {
            // Beginning from the current state lets a show that arrives during a fade-out turn
            // back from what is on screen instead of jumping.
            UIView::animateWithDurationDelayOptionsAnimationsCompletion(
                fadeInAnimationDuration(), 0,
                UIViewAnimationOptions(UIViewAnimationOptionLayoutSubviews | UIViewAnimationOptionAllowUserInteraction |
                                       UIViewAnimationOptionBeginFromCurrentState),
                animations, completion);
        } else {
            // With no fade time the same two steps run directly, so the appear notification and
            // the fade-out timer still follow.
            animations();
            completion(true);
        }
    }
    setNeedsDisplay();
}

void KPProgressHUD::fadeInCompleted(std::optional<double> duration) {
    // A dismissal that began during the fade-in has set the alpha back to 0. The HUD then must not
    // announce itself or start a timer.
    if (backgroundView()->alpha() != 1.0) return;
    registerNotifications();
    NSNotificationCenter::defaultCenter()->postNotificationName(KPProgressHUDDidAppearNotification, Value(selfRef()),
                                                                notificationUserInfo());
    UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification, Value());
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, statusLabel()->text());
    if (duration) scheduleFadeOutTimer(*duration);
}

void KPProgressHUD::fadeInEffects() {
    auto bezel = hudView();
    if (defaultStyle() != KPProgressHUDStyleCustom) {
        const auto blur = defaultStyle() == KPProgressHUDStyleDark ? UIBlurEffectStyleDark : UIBlurEffectStyleLight;
        bezel->setEffect(UIBlurEffect::effectWithStyle(blur));
        auto color = backgroundColorForStyle();
        bezel->setBackgroundColor(color ? color->colorWithAlphaComponent(kBezelAlpha) : nullptr);
    } else {
        bezel->setBackgroundColor(backgroundColor());
    }
    // Views not in use get full alpha too; the hidden flag or a missing superview keeps them off
    // the screen. The background view's alpha of 1 is what marks the HUD as shown.
    for (const auto& view :
         {backgroundView(), std::shared_ptr<UIView>(imageView()), std::shared_ptr<UIView>(statusLabel()),
          indefiniteAnimatedView(), std::shared_ptr<UIView>(backgroundRingView()), std::shared_ptr<UIView>(ringView())})
        view->setAlpha(1.0);
}

void KPProgressHUD::fadeOutEffects() {
    auto bezel = hudView();
    // fadeInEffects sets a blur just for the light and dark styles, so it is taken off for those
    // alone.
    if (defaultStyle() != KPProgressHUDStyleCustom) bezel->setEffect(nullptr);
    bezel->setBackgroundColor(UIColor::clearColor());
    for (const auto& view :
         {backgroundView(), std::shared_ptr<UIView>(imageView()), std::shared_ptr<UIView>(statusLabel()),
          indefiniteAnimatedView(), std::shared_ptr<UIView>(backgroundRingView()), std::shared_ptr<UIView>(ringView())})
        view->setAlpha(0);
}

// --- dismissing -----------------------------------------------------------------------------

void KPProgressHUD::instanceDismissWithDelayCompletion(double delay, std::function<void()> completion) {
    onMainQueue(selfRef(), [delay, completion = std::move(completion)](KPProgressHUD& hud) mutable {
        // Cancelled first, so that a show still in its grace wait doesn't appear after the
        // dismissal.
        hud.setGraceTimer(nullptr);
        // Goes out when the request is handled, before the delay has passed, and carries no
        // object.
        NSNotificationCenter::defaultCenter()->postNotificationName(KPProgressHUDWillDisappearNotification, Value(),
                                                                    hud.notificationUserInfo());
        // Clearing the count lets one dismissal close the HUD however many activities are open.
        hud.activityCount_ = 0;
        std::weak_ptr<KPProgressHUD> weak = hud.selfRef();
        // The delay is turned from seconds into nanoseconds, so 0.5 becomes 500000000. Even a
        // delay of 0 goes through the queue, and the fade starts in a later turn.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(delay * 1e9)), dispatch_get_main_queue(),
                       [weak, completion = std::move(completion)] {
                           if (auto strong = weak.lock()) strong->dismissNow(completion);
                       });
        hud.setNeedsDisplay();
    });
}

void KPProgressHUD::dismissNow(std::function<void()> completion) {
    std::weak_ptr<KPProgressHUD> weak = selfRef();
    auto animations = [weak] {
        auto hud = weak.lock();
        if (!hud) return;
        auto bezel = hud->hudView();
        // The shrunken transform stays on the bezel after the fade; moveToPointRotateAngle
        // replaces it before the next fade-in.
        bezel->setTransform(CGAffineTransformScale(bezel->transform(), kFadeOutScale, kFadeOutScale));
        hud->fadeOutEffects();
    };
    // The caller's completion is reached through the live HUD, so it is not called if the HUD has
    // gone or if a newer show stops dismissCompleted early.
    auto done = [weak, completion = std::move(completion)](bool) {
        if (auto hud = weak.lock()) hud->dismissCompleted(completion);
    };
    if (fadeOutAnimationDuration() > 0) {
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            fadeOutAnimationDuration(), 0,
            UIViewAnimationOptions(UIViewAnimationOptionAllowUserInteraction |
                                   UIViewAnimationOptionBeginFromCurrentState),
            animations, done);
    } else {
        animations();
        done(true);
    }
}

void KPProgressHUD::dismissCompleted(const std::function<void()>& completion) {
    // A show that arrived while fading out owns the view now.
    if (backgroundView()->alpha() != 0) return;
    controlView_->removeFromSuperview();
    // The fields are used here because the accessors backgroundView() and hudView() attach a view
    // that has no superview.
    backgroundView_->removeFromSuperview();
    hudView_->removeFromSuperview();
    removeFromSuperview();
    progress_ = -1;
    // This reads hudView(), which hangs the bezel back under the HUD view. Nothing shows, since
    // the HUD view itself was detached above.
    cancelRingLayerAnimation();
    cancelIndefiniteAnimatedViewAnimation();
    // Ends the keyboard, orientation and activation tracking; registerNotifications starts it
    // again after the next completed fade-in.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    NSNotificationCenter::defaultCenter()->postNotificationName(KPProgressHUDDidDisappearNotification, Value(selfRef()),
                                                                notificationUserInfo());
    if (auto key = UIApplication::sharedApplication()->keyWindow())
        if (auto root = key->rootViewController()) root->setNeedsStatusBarAppearanceUpdate();
    // Called last, when the views are detached and the progress is reset, so it may ask for a new
    // show.
    if (completion) completion();
}

// --- status and layout ----------------------------------------------------------------------

void KPProgressHUD::instanceSetStatus(const Value& status) {
    statusLabel()->setText(status);
    statusLabel()->setHidden(textIsEmpty(status));
    // Measures the new text and sizes the bezel around its present centre; alpha, timers and the
    // activity count are left alone.
    updateHUDFrame();
}

bool KPProgressHUD::labelHasText() const { return statusLabel_ && !textIsEmpty(statusLabel_->text()); }

// With the default settings the rings have a radius of 18 beside text and 24 on their own.
CGFloat KPProgressHUD::ringRadiusForLabel() const { return labelHasText() ? ringRadius() : ringNoTextRadius(); }

void KPProgressHUD::updateHUDFrame() {
    auto label = statusLabel();
    auto image = imageView();
    // A visible image view without an image makes both flags false, and the label is then laid out
    // alone.
    const bool imageUsed = image->image() && !image->isHidden();
    const bool progressUsed = image->isHidden();
    const bool hasText = labelHasText();

    CGRect labelRect = CGRectZero;
    CGFloat labelWidth = 0, labelHeight = 0;
    if (hasText) {
        labelRect =
            NSStringBoundingRectWithSize(label->text().str(), CGSizeMake(200, 300),
                                         NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading |
                                             NSStringDrawingTruncatesLastVisibleLine,
                                         Value::dictionary({{Value(NSFontAttributeName), Value(label->font())}}));
        // The cast to single precision drops tiny excess before rounding up: 20.0000000001 becomes
        // 20 and not 21.
        labelHeight = std::ceil(float(labelRect.size.height));
        labelWidth = std::ceil(float(labelRect.size.width));
    }

    CGFloat contentWidth = 0, contentHeight = 0;
    if (imageUsed || progressUsed) {
        // The indefinite view's frame also stands for the progress rings, which in the flat style
        // share its radius and thickness.
        const CGRect content = imageUsed ? image->frame() : indefiniteAnimatedView()->frame();
        contentWidth = content.size.width;
        contentHeight = content.size.height;
    }

    // For a label of 80 x 18 and a ring of 48 x 48 the width is 80 + 24 = 104, and the height is
    // 18 + 48 + 24 + 8 = 98. The minimum size can only enlarge this.
    CGFloat hudWidth = std::max(labelWidth, contentWidth) + 2 * kMargin;
    CGFloat hudHeight = labelHeight + contentHeight + 2 * kMargin;
    if (hasText && (imageUsed || progressUsed)) hudHeight += kSpacing;
    hudWidth = std::max(hudWidth, minimumSize().width);
    hudHeight = std::max(hudHeight, minimumSize().height);
    auto bezel = hudView();
    bezel->setBounds(CGRectMake(0, 0, hudWidth, hudHeight));

    // The content has to move together with the resized bezel, so implicit animations are off
    // while the centres are set.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    const CGRect b = bezel->bounds();
    // Without text the content sits in the middle. With an 18-high label, a 48-high ring and no
    // minimum size, the max picks the margin of 12, so the centre is 24 + 12 = 36. A minimum
    // height of 150 gives (150 - 74) / 2 = 38 and a centre of 62, which keeps ring and label
    // together in the middle.
    CGFloat centerY = CGRectGetMidY(b);
    if (hasText)
        centerY =
            contentHeight / 2 + std::max((minimumSize().height - contentHeight - kSpacing - labelHeight) / 2, kMargin);
    const CGPoint contentCenter = CGPointMake(CGRectGetMidX(b), centerY);
    indefiniteAnimatedView()->setCenter(contentCenter);
    image->setCenter(contentCenter);
    // Plain shows and images store -1, and for them the rings are not placed.
    if (progress_ != -1) {
        ringView()->setCenter(contentCenter);
        backgroundRingView()->setCenter(contentCenter);
    }
    CATransaction::commit();

    // This gives the label its size; the origin is overridden by the centre set below, and without
    // text the size is zero.
    label->setFrame(labelRect);
    CGFloat labelY = CGRectGetMidY(b);
    if (imageUsed || progressUsed) {
        const CGRect above = imageUsed ? image->frame() : indefiniteAnimatedView()->frame();
        // For a 48-high ring centred at 36 this is 60 + 8 + 9 = 77, so the 18-high label ends at
        // 86 and leaves the margin of 12 in a 98-high bezel.
        labelY = CGRectGetMaxY(above) + kSpacing + labelHeight / 2;
    }
    label->setCenter(CGPointMake(CGRectGetMidX(b), labelY));
}

void KPProgressHUD::positionHUD(const NSNotification* notification) {
    auto app = UIApplication::sharedApplication();
    setFrame(delegateWindowBounds());
    const UIInterfaceOrientation orientation = app->statusBarOrientation();
    CGFloat keyboardHeight = 0;
    double animationDuration = 0;
    if (notification) {
        const CGRect keyboard =
            NSValue_UIGeometry::CGRectValue(notification->userInfo[UIKeyboardFrameBeginUserInfoKey]);
        animationDuration = notification->userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue();
        // Only the two keyboard-show notifications set a height. With the others it stays 0, and
        // the bezel is placed for the full height.
        if (notification->name == UIKeyboardWillShowNotification || notification->name == UIKeyboardDidShowNotification)
            keyboardHeight = UIInterfaceOrientationIsPortrait(orientation) ? keyboard.size.height : keyboard.size.width;
    } else {
        keyboardHeight = visibleKeyboardHeight();
    }
    updateMotionEffectForOrientation(orientation);

    // An 800-high view gives floor(800 * 0.45) = 359, as the single-precision 0.45 lies just below
    // the decimal one. With a 300-high keyboard and a 20-high status bar the active height is 800
    // + 40 - 300 = 540, and the bezel's centre moves up to 242.
    CGFloat activeHeight = bounds().size.height;
    if (keyboardHeight > 0) activeHeight += 2 * app->statusBarFrame().size.height;
    activeHeight -= keyboardHeight;
    const CGPoint target = CGPointMake(CGRectGetMidX(bounds()), std::floor(activeHeight * kVerticalPosition));

    // A move caused by a notification is animated over the duration found in its userInfo; a
    // direct call from fadeIn moves at once.
    if (notification) {
        std::weak_ptr<KPProgressHUD> weak = selfRef();
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            animationDuration, 0,
            UIViewAnimationOptions(UIViewAnimationOptionAllowUserInteraction |
                                   UIViewAnimationOptionBeginFromCurrentState),
            [weak, target] {
                auto hud = weak.lock();
                if (!hud) return;
                hud->moveToPointRotateAngle(target, 0);
                hud->hudView()->setNeedsDisplay();
            },
            nullptr);
    } else {
        moveToPointRotateAngle(target, 0);
    }
}

void KPProgressHUD::moveToPointRotateAngle(CGPoint point, CGFloat angle) {
    auto bezel = hudView();
    // Sets the transform outright, which also removes the scale left by an earlier fade-out.
    bezel->setTransform(CGAffineTransformMakeRotation(angle));
    // A container view's centre takes the place of the computed point, so the keyboard then has no
    // effect on the position. The offset is added in both cases.
    const CGPoint base = containerView() ? containerView()->center() : point;
    bezel->setCenter(CGPointMake(base.x + offsetFromCenter().horizontal, base.y + offsetFromCenter().vertical));
}

void KPProgressHUD::updateViewHierarchy() {
    auto control = controlView();
    // A control that already has a parent is only brought to the front, so a container set while
    // the HUD is up is used after the next completed dismissal. For a detached control the
    // container comes before the front window.
    if (auto parent = control->superview()) {
        parent->bringSubviewToFront(control);
    } else if (containerView()) {
        containerView()->addSubview(control);
    } else if (auto window = frontWindow()) {
        window->addSubview(control);
    } else {
        NSLog("KPProgressHUD: no front window and no container view; nothing shown");
    }
    // The HUD view lives inside the control, so attaching or removing the control carries the
    // whole overlay with it.
    if (!superview()) control->addSubview(selfRef());
}

void KPProgressHUD::updateMotionEffectForOrientation(UIInterfaceOrientation orientation) {
    const bool portrait = UIInterfaceOrientationIsPortrait(orientation);
    const auto horizontal = UIInterpolatingMotionEffectTypeTiltAlongHorizontalAxis;
    const auto vertical = UIInterpolatingMotionEffectTypeTiltAlongVerticalAxis;
    // Portrait ties x to the horizontal tilt and y to the vertical one; landscape swaps the two.
    if (portrait) updateMotionEffectForXMotionEffectTypeYMotionEffectType(horizontal, vertical);
    else updateMotionEffectForXMotionEffectTypeYMotionEffectType(vertical, horizontal);
}

void KPProgressHUD::updateMotionEffectForXMotionEffectTypeYMotionEffectType(UIInterpolatingMotionEffectType xType,
                                                                            UIInterpolatingMotionEffectType yType) {
    auto x = UIInterpolatingMotionEffect::effectWithKeyPathType("center.x", xType);
    // Tilting the device shifts the bezel's centre by at most 10 points to either side on each
    // axis.
    x->setMinimumRelativeValue(Value(-10.0));
    x->setMaximumRelativeValue(Value(10.0));
    auto y = UIInterpolatingMotionEffect::effectWithKeyPathType("center.y", yType);
    y->setMinimumRelativeValue(Value(-10.0));
    y->setMaximumRelativeValue(Value(10.0));
    auto group = make<UIMotionEffectGroup>();
    group->setMotionEffects({x, y});
    auto bezel = hudView();
    // Walks a copy, because removing an effect changes the bezel's own list. Clearing before
    // adding keeps one group on the bezel however often positionHUD runs.
    for (auto effect : std::vector<std::shared_ptr<UIMotionEffect>>(bezel->motionEffects()))
        bezel->removeMotionEffect(effect);
    bezel->addMotionEffect(group);
}

void KPProgressHUD::registerNotifications() {
    auto center = NSNotificationCenter::defaultCenter();
    std::weak_ptr<KPProgressHUD> weak = selfRef();
    for (const char* name : {UIApplicationDidChangeStatusBarOrientationNotification, UIKeyboardWillHideNotification,
                             UIKeyboardDidHideNotification, UIKeyboardWillShowNotification,
                             UIKeyboardDidShowNotification, UIApplicationDidBecomeActiveNotification}) {
        // The HUD is registered as the observer so that removeObserver can find these entries
        // later, while the handler itself holds only a weak reference.
        center->addObserverSelectorNameObject(
            selfRef(),
            [weak](const NSNotification& n) {
                if (auto hud = weak.lock()) hud->positionHUD(&n);
            },
            name);
    }
}

Value KPProgressHUD::notificationUserInfo() const {
    // Without status text the notifications carry an empty userInfo, so observers can't count on
    // the status key.
    if (!labelHasText()) return Value();
    return Value::dictionary({{Value(KPProgressHUDStatusUserInfoKey), statusLabel_->text()}});
}

void KPProgressHUD::controlViewDidReceiveTouchEventForEvent(UIEvent* event) {
    auto center = NSNotificationCenter::defaultCenter();
    // Posted for each touch-down on the control. The inside notification comes in addition, and
    // needs an event with a touch whose place is known.
    center->postNotificationName(KPProgressHUDDidReceiveTouchEventNotification, Value(selfRef()),
                                 notificationUserInfo());
    if (!event) return;
    auto touch = event->allTouches().anyObject();
    if (!touch) return;
    // The bezel is a direct subview of this view, so its frame and this location share one
    // coordinate system.
    const CGPoint location = touch->locationInView(this);
    if (CGRectContainsPoint(hudView()->frame(), location))
        center->postNotificationName(KPProgressHUDDidTouchDownInsideNotification, Value(selfRef()),
                                     notificationUserInfo());
}

void KPProgressHUD::cancelRingLayerAnimation() {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // Takes off animations still on the bezel's layer as well, not just those of the ring.
    hudView()->layer()->removeAllAnimations();
    // Reset without animation, so the old arc is not seen running back.
    ringView()->setStrokeEnd(0);
    CATransaction::commit();
    ringView()->removeFromSuperview();
    backgroundRingView()->removeFromSuperview();
}

void KPProgressHUD::cancelIndefiniteAnimatedViewAnimation() {
    // Works on the field, since the accessor would make a spinner just to stop it.
    if (auto indicator = std::dynamic_pointer_cast<UIActivityIndicatorView>(indefiniteAnimatedView_))
        indicator->stopAnimating();
    if (indefiniteAnimatedView_) indefiniteAnimatedView_->removeFromSuperview();
}

CGFloat KPProgressHUD::visibleKeyboardHeight() {
    // rfind from position 0 can match only at the start, so this is a prefix test that doesn't
    // search the rest of the string.
    auto starts = [](const std::string& s, const char* p) { return s.rfind(p, 0) == 0; };
    auto ends = [](const std::string& s, const std::string& suffix) {
        return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    std::shared_ptr<UIWindow> keyboardWindow;
    for (const auto& window : UIApplication::sharedApplication()->windows()) {
        // The keyboard is looked for in the first window whose class is not exactly UIWindow; if
        // there is none, the height is 0.
        if (window->getClass() != UIWindow::staticClass()) {
            keyboardWindow = window;
            break;
        }
    }
    if (!keyboardWindow) return 0;
    for (const auto& possible : keyboardWindow->subviews()) {
        const std::string name = possible->className();
        // A name has to begin with UI and end in one of the suffixes below, as UIKeyboard does.
        if (!starts(name, "UI")) continue;
        if (ends(name, "PeripheralHostView") || ends(name, "Keyboard")) return possible->bounds().size.height;
        if (ends(name, "InputSetContainerView")) {
            for (const auto& sub : possible->subviews()) {
                const std::string subName = sub->className();
                if (!starts(subName, "UI") || !ends(subName, "InputSetHostView")) continue;
                // The inner view's frame is in its parent's coordinates, so it is converted before
                // it is compared with this view's bounds. Only the overlap counts: a 300-high view
                // with 200 points below the bottom edge gives 100, and one fully outside is passed
                // over.
                const CGRect converted = possible->convertRectToView(sub->frame(), this);
                const CGRect overlap = CGRectIntersection(converted, bounds());
                if (!CGRectIsNull(overlap)) return overlap.size.height;
            }
        }
    }
    return 0;
}

std::shared_ptr<UIWindow> KPProgressHUD::frontWindow() const {
    auto app = UIApplication::sharedApplication();
    auto windows = app->windows();
    auto screen = UIScreen::mainScreen();
    // The window list runs from back to front, so the walk starts at the frontmost. A window must
    // pass all the tests, being the key window among them; otherwise the result is null and
    // updateViewHierarchy only logs.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto& window = *it;
        const bool onMainScreen = window->screen() == screen;
        const bool visible = !window->isHidden() && window->alpha() > 0;
        const bool levelSupported =
            window->windowLevel() >= UIWindowLevelNormal && window->windowLevel() <= maxSupportedWindowLevel();
        if (onMainScreen && visible && levelSupported && window->isKeyWindow()) return window;
    }
    return nullptr;
}

std::shared_ptr<UIColor> KPProgressHUD::foregroundColorForStyle() const {
    if (defaultStyle() == KPProgressHUDStyleLight) return UIColor::blackColor();
    if (defaultStyle() == KPProgressHUDStyleDark) return UIColor::whiteColor();
    return foregroundColor_;
}

std::shared_ptr<UIColor> KPProgressHUD::backgroundColorForStyle() const {
    if (defaultStyle() == KPProgressHUDStyleLight) return UIColor::whiteColor();
    if (defaultStyle() == KPProgressHUDStyleDark) return UIColor::blackColor();
    return backgroundColor_;
}

// --- views ----------------------------------------------------------------------------------

std::shared_ptr<UIControl> KPProgressHUD::controlView() {
    if (!controlView_) {
        controlView_ = makeView<UIControl>();
        controlView_->setAutoresizingMask(
            UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        controlView_->setBackgroundColor(UIColor::clearColor());
        controlView_->setUserInteractionEnabled(true);
        // The HUD owns the control, so a strong reference in its action would form a cycle and
        // keep both alive.
        std::weak_ptr<KPProgressHUD> weak = selfRef();
        controlView_->addActionForControlEvents(
            [weak](UIControl&, UIEvent* event) {
                if (auto hud = weak.lock()) hud->controlViewDidReceiveTouchEventForEvent(event);
            },
            UIControlEventTouchDown);
    }
    // Set at each call, so the control follows a change in the window's size.
    controlView_->setFrame(delegateWindowBounds());
    return controlView_;
}

std::shared_ptr<UIView> KPProgressHUD::backgroundView() {
    if (!backgroundView_) {
        backgroundView_ = makeView<UIView>();
        backgroundView_->setAutoresizingMask(
            UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    }
    // Goes in below the bezel so that the dimming doesn't cover it; hudView() makes sure the bezel
    // is already attached as the sibling to insert under.
    if (!backgroundView_->superview()) insertSubviewBelowSubview(backgroundView_, hudView());
    const int64_t mask = effectiveMaskType();
    if (mask == KPProgressHUDMaskTypeGradient) {
        if (!backgroundRadialGradientLayer_) backgroundRadialGradientLayer_ = make<KPRadialGradientLayer>();
        if (!backgroundRadialGradientLayer_->superlayer())
            backgroundView_->layer()->insertSublayerAtIndex(backgroundRadialGradientLayer_, 0);
        backgroundView_->setBackgroundColor(UIColor::clearColor());
    } else {
        // A gradient left by an earlier show must come off, or it would lie over the colour chosen
        // here.
        if (backgroundRadialGradientLayer_ && backgroundRadialGradientLayer_->superlayer())
            backgroundRadialGradientLayer_->removeFromSuperlayer();
        if (mask == KPProgressHUDMaskTypeBlack)
            backgroundView_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.4));
        else if (mask == KPProgressHUDMaskTypeCustom) backgroundView_->setBackgroundColor(backgroundLayerColor());
        else backgroundView_->setBackgroundColor(UIColor::clearColor());
    }
    backgroundView_->setFrame(bounds());
    if (mask == KPProgressHUDMaskTypeGradient) {
        backgroundRadialGradientLayer_->setFrame(bounds());
        // The gradient centres on the part above the keyboard: 800 high with a 300-high keyboard
        // gives y = 250.
        backgroundRadialGradientLayer_->setGradientCenter(
            CGPointMake(center().x, (bounds().size.height - visibleKeyboardHeight()) / 2));
        // The centre or size may have changed, so the gradient has to be drawn again.
        backgroundRadialGradientLayer_->setNeedsDisplay();
    }
    return backgroundView_;
}

std::shared_ptr<UIVisualEffectView> KPProgressHUD::hudView() {
    if (!hudView_) {
        hudView_ = makeView<UIVisualEffectView>();
        // The corner radius set below clips the bezel's content only when the layer masks to its
        // bounds.
        hudView_->layer()->setMasksToBounds(true);
        // Flexible margins on all four sides keep the bezel's size and its relative place when the
        // HUD view is resized.
        hudView_->setAutoresizingMask(
            UIViewAutoresizing(UIViewAutoresizingFlexibleBottomMargin | UIViewAutoresizingFlexibleTopMargin |
                               UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleLeftMargin));
    }
    if (!hudView_->superview()) addSubview(hudView_);
    hudView_->layer()->setCornerRadius(cornerRadius());
    return hudView_;
}

std::shared_ptr<UILabel> KPProgressHUD::statusLabel() {
    if (!statusLabel_) {
        statusLabel_ = makeView<UILabel>();
        statusLabel_->setBackgroundColor(UIColor::clearColor());
        statusLabel_->setAdjustsFontSizeToFitWidth(true);
        statusLabel_->setTextAlignment(NSTextAlignmentCenter);
        // Zero lines means no limit, so long text wraps instead of being cut to one line.
        statusLabel_->setNumberOfLines(0);
    }
    // A visual effect view wants its children in contentView and not added to itself, so the
    // label, image and rings all go there.
    if (!statusLabel_->superview()) hudView()->contentView()->addSubview(statusLabel_);
    statusLabel_->setTextColor(foregroundColorForStyle());
    statusLabel_->setFont(font());
    return statusLabel_;
}

std::shared_ptr<UIImageView> KPProgressHUD::imageView() {
    // A changed image size replaces the view, and the new one has no image; both show paths set
    // the image and the hidden flag again.
    if (imageView_ && !CGSizeEqualToSize(imageView_->bounds().size, imageViewSize())) {
        imageView_->removeFromSuperview();
        imageView_.reset();
    }
    if (!imageView_)
        imageView_ = makeView<UIImageView>(CGRectMake(0, 0, imageViewSize().width, imageViewSize().height));
    if (!imageView_->superview()) hudView()->contentView()->addSubview(imageView_);
    return imageView_;
}

std::shared_ptr<UIView> KPProgressHUD::indefiniteAnimatedView() {
    const bool wantRing = defaultAnimationType() == KPProgressHUDAnimationTypeFlat;
    const bool haveRing = std::dynamic_pointer_cast<KPIndefiniteAnimatedView>(indefiniteAnimatedView_) != nullptr;
    // A change of animation type calls for another view class, so the old view is detached and
    // dropped before its replacement is made.
    if (indefiniteAnimatedView_ && wantRing != haveRing) {
        indefiniteAnimatedView_->removeFromSuperview();
        indefiniteAnimatedView_.reset();
    }
    if (wantRing) {
        auto ring = std::dynamic_pointer_cast<KPIndefiniteAnimatedView>(indefiniteAnimatedView_);
        if (!ring) indefiniteAnimatedView_ = ring = makeView<KPIndefiniteAnimatedView>();
        ring->setStrokeColor(foregroundColorForStyle());
        ring->setStrokeThickness(ringThickness());
        // The radius comes last: changing it drops the layer and rebuilds it at once in an
        // attached view, and the rebuild has to see the new colour and thickness.
        ring->setRadius(ringRadiusForLabel());
    } else {
        auto indicator = std::dynamic_pointer_cast<UIActivityIndicatorView>(indefiniteAnimatedView_);
        if (!indicator) {
            indicator = make<UIActivityIndicatorView>();
            indicator->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
            indefiniteAnimatedView_ = indicator;
        }
        indicator->setColor(foregroundColorForStyle());
    }
    // updateHUDFrame measures this view's frame, so it must match the present radius. With the
    // defaults that is 48 x 48 with text and 60 x 60 without.
    indefiniteAnimatedView_->sizeToFit();
    return indefiniteAnimatedView_;
}

std::shared_ptr<KPProgressAnimatedView> KPProgressHUD::ringView() {
    if (!ringView_) ringView_ = makeView<KPProgressAnimatedView>();
    ringView_->setStrokeColor(foregroundColorForStyle());
    ringView_->setStrokeThickness(ringThickness());
    // The view isn't sized here. Its ring layer is centred on its bounds, so the centre set by
    // updateHUDFrame is enough to place it.
    ringView_->setRadius(ringRadiusForLabel());
    return ringView_;
}

std::shared_ptr<KPProgressAnimatedView> KPProgressHUD::backgroundRingView() {
    if (!backgroundRingView_) {
        backgroundRingView_ = makeView<KPProgressAnimatedView>();
        // This ring marks the whole turn, so its stroke end is set once and progress updates leave
        // it alone.
        backgroundRingView_->setStrokeEnd(1.0);
    }
    auto color = foregroundColorForStyle();
    backgroundRingView_->setStrokeColor(color ? color->colorWithAlphaComponent(kFaintRingAlpha) : nullptr);
    backgroundRingView_->setStrokeThickness(ringThickness());
    backgroundRingView_->setRadius(ringRadiusForLabel());
    return backgroundRingView_;
}

std::shared_ptr<UINotificationFeedbackGenerator> KPProgressHUD::hapticGenerator() {
    // Null means haptics are off, and callers test for it. The generator is made on first use and
    // then kept.
    if (!hapticsEnabled()) return nullptr;
    if (!hapticGenerator_) hapticGenerator_ = make<UINotificationFeedbackGenerator>();
    return hapticGenerator_;
}

RT_REGISTER(KPProgressHUD, RT_CLASS_OP("show", &KPProgressHUD::show), RT_CLASS_OP("dismiss", &KPProgressHUD::dismiss));
RT_CLASS_DEFINED(KPProgressHUD)
