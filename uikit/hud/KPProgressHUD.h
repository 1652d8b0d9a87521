// KPProgressHUD: the game shell's heads-up display. One shared view floats a
// rounded bezel over the screen with a status text and either a turning ring,
// a progress ring or a small image, and hides itself after a time that
// follows from the text's length. Callers use the class operations only;
// they act on the shared instance (sharedView()).
//
// Threads: the show and dismiss operations may be called from any thread;
// they queue their work on the main operation queue, holding the view
// weakly. The class setters write the shared view's settings on the calling
// thread (the shell sets them on the main thread, as everything else here
// expects). Everything else is main thread only. Timers run on the main run
// loop in the common modes.
//
// Where the view attaches: containerView when set, else the front window
// (the key window, visible, on the main screen, level between normal and
// maxSupportedWindowLevel). With neither, nothing is shown (logged).
//
// Instance operations whose names the class operations already use carry
// an "instance" prefix (instanceSetCornerRadius, instanceDismiss, ...).
#pragma once

#include <cfloat>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIFeedbackGenerator.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIMotionEffect.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/UIWindow.h"
#include "uikit/hud/KPIndefiniteAnimatedView.h"
#include "uikit/hud/KPProgressAnimatedView.h"
#include "uikit/hud/KPRadialGradientLayer.h"

enum KPProgressHUDStyle : int64_t {
    KPProgressHUDStyleLight = 0,
    KPProgressHUDStyleDark = 1,
    KPProgressHUDStyleCustom = 2,
};

enum KPProgressHUDMaskType : int64_t {
    KPProgressHUDMaskTypeNone = 1,
    KPProgressHUDMaskTypeClear = 2,
    KPProgressHUDMaskTypeBlack = 3,
    KPProgressHUDMaskTypeGradient = 4,
    KPProgressHUDMaskTypeCustom = 5,
};

enum KPProgressHUDAnimationType : int64_t {
    KPProgressHUDAnimationTypeFlat = 0,
    KPProgressHUDAnimationTypeNative = 1,
};

// The bezel's shift from its computed centre, in points.
struct KPProgressHUDOffset {
    CGFloat horizontal = 0;
    CGFloat vertical = 0;
};

inline constexpr const char* KPProgressHUDDidReceiveTouchEventNotification =
    "KPProgressHUDDidReceiveTouchEventNotification";
inline constexpr const char* KPProgressHUDDidTouchDownInsideNotification =
    "KPProgressHUDDidTouchDownInsideNotification";
inline constexpr const char* KPProgressHUDWillDisappearNotification = "KPProgressHUDWillDisappearNotification";
inline constexpr const char* KPProgressHUDDidDisappearNotification = "KPProgressHUDDidDisappearNotification";
inline constexpr const char* KPProgressHUDWillAppearNotification = "KPProgressHUDWillAppearNotification";
inline constexpr const char* KPProgressHUDDidAppearNotification = "KPProgressHUDDidAppearNotification";
inline constexpr const char* KPProgressHUDStatusUserInfoKey = "KPProgressHUDStatusUserInfoKey";

// A setting: getter, instance setter (ignored while the view initialises
// unless `always`), class setter on the shared view.
#define KP_HUD_SETTING(Type, name, Name, always)                                             \
public:                                                                                      \
    const Type& name() const { return name##_; }                                             \
    void instanceSet##Name(Type value) {                                                     \
        if (always || !isInitializing_) name##_ = std::move(value);                          \
    }                                                                                        \
    static void set##Name(Type value) { sharedView()->instanceSet##Name(std::move(value)); } \
                                                                                             \
private:                                                                                     \
    Type name##_{};

class KPProgressHUD : public UIView {
    RT_CLASS_DECLARED(KPProgressHUD, UIView)

