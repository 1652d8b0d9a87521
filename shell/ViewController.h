// ViewController: the main window's root controller. It keeps the screen
// awake, waits until the network is reachable (offering the system settings
// page while it is not), asks the shell API for the game's details, then lays
// the game web view over its whole view with the loading overlay on top. It
// also turns the aggregator's login notification into the shell's user id
// and reloads the page on logout; recharge and pause-over are only logged.
//
// Main thread only; the aggregator posts its notifications on the main
// thread. Reachability monitoring stops at the first reachable status, so a
// failed details request is not retried (the player sees the HUD message).
#pragma once

#include <memory>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIViewController.h"
#include "platform/webkit/WKWebView.h"
#include "shell/TQProgressView.h"
#include "shell/TQWebView.h"

// The game page's view type. Everything that makes it goes through
// makeGameWebView, the one place to change when the view type changes.
using GameWebView = TQWebView;

// A game web view of `frame` loading `url`, with the loading overlay laid
// over it (nil overlay when the bundle has no nib).
struct GameWebViewParts {
    std::shared_ptr<GameWebView> webView;
    std::shared_ptr<TQProgressView> overlay;
};
GameWebViewParts makeGameWebView(CGRect frame, const Value& url);

class ViewController : public UIViewController {
    RT_CLASS_DECLARED(ViewController, UIViewController)
    RT_PROPERTY(bool, isLoad, setIsLoad)

public:
    static constexpr int64_t kWebViewTag = 9999;
    static constexpr const char* kAlertTitle = "温馨提示";
    static constexpr const char* kAlertMessage = "请前往设置查看网络是否授权";
    static constexpr const char* kAlertConfirm = "确定";
    static constexpr const char* kAlertCancel = "取消";

    void viewDidLoad() override;

    // Starts the shared reachability manager with the rule below.
    void networkingState();
    // The reachability rule: reachable loads the game (once) and stops
    // monitoring; anything else presents the network alert.
    void reachabilityChanged(int64_t status);
    // Presents the network alert on this controller (on the main queue).
    void unknownNetwork();
    void initWebView();

    // The interception switch: a touch inside the web view turns it off.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    void zeziQpLoginResult(const NSNotification& note);
    void zeziQpLogoutResult(const NSNotification& note);
    void zeziQpRechargeResult(const NSNotification& note);
    void zeziQpPauseOver(const NSNotification& note);

    std::shared_ptr<GameWebView> webview() const { return webview_; }
    std::shared_ptr<TQProgressView> progressView() const { return overlay_.lock(); }

private:
    void gameDetailsStep();
    void showDetailsFailure(const Value& message);

    std::shared_ptr<GameWebView> webview_;
    std::weak_ptr<TQProgressView> overlay_;
};
