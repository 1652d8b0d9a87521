/*
 * Puts one web address on screen and keeps its in-page links on the web. Loading the view runs
 * initUI, which reads name, url and isShowMore once, so values set afterwards change neither the
 * bar nor the loaded page. The page makes itself the web view's delegate there, and each link then
 * passes the same http(s) check as the first address. goBack reads isShowSuperVc at the tap to
 * choose how the page is left.
 */
#include "channel/usercenter/ZQSuWebVC.h"

#include <algorithm>
#include <cctype>

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQSuTabBarVC.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {
// A missing scheme becomes an empty string, so comparisons with it fail without a null check. The
// lambda takes unsigned char because std::tolower is undefined for negative values. "HTTPS" gives
// "https".
std::string lowerScheme(const Value& url) {
    std::string scheme = NSURL::scheme(url).value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}
// An http(s) address with a host, the scheme in any case: the only kind the page loads.
bool isWebAddress(const Value& url) {
    if (!url.isString()) return false;
    const Value parsed = NSURL::URLWithString(url.str());
    if (!parsed) return false;
    const std::string scheme = lowerScheme(parsed);
    return (scheme == "http" || scheme == "https") && !NSURL::host(parsed).value_or("").empty();
}
}  // namespace

std::shared_ptr<ZQSuWebVC> ZQSuWebVC::fromStoryboard() {
    auto storyboard = UIStoryboard::storyboardWithNameBundle(
        "ZQSuTabBarVC", NSBundle::bundleWithPath(NSString_URLEncode::getBundlePath()));
    if (!storyboard) return nullptr;
    // The cast also yields null when the scene holds another class, so one null check covers both
    // cases for callers.
    return std::dynamic_pointer_cast<ZQSuWebVC>(storyboard->instantiateViewControllerWithIdentifier("ZQSuWebVC"));
}

std::shared_ptr<UIButton> ZQSuWebVC::backBtn() {
    if (!backBtn_) {
        backBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
        backBtn_->setFrame(CGRectMake(0, 0, kButtonSide, kButtonSide));
        backBtn_->setImageForState(UIImage_ZQColor::sdkImageNamed("ZQ_nav_back.png"), UIControlStateNormal);
        // The button is made on first use and then reused. shared_from_this needs the page to be
        // owned by a shared_ptr already.
        backBtn_->addTargetActionForControlEvents(shared_from_this(), "goBack", UIControlEventTouchUpInside);
    }
    return backBtn_;
}

std::shared_ptr<UIButton> ZQSuWebVC::moreBtn() {
    if (!moreBtn_) {
        moreBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
        moreBtn_->setFrame(CGRectMake(0, 0, kButtonSide, kButtonSide));
        moreBtn_->setImageForState(UIImage_ZQColor::sdkImageNamed("zq_tab_webMore.png"), UIControlStateNormal);
        moreBtn_->addTargetActionForControlEvents(shared_from_this(), "goToSafari", UIControlEventTouchUpInside);
    }
    return moreBtn_;
}

void ZQSuWebVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    initUI();
}

void ZQSuWebVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    auto web = webView();
    // The web view is held weakly, so it may be gone. Layout passes before the view is in a window
    // leave its frame alone.
    if (!web || !view()->window()) return;
    web->setFrame(ZQSuPages::roomUnderBars(*this));
}

void ZQSuWebVC::initUI() {
    auto back = make<UIBarButtonItem>();
    back->initWithCustomView(backBtn());
    navigationItem()->setLeftBarButtonItem(back);
    setTitle(name());
    if (auto web = webView()) {
        auto self = std::static_pointer_cast<ZQSuWebVC>(shared_from_this());
        // The aliasing constructor gives a pointer to the delegate base that shares ownership with
        // the page. It is set before the request below, so the first load reports here too.
        web->setDelegate(std::shared_ptr<UIWebViewDelegate>(self, self.get()));
        if (isWebAddress(url())) web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url().str())));
        else NSLog("ZQSuWebVC: not loading %@", ZQOpenURL::withoutQuery(url().description()));
    }
    if (isShowMore()) {
        auto more = make<UIBarButtonItem>();
        more->initWithCustomView(moreBtn());
        navigationItem()->setRightBarButtonItem(more);
    }
}

void ZQSuWebVC::goBack() {
    if (auto web = webView(); web && web->canGoBack()) {
        web->goBack();
        return;
    }
    auto navigation = navigationController();
    // A pushed page ends here even without a navigation controller; it never falls through to the
    // steps for a tab's root.
    if (isShowSuperVc()) {
        if (navigation) navigation->popViewControllerAnimated(true);
        return;
    }
    // A tab's root: leaving the page leaves the user centre.
    if (auto tabBar = std::dynamic_pointer_cast<ZQSuTabBarVC>(tabBarController())) {
        tabBar->leave();
        return;
    }
    // Reached only outside the user centre's tab bar. isHideSuspend is read once the dismissal has
    // finished, not at the tap.
    if (navigation)
        navigation->dismissViewControllerAnimatedCompletion(true, [] {
            if (!ShareVale::sharedInstance()->isHideSuspend()) DUVHelperBtn::show();
        });
}

// Hands over the address the caller set, not the one the web view has since moved to.
void ZQSuWebVC::goToSafari() { ZQOpenURL::openInSystem(url(), "ZQSuWebVC"); }

// Returning true lets the web view go on. A request without a URL leaves the address empty, which
// is refused.
bool ZQSuWebVC::webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest> request,
                                                                UIWebViewNavigationType) {
    const Value url = request ? request->URL() : Value();
    const std::string address = url ? NSURL::absoluteString(url) : std::string();
    // This must come before the scheme check, which would refuse the link and log it instead of
    // opening the box page.
    if (address.find("quorin://rw") != std::string::npos) {
        ZQOpenURL::openInSystem(ShareVale::sharedInstance()->iosWapBoxUrl(), "ZQSuWebVC");
        return false;
    }
    // The page stays on the web: a link of another scheme (a script, a local
    // file, another app's address) is not followed. Frames may be blank.
    const std::string scheme = lowerScheme(url);
    // "about:blank" has no host and would fail isWebAddress, so its scheme is let through
    // separately. "tel:10086" fails both tests.
    if (scheme == "about" || isWebAddress(Value(address))) return true;
    NSLog("ZQSuWebVC: not following a link of the scheme %s", scheme.c_str());
    return false;
}

void ZQSuWebVC::webViewDidStartLoad(UIWebView&) { NSLog("开始加载"); }

void ZQSuWebVC::webViewDidFailLoadWithError(UIWebView&, const Value&) { NSLog("加载失败"); }

// The names "goBack" and "goToSafari" must match the action strings given to the two buttons.
RT_REGISTER(ZQSuWebVC, RT_OP("goBack", &ZQSuWebVC::goBack), RT_OP("goToSafari", &ZQSuWebVC::goToSafari),
            RT_OP("_initUI", &ZQSuWebVC::initUI));
RT_CLASS_DEFINED(ZQSuWebVC)
