// MQPWebVC: one page of the H5 cashier. An older-kind web view under a
// navigation bar (back and refresh items), with the bottom toolbar while the
// bar is hidden and a progress line along the bar's (or toolbar's) edge.
//
// It decides every navigation of its page and of the page's frames: a request
// to a host outside the service's white host list closes the cashier with no
// result (a frame's is only refused); end-of-payment URLs ("sdklite://", the
// quit URL, the return-URL prefix) and bridge URLs ("ambrepayjsbridge://") act
// only when the document that asks for them is trusted, otherwise they are
// ignored and tracked as "webloaderr"; wallet links open the wallet (not from
// a frame); the provider's internal schemes are refused. The first refusal
// ends the decision.
//
// Trusted is judged by what the engine says of the asker, never by the page
// on screen or a load in flight: the main frame's document whose origin
// (scheme, host and port) is that of the URL the cashier opened with, or
// whose host is a listed one; or a redirect hop that such an origin answered,
// of a main-frame navigation that the app or such a document started (a
// foreign page or frame that sends the page to the cashier's end is not the
// cashier). A frame is never trusted, whatever its origin: a page shows
// frames of other sites.
//
// A way out: with the navigation bar hidden the toolbar (its close button)
// shows from the first load on and stays after every load, whatever the page
// offers; the page then ends where the toolbar starts, so the toolbar covers
// none of it.
//
// It follows the interface orientation: 0.2 s after each status-bar
// orientation change (on the main queue, on the platform clock) its view
// takes the key window's bounds, the web view the space under the status bar,
// between the safe area's sides and above the bottom safe area (and above the
// toolbar while it shows), the toolbar the screen's bottom edge.
//
// Main thread only. The service is held weakly; the service holds the
// controllers through its navigation controller.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"
#include "platform/webkit/UIWebView.h"

class MQPWebService;
class MQPWebProgress;
class AMPayH5WapViewToolbar;
class UILabel;
class UIBarButtonItem;
class UIImageView;

class MQPWebVC : public UIViewController, public UIWebViewDelegate, public UIScrollViewDelegate {
    RT_CLASS_DECLARED(MQPWebVC, UIViewController)
public:
    ~MQPWebVC() override;

    static std::shared_ptr<MQPWebVC> initWithWebService(const std::shared_ptr<MQPWebService>& service);

    // False (nothing loads) for an empty URL. h5mode is the service's.
    bool openWithUrlMethodTitleH5mode(const std::string& url, const Value& method, const Value& title, int h5mode);

    void back();
    void refresh();
    void setTitle(const Value& text);
    void showBackButton(bool show);
    void showRefreshButton(bool show);
    void showToolbar();
    void hideToolbar();
    void onExitWithResult(const Value& result);
    void loadJSBridge();

    // --- parsing (pure) ---
    static Value resultDicWithQuery(const std::string& query);
    static Value dictionaryFromString(const Value& query);
    static Value subStrInStr(const std::string& text, const std::string& start, const std::string& end);
    // A page's Base64 result text decoded to {memo, result, resultStatus}; nil when none.
    static Value resultFromPageResult(const std::string& base64);

    // The quit URL on the provider's mobile site (from the settings).
    static std::string quitURL();
    // The key window's bottom safe-area inset, never negative.
    static double safeAreaHeight();
    // Lays the view, the web view and the toolbar out for the current
    // orientation (run 0.2 s after each orientation change).
    void rotateAccordingToStatusBarOrientationAndSupportedOrientations();

    // --- bar builders ---
    // A label in the system font (bold or regular) of `size`, the cashier's blue text, clear background.
    static std::shared_ptr<UILabel> labelWithFrameIsboldSizeText(CGRect frame, bool bold, double size,
                                                                 const Value& text);
    // The image "<service bundle>/<name>" in an image view at the origin, of the image's size
    // (an empty view when the image is missing).
    std::shared_ptr<UIImageView> imageViewWithImageName(const std::string& name);

    // --- web view and scroll view callbacks ---
    bool webViewShouldStartLoadWithNavigationAction(UIWebView& webView, const WebNavigationAction& action) override;
    // Asked without a word of who asks: decided as a request of no document,
    // so it never ends the cashier nor calls the bridge.
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView& webView, std::shared_ptr<NSURLRequest> request,
                                                         UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webViewDidFailLoadWithError(UIWebView& webView, const Value& error) override;
    void scrollViewWillBeginDecelerating(UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
    void doClickNaviLeftAction();
    void doClickNaviRightAction() { refresh(); }

    // --- for tests and the service ---
    std::shared_ptr<UIWebView> webView() const { return webView_; }
    std::shared_ptr<MQPWebProgress> progress() const { return progress_; }
    std::shared_ptr<AMPayH5WapViewToolbar> toolbar() const { return toolbar_; }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UIBarButtonItem> backItem() const { return backItem_; }
    std::shared_ptr<UIBarButtonItem> refreshItem() const { return refreshItem_; }

private:
    bool decideNavigation(const WebNavigationAction& action);
    bool onH5PayHandler(const Value& url, const WebNavigationAction& action);
    bool onJSBridgeHandler(const Value& url, const WebNavigationAction& action);
    void onCallNativeFunc(const std::string& query);
    void onH5PayWithError(const Value& error);
    void onWebErrLog(const std::string& error, const std::string& log);
    void onAction(const Value& data);
    void pushWnd(const Value& data);
    // Whether the asker of `action` may end the cashier or call the bridge.
    bool askerIsTrusted(const WebNavigationAction& action) const;
    // A web origin that is the cashier's own or of a listed host.
    bool originIsCashiers(const WebMessageFrame& origin) const;
    bool hostIsListed(const std::string& host) const;
    void setupNaviBar();
    std::shared_ptr<UIBarButtonItem> barItem(bool left, std::string text);
    void observeOrientation();
    bool navigationBarHidden() const;
    // The web view's frame for the orientation, before the toolbar's share.
    void setPageFrame(CGRect frame);
    // `frame` less the key window's side insets: in landscape a notched
    // phone's strips, where a control of the page would lie under the notch
    // or the rounded corners (the toolbar keeps its buttons out of them too).
    static CGRect insideSafeAreaSides(CGRect frame);
    // The web view takes its frame, less what the shown toolbar covers.
    void fitPageAboveToolbar();
    // Along the bottom of a screen of `size`, its buttons' strip above the
    // home indicator's band, which its background covers.
    static CGRect toolbarFrame(CGSize size);

    std::weak_ptr<MQPWebService> service_;
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<NSMutableURLRequest> urlRequest_;
    CGRect pageFrame_ = CGRectZero;
    WebMessageFrame cashierOrigin_;  // the origin of the URL the page was opened with
    std::shared_ptr<MQPWebProgress> progress_;
    std::shared_ptr<AMPayH5WapViewToolbar> toolbar_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIBarButtonItem> backItem_, refreshItem_;
    bool isScrolling_ = false;
    bool isEnding_ = false;
};
