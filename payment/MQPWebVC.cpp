/*
 * Hosts the cashier's web page in a UIWebView and turns what the page asks for into native
 * actions. A navigation runs through decideNavigation, which lets it load, cancels it, or treats
 * it as an end URL or bridge command; ends reach the service through onExitWithResult. The load
 * callbacks drive the progress line, the refresh button, the toolbar that replaces a hidden
 * navigation bar, and the script bridge. Layout shares pageFrame_, the page's area before the
 * toolbar takes its part. The service is locked at each use and may be gone.
 * openWithUrlMethodTitleH5mode builds the views and records the origin that later checks compare
 * with.
 */
#include "payment/MQPWebVC.h"

#include <algorithm>

#include "payment/AMPayH5WapViewToolbar.h"
#include "payment/AMPayProcessor.h"
#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/MMPTools.h"
#include "payment/MQPTrackManager.h"
#include "payment/MQPWebProgress.h"
#include "payment/MQPWebService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {

constexpr double kToolbarHeight = 44;

// Lower-cases whole URLs as well as hosts, working on its own copy. The lambda takes an unsigned
// char because std::tolower is undefined for negative values, which plain char can give for bytes
// above 127.
std::string lowerHost(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// An empty prefix matches every string, so callers with a configurable prefix test it for
// emptiness first. A string shorter than the prefix does not match.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Keeps empty pieces: "a&&b" gives "a", "", "b", and an empty text gives one empty piece. The
// result therefore has at least one element, and callers rely on the piece count to judge whether
// the input is well formed.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// Anything that is not a string, nil included, becomes the empty string, so callers need a single
// emptiness test for absent and mistyped values.
std::string stringText(const Value& v) { return v.isString() ? std::string(v.str()) : std::string(); }

// "bshow", or "show" when absent, as a boolean ("1", "true", numbers).
bool showFlag(const Value& data) {
    // "bshow" wins whenever it is present, even if it reads as false; "show" is consulted just
    // when "bshow" is nil. With neither, or without a dictionary, the answer is false, so a
    // command that omits the flag hides its button.
    Value v = data.isDictionary() ? data["bshow"] : Value();
    if (v.isNil() && data.isDictionary()) v = data["show"];
    if (v.isString()) return v.boolValue();
    return v.isNil() ? false : v.boolValue();
}

// The fixed three-key results.
Value fixedResult(const char* status, const char* memo) {
    // Uses the same keys as resultFromPageResult, so the receiver reads both kinds of result
    // alike.
    return D({{"memo", memo}, {"result", ""}, {"resultStatus", status}});
}

// The failing URL of a load error, from the URL or its text.
std::string failingURLString(const Value& error) {
    // The empty string stands for "no URL known"; onWebErrLog then drops the entry and
    // onH5PayWithError leaves the page open.
    if (!error.isError()) return "";
    const Value url = error.userInfo()["NSErrorFailingURLKey"];
    if (url.isURL()) return NSURL::absoluteString(url);
    return stringText(error.userInfo()["NSErrorFailingURLStringKey"]);
}

// A script's answer that reads as a true boolean.
bool readsTrue(const std::string& answer) { return answer == "true" || answer == "1" || answer == "YES"; }

}  // namespace

// Detaches the web view and its scroll view, since either may be held elsewhere and outlive this
// controller, and would then still call back into it.
MQPWebVC::~MQPWebVC() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (webView_) {
        webView_->setDelegate({});
        webView_->scrollView()->setDelegate({});
    }
}

// Registers the observer after construction because shared_from_this needs an owning shared_ptr,
// which does not exist yet inside a constructor.
std::shared_ptr<MQPWebVC> MQPWebVC::initWithWebService(const std::shared_ptr<MQPWebService>& service) {
    auto vc = make<MQPWebVC>();
    vc->service_ = service;
    vc->observeOrientation();
    return vc;
}

void MQPWebVC::observeOrientation() {
    // The notification block and the delayed block both hold a weak reference, so neither the
    // observer nor a pending 200 ms timer keeps the controller alive.
    std::weak_ptr<MQPWebVC> weak = std::static_pointer_cast<MQPWebVC>(shared_from_this());
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        shared_from_this(),
        [weak](const NSNotification&) {
            // The windows and the screen have turned by then.
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 200 * NSEC_PER_MSEC), dispatch_get_main_queue(), [weak] {
                if (auto self = weak.lock()) self->rotateAccordingToStatusBarOrientationAndSupportedOrientations();
            });
        },
        UIApplicationDidChangeStatusBarOrientationNotification);
}

// The bottom inset of the key window, never negative, and 0 while there is no key window.
double MQPWebVC::safeAreaHeight() {
    auto window = MMPTools::keyWindow();
    if (!window) return 0;
    return std::max(0.0, window->safeAreaInsets().bottom);
}

