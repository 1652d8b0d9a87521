// HeadlessWebEngine: the web engine without a script engine, for tests and
// for machines without a browser.
//
// Pages load through the platform's URL loading (WebResourceLoader.h) and go
// through the same navigation steps as a real page: policy for every hop,
// start, commit, finish or fail, progress 0.1 -> 1.0, -999 for a load
// replaced by another. Script is not run: "navigator.userAgent" and
// "document.title" (the document's <title>) are answered, anything else by the
// engine's script handler (undefined without one); every script is recorded.
// Tests play the page's part through HeadlessWebPage: post script messages,
// follow links, run alerts, fail the load in flight.
//
// Threads: the engine and pages are main-thread objects, except the members
// marked "any thread". Completion of loads hops to the main queue, so under
// the virtual clock time-outs follow `advance`.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/webkit/WebEngine.h"
#include "platform/webkit/WebResourceLoader.h"

class HeadlessWebPage;

class HeadlessWebEngine : public WebEngine, public std::enable_shared_from_this<HeadlessWebEngine> {
public:
    // Answers a script the built-ins do not know; nullopt: undefined.
    using ScriptHandler = std::function<std::optional<WebScriptResult>(const std::string& script)>;

    std::string name() const override { return "headless"; }
    std::shared_ptr<WebPageSession> openPage(std::weak_ptr<WebPageHost> host, WebPageSettings settings) override;

    // Any thread.
    void setScriptHandler(ScriptHandler handler);
    std::optional<WebScriptResult> answerScript(const std::string& script) const;
    // Pages opened and not yet closed, oldest first.
    std::vector<std::shared_ptr<HeadlessWebPage>> pages() const;
    std::shared_ptr<HeadlessWebPage> lastPage() const;
    void pageClosed(const HeadlessWebPage* page);

private:
    mutable std::mutex mutex_;
    ScriptHandler handler_;
    std::vector<std::weak_ptr<HeadlessWebPage>> pages_;
};

class HeadlessWebPage : public WebPageSession, public std::enable_shared_from_this<HeadlessWebPage> {
public:
    HeadlessWebPage(std::weak_ptr<HeadlessWebEngine> engine, std::weak_ptr<WebPageHost> host, WebPageSettings settings);

    uint64_t loadRequest(std::shared_ptr<NSURLRequest> request) override;
    uint64_t loadData(const Value& data, const std::string& MIMEType, const std::string& encoding,
                      const Value& baseURL) override;
    uint64_t reload() override;
    uint64_t goBack() override;
    bool canGoBack() const override;
    void stopLoading() override;
    bool isLoading() const override;
    Value URL() const override;
    std::shared_ptr<NSURLRequest> request() const override;
    void evaluate(const std::string& script, std::function<void(WebScriptResult)> completion) override;
    WebScriptResult evaluateSync(const std::string& script) override;
    void setMessageNames(const std::vector<std::string>& names) override;
    void setViewport(double width, double height, double scale) override;
    // A white picture: nothing is drawn by this engine.
    void snapshot(std::function<void(CGImageRef)> completion) override;
    CGImageRef snapshotNow(double timeout) override;
    void tap(double x, double y) override;
    void close() override;

    // --- the page's side, for tests ---
    // window.webkit.messageHandlers.<name>.postMessage(body). Any thread;
    // false (nothing sent) when the page has no handler of that name. From
    // the main frame's document (its origin), or from `frame`.
    bool postMessage(const std::string& name, const Value& body);
    bool postMessage(const std::string& name, const Value& body, const WebMessageFrame& frame);
    // A navigation the page makes itself (a link, a script's location change,
    // an iframe when !mainFrame); `url` is resolved against the document.
    uint64_t followLink(const std::string& url, WKNavigationType type = WKNavigationTypeLinkActivated,
                        bool mainFrame = true);
    // The same, asked by the document `source` (a frame's, say: its origin and
    // URL, against which `url` is resolved) instead of the main frame's.
    uint64_t followLinkFrom(const std::string& url, const WebMessageFrame& source,
                            WKNavigationType type = WKNavigationTypeLinkActivated, bool mainFrame = false);
    // The page's alert(message); `done` runs on main once the host answered.
    void runAlert(const std::string& message, std::function<void()> done = nullptr);
    // The document's scroll size changes (it grew or shrank), as layout would
    // report it; a new document starts at the viewport's size.
    void setDocumentSize(double width, double height);
    // Fails the navigation in flight with `error` (as the network would).
    bool failLoad(const Value& error);
    // What runs the page ends (a crash): a navigation in flight fails
    // (WKErrorDomain 2), and the next reload loads it again; the host hears
    // it when a document is shown or a navigation was in flight.
    void endContent();
    std::vector<std::string> scripts() const;  // any thread
    std::vector<std::pair<double, double>> taps() const { return taps_; }
    std::string title() const { return title_; }
    std::string documentText() const { return text_; }
    const WebPageSettings& settings() const { return settings_; }

private:
    struct Entry {
        std::shared_ptr<NSURLRequest> request;
        Value URL;
    };
    bool post(const std::string& name, const Value& body, std::optional<WebMessageFrame> frame);
    uint64_t navigate(std::shared_ptr<NSURLRequest> request, WKNavigationType type, bool mainFrame, uint64_t navigation,
                      bool redirect, const WebMessageFrame& source, const std::string& redirectedFrom = "");
    // What the app's own loads are asked by: no document (an opaque origin).
    static WebMessageFrame appAsks();
    void begin(uint64_t navigation, std::shared_ptr<NSURLRequest> request, WKNavigationType type, bool redirect);
    void loaded(uint64_t navigation, std::shared_ptr<NSURLRequest> request, WKNavigationType type,
                WebResource resource);
    void commit(uint64_t navigation, std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLResponse> response,
                const Bytes& body, WKNavigationType type);
    void replaceInFlight(uint64_t navigation);
    void fail(uint64_t navigation, const Value& error);
    std::shared_ptr<NSURLRequest> withUserAgent(const std::shared_ptr<NSURLRequest>& request) const;
    WebScriptResult answer(const std::string& script);
    std::shared_ptr<WebPageHost> liveHost() const;

    std::weak_ptr<HeadlessWebEngine> engine_;
    std::weak_ptr<WebPageHost> host_;
    WebPageSettings settings_;
    std::atomic<bool> closed_{false};
    uint64_t nextNavigation_ = 0;
    uint64_t inFlight_ = 0;           // main-frame navigation being loaded, 0 when none
    WebMessageFrame inFlightSource_;  // who asked for it (its redirect hops ask in that name)
    // The navigation in flight asked for again, and one an end failed (the
    // next reload's).
    std::function<uint64_t()> inFlightAgain_, lost_;
    std::shared_ptr<WebResourceLoad> load_;
    std::vector<Entry> history_;
    double width_ = 390, height_ = 844, scale_ = 1;
    std::optional<std::pair<double, double>> documentSize_;
    std::vector<std::pair<double, double>> taps_;  // committed documents; back() is the current one
    std::string title_, text_;
    mutable std::mutex mutex_;  // guards names_ and scripts_
    std::vector<std::string> names_;
    std::vector<std::string> scripts_;
};
