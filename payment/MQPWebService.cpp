/*
 * Opens a web cashier, through a presenter or in a navigation controller of its own that slides up
 * over the key window, and tells the delegate when it closes. closeWithResult slides the view away
 * and ends in onServiceClosed, which cleans up before it reports; closeWithoutResult cleans up
 * silently. open_ and closing_ limit each open to one report, and shown_ lets a slide still under
 * way notice that its cashier was already dismissed. The page controls act on the top page from
 * currentWebVC. During its own display the service also registers a marked user agent, which
 * cleanup takes back.
 */
#include "payment/MQPWebService.h"

#include "payment/AMPayServices.h"
#include "payment/MMPTools.h"
#include "payment/MQPWebVC.h"
#include "payment/NSString+APEX.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "platform/webkit/UIWebView.h"

namespace {

constexpr double kSlideSeconds = 0.2;
// changeSDKUA appends this text and resumeSDKUA searches for it, so both must use the same
// constant.
constexpr const char* kMark = "AmbrepaySDK(";

std::string text(const Value& v) { return v.isString() ? std::string(v.str()) : std::string(); }

void registerUserAgent(const std::string& agent) {
    // Registered defaults are not saved to disk and give way to a value the application has set
    // itself.
    NSUserDefaults::standardUserDefaults()->registerDefaults(D({{"UserAgent", Value::string(agent)}}));
}

}  // namespace

MQPWebService::~MQPWebService() {
    // Released while open: the views go and the user agent comes back, without a report.
    if (open_ || naviVC_ || maskView_) cleanAndRecovery();
}

std::shared_ptr<MQPWebService> MQPWebService::initWithBundleNameSdkVersion(const Value& bundleName,
                                                                           const Value& sdkVersion) {
    auto service = make<MQPWebService>();
    service->setBundleName(bundleName);
    service->setSdkVersion(sdkVersion);
    service->setShouldLoadJSBridge(true);
    return service;
}

bool MQPWebService::openWithUrlH5mode(const std::string& url, int h5mode) {
    return openWithUrlMethodTitleH5mode(url, Value(""), Value(""), h5mode);
}

bool MQPWebService::openWithUrlMethodTitleH5mode(const std::string& url, const Value& method, const Value& title,
                                                 int h5mode) {
    auto self = std::static_pointer_cast<MQPWebService>(shared_from_this());
    // The presenter is asked only for a first page with an address. When it accepts, naviVC_ stays
    // empty, which is how closeWithResult later knows there is no view of its own to slide.
    if (!url.empty() && !naviVC_ && AMPayServices::cashierPresenter()->open(*this, url, method, title, h5mode)) {
        open_ = true;
        closing_ = false;
        return true;
    }
    // The marked agent has to be registered before the page controller is made and starts loading,
    // since a web view picks up the default when it is created. A failed open takes it back.
    changeSDKUA();
    auto vc = MQPWebVC::initWithWebService(self);
    if (!vc->openWithUrlMethodTitleH5mode(url, method, title, h5mode)) {
        resumeSDKUA();
        return false;
    }
    // A further page joins the existing stack. The saved status bar state is left alone, so
    // closing restores what was there before the first page.
    if (naviVC_) {
        naviVC_->pushViewControllerAnimated(vc, true);
        return true;
    }
    auto window = MMPTools::keyWindow();
    if (!maskView_) {
        maskView_ = makeView<UIView>(vc->view()->frame());
        maskView_->setBackgroundColor(UIColor::clearColor());
    }
    // The clear mask is added before the navigation view and so lies beneath it.
    if (!maskView_->superview() && window) window->addSubview(maskView_);
    naviVC_ = make<UINavigationController>();
    naviVC_->initWithRootViewController(vc);
    naviVC_->navigationBar()->setBackgroundImageForBarMetrics(
        MMPTools::imageWithColorSize(UIColor::colorWithWhiteAlpha(1, 0.96), CGSizeMake(1, 1)), UIBarMetricsDefault);
    if (window) {
        const CGRect bounds = window->frame();
        const double w = bounds.size.width, h = bounds.size.height;
        // The view starts one full height below the window: at a height of 568 it moves from y =
        // 568 up to the window's frame.
        naviVC_->view()->setFrame(CGRectMake(0, h, w, h));
        window->addSubview(naviVC_->view());
        auto nav = naviVC_;
        UIView::animateWithDurationAnimations(kSlideSeconds, [nav, bounds] { nav->view()->setFrame(bounds); });
    }
    auto app = UIApplication::sharedApplication();
    // Without an application object the bar counts as hidden, so cleanAndRecovery will not try to
    // restore a style that was never saved.
    statusBarHidden_ = !app || app->isStatusBarHidden();
    if (!statusBarHidden_) {
        statusBarStyle_ = app->statusBarStyle();
        app->setStatusBarStyle(UIStatusBarStyleDefault);
    }
    if (h5mode == 1) {
        naviVC_->setNavigationBarHidden(true);
        // The first load started before the bar went: it gets the toolbar now.
        if (vc->webView()->isLoading()) vc->webViewDidStartLoad(*vc->webView());
    }
    open_ = true;
    closing_ = false;
    return true;
}