// Lays everything out again for the current orientation. Example in portrait, with a 375 x 812
// window and screen, a 44 status bar and a 34 bottom inset: the page area starts at y 44 and is
// 734 high, ending at 778. A visible toolbar starts at 734, so the web view is then cut to a
// height of 690. Landscape starts at y 0 and gives up the bottom inset alone.
void MQPWebVC::rotateAccordingToStatusBarOrientationAndSupportedOrientations() {
    auto window = MMPTools::keyWindow();
    auto app = UIApplication::sharedApplication();
    if (!window || !app) return;
    const CGRect bounds = window->bounds();
    const double w = bounds.size.width, h = bounds.size.height;
    view()->setFrame(bounds);
    const double s = app->statusBarFrame().size.height, b = safeAreaHeight();
    // Must come before setPageFrame, which reads the toolbar's frame to find where the page has to
    // end.
    if (toolbar_) {
        toolbar_->setFrame(toolbarFrame(UIScreen::mainScreen()->bounds().size));
    }
    setPageFrame(insideSafeAreaSides(UIInterfaceOrientationIsLandscape(app->statusBarOrientation())
                                         ? CGRectMake(0, 0, w, h - b)
                                         : CGRectMake(0, s, w, h - s - b)));
}

// Narrows a frame by the left and right insets. With 44 on both sides, a width of 812 becomes 724
// starting at x 44. The width stops at 0 if the insets exceed it.
CGRect MQPWebVC::insideSafeAreaSides(CGRect frame) {
    auto window = MMPTools::keyWindow();
    if (!window) return frame;
    const UIEdgeInsets insets = window->safeAreaInsets();
    const double left = std::max(0.0, insets.left), right = std::max(0.0, insets.right);
    frame.origin.x += left;
    frame.size.width = std::max(0.0, frame.size.width - left - right);
    return frame;
}

// The bar grows by the bottom inset so that it reaches the screen's lower edge. On a height of 812
// with an inset of 34 it is 78 high and starts at 734.
CGRect MQPWebVC::toolbarFrame(CGSize size) {
    const double height = kToolbarHeight + safeAreaHeight();
    return CGRectMake(0, size.height - height, size.width, height);
}

// Stores the uncut area even when there is no web view yet. Callers pass the area without regard
// to the toolbar; the cut is worked out afresh each time, so hiding the toolbar gives the height
// back.
void MQPWebVC::setPageFrame(CGRect frame) {
    pageFrame_ = frame;
    fitPageAboveToolbar();
}

void MQPWebVC::fitPageAboveToolbar() {
    // Starts from pageFrame_ and not from the web view's present frame, otherwise an earlier cut
    // would survive after the toolbar is hidden.
    if (!webView_) return;
    CGRect frame = pageFrame_;
    if (toolbar_ && !toolbar_->isHidden()) {
        // The toolbar stays over every page: the page ends where it starts,
        // so that none of the page's own controls lies under it.
        const double top = CGRectGetMinY(toolbar_->frame());
        // Shortens the page without moving it. A page that already ends above the toolbar keeps
        // its height, and one that starts below the toolbar's top gets height 0.
        if (CGRectGetMaxY(frame) > top) frame.size.height = std::max(0.0, top - CGRectGetMinY(frame));
    }
    webView_->setFrame(frame);
}

// onH5PayHandler compares this with the whole URL, so a different case, an extra parameter or
// another scheme does not count as the quit URL.
std::string MQPWebVC::quitURL() { return "http://" + AMPaySettings::current().mobileSiteHost + "/?action=h5quit"; }

bool MQPWebVC::openWithUrlMethodTitleH5mode(const std::string& url, const Value& method, const Value& title, int) {
    // The title label has to exist before setTitle, which does nothing without it.
    setupNaviBar();
    setTitle(title);
    view()->setBackgroundColor(UIColor::whiteColor());
    auto app = UIApplication::sharedApplication();
    const CGRect bounds = view()->bounds();
    CGRect frame = bounds;
    const auto orientation = app ? app->statusBarOrientation() : UIInterfaceOrientationUnknown;
    if (orientation != UIInterfaceOrientationUnknown && orientation != UIInterfaceOrientationLandscapeLeft) {
        const double s = app->statusBarFrame().size.height;
        frame = CGRectMake(0, s, bounds.size.width, bounds.size.height - s - safeAreaHeight());
    }
    // The side insets come off in both cases, also when the frame is still the view's full bounds.
    frame = insideSafeAreaSides(frame);
    webView_ = makeView<UIWebView>(frame);
    // Set directly, as showToolbar does the fitting later, once a load starts with the navigation
    // bar hidden.
    pageFrame_ = frame;
    auto self = std::static_pointer_cast<MQPWebVC>(shared_from_this());
    webView_->setDelegate(std::static_pointer_cast<UIWebViewDelegate>(self));
    webView_->scrollView()->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(self));
    webView_->setBackgroundColor(UIColor::whiteColor());
    webView_->setOpaque(false);
    // Only the cashier's own documents may end it; a frame, whatever site it
    // shows now or showed before, may not even send the top to the end URL.
    webView_->setKeepsFramesFromTop(true);
    view()->addSubview(webView_);
    // The views are built by this point even though false is returned, so the controller can be
    // shown empty and still has its bar buttons.
    if (url.empty()) return false;
    Value u = NSURL::URLWithString(url);
    // Recorded before the load starts, because the decisions on that load and its redirects
    // compare against it in originIsCashiers.
    cashierOrigin_ = WebMessageFrame::originOfURL(NSURL::absoluteString(u));
    // Kept beyond this call so that refresh can send it again when the web view has no current
    // URL.
    urlRequest_ = NSMutableURLRequest::requestWithURL(u);
    // A missing or non-string method leaves the request's default in place.
    if (!stringText(method).empty()) urlRequest_->setHTTPMethod(stringText(method));
    webView_->loadRequest(urlRequest_);
    return true;
}

