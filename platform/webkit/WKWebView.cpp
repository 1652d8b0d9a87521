/*
 * Puts a scroll view and a content view inside a web view and connects them to a page that is made
 * only on first need. Initializers keep the configuration and build the view tree; page() later
 * turns that configuration into the page, attaches the bridge and starts observing. Calls such as
 * loads and script go down through page(), while the page's events come back by two ways: the
 * bridge passes them to the view's weak delegates, and key-value observation copies progress,
 * title, loading and content size. A finished load or a changed size asks for a new picture, which
 * lands on the content view's layer.
 */
#include "platform/webkit/WKWebView.h"

#include "platform/dispatch/MainThreadCheck.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIScreen.h"
#include "platform/webkit/WebContentView.h"

namespace {

// The content class the apps' touch rules look for by name.
class WKCompositingView : public WebContentView {
    RT_CLASS(WKCompositingView, WebContentView)
};

}  // namespace

// --- actions and delegate defaults ------------------------------------------

std::shared_ptr<WKNavigationAction> WKNavigationAction::actionFrom(const WebNavigationAction& action) {
    // Only these three fields reach the delegate; the redirect flag, the navigation id and the
    // asking document of the engine's action are not carried over.
    auto out = make<WKNavigationAction>();
    out->setRequest(action.request);
    out->setNavigationType(action.type);
    out->setTargetsMainFrame(action.mainFrame);
    return out;
}

// The request stays paused until the handler runs, so even this default has to call it; it does so
// before returning.
void WKNavigationDelegate::webViewDecidePolicyForNavigationActionDecisionHandler(
    WKWebView&, std::shared_ptr<WKNavigationAction>, std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    decisionHandler(WKNavigationActionPolicyAllow);
}

// The page waits on its alert until the handler runs, so the default answers at once instead of
// leaving the script stopped.
void WKUIDelegate::webViewRunJavaScriptAlertPanelWithMessageCompletionHandler(WKWebView&, const std::string&,
                                                                              std::function<void()> completionHandler) {
    completionHandler();
}

// --- the page's delegate, forwarding to the view's -----------------------------

class WKWebView::Bridge : public WebPageNavigationDelegate {
public:
    // Weak because the view owns the bridge through bridge_; a strong pointer back would keep both
    // alive for good.
    std::weak_ptr<WKWebView> view;

    void pageDecidePolicyForNavigationAction(WebPage&, const WebNavigationAction& action,
                                             std::function<void(bool)> decide) override {
        // The locked pointer keeps the view alive for the whole delegate call, even if the
        // delegate drops its own last reference to it.
        auto v = view.lock();
        auto delegate = v ? v->navigationDelegate() : nullptr;
        // With the view gone or no delegate set, the navigation still needs an answer, and the
        // answer is to allow it.
        if (!delegate) {
            decide(true);
            return;
        }
        // The flag is shared because a std::function can be copied: all copies of the handler then
        // see the same flag, and only the first call decides. A later call, even with another
        // policy, is ignored.
        auto once = std::make_shared<bool>(false);
        delegate->webViewDecidePolicyForNavigationActionDecisionHandler(
            *v, WKNavigationAction::actionFrom(action), [once, decide](WKNavigationActionPolicy policy) {
                if (*once) return;
                *once = true;
                // Only the value 1 (allow) lets the request go on; any other value cancels it.
                decide(policy == WKNavigationActionPolicyAllow);
            });
    }
    void pageDidStartNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        if (auto v = view.lock())
            if (auto d = v->navigationDelegate()) d->webViewDidStartProvisionalNavigation(*v, n);
    }
    void pageDidCommitNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        if (auto v = view.lock())
            if (auto d = v->navigationDelegate()) d->webViewDidCommitNavigation(*v, n);
    }
    void pageDidFinishNavigation(WebPage&, std::shared_ptr<WKNavigation> n) override {
        auto v = view.lock();
        if (!v) return;
        // The picture is asked for before the delegate is looked up, so a view without a delegate
        // also shows the finished page.
        v->refreshSnapshot();
        if (auto d = v->navigationDelegate()) d->webViewDidFinishNavigation(*v, n);
    }
    void pageDidFailNavigationWithError(WebPage&, std::shared_ptr<WKNavigation> n, const Value& error) override {
        if (auto v = view.lock())
            if (auto d = v->navigationDelegate()) d->webViewDidFailNavigationWithError(*v, n, error);
    }
    // A missing view, a missing delegate and a delegate that keeps the base body all give
    // notImplemented, so the page can tell "nobody handled this" from a delegate that did.
    rt::Optional<void> pageWebContentProcessDidTerminate(WebPage&) override {
        auto v = view.lock();
        auto delegate = v ? v->navigationDelegate() : nullptr;
        if (!delegate) return rt::notImplemented;
        return delegate->webViewWebContentProcessDidTerminate(*v);
    }
    void pageRunAlertPanelWithMessage(WebPage&, const std::string& message, std::function<void()> done) override {
        auto v = view.lock();
        auto delegate = v ? v->UIDelegate() : nullptr;
        // Nobody can show the alert, so it counts as accepted and the page's script goes on.
        if (!delegate) {
            done();
            return;
        }
        delegate->webViewRunJavaScriptAlertPanelWithMessageCompletionHandler(*v, message, done);
    }
};

