/*
 * Shows a WebPage inside a view and forwards the app's loading, history and script calls to it.
 * Those calls go through page(), which makes the page if there is none yet, and the page answers
 * through Bridge, which passes navigation events on to the delegate. Setup has a fixed order: the
 * scroll view and content view, then the page with its bridge and size observer, then a layout
 * pass that gives the page its viewport. The page's content size comes back by key-value observing
 * and becomes the scroll view's.
 */
#include "platform/webkit/UIWebView.h"

#include "platform/dispatch/MainThreadCheck.h"
#include "platform/ui/UIScreen.h"
#include "platform/webkit/WebContentView.h"

// Mapped case by case rather than cast, so that a type with no case of its own ends as Other (5).
UIWebViewNavigationType UIWebViewNavigationTypeFrom(WKNavigationType type) {
    switch (type) {
        case WKNavigationTypeLinkActivated: return UIWebViewNavigationTypeLinkClicked;
        case WKNavigationTypeFormSubmitted: return UIWebViewNavigationTypeFormSubmitted;
        case WKNavigationTypeBackForward: return UIWebViewNavigationTypeBackForward;
        case WKNavigationTypeReload: return UIWebViewNavigationTypeReload;
        case WKNavigationTypeFormResubmitted: return UIWebViewNavigationTypeFormResubmitted;
        default: return UIWebViewNavigationTypeOther;
    }
}

namespace {

// The older view's content class.
class WebPageContentView : public WebContentView {
    RT_CLASS(WebPageContentView, WebContentView)
};

}  // namespace

// The view owns both the page and this bridge, so the bridge holds the view weakly; a strong
// pointer would form a cycle and the view's destructor would never run. Each callback locks the
// pointer first, which also keeps the view alive while its delegate runs.
class UIWebView::Bridge : public WebPageNavigationDelegate {
public:
    std::weak_ptr<UIWebView> view;

    void pageDecidePolicyForNavigationAction(WebPage&, const WebNavigationAction& action,
                                             std::function<void(bool)> decide) override {
        auto v = view.lock();
        auto delegate = v ? v->delegate() : nullptr;
        // With the view or the delegate gone, the navigation is allowed. A non-null delegate
        // implies a live view, so the short circuit also guards *v.
        decide(!delegate || delegate->webViewShouldStartLoadWithNavigationAction(*v, action));
    }
    void pageDidStartNavigation(WebPage&, std::shared_ptr<WKNavigation>) override {
        if (auto v = view.lock())
            if (auto d = v->delegate()) d->webViewDidStartLoad(*v);
    }
    void pageDidFinishNavigation(WebPage& page, std::shared_ptr<WKNavigation>) override {
        auto v = view.lock();
        if (!v) return;
        // The picture is requested before the delegate hears of the finish, so a delegate that
        // starts another load from its callback does so after the request.
        if (v->content_) v->picture_.takeLater(page, v->content_);
        if (auto d = v->delegate()) d->webViewDidFinishLoad(*v);
    }
    void pageDidFailNavigationWithError(WebPage&, std::shared_ptr<WKNavigation>, const Value& error) override {
        if (auto v = view.lock())
            if (auto d = v->delegate()) d->webViewDidFailLoadWithError(*v, error);
    }
};

UIWebView::~UIWebView() {
    // The page was given a raw pointer to this view, and page() hands out shared pointers, so the
    // page can outlive the view. Without the removal a later size change would reach a dead
    // observer.
    if (page_) page_->removeObserverForKeyPath(this, "contentSize");
}

// The view must already be held by a shared_ptr here, because page() calls shared_from_this();
// this is why the setup cannot move into a constructor.
void UIWebView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    build();
    page();
}

bool UIWebView::initWithCoder(NSCoder& coder) {
    if (!UIView::initWithCoder(coder)) return false;
    build();
    page();
    return true;
}

// Reached more than once for the same view, from an initialiser and again from page(), so a
// repeated call has to leave an existing tree in place.
void UIWebView::build() { buildWebViewTreeOnce(*this, WebPageContentView::staticClass(), scrollView_, content_); }

// Made when the view is (so the user agent is the one of that moment).
std::shared_ptr<WebPage> UIWebView::page() {
    if (page_) return page_;
    build();
    page_ = WebPage::pageWithConfiguration(nullptr, nullptr, true);
    page_->setOwner(shared_from_this());
    bridge_ = std::make_shared<Bridge>();
    bridge_->view = std::static_pointer_cast<UIWebView>(shared_from_this());
    page_->setNavigationDelegate(bridge_);
    page_->addObserverForKeyPathOptionsContext(this, "contentSize", NSKeyValueObservingOptionNew, nullptr);
    // Layout passes before this point stopped for want of a page and left viewport_ at 0 by 0.
    // This one sends the present bounds to the new session, provided they are not empty.
    layoutSubviews();
    return page_;
}

void UIWebView::loadRequest(std::shared_ptr<NSURLRequest> request) {
    MAIN_THREAD_ONLY();
    page()->loadRequest(std::move(request));
}

void UIWebView::loadHTMLStringBaseURL(const std::string& html, const Value& baseURL) {
    MAIN_THREAD_ONLY();
    // The bytes go in with their length, so a zero byte inside the text does not end it. They are
    // declared as UTF-8, so html must be in that encoding.
    page()->loadDataMIMETypeCharacterEncodingNameBaseURL(Value::data(html.data(), html.size()), "text/html", "UTF-8",
                                                         baseURL);
}

void UIWebView::reload() {
    MAIN_THREAD_ONLY();
    page()->reload();
}
void UIWebView::goBack() {
    MAIN_THREAD_ONLY();
    page()->goBack();
}
bool UIWebView::canGoBack() { return page()->canGoBack(); }
void UIWebView::stopLoading() {
    MAIN_THREAD_ONLY();
    page()->stopLoading();
}
bool UIWebView::isLoading() { return page()->loading(); }
std::shared_ptr<NSURLRequest> UIWebView::request() { return page()->request(); }

std::shared_ptr<NSURLResponse> UIWebView::response() { return page()->response(); }

void UIWebView::setKeepsFramesFromTop(bool kept) {
    MAIN_THREAD_ONLY();
    page()->session()->setFramesKeptFromTop(kept);
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    MAIN_THREAD_ONLY();
    return page()->stringByEvaluatingJavaScriptFromString(script);
}

void UIWebView::prepareForPicture() {
    // Tests page_ instead of calling page(), so that preparing a picture never creates a page.
    if (page_ && content_) picture_.takeNow(*page_, *content_);
}

void UIWebView::layoutSubviews() {
    UIView::layoutSubviews();
    CGSize size = bounds().size;
    if (!page_ || (size.width == viewport_.width && size.height == viewport_.height)) return;
    // Recorded even when empty, though an empty size is not sent. Going from 320 by 480 to 0 by 0
    // and back therefore sends 320 by 480 again, while repeated layouts at one size send nothing.
    viewport_ = size;
    if (size.width > 0 && size.height > 0)
        page_->session()->setViewport(size.width, size.height, UIScreen::mainScreen()->scale());
}

// The scroll view scrolls over the whole document.
void UIWebView::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value&,
                                                            void*) {
    // The change value is ignored and the size read from the page itself. scrollView_ can be used
    // here because page() builds the tree before it registers the observer.
    if (object == page_.get() && keyPath == "contentSize") scrollView_->setContentSize(page_->contentSize());
}

RT_REGISTER(WebPageContentView);
RT_REGISTER(UIWebView);
RT_CLASS_DEFINED(UIWebView)