// --- page and bar operations ---------------------------------------------------------------

void MQPWebVC::back() {
    // Steps through the page's history first; with nothing to go back to, the service decides what
    // back means.
    if (webView_ && webView_->canGoBack()) {
        webView_->goBack();
    } else if (auto s = service_.lock()) {
        s->onServiceBack();
    }
}

void MQPWebVC::refresh() {
    if (!webView_) return;
    auto current = webView_->request();
    // After a first load that never arrived there may be no current URL to reload, so the opening
    // request is sent again with its original method.
    if (current && !NSURL::absoluteString(current->URL()).empty()) {
        webView_->reload();
    } else if (urlRequest_) {
        webView_->loadRequest(urlRequest_);
    }
}

void MQPWebVC::setTitle(const Value& title) {
    // An empty or non-string title leaves the present one standing, so a command without a title
    // cannot blank the bar.
    if (stringText(title).empty() || !titleLabel_) return;
    titleLabel_->setText(title);
    titleLabel_->sizeToFit();
}

void MQPWebVC::showBackButton(bool show) {
    // Hides the button inside the item and leaves the item on the bar, so showing it again needs
    // no rebuild. showRefreshButton works the same way.
    if (backItem_ && backItem_->customView()) backItem_->customView()->setHidden(!show);
}

void MQPWebVC::showRefreshButton(bool show) {
    if (refreshItem_ && refreshItem_->customView()) refreshItem_->customView()->setHidden(!show);
}

void MQPWebVC::showToolbar() {
    // Created on first need and then kept, so later calls just unhide it and fit the page again.
    if (!toolbar_) {
        auto s = service_.lock();
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const double w = screen.size.width, h = screen.size.height;
        auto app = UIApplication::sharedApplication();
        const bool landscape = app && UIInterfaceOrientationIsLandscape(app->statusBarOrientation());
        toolbar_ = make<AMPayH5WapViewToolbar>();
        // The screen may still report portrait bounds while the status bar is in landscape. A 375
        // x 812 screen is then swapped to 812 x 375, so that the bar spans the long side.
        toolbar_->initWithFrameBundleName(toolbarFrame(landscape && w < h ? CGSizeMake(h, w) : CGSizeMake(w, h)),
                                          s ? stringText(s->bundleName()) : std::string());
        // The controller owns the toolbar, so strong captures in its two blocks would form a cycle
        // and neither would be released.
        std::weak_ptr<MQPWebVC> weak = std::static_pointer_cast<MQPWebVC>(shared_from_this());
        toolbar_->setShutDownRefresh(
            [weak] {
                if (auto self = weak.lock()) self->onExitWithResult(Value());
            },
            [weak] {
                if (auto self = weak.lock()) self->refresh();
            });
        view()->addSubview(toolbar_);
    }
    // Unhide before fitting: fitPageAboveToolbar ignores a hidden toolbar and would leave the page
    // running beneath it.
    toolbar_->setHidden(false);
    fitPageAboveToolbar();
}

void MQPWebVC::hideToolbar() {
    if (!toolbar_) return;
    toolbar_->setHidden(true);
    fitPageAboveToolbar();
}

// The common way out for the toolbar, end URLs, bridge commands and failed loads. A nil result
// means closing without an outcome. Once the service is gone this does nothing.
void MQPWebVC::onExitWithResult(const Value& result) {
    if (auto s = service_.lock()) s->closeWithResult(result);
}

void MQPWebVC::loadJSBridge() {
    auto s = service_.lock();
    // The script is built from the service's bundle name, so without the service there is nothing
    // to inject.
    if (!webView_ || !s) return;
    webView_->stringByEvaluatingJavaScriptFromString(bridgeScriptContent(stringText(s->bundleName())));
}

bool MQPWebVC::navigationBarHidden() const {
    // Without a navigation controller this is false, so the load callbacks do not bring up the
    // toolbar in that case.
    auto nav = navigationController();
    return nav && nav->isNavigationBarHidden();
}

// --- navigation decision -------------------------------------------------------------------

bool MQPWebVC::hostIsListed(const std::string& host) const {
    auto s = service_.lock();
    if (!s) return false;
    // Compares whole hosts, ignoring case, so listing a domain does not cover its subdomains.
    // Entries that are not strings are skipped.
    for (const Value& h : s->whiteHostList().items()) {
        if (h.isString() && lowerHost(std::string(h.str())) == lowerHost(host)) return true;
    }
    return false;
}

