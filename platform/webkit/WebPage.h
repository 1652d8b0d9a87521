// WebPage: one web page without a view, the core of the platform's web views.
//
// It owns an engine session (WebEngine.h) and turns what the engine reports
// into the platform's shapes: WKNavigation objects and navigation-delegate
// calls (decide policy with the request paused until answered, start,
// commit, finish, fail; a load replaced by another fails with -999; a refusal
// gives no callback), script messages to the configuration's user content
// controller, script evaluation (asynchronous: on the main queue, never
// inside the call; synchronous: the older web view's texts), estimatedProgress
// with key-value observing, the user agent and the routing object
// ("browsingContextController").
//
// User agent: the "UserAgent" user default when the page is made, else the
// device profile's; a page keeps its own for its life. It is
// "navigator.userAgent" and every request's "User-Agent".
//
// Threads: main thread only. Every delegate call, message and completion
// comes on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Object.h"
#include "platform/webkit/WKPreferences.h"
#include "platform/webkit/WebEngine.h"

inline constexpr const char* WKErrorDomain = "WKErrorDomain";
enum WKErrorCode : int64_t {
    WKErrorUnknown = 1,
    WKErrorWebContentProcessTerminated = 2,
    WKErrorJavaScriptExceptionOccurred = 4,
    WKErrorJavaScriptResultTypeIsUnsupported = 5,
};
inline constexpr const char* WKJavaScriptExceptionMessageErrorKey = "WKJavaScriptExceptionMessage";

class WebPage;

// One navigation, as the delegates see it.
class WKNavigation : public NSObject {
    RT_CLASS_DECLARED(WKNavigation, NSObject)
public:
    uint64_t identifier() const { return id_; }
    std::shared_ptr<NSURLRequest> request() const { return request_; }
    void setRequest(std::shared_ptr<NSURLRequest> request) { request_ = std::move(request); }
    void setIdentifier(uint64_t id) { id_ = id; }

private:
    uint64_t id_ = 0;
    std::shared_ptr<NSURLRequest> request_;
};

// What the page tells about its navigations. Optional methods: the base
// bodies are what happens without a delegate (allow; nothing; alerts accepted).
class WebPageNavigationDelegate {
public:
    virtual ~WebPageNavigationDelegate() = default;
    // Call `decide` once, on any thread (it is taken to the main thread).
    virtual void pageDecidePolicyForNavigationAction(WebPage& page, const WebNavigationAction& action,
                                                     std::function<void(bool allow)> decide);
    virtual void pageDidStartNavigation(WebPage& page, std::shared_ptr<WKNavigation> navigation);
    virtual void pageDidCommitNavigation(WebPage& page, std::shared_ptr<WKNavigation> navigation);
    virtual void pageDidFinishNavigation(WebPage& page, std::shared_ptr<WKNavigation> navigation);
    virtual void pageDidFailNavigationWithError(WebPage& page, std::shared_ptr<WKNavigation> navigation,
                                                const Value& error);
    virtual void pageRunAlertPanelWithMessage(WebPage& page, const std::string& message,
                                              std::function<void()> completion);
    // The shown document's content ended (contentProcessTerminated). Absent:
    // the page loads it again itself (see WebPage::contentProcessTerminated).
    virtual rt::Optional<void> pageWebContentProcessDidTerminate(WebPage& page);
};

class WebPage : public NSObject, public WebPageHost {
    RT_CLASS_DECLARED(WebPage, NSObject)
    RT_PROPERTY_READONLY(double, estimatedProgress, setEstimatedProgress)
    RT_PROPERTY_READONLY(Value, title, setTitle)
    RT_PROPERTY_READONLY(bool, loading, setLoading)
    // The document's scroll size in points (zero before the first document).
    RT_PROPERTY_READONLY(CGSize, contentSize, setContentSize)
public:
    // The page of `configuration` (a fresh one when null) in `engine` (the
    // process's engine when null). `appURLLoading`: every request through the
    // app's URL loading (the older web view).
    static std::shared_ptr<WebPage> pageWithConfiguration(std::shared_ptr<WKWebViewConfiguration> configuration,
                                                          std::shared_ptr<WebEngine> engine = nullptr,
                                                          bool appURLLoading = false);
    ~WebPage() override;

