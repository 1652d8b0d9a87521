// WKWebView: the web view, a UIView over a WebPage (WebPage.h).
//
// It holds a scroll view filling its bounds whose first subview is the
// content view (runtime class "WKCompositingView"); the content view shows
// the engine's picture of the page as its layer contents, taken again after
// each finished load, each change of size and before each picture of a tree
// the view is in (ViewRendering, waiting a bounded time). A touch that ends on the
// content is a tap on the page. The page's viewport follows the bounds; the
// scroll view's content size follows the document's scroll size.
//
// Delegates (weak): WKNavigationDelegate for policy (the request waits until
// the decision handler runs), start, commit, finish and failures;
// WKUIDelegate for alerts (none: accepted at once). estimatedProgress, title,
// loading and URL are key-value observable on the view, on main.
//
// Made in code (initWithFrameConfiguration / initWithFrame) or from a nib;
// the page is made on first need, with the configuration given then.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"
#include "platform/webkit/WebContentView.h"
#include "platform/webkit/WebPage.h"

class WKWebView;

enum WKNavigationActionPolicy : int64_t {
    WKNavigationActionPolicyCancel = 0,
    WKNavigationActionPolicyAllow = 1,
};

// One navigation to decide.
class WKNavigationAction : public NSObject {
    RT_CLASS_DECLARED(WKNavigationAction, NSObject)
    RT_PROPERTY_READONLY(std::shared_ptr<NSURLRequest>, request, setRequest)
    RT_PROPERTY_READONLY(WKNavigationType, navigationType, setNavigationType)
    RT_PROPERTY_READONLY(bool, targetsMainFrame, setTargetsMainFrame)
public:
    static std::shared_ptr<WKNavigationAction> actionFrom(const WebNavigationAction& action);
};

// Optional methods: the base bodies are what happens without a delegate.
class WKNavigationDelegate {
public:
    virtual ~WKNavigationDelegate() = default;
    // Call `decisionHandler` once (it may be later, from main).
    virtual void webViewDecidePolicyForNavigationActionDecisionHandler(
        WKWebView& webView, std::shared_ptr<WKNavigationAction> action,
        std::function<void(WKNavigationActionPolicy)> decisionHandler);
    virtual void webViewDidStartProvisionalNavigation(WKWebView&, std::shared_ptr<WKNavigation>) {}
    virtual void webViewDidCommitNavigation(WKWebView&, std::shared_ptr<WKNavigation>) {}
    virtual void webViewDidFinishNavigation(WKWebView&, std::shared_ptr<WKNavigation>) {}
    virtual void webViewDidFailNavigationWithError(WKWebView&, std::shared_ptr<WKNavigation>, const Value&) {}
    // What ran the shown document ended, no navigation in flight. Absent: the
    // view loads the document again (a few times in a row at most).
    virtual rt::Optional<void> webViewWebContentProcessDidTerminate(WKWebView&) { return rt::notImplemented; }
};

class WKUIDelegate {
public:
    virtual ~WKUIDelegate() = default;
    virtual void webViewRunJavaScriptAlertPanelWithMessageCompletionHandler(WKWebView& webView,
                                                                            const std::string& message,
                                                                            std::function<void()> completionHandler);
};

class WKWebView : public UIView {
    RT_CLASS_DECLARED(WKWebView, UIView)
    RT_PROPERTY_READONLY(double, estimatedProgress, setEstimatedProgress)
    RT_PROPERTY_READONLY(Value, title, setTitle)
    RT_PROPERTY_READONLY(bool, loading, setLoading)
    RT_PROPERTY(bool, allowsBackForwardNavigationGestures, setAllowsBackForwardNavigationGestures)

public:
    ~WKWebView() override;
    void initWithFrame(CGRect frame) override;
    void initWithFrameConfiguration(CGRect frame, std::shared_ptr<WKWebViewConfiguration> configuration);
    bool initWithCoder(NSCoder& coder) override;

    std::shared_ptr<WKWebViewConfiguration> configuration();
    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
    std::shared_ptr<UIView> contentView() const { return content_; }
    std::shared_ptr<WebPage> page();

    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(std::weak_ptr<WKNavigationDelegate> d) { navigationDelegate_ = std::move(d); }
    std::shared_ptr<WKUIDelegate> UIDelegate() const { return uiDelegate_.lock(); }
    void setUIDelegate(std::weak_ptr<WKUIDelegate> d) { uiDelegate_ = std::move(d); }

    std::shared_ptr<WKNavigation> loadRequest(std::shared_ptr<NSURLRequest> request);
    // loadData:MIMEType:characterEncodingName:baseURL: ("" gives text/html, UTF-8)
    std::shared_ptr<WKNavigation> loadDataMIMETypeCharacterEncodingNameBaseURL(const Value& data,
                                                                               const std::string& MIMEType,
                                                                               const std::string& encoding,
                                                                               const Value& baseURL);
    std::shared_ptr<WKNavigation> loadHTMLStringBaseURL(const std::string& html, const Value& baseURL);
    std::shared_ptr<WKNavigation> reload();
    std::shared_ptr<WKNavigation> goBack();
    bool canGoBack();
    void stopLoading();
    Value URL() const;  // nil before anything was loaded
    RT_PROPERTY_COMPUTED(URL)

    // The handler runs on main after this call returns (see WebPage).
    void evaluateJavaScriptCompletionHandler(const std::string& script,
                                             std::function<void(const Value& result, const Value& error)> completion);

    // Whether the view loads `scheme` itself (http, https, about, data, file).
    static bool handlesURLScheme(rt::ReceivingClass, const Value& scheme);

    // A picture of the view shows the page as it is then.
    void prepareForPicture() override;

    void layoutSubviews() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;

private:
    class Bridge;
    void build();
    void pageEvent(const std::string& key);
    // Asks the engine for the page's picture after a load or a change of size.
    void refreshSnapshot();

    std::shared_ptr<WKWebViewConfiguration> pendingConfiguration_;
    std::shared_ptr<WebPage> page_;
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIView> content_;
    std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WKUIDelegate> uiDelegate_;
    CGSize viewport_{0, 0};
    WebPagePicture picture_;
};