bool MQPWebVC::originIsCashiers(const WebMessageFrame& origin) const {
    // An empty host means no document is known, and other schemes have no web origin to compare;
    // both are refused before the comparison, so an unset cashierOrigin_ cannot match an empty
    // asker.
    if (origin.host.empty() || (origin.protocol != "http" && origin.protocol != "https")) return false;
    if (origin.protocol == cashierOrigin_.protocol && origin.host == cashierOrigin_.host &&
        origin.port == cashierOrigin_.port)
        return true;
    // A listed host passes on any port and with either http or https, unlike the opening origin,
    // which must match in all three parts.
    return hostIsListed(origin.host);
}

bool MQPWebVC::askerIsTrusted(const WebNavigationAction& action) const {
    // A frame may be anyone's, and may not end the page it sits in.
    if (!action.mainFrame) return false;
    const WebMessageFrame& asker = action.source;
    // Both halves are needed: the asker must be the top document, and its origin must be the
    // cashier's. A frame showing a cashier address still fails.
    const bool cashiersDocument = asker.mainFrame && originIsCashiers(asker);
    if (action.redirect) {
        // The hop speaks for the origin that answered with it, for a
        // navigation the app itself (no document) or the cashier's page began.
        const bool appAsked = asker.mainFrame && asker.URL.empty() && asker.host.empty();
        return (appAsked || cashiersDocument) && originIsCashiers(WebMessageFrame::originOfURL(action.redirectedFrom));
    }
    // Without a redirect a document has to be asking: a load the app began itself, with an empty
    // source, is not enough here, though it is for a redirect answered by a cashier origin.
    return cashiersDocument;
}

bool MQPWebVC::webViewShouldStartLoadWithNavigationAction(UIWebView&, const WebNavigationAction& action) {
    return decideNavigation(action);
}

bool MQPWebVC::webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest> request,
                                                               UIWebViewNavigationType) {
    // This callback says nothing about who asked, so the source is filled in as a top document
    // with no origin. Its empty host fails originIsCashiers, so the request does not count as
    // coming from the cashier's page.
    WebNavigationAction unknown;
    unknown.request = std::move(request);
    unknown.source = WebMessageFrame{true, "", "", "", 0};
    return decideNavigation(unknown);
}

// Returns whether the web view may load the URL. The order matters: the host list comes first,
// then end URLs, bridge commands, the schemes that are swallowed, and the wallet links. Whatever
// is left loads normally.
bool MQPWebVC::decideNavigation(const WebNavigationAction& action) {
    auto s = service_.lock();
    const Value url = action.request ? action.request->URL() : Value();
    const std::string absolute = NSURL::absoluteString(url);
    const std::string scheme = NSURL::scheme(url).value_or("");
    const std::string host = NSURL::host(url).value_or("");
    // An empty or absent list allows every host. Otherwise the cashier's own host must be listed
    // too, since cashierOrigin_ is not consulted here. Custom schemes pass on to the handlers
    // below. Because this runs before the end-URL check, a quit URL on an unlisted host closes
    // with a nil result and not with status 6001.
    if (s && s->whiteHostList().isArray() && s->whiteHostList().count() > 0 &&
        (scheme == "http" || scheme == "https") && !hostIsListed(host)) {
        onWebErrLog("webloaderr(unknowHost(" + host + "))",
                    "host(" + host + ") not in [" + s->whiteHostList().description() + "]");
        // A frame's load is its own: the cashier's page stays.
        if (action.mainFrame) onExitWithResult(Value());
        return false;
    }
    // True from a handler means the URL was consumed, also when the handler refused to act on it;
    // in both cases nothing is loaded.
    if (onH5PayHandler(url, action)) return false;
    if (s && s->shouldLoadJSBridge() && onJSBridgeHandler(url, action)) return false;
    // These are cancelled with no further action, as the web view is not meant to load them as
    // pages.
    if (scheme == "ambrepaymonitor" || scheme == "ambrepayreport" || scheme == "ambrepaybridge" || scheme == "hybrid") {
        return false;
    }
    const std::string lowered = lowerHost(absolute);
    // Matches anywhere in the URL, not just at its start. This also cancels bridge URLs when the
    // service has the bridge switched off and onJSBridgeHandler was not called.
    if (lowered.find("ayjsbridge://") != std::string::npos) return false;
    if (startsWith(lowered, "ambrepay://") || startsWith(lowered, "ambrepays://")) {
        // Only the page hands the player over to the wallet, never a frame in it.
        if (action.mainFrame) AMPayServices::openURL(absolute);
        return false;
    }
    return true;
}

