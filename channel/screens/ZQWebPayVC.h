// ZQWebPayVC: a pushed page that shows a payment web page (the WeChat H5
// pay page, the platform-coin page, the wallet's top-up) and tells its owner
// when the player comes back from paying: each time the application becomes
// active again while the page exists, and when the player taps the back
// item. The page never pops itself; the owner's webViewCallBack does.
//
// A WeChat H5 page (isGFWXH5) is requested by GET with a 60 s time-out and
// the channel's "Referer" (the route table's entry), its address escaped
// first: a valid "%XX" is kept, every other character outside the URL
// character set is escaped as UTF-8. Any other page loads its address as it
// stands (one that is not a URL loads nothing). A failed load is logged and
// leaves the spinner running.
//
// Owners set url, isGFWXH5, the title and webViewCallBack, then push it.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel/screens/ZQBaseVC.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/webkit/UIWebView.h"

class ZQWebPayVC : public ZQBaseVC, public UIWebViewDelegate {
    RT_CLASS_DECLARED(ZQWebPayVC, ZQBaseVC)
    RT_PROPERTY(bool, isGFWXH5, setIsGFWXH5)
    RT_PROPERTY_COPY(url, setUrl, rt::objectTypeCode("NSString"))

public:
    using CallBack = std::function<void(const std::shared_ptr<ZQWebPayVC>& page)>;
    static constexpr double kWechatTimeout = 60;

    ~ZQWebPayVC() override;

    void setWebViewCallBack(CallBack block) { webViewCallBack_ = std::move(block); }
    const CallBack& webViewCallBack() const { return webViewCallBack_; }
    // Made on first use: the view's bounds within its safe area and under the
    // navigation bar (it follows them on every layout, so in landscape the
    // page lies between the notch's strips), white, this page its delegate.
    std::shared_ptr<UIWebView> webView();
    // Made on first use: 100 x 100 in the middle of the screen, red.
    std::shared_ptr<UIActivityIndicatorView> avi();

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void loadUrl();
    // The owner's callback with the page, when set.
    void cancelBtnClick();
    // The back item: the owner decides (cancelBtnClick).
    void popAction() override;

    bool shouldAutorotate() const override { return false; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return UIInterfaceOrientationPortrait;
    }

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest>,
                                                         UIWebViewNavigationType) override;
    void webViewDidStartLoad(UIWebView&) override;
    void webViewDidFinishLoad(UIWebView&) override;
    void webViewDidFailLoadWithError(UIWebView&, const Value& error) override;

    // The WeChat H5 page's escaping (see above).
    static std::string escapedURL(const std::string& text);
    // The request loadUrl makes for the page's settings (null without a URL).
    std::shared_ptr<NSURLRequest> pageRequest() const;

private:
    // The web view's place: the view's bounds less its safe-area insets and
    // the navigation bar over it.
    CGRect webFrame();

    CallBack webViewCallBack_;
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<UIActivityIndicatorView> avi_;
};
