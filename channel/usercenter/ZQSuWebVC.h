// ZQSuWebVC: the channel's general web page (scene "ZQSuWebVC" of the
// storyboard "ZQSuTabBarVC"): a title, a back control, an optional
// open-in-browser control and the older web view loading one address. It is
// the root of the task and customer-service tabs and is pushed for help
// pages, message links and the login card's agreements.
//
// Callers set name, url, isShowSuperVc and isShowMore before the view
// loads. Only an http(s) address is loaded or opened in the browser; any
// other is dropped with a log line that leaves out its query (addresses
// carry user names and signs). A link to "quorin://rw" inside the page opens
// the box page in the browser and stays where it is. Back walks the page's
// history first, then pops a pushed page; on a tab's root it asks for a
// dismissal, which the tab bar turns into leaving the user centre.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIViewController.h"
#include "platform/webkit/UIWebView.h"

class ZQSuWebVC : public UIViewController, public UIWebViewDelegate {
    RT_CLASS_DECLARED(ZQSuWebVC, UIViewController)
    RT_PROPERTY_COPY(name, setName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(url, setUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY(bool, isShowSuperVc, setIsShowSuperVc)
    RT_PROPERTY(bool, isShowMore, setIsShowMore)
    RT_PROPERTY_WEAK(UIWebView, webView, setWebView)

public:
    static constexpr CGFloat kButtonSide = 25;

    // A new page from the SDK bundle's storyboard (null when it is missing).
    static std::shared_ptr<ZQSuWebVC> fromStoryboard();

    std::shared_ptr<UIButton> backBtn();
    std::shared_ptr<UIButton> moreBtn();

    void viewDidLoad() override;
    // The web view between the navigation bar and the tab bar: its scroll
    // view takes no insets for the bars by itself, so a page filling the
    // view would start under the bar.
    void viewWillLayoutSubviews() override;
    void initUI();
    void goBack();
    void goToSafari();

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest> request,
                                                         UIWebViewNavigationType) override;
    void webViewDidStartLoad(UIWebView&) override;
    void webViewDidFailLoadWithError(UIWebView&, const Value& error) override;

private:
    std::shared_ptr<UIButton> backBtn_, moreBtn_;
};