bool MQPWebVC::onH5PayHandler(const Value& url, const WebNavigationAction& action) {
    auto s = service_.lock();
    const std::string absolute = NSURL::absoluteString(url);
    // Without a service or a configured string the prefix is empty and has to be skipped below, as
    // startsWith would otherwise treat every URL as an end.
    const std::string prefix = s ? stringText(s->paramsStr()) : std::string();
    // Three forms end the payment: the sdklite scheme and the exact quit URL, both case-sensitive,
    // and the service's configured prefix, compared without regard to case.
    const bool ending = startsWith(absolute, "sdklite://") || absolute == quitURL() ||
                        (!prefix.empty() && startsWith(lowerHost(absolute), lowerHost(prefix)));
    if (!ending) return false;
    if (!askerIsTrusted(action)) {
        // Only the cashier's own pages may end it; the URL goes no further.
        onWebErrLog("webloaderr(untrustedEnd)", "end URL from an unlisted page");
        return true;
    }
    const std::string query = NSURL::query(url).value_or("");
    if (startsWith(absolute, "sdklite://")) {
        // The query is reported just for the h5quit host; another sdklite URL, or one without a
        // query, closes with nil.
        const bool quit = NSURL::host(url).value_or("") == "h5quit";
        onExitWithResult(quit && !query.empty() ? resultDicWithQuery(query) : Value());
    } else if (absolute == quitURL()) {
        onExitWithResult(fixedResult("6001", "session超时或者界面加载异常，用户点击退出"));
    } else {
        onExitWithResult(query.empty() ? Value() : resultDicWithQuery(query));
    }
    return true;
}

bool MQPWebVC::onJSBridgeHandler(const Value& url, const WebNavigationAction& action) {
    if (NSURL::scheme(url).value_or("") != "ambrepayjsbridge") return false;
    if (!askerIsTrusted(action)) {
        onWebErrLog("webloaderr(untrustedBridge)", "bridge call from an unlisted page");
        return true;
    }
    const std::string command = NSURL::host(url).value_or("");
    const std::string query = NSURL::query(url).value_or("");
    // Nil for a query shorter than two characters; the param lambda turns that, and a missing key,
    // into nil so that each command copes by itself.
    const Value params = dictionaryFromString(Value::string(query));
    auto param = [&](const char* key) { return params.isDictionary() ? params[key] : Value(); };
    if (command == "onBack") {
        back();
    } else if (command == "onRefresh") {
        refresh();
    } else if (command == "setTitle") {
        setTitle(param("title"));
    } else if (command == "onExit") {
        // Still Base64 here: dictionaryFromString has removed the percent escapes and kept any "="
        // padding. Text that resultFromPageResult cannot read closes the page with a nil result.
        const std::string result = stringText(param("result"));
        onExitWithResult(result.empty() ? Value() : resultFromPageResult(result));
    } else if (command == "showBackButton") {
        showBackButton(showFlag(params));
    } else if (command == "onLoadJs") {
        loadJSBridge();
    } else if (command == "callNativeFunc") {
        // Gets the raw query, because onCallNativeFunc cuts it by its own markers and decodes the
        // data part itself.
        onCallNativeFunc(query);
    }
    return true;
}

void MQPWebVC::onCallNativeFunc(const std::string& query) {
    if (query.empty()) return;
    // Expects func, then cbId, then data. "func=title&cbId=3&data=%7B%22title%22%3A%22Pay%22%7D"
    // gives the function "title" and the data {"title": "Pay"}. A bare "func=back" works too,
    // since a missing end marker means the rest of the text.
    const std::string func = stringText(subStrInStr(query, "func=", "&cbId="));
    // Runs to the end of the query, so data must come last; an unescaped "&" inside it does no
    // harm. If "&data=" is missing, subStrInStr hands back the whole query, which in the func=
    // form is not JSON, and data stays nil.
    const std::string dataText = stringText(subStrInStr(query, "&data=", ""));
    Value data;
    if (!dataText.empty()) {
        if (auto decoded = NSString::stringByRemovingPercentEncoding(dataText)) {
            Value json = NSJSONSerialization::JSONObjectWithDataOptionsError(
                Value::data(Bytes(decoded->begin(), decoded->end())));
            // Arrays and other JSON values are ignored, so the functions below see either a
            // dictionary or nil.
            if (json.isDictionary()) data = json;
        }
    }
    auto field = [&](const char* key) { return data.isDictionary() ? data[key] : Value(); };
    if (func == "back") {
        back();
    } else if (func == "refresh") {
        refresh();
    } else if (func == "title") {
        setTitle(field("title"));
    } else if (func == "exit") {
        const std::string result = stringText(field("result"));
        onExitWithResult(result.empty() ? Value() : resultFromPageResult(result));
    } else if (func == "backButton") {
        // With nil data showFlag gives false, so calling this without data hides the button.
        showBackButton(showFlag(data));
    } else if (func == "refreshButton") {
        showRefreshButton(showFlag(data));
    } else if (func == "action") {
        onAction(data);
    } else if (func == "pushWindow") {
        pushWnd(data);
    }
}

void MQPWebVC::onAction(const Value& data) {
    if (!data.isDictionary()) return;
    auto s = service_.lock();
    if (!s) return;
    // Passed on unread; the service's delegate gives the dictionary its meaning.
    if (auto d = s->delegate()) d->webServiceOnJSAction(*s, data);
}

void MQPWebVC::pushWnd(const Value& data) {
    // A window needs at least a URL. The method and title may be absent and go along as nil.
    if (!data.isDictionary() || stringText(data["url"]).empty()) return;
    if (auto s = service_.lock())
        s->openWithUrlMethodTitleH5mode(stringText(data["url"]), data["method"], data["title"], 0);
}

// --- load lifecycle ------------------------------------------------------------------------

