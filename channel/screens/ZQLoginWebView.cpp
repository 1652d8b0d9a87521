/*
 * Keeps the page address, the title and the more-button state as fields, and each setter pushes
 * its value straight to the matching outlet. An outlet that is absent is skipped without a retry,
 * so a value set before the nib connects its views is stored but not shown. Load events come back
 * through the delegate set in awakeFromNib and are only logged.
 */
#include "channel/screens/ZQLoginWebView.h"

#include "channel/core/NSString+URLEncode.h"
#include "channel/screens/ZQOpenURL.h"
#include "platform/foundation/Format.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"

void ZQLoginWebView::awakeFromNib() {
    UIView::awakeFromNib();
    if (auto web = webView()) {
        web->setOpaque(false);
        auto self = std::static_pointer_cast<ZQLoginWebView>(shared_from_this());
        // This aliasing pointer shares the view's ownership count but points at its
        // UIWebViewDelegate base, which is the type the web view needs.
        web->setDelegate(std::shared_ptr<UIWebViewDelegate>(self, this));
    }
}

void ZQLoginWebView::setUrl(const Value& url) {
    url_ = url.copy();
    if (auto web = webView(); web && url_.isString())
        web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url_.str())));
}

void ZQLoginWebView::setName(const Value& name) {
    name_ = name.copy();
    if (auto label = titleL()) label->setText(name_);
}

void ZQLoginWebView::setIsShowMore(bool show) {
    isShowMore_ = show;
    if (auto more = moreBtn()) more->setHidden(!show);
}

void ZQLoginWebView::goBack() { removeFromSuperview(); }

void ZQLoginWebView::doMoreBtnClick() {
    // Two checks apply: isURL here, then the scheme check inside openInSystem, which logs a
    // refused address under the name given.
    if (NSString_URLEncode::isURL(url_)) ZQOpenURL::openInSystem(url_, "ZQLoginWebView");
}

void ZQLoginWebView::webViewDidStartLoad(UIWebView&) { NSLog("开始加载"); }

void ZQLoginWebView::webViewDidFailLoadWithError(UIWebView&, const Value&) { NSLog("加载失败"); }

RT_REGISTER(ZQLoginWebView, RT_OP("goBack", &ZQLoginWebView::goBack),
            RT_OP("doMoreBtnClick", &ZQLoginWebView::doMoreBtnClick));
RT_CLASS_DEFINED(ZQLoginWebView)
