// TQWebView: the full-screen web view that runs the HTML5 game.
//
// Configured for a game (script on, media inline without a tap, no
// scrolling), it loads the start URL, lays the loading overlay over itself
// until the page reports in, posts its load progress as
// "TQWKWebviewProgressNotification" (object: the whole percent as text),
// hands the page's five script messages to the bridge (TQWKScript.h) and
// runs the play-time report (180 s after "loadingComplete", then every 180 s).
//
// The start load gives up after 5 s without a byte or 30 s in all; one that
// fails before the game's document is shown (no network yet, a server that
// is down) is logged and tried again, 2 s later at first and up to a minute
// apart, until the document comes: the overlay stays meanwhile.
//
// Only the game speaks to the bridge: a message is taken only from a frame
// whose security origin is the game's (the start URL's origin), and the
// page's functions are called only while the main frame shows a document of
// that origin. Messages of other frames and documents (another host the page
// went to, a foreign or opaque-origin frame) are dropped and logged by name
// and origin, never with their body. Navigation itself stays free.
//
// It also follows the interception switch, TQDatasManager's httpIsOn: while
// it is on, the page's http and https requests go through the app's URL
// protocols, where the asset cache (BaseOnRedirectRequestURLProtocol.h) can
// serve them from files. A hit test inside the view turns it on; the window
// touch rule (addStartupSteps) turns it off when a touch begins on native
// views.
//
// The overlay is the app's (TQProgressView); the app installs its maker with
// setLoadingOverlayMaker before the first web view is made. Without a maker
// there is no overlay.
//
// Main thread only. The web view lives as long as its controller; it observes
// the shell state for its whole life.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/StartupSequence.h"
#include "platform/webkit/WKWebView.h"
#include "shell/TQTimerManager.h"

class TQDatasManager;
class WeakScriptMessageDelegate;

// The overlay the web view lays over the page while it loads.
class TQLoadingOverlay : public UIView {
    RT_CLASS_DECLARED(TQLoadingOverlay, UIView)
public:
    // The page reported in: show completion and remove the overlay (the app's
    // overlay does so 0.5 s later). Base: removed at once.
    virtual void removeProgressView() { removeFromSuperview(); }
};

class TQWebView : public WKWebView, public WKNavigationDelegate, public WKUIDelegate, public WKScriptMessageHandler {
    RT_CLASS_DECLARED(TQWebView, WKWebView)
    RT_PROPERTY(Value, url, setUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY(std::shared_ptr<TQLoadingOverlay>, progressView, setProgressView)

public:
    static constexpr const char* kProgressNotification = "TQWKWebviewProgressNotification";
    // The game document: given up when it is quiet this long...
    static constexpr double kStartLoadTimeout = 5;
    // ...or still loading this long after it started (a mobile link of
    // 100 kB/s brings a 600 kB document in 6 s).
    static constexpr double kStartLoadDeadline = 30;
    // A start load that fails before its document is shown is logged and
    // tried again after this delay, doubled at each failure up to the longest.
    static constexpr double kFirstRetryDelay = 2;
    static constexpr double kLongestRetryDelay = 60;

    using OverlayMaker = std::function<std::shared_ptr<TQLoadingOverlay>()>;
    // The app's overlay; made by every web view's start sequence.
    static void setLoadingOverlayMaker(OverlayMaker maker);

    ~TQWebView() override;
    // The web view for `url`: configured, loading, observing (initWithFrame:WithURL:).
    static std::shared_ptr<TQWebView> webViewWithFrameURL(CGRect frame, const std::string& url);
    void initWithFrameWithURL(CGRect frame, const std::string& url);
    // The start sequence: load, interception, overlay, observers.
    void initWeb(const std::string& url);

    // Registers (true) or unregisters "http" and "https" for the app's URL loading.
    static void setHttpProtocol(bool on);

    // The game's origin (the start URL's).
    WebMessageFrame gameOrigin() const;
    // Whether a message's frame is of the game's origin.
    bool isGameFrame(const WKFrameInfo* frame) const;
    // Whether the main frame shows a document of the game's origin now.
    bool showsGame() const;

    // --- play-time report ---
    // On "loadingComplete": replaces a running timer with a new one.
    void startPlayTimeTimer();
    void updateTimer();
    void clearTimer();
    bool isPlayTimeTimerRunning() const { return playTime_.isRunning(); }
    // Drops the timer and the message handlers ("appLogin", "uploadRoleInfo", "openPay").
    void stopTimer();

    // A logout: reloads the page and stops the play-time report; the reloaded
    // page asks for the login again.
    void reloadAfterLogout();

    // The window touch rule and the shell's other start-up steps.
    static void addStartupSteps(StartupSequence& sequence);
    // The touch rule on one event, after the window delivered it.
    static void dealTouch(UIEvent& event);

    // --- UIView / delegates ---
    std::shared_ptr<UIView> hitTestWithEvent(CGPoint point, UIEvent* event) override;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      std::shared_ptr<WKScriptMessage> message) override;
    void webViewRunJavaScriptAlertPanelWithMessageCompletionHandler(WKWebView& webView, const std::string& message,
                                                                    std::function<void()> completionHandler) override;
    void webViewDecidePolicyForNavigationActionDecisionHandler(
        WKWebView& webView, std::shared_ptr<WKNavigationAction> action,
        std::function<void(WKNavigationActionPolicy)> decisionHandler) override;
    void webViewDidCommitNavigation(WKWebView& webView, std::shared_ptr<WKNavigation> navigation) override;
    void webViewDidFailNavigationWithError(WKWebView& webView, std::shared_ptr<WKNavigation> navigation,
                                           const Value& error) override;

private:
    std::shared_ptr<TQWebView> self();
    void startObserving();
    // Loads the start URL (at start and for each retry).
    void loadStart();

    TQPlayTimeTimer playTime_;
    std::shared_ptr<WeakScriptMessageDelegate> messageDelegate_;
    std::shared_ptr<TQDatasManager> observedState_;
    bool observing_ = false;
    std::shared_ptr<WKNavigation> startNavigation_;  // the start load, until its document is shown
    double retryDelay_ = kFirstRetryDelay;
    uint64_t retryGeneration_ = 0;  // a retry waits for its own generation
};

// NSURLProtocol(WebKitSupport): the routing switch reached by name.
namespace NSURLProtocol_WebKitSupport {
void wk_registerScheme(const std::string& scheme);
void wk_unregisterScheme(const std::string& scheme);
}  // namespace NSURLProtocol_WebKitSupport