void MQPWebVC::webViewDidStartLoad(UIWebView&) {
    const bool barHidden = navigationBarHidden();
    // Has to run before the container is chosen below, which is the toolbar itself while the bar
    // is hidden.
    if (barHidden) showToolbar();
    auto nav = navigationController();
    if (!progress_) progress_ = makeView<MQPWebProgress>(CGRectZero);
    // Along the bar, or the toolbar's top edge while the bar is hidden.
    std::shared_ptr<UIView> container = barHidden && toolbar_ ? std::shared_ptr<UIView>(toolbar_)
                                        : nav                 ? std::shared_ptr<UIView>(nav->navigationBar())
                                                              : view();
    // Moves the line just when the bar was shown or hidden since the last load; otherwise it stays
    // in place and restarts.
    if (progress_->superview() != container) {
        if (progress_->superview()) progress_->removeFromSuperview();
        container->addSubview(progress_);
    }
    // The navigation bar's height puts the line at its lower edge. In the toolbar or the plain
    // view it sits at the top, y 0.
    const double y = barHidden || !nav ? 0 : nav->navigationBar()->frame().size.height;
    progress_->setFrame(CGRectMake(0, y, MMPTools::screenRect().size.width, 2));
    progress_->startProgress();
    // Hidden for the duration of a load; both the finish and the failure callback show it again.
    showRefreshButton(false);
}

void MQPWebVC::webViewDidFinishLoad(UIWebView& webView) {
    // The document's own title fills in just when nothing has set one, so a title from the opener
    // or a bridge command is kept, and so is that of an earlier page.
    if (titleLabel_ && stringText(titleLabel_->text()).empty()) {
        setTitle(Value::string(webView.stringByEvaluatingJavaScriptFromString("document.title")));
    }
    if (progress_) progress_->stopProgress();
    showRefreshButton(true);
    // Without the bar the toolbar's close button is the one way out the
    // cashier can vouch for: a page that loaded may offer none of its own
    // (an expired order's page, an empty answer, a page a link led to).
    if (navigationBarHidden()) showToolbar();
    auto s = service_.lock();
    if (s && s->shouldLoadJSBridge()) {
        // Injected on each finished load, as a new document starts without earlier scripts. It has
        // to precede the listener query, which calls window.AmbrepayJSBridge.
        loadJSBridge();
        if (readsTrue(webView.stringByEvaluatingJavaScriptFromString(
                "window.AmbrepayJSBridge.hasListener('h5PageFinished');"))) {
            webView.stringByEvaluatingJavaScriptFromString("window.AmbrepayJSBridge.callListener('h5PageFinished');");
        }
    }
}

void MQPWebVC::webViewDidFailLoadWithError(UIWebView&, const Value& error) {
    if (progress_) progress_->stopProgress();
    showRefreshButton(true);
    if (navigationBarHidden()) showToolbar();  // the way out of a page that never came
    // Code 0 stands for a value that is not an error. The log text is the failing URL, and
    // onWebErrLog drops the entry if that is empty.
    onWebErrLog("webloaderr(loadFail(" + std::to_string(error.isError() ? error.code() : 0) + "))",
                failingURLString(error));
    onH5PayWithError(error);
}

void MQPWebVC::onH5PayWithError(const Value& error) {
    // Decides whether a failed load ends the payment with status 6002. It does so for an http or
    // https URL outside the configured prefix, with a prefix set and the load not cancelled. In
    // the other cases the page stays open, with the refresh button shown again.
    if (!error.isError()) return;
    const std::string url = failingURLString(error);
    if (!startsWith(url, "http://") && !startsWith(url, "https://")) return;
    auto s = service_.lock();
    const std::string prefix = s ? stringText(s->paramsStr()) : std::string();
    if (prefix.empty() || startsWith(lowerHost(url), lowerHost(prefix)) || startsWith(url, "sdklite://")) return;
    // -999 is NSURLErrorCancelled: the load was stopped or replaced by another one, which is no
    // reason to close the page.
    if (error.code() == -999) return;
    onExitWithResult(fixedResult("6002", "web加载失败"));
}

void MQPWebVC::onWebErrLog(const std::string& error, const std::string& log) {
    // Both parts are required; an error without accompanying text is not tracked.
    if (error.empty() || log.empty()) return;
    MQPTrackManager::shared()->onTrackBizErrorError(Value::string(error), Value::string(log));
}

// --- back item and deceleration ------------------------------------------------------------

void MQPWebVC::scrollViewWillBeginDecelerating(UIScrollView&) { isScrolling_ = true; }

void MQPWebVC::scrollViewDidEndDecelerating(UIScrollView&) {
    // Cleared first, or doClickNaviLeftAction below could see the glide as still running and put
    // the tap off again.
    isScrolling_ = false;
    if (!isEnding_) return;
    // Cleared before the action runs, so the end of a later glide does not repeat it.
    isEnding_ = false;
    doClickNaviLeftAction();
}

