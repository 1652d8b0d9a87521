// UIWebView: the older web view, a UIView over a WebPage whose every request
// goes through the app's URL loading (protocols, cookies, cache).
//
// Like WKWebView it holds a scroll view whose first subview shows the page's
// picture (taken after each finished load and before each picture of a tree
// the view is in) and passes taps to the page, its content size the
// document's.
// Delegate (weak): asked before every
// navigation (programmatic loads, links, redirects, custom schemes, the
// page's frames too; a refusal gives no further callback), told of start and finish of main-frame loads
// and of failures (NSURLErrorDomain; a load replaced by another fails -999).
// HTTP error statuses are loads.
//
// The user agent is read when the view is made (see WebPage.h) and kept.
// stringByEvaluatingJavaScriptFromString blocks until the page answers (or
// the engine's bound passes) and works before anything was loaded.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"
#include "platform/webkit/WebContentView.h"
#include "platform/webkit/WebPage.h"

class UIWebView;

enum UIWebViewNavigationType : int64_t {
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeFormSubmitted = 1,
    UIWebViewNavigationTypeBackForward = 2,
    UIWebViewNavigationTypeReload = 3,
    UIWebViewNavigationTypeFormResubmitted = 4,
    UIWebViewNavigationTypeOther = 5,
};

UIWebViewNavigationType UIWebViewNavigationTypeFrom(WKNavigationType type);

// Optional methods: the base bodies are what happens without a delegate.
class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, std::shared_ptr<NSURLRequest>,
                                                                 UIWebViewNavigationType) {
        return true;
    }
    // What the view asks: the question above with what the engine knows of
    // it (which frame, the document that asks and its origin, whether it is a
    // redirect hop and of which URL). A delegate that judges a URL by who
    // asks for it answers here; by default the question above.
    virtual bool webViewShouldStartLoadWithNavigationAction(UIWebView& webView, const WebNavigationAction& action) {
        return webViewShouldStartLoadWithRequestNavigationType(webView, action.request,
                                                               UIWebViewNavigationTypeFrom(action.type));
    }
    virtual void webViewDidStartLoad(UIWebView&) {}
    virtual void webViewDidFinishLoad(UIWebView&) {}
    virtual void webViewDidFailLoadWithError(UIWebView&, const Value&) {}
};

class UIWebView : public UIView {
    RT_CLASS_DECLARED(UIWebView, UIView)
    RT_PROPERTY(bool, scalesPageToFit, setScalesPageToFit)

public:
    ~UIWebView() override;
    void initWithFrame(CGRect frame) override;
    bool initWithCoder(NSCoder& coder) override;

    std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIWebViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
    std::shared_ptr<UIView> contentView() const { return content_; }
    std::shared_ptr<WebPage> page();

    void loadRequest(std::shared_ptr<NSURLRequest> request);
    void loadHTMLStringBaseURL(const std::string& html, const Value& baseURL);
    void reload();
    void goBack();
    bool canGoBack();
    void stopLoading();
    bool isLoading();
    std::shared_ptr<NSURLRequest> request();    // the current document's
    std::shared_ptr<NSURLResponse> response();  // its answer (nil before the first document)
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // No frame may navigate the top document, whatever its origin (off by
    // default): for a page whose own top documents alone may end it.
    void setKeepsFramesFromTop(bool kept);

    // A picture of the view shows the page as it is then.
    void prepareForPicture() override;
    void layoutSubviews() override;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;

private:
    class Bridge;
    void build();

    std::shared_ptr<WebPage> page_;
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIView> content_;
    std::weak_ptr<UIWebViewDelegate> delegate_;
    CGSize viewport_{0, 0};
    WebPagePicture picture_;
};