void MQPWebService::closeWithResult(const Value& result) {
    if (!open_ || closing_) return;  // one report per open
    closing_ = true;
    // The completion block holds this strong reference, so the service outlives the slide even if
    // its owner releases it meanwhile.
    auto self = std::static_pointer_cast<MQPWebService>(shared_from_this());
    if (!naviVC_) {
        // A presenter showed it: nothing to slide.
        onServiceClosed(result);
        return;
    }
    auto nav = naviVC_;
    const CGRect f = nav->view()->frame();
    const uint64_t shown = shown_;
    UIView::animateWithDurationAnimationsCompletion(
        kSlideSeconds,
        [nav, f] { nav->view()->setFrame(CGRectMake(f.origin.x, f.size.height, f.size.width, f.size.height)); },
        [self, result, shown](bool) {
            // closeWithoutResult raises shown_, so a slide that captured 3 and now finds 4 does
            // nothing. Otherwise it would tear down a cashier opened again within the 0.2 s and
            // report a stale result.
            if (self->shown_ == shown) self->onServiceClosed(result);
        });
}

void MQPWebService::closeWithoutResult() {
    ++shown_;
    if (open_ || naviVC_ || maskView_) cleanAndRecovery();
    open_ = false;
    closing_ = false;
}

void MQPWebService::onServiceClosed(const Value& result) {
    // Views and flags are cleared before the delegate hears of it, so the delegate can open the
    // service again from inside its callback.
    cleanAndRecovery();
    open_ = false;
    closing_ = false;
    if (auto d = delegate()) d->webServiceCloseWithParams(*this, result);
}

void MQPWebService::cleanAndRecovery() {
    if (!statusBarHidden_) {
        if (auto app = UIApplication::sharedApplication()) app->setStatusBarStyle(UIStatusBarStyle(statusBarStyle_));
        // Marks the style as restored, so a second cleanup does not set it again.
        statusBarHidden_ = true;
    }
    if (naviVC_) {
        if (naviVC_->isViewLoaded() && naviVC_->view()->superview()) naviVC_->view()->removeFromSuperview();
        naviVC_.reset();
    }
    if (maskView_) {
        if (maskView_->superview()) maskView_->removeFromSuperview();
        maskView_.reset();
    }
    resumeSDKUA();
}

void MQPWebService::onServiceBack() {
    // With two or more pages the top one is popped; on the last page, or with no controller here,
    // going back means closing with a nil result.
    if (!naviVC_ || naviVC_->viewControllers().size() < 2) {
        closeWithResult(Value());
    } else {
        naviVC_->popViewControllerAnimated(true);
    }
}

// Gives null when a presenter shows the cashier or the top controller is of another class; most
// page controls then do nothing.
std::shared_ptr<MQPWebVC> MQPWebService::currentWebVC() const {
    return naviVC_ ? std::dynamic_pointer_cast<MQPWebVC>(naviVC_->topViewController()) : nullptr;
}

void MQPWebService::back() {
    if (auto vc = currentWebVC()) vc->back();
    else onServiceBack();
}

void MQPWebService::refresh() {
    if (auto vc = currentWebVC()) vc->refresh();
}

void MQPWebService::setTitle(const Value& title) {
    if (auto vc = currentWebVC()) vc->setTitle(title);
}

void MQPWebService::setToolbarHidden(bool hidden) {
    auto vc = currentWebVC();
    if (!vc) return;
    if (hidden) vc->hideToolbar();
    else vc->showToolbar();
}

void MQPWebService::setBackButtonHidden(bool hidden) {
    if (auto vc = currentWebVC()) vc->showBackButton(!hidden);
}

void MQPWebService::setRefreshButtonHidden(bool hidden) {
    if (auto vc = currentWebVC()) vc->showRefreshButton(!hidden);
}

std::string MQPWebService::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    if (auto vc = currentWebVC(); vc && vc->webView())
        return vc->webView()->stringByEvaluatingJavaScriptFromString(script);
    // With no page open, a temporary web view runs the script. It can answer general questions but
    // knows nothing of a page's content.
    return makeView<UIWebView>(CGRectZero)->stringByEvaluatingJavaScriptFromString(script);
}

void MQPWebService::changeSDKUA() {
    const std::string agent =
        makeView<UIWebView>(CGRectZero)->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
    // The agent is stored before the mark is added, so resumeSDKUA has the plain text to register
    // again. One that already carries the mark is not marked twice.
    setUserAgent(Value::string(agent));
    if (agent.empty() || agent.find(kMark) != std::string::npos) return;
    Value info = NSBundle::mainBundle() ? NSBundle::mainBundle()->infoDictionary() : Value();
    std::string bundleId, version;
    if (info.isDictionary()) {
        bundleId = text(info["CFBundleIdentifier"]);
        version = NSString_APEX::plainText(info["CFBundleShortVersionString"]);
        if (version.empty()) version = NSString_APEX::plainText(info["CFBundleVersion"]);
    }
    // For agent "UA", bundle "app.id", version "2.1" and SDK "5" this registers "UA
    // AmbrepaySDK(app.id/2.1/5)".
    registerUserAgent(agent + " " + kMark + bundleId + "/" + version + "/" + text(sdkVersion()) + ")");
}

void MQPWebService::resumeSDKUA() {
    std::string agent = text(userAgent());
    if (agent.empty()) return;
    const size_t at = agent.find(kMark);
    // The mark and the blank before it go; a mark at the very start leaves nothing.
    if (at != std::string::npos) agent = agent.substr(0, at == 0 ? 0 : at - 1);
    setUserAgent(Value::string(agent));
    registerUserAgent(agent);
}

RT_REGISTER(MQPWebService);
RT_CLASS_DEFINED(MQPWebService)