void MQPWebVC::doClickNaviLeftAction() {
    // Waits for the page's glide to end, unless its slow tail looks still
    // already: the player sees nothing to wait for.
    if (isScrolling_ && (!webView_ || webView_->scrollView()->looksMoving())) {
        // Remembers the tap; scrollViewDidEndDecelerating picks it up and calls this method again.
        isEnding_ = true;
        return;
    }
    auto s = service_.lock();
    // Without a bridge the page cannot be asked, so back acts at once: page history first, then
    // the service.
    if (!s || !s->shouldLoadJSBridge() || !webView_) {
        back();
        return;
    }
    // A page that listens for h5BackAction takes over the tap completely, and no native back
    // follows.
    if (readsTrue(
            webView_->stringByEvaluatingJavaScriptFromString("window.AmbrepayJSBridge.hasListener('h5BackAction');"))) {
        webView_->stringByEvaluatingJavaScriptFromString("window.AmbrepayJSBridge.callListener('h5BackAction');");
        return;
    }
    // Pages without the listener may define this function instead. Just the exact answer "true"
    // means the page dealt with the tap; a page lacking the function gives an empty answer, and
    // back runs.
    if (webView_->stringByEvaluatingJavaScriptFromString("ambrepayjsbridgeH5BackAction();") != "true") back();
}

// --- bars ----------------------------------------------------------------------------------

void MQPWebVC::setupNaviBar() {
    // The label doubles as the sign that the bar is built, so opening another URL in the same
    // controller does not replace the items.
    if (titleLabel_) return;
    titleLabel_ = labelWithFrameIsboldSizeText(CGRectMake(0, 0, 200, 44), true, 19, Value::string(""));
    // Overrides the blue that labelWithFrameIsboldSizeText gives to its labels.
    titleLabel_->setTextColor(MMPTools::colorWithHexStr("#111111"));
    titleLabel_->setAccessibilityTraits(titleLabel_->accessibilityTraits() | UIAccessibilityTraitHeader);
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->sizeToFit();
    navigationItem()->setTitleView(titleLabel_);
    backItem_ = barItem(true, "back");
    navigationItem()->setLeftBarButtonItem(backItem_);
    refreshItem_ = barItem(false, "refresh");
    // barItem blanks the text of the icon-only refresh item and so leaves its spoken label empty;
    // this must follow that call. The word means "Refresh".
    refreshItem_->customView()->setAccessibilityLabel(Value::string("刷新"));
    navigationItem()->setRightBarButtonItem(refreshItem_);
}

