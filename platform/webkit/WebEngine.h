// WebEngine: what runs a page behind the platform's web views, and the
// interface between one page and its engine.
//
// An engine opens page sessions. A session loads documents, evaluates
// script and reports navigation, progress, script messages and dialogs to
// its host (the page object, WebPage.h). Two engines exist: "headless" (no
// script engine; tests drive it, HeadlessWebEngine.h) and "chromium" (a real
// browser). Which one runs is chosen once per process: an explicit choice
// (setPreferredEngineName, from `--web-engine` or the "WebEngine" setting),
// else chromium when installed, else headless with a log line.
//
// Threads: every WebPageHost call happens on the main thread, in the order
// the page produced the events. Session members are called on the main
// thread, except where noted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/CGImage.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Value.h"

enum WKNavigationType : int64_t {
    WKNavigationTypeLinkActivated = 0,
    WKNavigationTypeFormSubmitted = 1,
    WKNavigationTypeBackForward = 2,
    WKNavigationTypeReload = 3,
    WKNavigationTypeFormResubmitted = 4,
    WKNavigationTypeOther = -1,
};

// The frame a script message came from: whether it is the main frame, its
// document's URL and its security origin (scheme, host, port; all empty for an
// opaque origin, such as a data: document's or a sandboxed frame's).
struct WebMessageFrame {
    bool mainFrame = true;
    std::string URL;
    std::string protocol, host;
    int port = 0;  // 0: the scheme's default

    // The origin of `url` (http, https, ...; blob: URLs give their inner origin).
    static WebMessageFrame originOfURL(const std::string& url, bool mainFrame = true);
};

// One navigation a page wants to make (or a redirect hop of one).
struct WebNavigationAction {
    std::shared_ptr<NSURLRequest> request;
    WKNavigationType type = WKNavigationTypeOther;
    bool mainFrame = true;  // the frame it would replace the document of
    bool redirect = false;
    uint64_t navigation = 0;  // the navigation this hop belongs to; 0 for sub-frames
    // The document that asked for it, as it stood when it asked (not the one
    // on its way): the main frame's shown document for a main-frame
    // navigation, even while another loads; for a frame, the frame's own
    // document, or the document of the frame that made it when it has none
    // yet. Opaque (no host) when there is no document or it is not known; the
    // app's own loads come from none. A redirect hop keeps the asker of its
    // navigation.
    WebMessageFrame source;
    // A redirect hop: the URL whose answer redirected here ("" otherwise).
    std::string redirectedFrom;
};

// What a script evaluation produced.
struct WebScriptResult {
    enum Kind { Value, Undefined, Exception, Failed };
    Kind kind = Undefined;
    ::Value value;        // Kind Value: the result as a property-list value
    std::string message;  // Exception / Failed: why
};

// The page's side: everything the engine reports. Main thread only.
class WebPageHost {
public:
    virtual ~WebPageHost() = default;
    // Every navigation and redirect hop, the request paused until `decide`
    // is called (once; on the main thread).
    virtual void decidePolicy(const WebNavigationAction& action, std::function<void(bool allow)> decide) = 0;
    virtual void navigationStarted(uint64_t navigation, std::shared_ptr<NSURLRequest> request) = 0;
    virtual void navigationCommitted(uint64_t navigation, std::shared_ptr<NSURLRequest> request,
                                     std::shared_ptr<NSURLResponse> response) = 0;
    virtual void navigationFinished(uint64_t navigation) = 0;
    virtual void navigationFailed(uint64_t navigation, const ::Value& error) = 0;
    virtual void progressChanged(double progress) = 0;
    virtual void titleChanged(const std::string& title) = 0;
    // The document's scroll size in points, after a load and whenever the
    // document grows or shrinks.
    virtual void contentSizeChanged(double width, double height) = 0;
    virtual void scriptMessage(const std::string& name, const ::Value& body, const WebMessageFrame& frame) = 0;
    // An alert of the page; the page waits until `done` is called.
    virtual void alert(const std::string& message, std::function<void()> done) = 0;
    // What ran the page ended (its browser, or its page's process) while it
    // showed a document or loaded one: the page shows nothing until it is
    // loaded again. A navigation in flight has failed first (WKErrorDomain 2),
    // and the session's next reload() loads it again.
    virtual void contentProcessTerminated() = 0;
};