    std::shared_ptr<WKWebViewConfiguration> configuration() const { return configuration_; }
    const std::string& userAgent() const { return userAgent_; }
    std::shared_ptr<WebPageSession> session() const { return session_; }
    // The object messages and delegates name as the web view (the page itself
    // until a view adopts it).
    void setOwner(std::weak_ptr<NSObject> owner) { owner_ = std::move(owner); }
    std::shared_ptr<WebPageNavigationDelegate> navigationDelegate() const { return delegate_.lock(); }
    void setNavigationDelegate(std::weak_ptr<WebPageNavigationDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- loading ---
    std::shared_ptr<WKNavigation> loadRequest(std::shared_ptr<NSURLRequest> request);
    // loadData:MIMEType:characterEncodingName:baseURL: ("" gives text/html, UTF-8)
    std::shared_ptr<WKNavigation> loadDataMIMETypeCharacterEncodingNameBaseURL(const Value& data,
                                                                               const std::string& MIMEType,
                                                                               const std::string& encoding,
                                                                               const Value& baseURL);
    std::shared_ptr<WKNavigation> reload();
    std::shared_ptr<WKNavigation> goBack();
    bool canGoBack() const;
    void stopLoading();
    Value URL() const;
    std::shared_ptr<NSURLRequest> request() const;  // the current document's request
    // The answer of the last navigation that committed (an HTTP one carries
    // its status); nil before the first.
    std::shared_ptr<NSURLResponse> response() const { return response_; }

    // --- script ---
    // evaluateJavaScript:completionHandler: the handler runs on the main
    // queue after this call returns: (result, nil), (nil, nil) for undefined,
    // (nil, WKErrorDomain 4) for an exception.
    void evaluateJavaScriptCompletionHandler(const std::string& script,
                                             std::function<void(const Value& result, const Value& error)> completion);
    // Texts as is, booleans "true"/"false", numbers as script prints them,
    // anything else (and failure) "". Works with no document loaded.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    // The routing object, also reached by valueForKey("browsingContextController").
    Value browsingContextController() const;
    RT_PROPERTY_COMPUTED(browsingContextController)

    // The user agent a page made now gets.
    static std::string currentUserAgent();
    static std::string deviceUserAgent();

    // --- WebPageHost (the engine's reports) ---
    void decidePolicy(const WebNavigationAction& action, std::function<void(bool allow)> decide) override;
    void navigationStarted(uint64_t navigation, std::shared_ptr<NSURLRequest> request) override;
    void navigationCommitted(uint64_t navigation, std::shared_ptr<NSURLRequest> request,
                             std::shared_ptr<NSURLResponse> response) override;
    void navigationFinished(uint64_t navigation) override;
    void navigationFailed(uint64_t navigation, const Value& error) override;
    void progressChanged(double progress) override;
    void titleChanged(const std::string& title) override;
    void contentSizeChanged(double width, double height) override;
    void scriptMessage(const std::string& name, const Value& body, const WebMessageFrame& frame) override;
    void alert(const std::string& message, std::function<void()> done) override;
    // Tells a delegate that implements pageWebContentProcessDidTerminate;
    // without one the page reloads (the navigation the end failed, if one was
    // in flight), up to kReloadsAfterEnd times in a row: the count starts
    // anew when a load other than such a reload finishes, or when the
    // content ends after a load stayed up contentSteadySeconds().
    void contentProcessTerminated() override;
    static constexpr int kReloadsAfterEnd = 3;
    static constexpr double kContentSteadySeconds = 60;
    // The time up after which an end starts the count anew: kContentSteadySeconds
    // unless set (tests that end a real browser's pages shorten it).
    static double contentSteadySeconds();
    static void setContentSteadySeconds(double seconds);

private:
    std::shared_ptr<WKNavigation> navigationFor(uint64_t id, std::shared_ptr<NSURLRequest> request = nullptr);
    std::weak_ptr<NSObject> webViewObject();
    std::shared_ptr<WebPage> self();

    std::shared_ptr<WKWebViewConfiguration> configuration_;
    std::shared_ptr<WebPageSession> session_;
    std::string userAgent_;
    std::weak_ptr<NSObject> owner_;
    std::weak_ptr<WebPageNavigationDelegate> delegate_;
    std::map<uint64_t, std::shared_ptr<WKNavigation>> navigations_;
    std::shared_ptr<NSURLResponse> response_;
    uint64_t namesToken_ = 0;
    int reloadsAfterEnd_ = 0;                     // in a row
    std::weak_ptr<WKNavigation> reloadAfterEnd_;  // the last reload after an end
    double finishedAt_ = 0;                       // monotonic, when a load last finished
    bool finishedSinceEnd_ = false;               // a load finished since the content last ended
};

// How script prints a number (String(x)): "3", "0.5", "1e+21", "NaN".
std::string WebScriptNumberText(double number);