    KP_HUD_SETTING(int64_t, defaultStyle, DefaultStyle, false)
    KP_HUD_SETTING(int64_t, defaultMaskType, DefaultMaskType, false)
    KP_HUD_SETTING(int64_t, defaultAnimationType, DefaultAnimationType, false)
    KP_HUD_SETTING(std::shared_ptr<UIView>, containerView, ContainerView, false)
    KP_HUD_SETTING(CGSize, minimumSize, MinimumSize, false)
    KP_HUD_SETTING(CGFloat, ringThickness, RingThickness, false)
    KP_HUD_SETTING(CGFloat, ringRadius, RingRadius, false)
    KP_HUD_SETTING(CGFloat, ringNoTextRadius, RingNoTextRadius, false)
    KP_HUD_SETTING(CGFloat, cornerRadius, CornerRadius, false)
    KP_HUD_SETTING(std::shared_ptr<UIFont>, font, Font, false)
    KP_HUD_SETTING(std::shared_ptr<UIColor>, backgroundLayerColor, BackgroundLayerColor, false)
    KP_HUD_SETTING(CGSize, imageViewSize, ImageViewSize, true)
    KP_HUD_SETTING(bool, shouldTintImages, ShouldTintImages, false)
    KP_HUD_SETTING(std::shared_ptr<UIImage>, infoImage, InfoImage, false)
    KP_HUD_SETTING(std::shared_ptr<UIImage>, successImage, SuccessImage, false)
    KP_HUD_SETTING(std::shared_ptr<UIImage>, errorImage, ErrorImage, false)
    KP_HUD_SETTING(std::shared_ptr<UIView>, viewForExtension, ViewForExtension, false)
    KP_HUD_SETTING(double, graceTimeInterval, GraceTimeInterval, true)
    KP_HUD_SETTING(double, minimumDismissTimeInterval, MinimumDismissTimeInterval, false)
    KP_HUD_SETTING(double, maximumDismissTimeInterval, MaximumDismissTimeInterval, true)
    KP_HUD_SETTING(double, fadeInAnimationDuration, FadeInAnimationDuration, false)
    KP_HUD_SETTING(double, fadeOutAnimationDuration, FadeOutAnimationDuration, false)
    KP_HUD_SETTING(UIWindowLevel, maxSupportedWindowLevel, MaxSupportedWindowLevel, false)
    KP_HUD_SETTING(bool, hapticsEnabled, HapticsEnabled, true)
    KP_HUD_SETTING(KPProgressHUDOffset, offsetFromCenter, OffsetFromCenter, false)

public:
    KPProgressHUD();
    ~KPProgressHUD() override;

    // The one shared view, made on first use with the frame of the
    // application delegate's window. Made on the main thread (a first call
    // from another thread waits for the main queue to make it).
    static std::shared_ptr<KPProgressHUD> sharedView();
    // Tests: forgets the shared view (taking it off screen) so the next
    // test starts from a fresh one.
    static void resetSharedViewForTesting();

    void initWithFrame(CGRect frame) override;

    // --- the custom-style colours (the class setters also switch to style 2) ---
    const std::shared_ptr<UIColor>& foregroundColor() const { return foregroundColor_; }
    void instanceSetForegroundColor(std::shared_ptr<UIColor> color);
    static void setForegroundColor(std::shared_ptr<UIColor> color);
    const std::shared_ptr<UIColor>& backgroundColor() const { return backgroundColor_; }
    void instanceSetBackgroundColor(std::shared_ptr<UIColor> color);
    static void setBackgroundColor(std::shared_ptr<UIColor> color);
    // The bezel layer's border, kept nowhere else.
    static void setBorderColor(std::shared_ptr<UIColor> color);
    static void setBorderWidth(CGFloat width);
    static void setStatus(const Value& status);
    static void resetOffsetFromCenter();

    // --- class show and dismiss (any thread) ---------------------------------------
    static void show();
    static void showWithStatus(const Value& status);
    static void showProgress(float progress);
    static void showProgressStatus(float progress, const Value& status);
    static void showImageStatus(std::shared_ptr<UIImage> image, const Value& status);
    static void showInfoWithStatus(const Value& status);
    static void showSuccessWithStatus(const Value& status);
    static void showErrorWithStatus(const Value& status);
    // These show with the given mask type (captured at the call); the
    // default mask type is the same afterwards.
    static void showWithMaskType(int64_t maskType);
    static void showWithStatusMaskType(const Value& status, int64_t maskType);
    static void showProgressMaskType(float progress, int64_t maskType);
    static void showProgressStatusMaskType(float progress, const Value& status, int64_t maskType);
    static void showInfoWithStatusMaskType(const Value& status, int64_t maskType);
    static void showImageStatusMaskType(std::shared_ptr<UIImage> image, const Value& status, int64_t maskType);
    static void showSuccessWithStatusMaskType(const Value& status, int64_t maskType);
    static void showErrorWithStatusMaskType(const Value& status, int64_t maskType);
    static void popActivity();
    static void dismiss();
    static void dismissWithCompletion(std::function<void()> completion);
    static void dismissWithDelay(double delay);
    static void dismissWithDelayCompletion(double delay, std::function<void()> completion);
    // Whether the backdrop shows (its alpha above 0). Main thread.
    static bool isVisible();
    // (UTF-16 units x 0.06 + 0.5) s, clamped to the minimum, then the maximum
    // dismiss time; an absent string counts as empty.
    static double displayDurationForString(const Value& string);

    // --- instance operations (queue to the main operation queue) -----------------------
    // maskType: the mask type for this showing; none keeps defaultMaskType.
    void instanceShowProgressStatus(float progress, const Value& status, std::optional<int64_t> maskType = {});
    void showImageStatusDuration(std::shared_ptr<UIImage> image, const Value& status, double duration,
                                 std::optional<int64_t> maskType = {});
    void instanceDismiss() { instanceDismissWithDelayCompletion(0, nullptr); }
    void instanceDismissWithDelayCompletion(double delay, std::function<void()> completion);

