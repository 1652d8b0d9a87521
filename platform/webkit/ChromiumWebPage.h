// ChromiumWebPage: one page of ChromiumWebEngine (not for use beyond
// platform/webkit), a target of the browser with a flattened session of its
// own. Its navigations, events and script bridge are in ChromiumWebPage.cpp,
// its requests (paused by the browser, loaded by the platform, answered) in
// ChromiumPageRequests.cpp, its taps and captures in ChromiumPageInput.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webkit/WebPage.h"

class ChromiumBrowser;
class ChromiumWebEngine;
class WebResourceLoad;

class ChromiumWebPage : public WebPageSession, public std::enable_shared_from_this<ChromiumWebPage> {
public:
    ChromiumWebPage(std::weak_ptr<ChromiumWebEngine> engine, std::weak_ptr<WebPageHost> host, WebPageSettings settings)
        : engine_(std::move(engine)), host_(std::move(host)), settings_(std::move(settings)) {}

    ~ChromiumWebPage() override { close(); }

    // Makes the target and its session in the running browser, once its
    // setup is answered (main thread). `forNavigation`: for a navigation,
    // which replaces what is shown (see the body).
    bool attach(bool forNavigation = false);

    uint64_t loadRequest(std::shared_ptr<NSURLRequest> request) override;
    uint64_t loadData(const Value& data, const std::string& MIMEType, const std::string& encoding,
                      const Value& baseURL) override;

    uint64_t reload() override;
    uint64_t goBack() override;
    bool canGoBack() const override { return history_.size() >= 2; }

    void stopLoading() override;
    bool isLoading() const override { return inFlight_ != 0; }
    Value URL() const override { return history_.empty() ? Value() : history_.back()->URL(); }
    std::shared_ptr<NSURLRequest> request() const override { return history_.empty() ? nullptr : history_.back(); }

    void evaluate(const std::string& script, std::function<void(WebScriptResult)> completion) override;
    WebScriptResult evaluateSync(const std::string& script) override;
    void setMessageNames(const std::vector<std::string>& names) override;
    void setViewport(double width, double height, double scale) override;
    void snapshot(std::function<void(CGImageRef)> completion) override;
    CGImageRef snapshotNow(double timeout) override;

    // A tap while a picture is being taken waits for it (and for the page to
    // settle after it): the browser lays the page out again for the capture,
    // and input meanwhile lands scaled. So does another picture: two captures
    // on their way at once leave the page at the capture's scale for good. A capture asked for across a change of
    // document may never be answered, so one unanswered for five seconds holds
    // nothing back any more (nor does a tap, for a capture).
    void tap(double x, double y) override;
    // The browser names the top document as the asker of every navigation of
    // the top, whichever frame started it, so the page cannot refuse a frame's
    // by its asker: frames are kept from navigating the top at all.
    void setFramesKeptFromTop(bool kept) override { framesKeptFromTop_ = kept; }

    void close() override;

private:
    struct Inline {
        Bytes body;
        std::string mime, encoding;
    };

    std::shared_ptr<WebPageHost> liveHost() const { return closed_ ? nullptr : host_.lock(); }

    struct HeldCapture {
        std::shared_ptr<ChromiumBrowser> browser;
        std::string session;
        std::function<void(CGImageRef)> done;
    };
    struct HeldTap {
        std::shared_ptr<ChromiumBrowser> browser;
        std::string session;
        double x = 0, y = 0;
    };
    using InFlight = std::map<uint64_t, std::chrono::steady_clock::time_point>;  // by number: when sent
    static constexpr int64_t kHoldNanoseconds = 5'000'000'000;

    // Under inputMutex_: whether any of `inFlight` still holds the other kind
    // back (those unanswered for too long are forgotten here).
    static bool stillHeldLocked(InFlight& inFlight);

    // Under inputMutex_: a tap or capture is sent.
    uint64_t sentLocked(InFlight& inFlight);

    // What is held is let go once the hold has run out, if nothing else let it go before.
    void releaseLater(void (*release)(ChromiumWebPage&));

    // Any thread: sends the taps held back once no capture holds them.
    void releaseHeldTaps();

    // Any thread: takes one picture for the captures held back once no tap
    // or other capture holds them.
    void releaseHeldCaptures();

    // A picture of the page now; `done` runs on whatever thread the answer
    // comes on (with nullptr when the page cannot be drawn).
    void capture(std::function<void(CGImageRef)> done);

    // Reader thread: a tap was handled.
    void tapEnded(uint64_t id);

    // For a picture the browser lays the page out at the picture's scale and
    // back again, and the way back reaches the page after the picture does:
    // input is held until the page has drawn two frames (or a quarter second
    // has passed) since, and the page's answer comes back. Every command gets
    // an answer, also when the page or the browser goes away.
    static void settleAfterSnapshot(const std::weak_ptr<ChromiumWebPage>& weak,
                                    const std::shared_ptr<ChromiumBrowser>& browser, const std::string& session,
                                    uint64_t id);

    // Reader thread (or wherever the reply ran).
    void snapshotEnded(uint64_t id);