// Fixed at page creation.
struct WebPageSettings {
    std::string userAgent;
    std::vector<std::string> messageNames;  // window.webkit.messageHandlers.<name> exist for these
    bool javaScriptEnabled = true;
    bool appURLLoading = false;  // every request through the app's URL loading (the older web view)
    double syncEvaluationTimeout = 10.0;
};

// One page in an engine. Main thread unless noted.
class WebPageSession {
public:
    virtual ~WebPageSession() = default;
    // Each answers the navigation id it started (reported to the host).
    virtual uint64_t loadRequest(std::shared_ptr<NSURLRequest> request) = 0;
    virtual uint64_t loadData(const ::Value& data, const std::string& MIMEType, const std::string& encoding,
                              const ::Value& baseURL) = 0;
    // The shown document again; after an end that failed a navigation in
    // flight, that navigation.
    virtual uint64_t reload() = 0;
    virtual uint64_t goBack() = 0;  // 0 when there is no page to go back to
    virtual bool canGoBack() const = 0;
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;
    // The document shown (nil / nullptr before the first commit).
    virtual ::Value URL() const = 0;
    virtual std::shared_ptr<NSURLRequest> request() const = 0;
    // In the main frame's document shown now (a script evaluated while another
    // document takes its place fails rather than run in the new one).
    // `completion` runs on the main queue, never inside this call.
    virtual void evaluate(const std::string& script, std::function<void(WebScriptResult)> completion) = 0;
    // Blocks the calling thread (never the reader's) up to the settings'
    // time-out; Failed on time-out or without an engine.
    virtual WebScriptResult evaluateSync(const std::string& script) = 0;
    virtual void setMessageNames(const std::vector<std::string>& names) = 0;
    // The viewport in points and its pixel scale (the view's bounds).
    virtual void setViewport(double width, double height, double scale) = 0;
    // The page as drawn now, viewport-sized in pixels; `completion` runs on
    // the main queue (nullptr when the page cannot be drawn).
    virtual void snapshot(std::function<void(CGImageRef)> completion) = 0;
    // The same picture taken at this moment, waited for on the calling thread
    // (never the reader's) up to `timeout` real seconds: nullptr when the page
    // cannot be drawn or its picture did not come in time.
    virtual CGImageRef snapshotNow(double timeout) = 0;
    // A tap (press and release) at a point of the viewport, in points.
    virtual void tap(double x, double y) = 0;
    // No frame may navigate the top document, whatever origin its document
    // holds or held (a page that trusts only its own top documents to end
    // it). Off by default: pages keep the web's usual rule. Engines that tell
    // the page which frame asked for a navigation need nothing more.
    virtual void setFramesKeptFromTop(bool) {}
    // Ends the session: no more host calls after it returns.
    virtual void close() = 0;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    virtual std::string name() const = 0;
    virtual std::shared_ptr<WebPageSession> openPage(std::weak_ptr<WebPageHost> host, WebPageSettings settings) = 0;
    // Starts what the first page will need in the background (the browser
    // process), so that its start overlaps the app's own start-up work. Any
    // thread; returns at once. The first page waits for a start in progress.
    virtual void prewarm() {}

    // The process's engine, chosen on first use (see the header comment).
    static std::shared_ptr<WebEngine> shared();
    // "headless" or "chromium"; "" clears the choice. Takes effect for the
    // next shared() that has not chosen yet (or after resetShared()).
    static void setPreferredEngineName(const std::string& name);
    // Reads `--web-engine NAME` / `--web-engine=NAME` from a command line.
    static void configureFromArguments(int argc, const char* const* argv);
    // Replaces the process's engine (tests install a headless engine of their own).
    static void setShared(std::shared_ptr<WebEngine> engine);
    static void resetShared();
    // Whether the browser executable is installed (searched on PATH).
    static std::string chromiumExecutable();
    // A URL as the engines write it into the log: without its query,
    // fragment, user and password ("https://h:1/p?user=u&sign=s#x" gives
    // "https://h:1/p"), since pages carry user names and signs in them.
    static std::string loggableURL(std::string_view url);
};
