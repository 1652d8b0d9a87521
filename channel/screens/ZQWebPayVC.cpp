/*
 * Shows a web page under a spinner and funnels both ways of returning, the application becoming
 * active and the back item, into one owner callback. Loading the view registers the observer, adds
 * the web view and starts the request that pageRequest builds. The web view and spinner are made
 * on first use, and webFrame places the web view both then and on each layout pass.
 */
#include "channel/screens/ZQWebPayVC.h"

#include <algorithm>
#include <cctype>

#include "channel/core/ZQRouteTable.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/graphics/UIColor.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

ZQWebPayVC::~ZQWebPayVC() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    NSLog("web销毁了");
}

std::shared_ptr<UIWebView> ZQWebPayVC::webView() {
    if (!webView_) {
        webView_ = makeView<UIWebView>(webFrame());
        // It follows the page's size at once; viewWillLayoutSubviews keeps it to the safe area.
        webView_->setAutoresizingMask(
            static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        webView_->setBackgroundColor(UIColor::whiteColor());
        // This pointer shares the page's ownership count. The page owns the web view, so the web
        // view must not hold its delegate strongly, or neither would be released.
        auto self = std::static_pointer_cast<ZQWebPayVC>(shared_from_this());
        webView_->setDelegate(std::shared_ptr<UIWebViewDelegate>(self, self.get()));
    }
    return webView_;
}

CGRect ZQWebPayVC::webFrame() {
    auto page = view();
    UIEdgeInsets room = page->safeAreaInsets();
    // A translucent bar lies over the view: the page starts under it.
    if (auto navigation = navigationController(); navigation && !navigation->isNavigationBarHidden()) {
        // Frames are converted only between views in the same window. The larger inset wins: a
        // safe area of 44 and a bar ending at 88 give a top of 88.
        auto bar = navigation->navigationBar();
        if (bar && !bar->isHidden() && page->window() && bar->window() == page->window())
            room.top = std::max(room.top, CGRectGetMaxY(page->convertRectFromView(bar->bounds(), bar.get())));
    }
    const CGRect b = page->bounds();
    // Keeps the top inset within the page: a bar ending at 340 over a page 300 high gives 300, not
    // a start below the page's end.
    room.top = std::clamp<CGFloat>(room.top, 0, b.size.height);
    return UIEdgeInsetsInsetRect(b, room);
}

void ZQWebPayVC::viewWillLayoutSubviews() {
    ZQBaseVC::viewWillLayoutSubviews();
    // Tests the field instead of calling webView(), so a layout pass does not create the web view.
    if (!webView_) return;
    if (const CGRect frame = webFrame(); !CGRectEqualToRect(frame, webView_->frame())) webView_->setFrame(frame);
}

std::shared_ptr<UIActivityIndicatorView> ZQWebPayVC::avi() {
    if (!avi_) {
        const CGRect screen = UIScreen::mainScreen()->bounds();
        // Centred across, with its middle 30 points above the screen's: on a 390 x 844 screen the
        // origin is (145, 342).
        avi_ = makeView<UIActivityIndicatorView>(
            CGRectMake(screen.size.width / 2 - 50, screen.size.height / 2 - 80, 100, 100));
        avi_->setColor(UIColor::redColor());
    }
    return avi_;
}

void ZQWebPayVC::viewDidLoad() {
    ZQBaseVC::viewDidLoad();
    // Captured weakly, so that the registration does not keep a popped page alive.
    std::weak_ptr<ZQWebPayVC> weak = std::static_pointer_cast<ZQWebPayVC>(shared_from_this());
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        std::static_pointer_cast<ZQWebPayVC>(shared_from_this()),
        [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->cancelBtnClick();
        },
        UIApplicationDidBecomeActiveNotification);
    view()->setBackgroundColor(UIColor::whiteColor());
    // Added before loadUrl adds the spinner, which therefore lies on top.
    view()->addSubview(webView());
    loadUrl();
}

std::string ZQWebPayVC::escapedURL(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char would be invalid for isxdigit and would index the hex
        // table out of range.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // An escape needs two hex digits after the "%": a closing "%4" fails the length test and
        // becomes "%254", and "%zz" becomes "%25zz".
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Copied with its case unchanged, so an address that is already escaped is not escaped
            // twice.
            out += text.substr(i, 3);
            i += 2;
        } else if (c < 0x80 && c != '%' && isLegalURLCharacter(c)) {
            out += static_cast<char>(c);
        } else {
            // Works byte by byte, so one character may give several escapes: 张 is E5 BC A0 in
            // UTF-8 and becomes "%E5%BC%A0".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::shared_ptr<NSURLRequest> ZQWebPayVC::pageRequest() const {
    const Value address = url();
    if (!address.isString()) return nullptr;
    // For text that is not a URL this still returns a request, one whose URL is nil; null means
    // only that no address string was set.
    if (!isGFWXH5()) return NSURLRequest::requestWithURL(NSURL::URLWithString(address.str()));
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(escapedURL(address.str())));
    request->setCachePolicy(NSURLRequestUseProtocolCachePolicy);
    request->setTimeoutInterval(kWechatTimeout);
    request->setHTTPMethod("GET");
    request->setValueForHTTPHeaderField(Value(ZQRouteTable::entry(ZQRouteTable::kReferer)), "Referer");
    return request;
}

void ZQWebPayVC::loadUrl() {
    view()->addSubview(avi());
    avi()->startAnimating();
    // Without a request the spinner keeps turning, since only a finished load stops it.
    if (auto request = pageRequest()) webView()->loadRequest(request);
    else NSLog("ZQWebPayVC: no page address to load");
}

void ZQWebPayVC::cancelBtnClick() {
    if (!webViewCallBack_) return;
    // A copy is called, so the owner may replace or clear the callback from inside it; the pointer
    // passed keeps the page alive while the owner pops it.
    auto block = webViewCallBack_;
    block(std::static_pointer_cast<ZQWebPayVC>(shared_from_this()));
}

void ZQWebPayVC::popAction() { cancelBtnClick(); }

bool ZQWebPayVC::webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest>,
                                                                 UIWebViewNavigationType) {
    return true;
}

void ZQWebPayVC::webViewDidStartLoad(UIWebView&) { NSLog("开始加载"); }

void ZQWebPayVC::webViewDidFinishLoad(UIWebView&) { avi()->stopAnimating(); }

void ZQWebPayVC::webViewDidFailLoadWithError(UIWebView&, const Value&) { NSLog("加载失败"); }

RT_REGISTER(ZQWebPayVC, RT_OP("loadUrl", &ZQWebPayVC::loadUrl), RT_OP("cancelBtnClick", &ZQWebPayVC::cancelBtnClick),
            RT_OP("popAction", &ZQWebPayVC::popAction));
RT_CLASS_DEFINED(ZQWebPayVC)