    struct Viewport {
        double width = 0, height = 0, scale = 1;
    };

    void applyViewport();
    // False when the page's new document script was not answered in `timeout`.
    bool installShim(double timeout);

    // The page's target goes: its events are no longer heard (what is on its
    // way to main is dropped, see current), and it has none until attach.
    void leaveTarget();
    // A new target in `browser`, set up. The targets in `stale` (the page's
    // last ones) are closed once it is made; one that does not serve is
    // added to them. False when none serves.
    bool takeTarget(const std::shared_ptr<ChromiumBrowser>& browser, std::vector<std::string>& stale);
    // The new target's setup, all of it answered in time.
    bool setUp(const std::shared_ptr<ChromiumBrowser>& browser);
    static constexpr int kTargetTries = 2;

    // While the browser is being started (the app starts it early, in the
    // background), a navigation waits for it off the main thread, as for a
    // policy answer that comes later, so the app's own start (its views, its
    // first draw) goes on meanwhile; `then` runs on the main thread once the
    // start has ended, after those that waited before it. False when no start
    // is under way and nothing waits: the page then starts a browser itself,
    // on this thread, as it always did.
    bool waitForBrowser(std::function<void()> then);

    // A navigation the app asked for: policy first, then the browser goes.
    uint64_t navigate(std::shared_ptr<NSURLRequest> request, WKNavigationType type, uint64_t id,
                      std::shared_ptr<Inline> inlineBody);

    void begin(uint64_t id, std::shared_ptr<NSURLRequest> request, WKNavigationType type,
               std::shared_ptr<Inline> inlineBody, bool mayWaitForBrowser = true);

    // A registered scheme the browser cannot request itself: the platform
    // loads it (its protocols, else -1002) and the browser shows the bytes.
    void beginRouted(uint64_t id, std::shared_ptr<NSURLRequest> request);
    void go(uint64_t id, const std::string& target);
    void replaceInFlight(uint64_t id);
    void fail(uint64_t id, const Value& error);
    // The page's target or browser ended (`stopped`: the app ended it).
    void contentEnded(bool stopped);

    // One session's events: the page's own target, or a target it opened
    // (a frame of another site, a worker), under the page's target of
    // `generation`.
    struct SessionRef {
        std::string session, target;
        bool top = false;
        std::weak_ptr<ChromiumBrowser> browser;
        uint64_t generation = 0;
    };

    // Main thread: whether `ref` is of the page's target now (or a target it
    // opened): events of a target the page left are no longer its.
    bool current(const SessionRef& ref) const;

    void listen(const SessionRef& ref);
    static Value autoAttach();

    // Reader thread: a target the page opened, paused until it is set up.
    void attachChild(const SessionRef& parent, const Value& params);
    void detachChild(const SessionRef& parent, const Value& params);
    std::vector<std::string> takeChildren();

    // Reader thread: dialogs during a synchronous evaluation are answered
    // here (main is waiting), as are a navigation the browser cannot be kept
    // from and a target's arrival; everything else goes to main in order.
    void event(const SessionRef& ref, const std::string& method, const Value& params);

    // Schemes whose main-frame navigations are let through without pausing.
    static bool browserLoadsItself(const std::string& url);

    struct Context {
        std::string origin, frameId;
    };

    void onMain(const SessionRef& ref, const std::string& method, const Value& params);
    void mainFrameNavigated(const Value& frame, const std::string& type);
    void restoredFromCache(const std::string& url);
    void contextEvent(const SessionRef& ref, const std::string& method, const Value& params);

    // Where a binding was called from: its frame and that frame's origin
    // (opaque when the context is not known).
    WebMessageFrame frameOf(const SessionRef& ref, int64_t contextId) const;
    void binding(const SessionRef& ref, const Value& params);

    // A script for the document shown now: its context, when known.
    Value evaluation(const std::string& script) const;
    void commit();
    void finish(uint64_t id);

    // The stop sent for a navigation the browser cannot be kept from may reach
    // the page while its load event runs (a load handler that navigates), and
    // the browser then never reports the load: a complete document has loaded.
    void finishIfLoaded();
    // A URL of a scheme the browser does not request (the app's own, a
    // wallet's) that `frameId` is asked to show: only the policy hears of it.
    void customScheme(const std::string& url, const std::string& frameId);
    // The document asking for a navigation of `frameId` (WebNavigationAction::source).
    WebMessageFrame sourceOf(const std::string& frameId, const std::string& topFrame) const;
    // A main document's answer redirects to a scheme the browser does not
    // request: the hop meets the policy as a redirect and the navigation ends
    // there, as a refused hop's does (the browser's request is aborted).
    void schemeRedirect(const SessionRef& ref, const std::string& requestId, uint64_t id, std::string from,
                        std::string to);

    // An app navigation replaced before its document request reached main:
    // that request may still come (it was on its way), and must not pass for
    // a navigation of the page's own.
    void supersedeDecided();

    // A document request the browser paused (main thread).
    void documentRequest(const SessionRef& ref, const Value& params);
    void loadSubresource(const SessionRef& ref, const Value& params);