std::shared_ptr<UILabel> MQPWebVC::labelWithFrameIsboldSizeText(CGRect frame, bool bold, double size,
                                                                const Value& text) {
    auto label = makeView<UILabel>(frame);
    label->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
    label->setText(text);
    label->setTextColor(MMPTools::colorWithHexStr("#108ee9"));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

std::shared_ptr<UIImageView> MQPWebVC::imageViewWithImageName(const std::string& name) {
    auto s = service_.lock();
    // Looks the image up inside the service's bundle. A missing image gives a view of zero size,
    // which callers can still position.
    auto image = UIImage::imageNamed((s ? stringText(s->bundleName()) : std::string()) + "/" + name);
    auto imageView =
        makeView<UIImageView>(CGRectMake(0, 0, image ? image->size().width : 0, image ? image->size().height : 0));
    imageView->setImage(image);
    return imageView;
}

std::shared_ptr<UIBarButtonItem> MQPWebVC::barItem(bool left, std::string label) {
    constexpr double kBarHeight = 44;
    auto screen = UIScreen::mainScreen();
    const double screenWidth = screen->bounds().size.width;
    // Large phones sit the back item further out.
    const double leftX = screen->scale() >= 3 && screenWidth > 375 && screenWidth < 768 ? -20 : -16;
    const CGRect frame = left ? CGRectMake(leftX, 0, 60, kBarHeight) : CGRectMake(15, 0, 60, kBarHeight);
    auto container = makeView<UIView>(frame);
    double labelX = 15;
    if (left && (label.empty() || label == "back")) {
        // Replaces the key with the visible word for "Back", which is also used as the button's
        // spoken label at the end.
        label = "返回";
        auto icon = imageViewWithImageName("ambrepay_msp_back.png");
        // Places the word 4 points after the icon: an icon 12 wide puts it at x 31. If the image
        // is missing, the word moves up to x 15 and the button stays readable.
        if (icon->image()) {
            const CGSize size = icon->frame().size;
            icon->setFrame(CGRectMake(15, (kBarHeight - size.height) / 2, size.width, size.height));
            labelX = 15 + size.width + 4;
        }
        container->addSubview(icon);
    } else if (!left && label == "refresh") {
        auto icon = imageViewWithImageName("ambrepay_msp_refresh.png");
        const CGSize size = icon->frame().size;
        // Aligns the icon's right edge to x 45 and centres it vertically: a 20 x 20 icon sits at x
        // 25, y 12.
        icon->setFrame(CGRectMake(45 - size.width, (kBarHeight - size.height) / 2, size.width, size.height));
        container->addSubview(icon);
        // Emptied so that the block below draws no text beside the icon.
        label = "";
    }
    if (!label.empty()) {
        auto name = labelWithFrameIsboldSizeText(CGRectMake(labelX, 5, 60, 45), false, 16, Value::string(label));
        // Shrinks the label to its text first; the centring and the right alignment at x 45 are
        // computed from that size, and the initial y and height are discarded.
        name->sizeToFit();
        CGRect f = name->frame();
        f.origin.y = (kBarHeight - f.size.height) / 2;
        if (!left) {
            name->setTextAlignment(NSTextAlignmentRight);
            f.origin.x = 45 - f.size.width;
        }
        name->setFrame(f);
        container->addSubview(name);
    }
    // Lets touches fall through to the button, which this view covers as a subview.
    container->setUserInteractionEnabled(false);
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(frame);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    button->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundImageForState(nullptr, UIControlStateNormal);
    button->setBackgroundImageForState(nullptr, UIControlStateHighlighted);
    button->addSubview(container);
    // The controller holds the button through its bar item, so a strong capture would keep both
    // alive.
    std::weak_ptr<MQPWebVC> weak = std::static_pointer_cast<MQPWebVC>(shared_from_this());
    button->addActionForControlEvents(
        [weak, left](UIControl&, UIEvent*) {
            auto self = weak.lock();
            if (!self) return;
            if (left) self->doClickNaviLeftAction();
            else self->doClickNaviRightAction();
        },
        UIControlEventTouchUpInside);
    auto item = make<UIBarButtonItem>();
    item->initWithCustomView(button);
    button->setAccessibilityLabel(Value::string(label));
    button->setIsAccessibilityElement(true);
    return item;
}

// --- parsing -------------------------------------------------------------------------------

Value MQPWebVC::resultDicWithQuery(const std::string& query) {
    // Strict parser for end URLs: a piece counts just if it has exactly one "=". "a=1&b=&c&d=x=y"
    // gives {"a": "1", "b": ""}. Percent escapes are left as they came, and a repeated key keeps
    // its last value.
    Value dict = Value::mutableDictionary();
    for (const std::string& piece : split(query, '&')) {
        auto parts = split(piece, '=');
        if (parts.size() == 2) dict.set(Value::string(parts[0]), Value::string(parts[1]));
    }
    return dict;
}

Value MQPWebVC::dictionaryFromString(const Value& query) {
    // The bridge's parser differs from resultDicWithQuery: it splits at the first "=", decodes the
    // value, and drops empty or undecodable ones. "result=YWI=&title=" gives {"result": "YWI="},
    // which keeps Base64 padding intact. A "+" is not turned into a space.
    if (!query.isString() || query.str().size() < 2) return {};
    Value dict = Value::mutableDictionary();
    for (const std::string& piece : split(std::string(query.str()), '&')) {
        size_t eq = piece.find('=');
        if (eq == std::string::npos) continue;
        std::string key = piece.substr(0, eq), value = piece.substr(eq + 1);
        if (key.empty() || value.empty()) continue;
        auto decoded = NSString::stringByRemovingPercentEncoding(value);
        if (decoded) dict.set(Value::string(key), Value::string(*decoded));
    }
    return dict;
}

Value MQPWebVC::subStrInStr(const std::string& textIn, const std::string& start, const std::string& end) {
    // Cuts out the text between two markers. A missing start marker keeps the text from its
    // beginning, and a missing or empty end marker keeps it to its end, so a result does not prove
    // that a marker was there. Nil comes back just for an empty text or start marker.
    if (textIn.empty() || start.empty()) return {};
    std::string out = textIn;
    size_t at = out.find(start);
    if (at != std::string::npos) out = out.substr(at + start.size());
    if (!end.empty()) {
        // Searched after the start has been cut off, so an end marker ahead of the start marker is
        // ignored.
        size_t e = out.find(end);
        if (e != std::string::npos) out = out.substr(0, e);
    }
    return Value::string(out);
}

Value MQPWebVC::resultFromPageResult(const std::string& base64) {
    // The Base64 text holds a dictionary whose "name" is a list of calls separated by ";". The
    // outcome is read from loc:setResult('memo','status','result'). Nil is returned if any stage
    // fails or no call fits.
    auto bytes = Base64::decode(base64);
    if (!bytes) return {};
    Value dict = MMPTools::dictFromData(Value::data(*bytes));
    if (!dict.isDictionary() || !dict["name"].isString()) return {};
    Value found;
    for (const std::string& piece : split(std::string(dict["name"].str()), ';')) {
        if (!startsWith(piece, "loc:setResult")) continue;
        // Splitting at the quotes puts the arguments at odd indexes:
        // loc:setResult('ok','6001','x') gives seven parts, with memo at 1, status at 3 and result
        // at 5. With two arguments there are five parts and the result is empty. The arguments
        // must therefore contain neither a quote nor a ";".
        auto parts = split(piece, '\'');
        if (parts.size() < 5) continue;
        const std::string memo = parts[1], status = parts[3];
        const std::string result = parts.size() >= 7 ? parts[5] : std::string();
        if (status.empty()) continue;
        // Does not stop at the first match, so the last complete call with a status wins.
        found = D({{"memo", memo}, {"result", result}, {"resultStatus", status}});
    }
    return found;
}

RT_REGISTER(MQPWebVC);
RT_CLASS_DEFINED(MQPWebVC)
