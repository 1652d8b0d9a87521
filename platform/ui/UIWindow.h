// UIWindow: the root of a view tree on the screen. Windows are hidden when
// made; making one visible (setHidden(false), "unhide only") puts it in
// front of the other windows of its level, makeKeyAndVisible also makes it
// the key window. The application lists windows by level (normal 0, status
// bar 1000, alert 2000, any value between), then by the order they were
// shown.
//
// The root view controller's view fills the window; the root (or, while it
// presents, the controllers on screen) appears when the window is shown, and
// on being set while shown, and disappears when the window is hidden or the
// root replaced. Setting the root to none removes its view.
//
// Events: the application sends each touch event to the window of its
// touches with sendEvent, which runs through sendEventHook() (a HookPoint:
// the game shell watches every event there) to deliverEvent: hit testing of
// new touches, gesture recognisers, then the views' responder chains.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/HookPoint.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

class UIScreen;
class UIWindowScene;
class UIEvent;
class UIViewController;

using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

inline constexpr const char* UIWindowDidBecomeVisibleNotification = "UIWindowDidBecomeVisibleNotification";
inline constexpr const char* UIWindowDidBecomeHiddenNotification = "UIWindowDidBecomeHiddenNotification";
inline constexpr const char* UIWindowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
inline constexpr const char* UIWindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";

class UIWindow : public UIView {
    RT_CLASS_DECLARED(UIWindow, UIView)
    RT_PROPERTY_DIDSET(UIWindowLevel, windowLevel, setWindowLevel, windowLevelDidChange)

public:
    UIWindow();
    ~UIWindow() override;

    // Joins the application's windows (hidden until shown).
    void initWithFrame(CGRect frame) override;
    bool initWithCoder(NSCoder& coder) override;

    // --- root view controller -------------------------------------------------
    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    // Loads the controller's view and puts it in the window (filling it);
    // null removes the current root's view.
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    RT_PROPERTY_ACCESSORS(rootViewController, rootViewController, setRootViewController)

    // --- showing and key status ---------------------------------------------------
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    // Called as the window becomes or stops being the key window.
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();
    // Where the window stands among those shown (the later, the more in front
    // within its level); 0 while never shown.
    uint64_t shownOrder() const { return shownOrder_; }

    std::shared_ptr<UIScreen> screen() const;
    std::shared_ptr<UIWindowScene> windowScene() const;

    // The screen's safe area (from the device profile, turned with the
    // interface orientation) that overlaps the window.
    UIEdgeInsets windowSafeAreaInsets() const;

    // --- events -------------------------------------------------------------------
    // Runs sendEventHook(), whose base calls deliverEvent.
    void sendEvent(UIEvent& event);
    static HookPoint<void(UIWindow&, UIEvent&)>& sendEventHook();
    // Hit-tests touches that have no view yet, then delivers each touch's
    // phase to its gesture recognisers and to its view (see UIGestureRecognizer
    // for how recognisers take touches from views). Honours exclusiveTouch and
    // multipleTouchEnabled.
    virtual void deliverEvent(UIEvent& event);
    // Touches in progress in this window.
    const std::vector<std::shared_ptr<UITouch>>& activeTouches() const { return activeTouches_; }

    // The application.
    std::shared_ptr<UIResponder> nextResponder() const override;
    std::string description() const override;

protected:
    // Windows start hidden.
    void layerDidLoad(CALayer& layer) override { layer.setHidden(true); }
    void hiddenDidChange() override;

private:
    friend class UIApplication;
    friend class UIGestureRecognizer;
    void windowLevelDidChange();
    void ensureRegistered();
    void installRootView();
    std::vector<std::shared_ptr<UIViewController>> shownControllers() const;
    void deliverToViews(UIEvent& event);
    void settleRecognizers(UIEvent* event);
    bool touchIsIgnored(const std::shared_ptr<UITouch>& touch) const;

    std::shared_ptr<UIViewController> root_;
    uint64_t shownOrder_ = 0;
    bool registered_ = false;
    std::vector<std::shared_ptr<UITouch>> activeTouches_;
    std::vector<std::shared_ptr<UITouch>> ignoredTouches_;
    int delivering_ = 0;
};
using UIWindowRef = std::shared_ptr<UIWindow>;