    // Loads through the platform and answers the browser. `id` != 0: the
    // main document of that navigation (its failures are reported).
    // Otherwise, with the browser's `networkId` for the request, the load is
    // kept until it ends, and stopped when the browser drops the request.
    // `keptFromTop`: a frame's document that may not navigate the top one.
    void load(const SessionRef& ref, const std::string& requestId, std::shared_ptr<NSURLRequest> request, uint64_t id,
              const std::string& networkId = "", bool keptFromTop = false);
    // Every frame's document, on a page that keeps frames from the top: it,
    // and every frame it makes and window it opens, is kept from navigating
    // the top document, whatever starts that (a tapped link, a script, a
    // form), so no frame replaces or ends the page it sits in. Its origin is no test: a frame of
    // another site may send itself to a page of the top's origin.
    bool keptFromTop() const { return framesKeptFromTop_; }
    // The policy that does it: a sandbox that allows everything else.
    static const char* frameSandboxPolicy();
    // Answers a paused request for `url`. The body goes from a queue of the
    // browser's, `hold` (what it holds of the loads' budget) with it until
    // written. The answer carries the fields the browser takes
    // (fieldsTheBrowserTakes); one the browser still refuses (a status it
    // has no words for) fails its request, so that nothing of the page waits
    // for it for ever, and with `id` != 0 that navigation fails too.
    void fulfill(const SessionRef& ref, const std::string& requestId, const Value& url, uint64_t id, int status,
                 const std::vector<std::pair<std::string, std::string>>& headers, Value body,
                 std::shared_ptr<const void> hold = nullptr);

    // Reader thread: the browser dropped a request (the page aborted it, or
    // its document went): the platform's load of it stops at its source.
    void requestDropped(const SessionRef& ref, const std::string& networkId);
    // Any thread: stops the kept loads of `session` ("": all).
    void stopLoads(const std::string& session);

    // Any thread. A failure the browser refuses is logged: its request is
    // gone (with its session, or ended by the browser) or nothing more can
    // end it.
    void failRequest(const SessionRef& ref, const std::string& requestId, const std::string& reason);

    std::weak_ptr<ChromiumWebEngine> engine_;
    std::weak_ptr<WebPageHost> host_;
    WebPageSettings settings_;
    std::atomic<bool> framesKeptFromTop_{false};
    std::shared_ptr<ChromiumBrowser> browser_;
    std::string targetId_, sessionId_, shimId_;
    uint64_t generation_ = 0;  // main thread: counts the targets the page took
    // Main thread: the script contexts of the page's targets (by session and
    // id), the frames' document URLs, and the main frame's shown document.
    std::map<std::pair<std::string, int64_t>, Context> contexts_;
    std::map<std::string, std::string> frameURLs_;
    std::map<std::string, std::string> frameParents_;  // a frame's parent frame, by id
    int64_t mainContextId_ = 0;
    std::mutex childMutex_;  // guards the two below (the reader thread attaches)
    std::vector<std::string> children_;
    std::string childShim_;
    // The page's own requests the platform loads, by session and the
    // browser's network id (null while the load starts), and those dropped
    // before their load began (the newest few).
    using LoadKey = std::pair<std::string, std::string>;
    std::mutex loadsMutex_;  // guards the two below
    std::map<LoadKey, std::shared_ptr<WebResourceLoad>> loads_;
    std::vector<LoadKey> droppedEarly_;
    std::atomic<bool> closed_{false}, crashed_{false}, syncWaiting_{false};
    uint64_t nextNavigation_ = 0, inFlight_ = 0, committedFor_ = 0, redirecting_ = 0, servedFor_ = 0;
    uint64_t inlineData_ = 0;  // the navigation showing inline bytes as a data URL
    WKNavigationType inFlightType_ = WKNavigationTypeOther;
    WebMessageFrame inFlightSource_;  // who asked for the navigation in flight
    std::shared_ptr<NSURLRequest> inFlightRequest_;
    std::shared_ptr<Inline> inFlightInline_;
    // A navigation an end failed, loaded again by the next reload.
    struct Lost {
        std::shared_ptr<NSURLRequest> request;
        WKNavigationType type = WKNavigationTypeOther;
        std::shared_ptr<Inline> inlineBody;
    };
    std::optional<Lost> lost_;
    std::shared_ptr<NSURLResponse> lastResponse_;
    std::string decidedURL_;
    std::vector<std::string> superseded_;
    std::shared_ptr<Inline> decidedInline_;
    std::vector<std::shared_ptr<NSURLRequest>> history_;
    std::vector<std::function<void()>> waitingForBrowser_;  // main thread: navigations the browser's start holds
    Viewport viewport_;
    // Taps and captures take turns: a capture changes the page's scale and
    // back, and a tap meanwhile lands scaled.
    std::mutex inputMutex_;  // guards the five below
    uint64_t lastSent_ = 0;
    InFlight tapsInFlight_, snapshotsInFlight_;
    std::vector<HeldTap> heldTaps_;
    std::vector<HeldCapture> heldCaptures_;
};