// --- making -----------------------------------------------------------------

WKWebView::~WKWebView() {
    // The page is shared and may outlive the view, so the view must take itself off as observer.
    // The keys have to match those added in page(); a view whose page was never made has nothing
    // to remove.
    if (page_)
        for (const char* key : {"estimatedProgress", "title", "loading", "contentSize"})
            page_->removeObserverForKeyPath(this, key);
}

void WKWebView::initWithFrame(CGRect frame) { initWithFrameConfiguration(frame, nullptr); }

void WKWebView::initWithFrameConfiguration(CGRect frame, std::shared_ptr<WKWebViewConfiguration> configuration) {
    // Kept until page() uses it. The tree is built after the base initializer because it is sized
    // from the view's bounds.
    pendingConfiguration_ = std::move(configuration);
    UIView::initWithFrame(frame);
    build();
}

bool WKWebView::initWithCoder(NSCoder& coder) {
    // A failed decode leaves the view without a tree. On success no configuration is pending, so
    // the page is later made with a null one unless that changes.
    if (!UIView::initWithCoder(coder)) return false;
    build();
    return true;
}

// Calling this again is harmless, since it does nothing once scrollView_ is set. The view must
// already be owned by a shared_ptr, because the tap handler takes a weak pointer from
// shared_from_this().
void WKWebView::build() { buildWebViewTreeOnce(*this, WKCompositingView::staticClass(), scrollView_, content_); }

std::shared_ptr<WebPage> WKWebView::page() {
    if (page_) return page_;
    // Makes sure the content view exists before the page can ask for a picture; usually an
    // initializer has built it already.
    build();
    page_ = WebPage::pageWithConfiguration(pendingConfiguration_);
    pendingConfiguration_ = nullptr;
    page_->setOwner(shared_from_this());
    bridge_ = std::make_shared<Bridge>();
    bridge_->view = std::static_pointer_cast<WKWebView>(shared_from_this());
    page_->setNavigationDelegate(bridge_);
    // Any key added here must also be removed in the destructor and handled in
    // observeValueForKeyPathOfObjectChangeContext.
    for (const char* key : {"estimatedProgress", "title", "loading", "contentSize"})
        page_->addObserverForKeyPathOptionsContext(this, key, NSKeyValueObservingOptionNew, nullptr);
    // Layout passes before this point returned early for lack of a page. Starting from 0 by 0
    // makes the next pass see a change: bounds of 320 by 480 send that viewport to the session and
    // ask for a first picture, while empty bounds send nothing.
    viewport_ = CGSizeMake(0, 0);
    layoutSubviews();
    return page_;
}

std::shared_ptr<WKWebViewConfiguration> WKWebView::configuration() {
    // Reading a configuration that is still pending does not make the page. Without one, the page
    // is made so that its own configuration can be returned.
    if (!page_ && pendingConfiguration_) return pendingConfiguration_;
    return page()->configuration();
}

// --- loading and script -------------------------------------------------------

std::shared_ptr<WKNavigation> WKWebView::loadRequest(std::shared_ptr<NSURLRequest> request) {
    MAIN_THREAD_ONLY();
    return page()->loadRequest(std::move(request));
}