    // --- main thread from here on ---------------------------------------------------------
    void instanceSetStatus(const Value& status);
    void updateHUDFrame();
    // With a keyboard or orientation notification, or none.
    void positionHUD(const NSNotification* notification);
    void moveToPointRotateAngle(CGPoint point, CGFloat angle);
    void updateViewHierarchy();
    void updateMotionEffectForOrientation(UIInterfaceOrientation orientation);
    void updateMotionEffectForXMotionEffectTypeYMotionEffectType(UIInterpolatingMotionEffectType xType,
                                                                 UIInterpolatingMotionEffectType yType);
    void registerNotifications();
    Value notificationUserInfo() const;
    void controlViewDidReceiveTouchEventForEvent(UIEvent* event);
    // A duration starts the fade-out timer once shown; none keeps the HUD up.
    void fadeIn(std::optional<double> duration);
    void fadeInEffects();
    void fadeOutEffects();
    void cancelRingLayerAnimation();
    void cancelIndefiniteAnimatedViewAnimation();
    CGFloat visibleKeyboardHeight();
    std::shared_ptr<UIWindow> frontWindow() const;
    std::shared_ptr<UIColor> foregroundColorForStyle() const;
    std::shared_ptr<UIColor> backgroundColorForStyle() const;

    // --- views, each built on first use (the getters refresh them as described) ------------
    std::shared_ptr<UIControl> controlView();
    std::shared_ptr<UIView> backgroundView();
    std::shared_ptr<UIVisualEffectView> hudView();
    std::shared_ptr<UILabel> statusLabel();
    std::shared_ptr<UIImageView> imageView();
    // A KPIndefiniteAnimatedView (animation type 0) or a large white
    // UIActivityIndicatorView (any other).
    std::shared_ptr<UIView> indefiniteAnimatedView();
    std::shared_ptr<KPProgressAnimatedView> ringView();
    std::shared_ptr<KPProgressAnimatedView> backgroundRingView();
    std::shared_ptr<UINotificationFeedbackGenerator> hapticGenerator();
    const std::shared_ptr<KPRadialGradientLayer>& backgroundRadialGradientLayer() const {
        return backgroundRadialGradientLayer_;
    }

    // --- state (main thread) --------------------------------------------------------------
    uint64_t activityCount() const { return activityCount_; }
    float progress() const { return progress_; }
    const std::shared_ptr<NSTimer>& graceTimer() const { return graceTimer_; }
    const std::shared_ptr<NSTimer>& fadeOutTimer() const { return fadeOutTimer_; }
    // Invalidates the timer held before.
    void setGraceTimer(std::shared_ptr<NSTimer> timer);
    void setFadeOutTimer(std::shared_ptr<NSTimer> timer);
    // The mask type this showing uses (the captured one, else the default).
    int64_t effectiveMaskType() const { return showingMaskType_ ? *showingMaskType_ : defaultMaskType(); }

private:
    bool isInitializing_ = false;
    uint64_t activityCount_ = 0;
    float progress_ = -1;
    std::shared_ptr<UIColor> foregroundColor_;
    std::shared_ptr<UIColor> backgroundColor_;
    std::optional<int64_t> showingMaskType_;
    std::shared_ptr<NSTimer> graceTimer_;
    std::shared_ptr<NSTimer> fadeOutTimer_;
    std::shared_ptr<UIControl> controlView_;
    std::shared_ptr<UIView> backgroundView_;
    std::shared_ptr<KPRadialGradientLayer> backgroundRadialGradientLayer_;
    std::shared_ptr<UIVisualEffectView> hudView_;
    std::shared_ptr<UILabel> statusLabel_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIView> indefiniteAnimatedView_;
    std::shared_ptr<KPProgressAnimatedView> ringView_;
    std::shared_ptr<KPProgressAnimatedView> backgroundRingView_;
    std::shared_ptr<UINotificationFeedbackGenerator> hapticGenerator_;

    std::shared_ptr<KPProgressHUD> selfRef();
    CGRect delegateWindowBounds() const;
    bool labelHasText() const;
    CGFloat ringRadiusForLabel() const;
    void scheduleFadeOutTimer(double duration);
    void startGraceTimer(Value userInfo);
    void hapticNotification(UINotificationFeedbackType type);
    static void queueHaptic(UINotificationFeedbackType type);
    void fadeInCompleted(std::optional<double> duration);
    void dismissNow(std::function<void()> completion);
    void dismissCompleted(const std::function<void()>& completion);
};