std::shared_ptr<WKNavigation> WKWebView::loadDataMIMETypeCharacterEncodingNameBaseURL(const Value& data,
                                                                                      const std::string& MIMEType,
                                                                                      const std::string& encoding,
                                                                                      const Value& baseURL) {
    MAIN_THREAD_ONLY();
    return page()->loadDataMIMETypeCharacterEncodingNameBaseURL(data, MIMEType, encoding, baseURL);
}

std::shared_ptr<WKNavigation> WKWebView::loadHTMLStringBaseURL(const std::string& html, const Value& baseURL) {
    MAIN_THREAD_ONLY();
    // The bytes go on unchanged with their full length, so the string must already be UTF-8 and
    // may hold zero bytes.
    return loadDataMIMETypeCharacterEncodingNameBaseURL(Value::data(html.data(), html.size()), "text/html", "UTF-8",
                                                        baseURL);
}

std::shared_ptr<WKNavigation> WKWebView::reload() {
    MAIN_THREAD_ONLY();
    return page()->reload();
}
std::shared_ptr<WKNavigation> WKWebView::goBack() {
    MAIN_THREAD_ONLY();
    return page()->goBack();
}
// Makes the page if there is none yet, unlike URL(), which is const and answers an empty Value
// instead.
bool WKWebView::canGoBack() { return page()->canGoBack(); }
void WKWebView::stopLoading() {
    MAIN_THREAD_ONLY();
    page()->stopLoading();
}
Value WKWebView::URL() const { return page_ ? page_->URL() : Value(); }

void WKWebView::evaluateJavaScriptCompletionHandler(const std::string& script,
                                                    std::function<void(const Value&, const Value&)> completion) {
    MAIN_THREAD_ONLY();
    page()->evaluateJavaScriptCompletionHandler(script, std::move(completion));
}

// Compares the whole name without regard to case: "HTTPS" is accepted, "https:" with its colon is
// not, and a value that is not a string gives false.
bool WKWebView::handlesURLScheme(rt::ReceivingClass, const Value& scheme) {
    if (!scheme.isString()) return false;
    std::string s = scheme.str();
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "http" || s == "https" || s == "about" || s == "data" || s == "file" || s == "blob";
}

// --- picture, size and touch ------------------------------------------------------

void WKWebView::refreshSnapshot() {
    if (page_) picture_.takeLater(*page_, content_);
}

void WKWebView::prepareForPicture() {
    // Blocks the caller for up to kWebPicturePatience (5 seconds). The result is not needed: on
    // failure the layer keeps the picture it had.
    if (page_) picture_.takeNow(*page_, *content_);
}

void WKWebView::layoutSubviews() {
    UIView::layoutSubviews();
    CGSize size = bounds().size;
    // A layout pass that leaves the size alone costs no engine call and no new picture.
    if (!page_ || (size.width == viewport_.width && size.height == viewport_.height)) return;
    // Empty sizes are recorded too, though not sent. A view going from 320 by 480 to 0 by 0 and
    // back therefore counts as changed, and its viewport is sent again.
    viewport_ = size;
    if (size.width > 0 && size.height > 0) {
        page_->session()->setViewport(size.width, size.height, UIScreen::mainScreen()->scale());
        refreshSnapshot();
    }
}

void WKWebView::touchesEnded(const UITouchSet& touches, UIEvent* event) { UIView::touchesEnded(touches, event); }

void WKWebView::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value&,
                                                            void*) {
    // Values are read from the page itself, not from the change argument, so the view copies what
    // the page holds at this moment.
    if (object != page_.get()) return;
    if (keyPath == "estimatedProgress") {
        setEstimatedProgress(page_->estimatedProgress());
    } else if (keyPath == "title") {
        setTitle(page_->title());
    } else if (keyPath == "loading") {
        setLoading(page_->loading());
    } else if (keyPath == "contentSize") {
        scrollView_->setContentSize(page_->contentSize());  // the scroll view scrolls over the whole document
    }
}

RT_REGISTER(WKCompositingView);
RT_REGISTER(WKNavigationAction);
RT_CLASS_DEFINED(WKNavigationAction)
RT_REGISTER(WKWebView, RT_CLASS_OP("handlesURLScheme:", &WKWebView::handlesURLScheme));
RT_CLASS_DEFINED(WKWebView)
