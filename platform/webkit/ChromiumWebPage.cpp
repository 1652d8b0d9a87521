// A page's session, navigations, events and script bridge
// (ChromiumWebPage.h).
#include "platform/webkit/ChromiumWebPage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/graphics/ImageIO.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/webkit/ChromiumBrowser.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/WebPage.h"
#include "platform/webkit/WebResourceLoader.h"

namespace {

constexpr const char* kBinding = "__pageMessage";
constexpr const char* kSizeBinding = "__pageSize";

bool isHTTPURL(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Reports the document's scroll size once laid out and whenever it changes.
std::string sizeWatch() {
    return std::string("(function(){if(window.__pageSizeWatch)return;window.__pageSizeWatch=true;var report=window.") +
           kSizeBinding +
           ";var last='';function send(){var e=document.documentElement;if(!e)return;var s=e.scrollWidth+','+"
           "e.scrollHeight;if(s!==last){last=s;report(s);}}function watch(){var o=new ResizeObserver(send);"
           "o.observe(document.documentElement);if(document.body)o.observe(document.body);send();}"
           "if(document.readyState==='loading'){document.addEventListener('DOMContentLoaded',watch);}else{watch();}"
           "})();";
}

// Stops, before it commits, a navigation of the top document to a document
// the browser makes without a request (blob:, filesystem:): none of them
// pauses for the platform, and one that commits replaces the game. The
// document's own navigate event is cancellable whatever starts the
// navigation (a link, a tap, a script, a form); the stop sent on the
// browser's report stays behind it for what escapes.
// The app is told of it as of any navigation it cannot load (its policy is
// asked, and the navigation dropped): a message without a handler's name.
std::string madeDocumentStop() {
    return std::string(
               "(function(){if(window!==window.top||!window.navigation||window.__pageMadeStop)return;"
               "window.__pageMadeStop=true;var post=window.") +
           kBinding +
           ";navigation.addEventListener('navigate',function(e){var u=e.destination.url;"
           "if((u.indexOf('blob:')===0||u.indexOf('filesystem:')===0)&&e.cancelable&&!e.downloadRequest){"
           "e.preventDefault();try{post(JSON.stringify([null,u]));}catch(x){}}});})();";
}

// window.webkit.messageHandlers for `names`; the page's own frames also
// report the document's size, and its top document keeps its place.
std::string messageShim(const std::vector<std::string>& names, bool ownFrames = true) {
    Value list = Value::mutableArray();
    for (auto& n : names) list.add(Value(n));
    return "(function(){var names=" + ChromiumBrowser::jsonText(list) + ";var post=window." + kBinding +
           ";var handlers={};names.forEach(function(n){handlers[n]={postMessage:function(b){post(JSON.stringify([n,"
           "b===undefined?null:b]));}};});window.webkit=window.webkit||{};window.webkit.messageHandlers=handlers;"
           "window.open=function(){return null;};})();" +
           (ownFrames ? sizeWatch() + madeDocumentStop() : std::string());
}

WebScriptResult scriptResult(const Value& result, const Value& error) {
    if (!error.isNil())
        return {WebScriptResult::Failed, Value(), error.userInfo().stringForKey("NSLocalizedDescription")};
    Value details = result["exceptionDetails"];
    if (details.isDictionary()) {
        std::string text = details["exception"].stringForKey("description", details.stringForKey("text"));
        return {WebScriptResult::Exception, Value(), text};
    }
    Value remote = result["result"];
    std::string type = remote.stringForKey("type");
    if (type == "undefined") return {};
    Value value = remote["value"];
    if (value.isNil() && type == "object" && remote.stringForKey("subtype") == "null") value = Value::null();
    if (value.isNil()) return {WebScriptResult::Failed, Value(), "result type is unsupported"};
    return {WebScriptResult::Value, value, ""};
}

}  // namespace

bool ChromiumWebPage::attach(bool forNavigation) {
    auto engine = engine_.lock();
    auto browser = engine ? engine->browser() : nullptr;
    if (!browser) return false;
    if (browser == browser_ && !sessionId_.empty() && !crashed_) return true;
    // Its browser ended and the page has not heard it yet (the end is on its
    // way to main): what it showed is gone, and only that end tells the app
    // and brings it back. A script or a picture waits for it; a navigation
    // goes on, as it replaces what was shown.
    if (!forNavigation && browser_ && browser != browser_ && !sessionId_.empty() && !crashed_) return false;
    std::vector<std::string> stale;
    if (browser == browser_ && !targetId_.empty()) stale.push_back(targetId_);
    leaveTarget();
    browser_ = browser;
    for (int tries = 0; tries < kTargetTries; ++tries) {
        if (takeTarget(browser, stale)) {
            crashed_ = false;
            return true;
        }
        if (stale.empty()) break;  // none was made
    }
    for (const auto& target : stale)
        browser->send("Target.closeTarget", Value::dictionary({{"targetId", Value(target)}}), "", nullptr);
    return false;
}

void ChromiumWebPage::leaveTarget() {
    if (browser_ && !sessionId_.empty()) {
        for (auto& child : takeChildren()) browser_->setSink(child, nullptr);
        browser_->setSink(sessionId_, nullptr);
    }
    ++generation_;
    targetId_.clear();
    sessionId_.clear();
    shimId_.clear();
    mainContextId_ = 0;
    contexts_.clear();
}

bool ChromiumWebPage::takeTarget(const std::shared_ptr<ChromiumBrowser>& browser, std::vector<std::string>& stale) {
    Value result;
    const bool made = browser->call("Target.createTarget",
                                    Value::dictionary({{"url", "about:blank"}, {"newWindow", true}}), "", &result);
    // Closed once the new one is there: a browser left without a page ends.
    for (const auto& target : std::exchange(stale, {}))
        browser->send("Target.closeTarget", Value::dictionary({{"targetId", Value(target)}}), "", nullptr);
    if (!made) {
        LogWrite("web engine: the browser made no page in time");
        return false;
    }
    const std::string target = result.stringForKey("targetId");
    stale.push_back(target);  // until it serves
    if (!browser->call("Target.attachToTarget", Value::dictionary({{"targetId", Value(target)}, {"flatten", true}}), "",
                       &result))
        return false;
    targetId_ = target;
    sessionId_ = result.stringForKey("sessionId");
    listen({sessionId_, targetId_, true, browser, generation_});
    if (!setUp(browser)) {
        // Given a page process that ended before the browser noticed (a
        // crashed one's, or its spare, which died with it): every command
        // of the page's own fails there, and a navigation then runs in a new
        // process with none of them, unheard and without the bridge.
        LogWrite("web engine: the browser's new page did not take its setup; another is made");
        leaveTarget();
        return false;
    }
    stale.clear();
    return true;
}

bool ChromiumWebPage::setUp(const std::shared_ptr<ChromiumBrowser>& browser) {
    // Every answer is waited for (one deadline for all): a command the page's
    // process never ran leaves the page without its events or its bridge.
    struct Answers {
        std::mutex mutex;
        std::condition_variable all;
        size_t pending = 0;
        bool failed = false;
    };
    auto answers = std::make_shared<Answers>();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(ChromiumBrowser::kCommandTimeout);
    auto send = [&](const std::string& method, const Value& params) {
        {
            std::lock_guard lock(answers->mutex);
            ++answers->pending;
        }
        browser->send(method, params, sessionId_, [answers](const Value&, const Value& error) {
            std::lock_guard lock(answers->mutex);
            answers->failed |= !error.isNil();
            if (--answers->pending == 0) answers->all.notify_all();
        });
    };
    // Sent back to back: a session runs its commands in order.
    send("Page.enable", Value());
    send("Runtime.enable", Value());
    send("Network.enable", Value());
    send("Fetch.enable", Value::dictionary({{"patterns", Value::array({Value::dictionary({{"urlPattern", "*"}})})}}));
    send("Emulation.setUserAgentOverride", Value::dictionary({{"userAgent", Value(settings_.userAgent)}}));
    send("Runtime.addBinding", Value::dictionary({{"name", kBinding}}));
    send("Runtime.addBinding", Value::dictionary({{"name", kSizeBinding}}));
    // Frames of other sites run in processes of their own, reached only
    // through targets of their own: each is attached paused, and its
    // requests come to the platform like the page's.
    send("Target.setAutoAttach", autoAttach());
    applyViewport();
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (!installShim(std::max(left, 0.0))) return false;
    std::unique_lock lock(answers->mutex);
    return answers->all.wait_until(lock, deadline, [&] { return answers->pending == 0; }) && !answers->failed;
}

uint64_t ChromiumWebPage::loadRequest(std::shared_ptr<NSURLRequest> request) {
    return navigate(request, WKNavigationTypeOther, 0, nullptr);
}

uint64_t ChromiumWebPage::loadData(const Value& data, const std::string& MIMEType, const std::string& encoding,
                                   const Value& baseURL) {
    Value url = baseURL.isURL() ? baseURL : Value::url("about:blank");
    auto request = NSMutableURLRequest::requestWithURL(url);
    Inline body{data.isData() ? data.bytes() : Bytes{}, MIMEType.empty() ? "text/html" : MIMEType,
                encoding.empty() ? "UTF-8" : encoding};
    return navigate(request, WKNavigationTypeOther, 0, std::make_shared<Inline>(std::move(body)));
}

uint64_t ChromiumWebPage::reload() {
    if (lost_) {
        // The navigation an end failed, rather than the document before it.
        const Lost lost = *std::exchange(lost_, std::nullopt);
        return navigate(lost.request, lost.type, 0, lost.inlineBody);
    }
    if (history_.empty()) return 0;
    return navigate(history_.back(), WKNavigationTypeReload, 0, nullptr);
}

uint64_t ChromiumWebPage::goBack() {
    if (history_.size() < 2) return 0;
    return navigate(history_[history_.size() - 2], WKNavigationTypeBackForward, 0, nullptr);
}

void ChromiumWebPage::stopLoading() {
    if (inFlight_ == 0) return;
    if (browser_) browser_->send("Page.stopLoading", Value(), sessionId_, nullptr);
    fail(inFlight_, NSURLErrorMake(NSURLErrorCancelled, URL()));
}

void ChromiumWebPage::evaluate(const std::string& script, std::function<void(WebScriptResult)> completion) {
    auto done = [completion](WebScriptResult r) {
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion, r] { completion(r); });
    };
    if (!attach()) {
        done({WebScriptResult::Failed, Value(), "no browser"});
        return;
    }
    browser_->send("Runtime.evaluate", evaluation(script), sessionId_,
                   [done](const Value& r, const Value& e) { done(scriptResult(r, e)); });
}

WebScriptResult ChromiumWebPage::evaluateSync(const std::string& script) {
    if (!attach()) return {WebScriptResult::Failed, Value(), "no browser"};
    syncWaiting_ = true;
    Value result;
    bool ok =
        browser_->call("Runtime.evaluate", evaluation(script), sessionId_, &result, settings_.syncEvaluationTimeout);
    syncWaiting_ = false;
    if (!ok && result.isNil()) {
        LogWrite("web page: a synchronous script evaluation got no answer in time");
        return {WebScriptResult::Failed, Value(), "timed out"};
    }
    return scriptResult(result, Value());
}

void ChromiumWebPage::setMessageNames(const std::vector<std::string>& names) {
    settings_.messageNames = names;
    if (!sessionId_.empty() && browser_ && browser_->alive()) installShim(ChromiumBrowser::kCommandTimeout);
}

void ChromiumWebPage::close() {
    if (closed_.exchange(true)) return;
    stopLoads("");
    if (browser_ && !sessionId_.empty()) {
        for (auto& child : takeChildren()) browser_->setSink(child, nullptr);
        browser_->setSink(sessionId_, nullptr);
        browser_->send("Target.closeTarget", Value::dictionary({{"targetId", Value(targetId_)}}), "", nullptr);
    }
}

bool ChromiumWebPage::installShim(double timeout) {
    {
        std::lock_guard<std::mutex> lock(childMutex_);
        childShim_ = messageShim(settings_.messageNames, false);
    }
    std::string source = messageShim(settings_.messageNames);
    if (!shimId_.empty())
        browser_->send("Page.removeScriptToEvaluateOnNewDocument", Value::dictionary({{"identifier", Value(shimId_)}}),
                       sessionId_, nullptr);
    Value result;
    const bool answered = browser_->call("Page.addScriptToEvaluateOnNewDocument",
                                         Value::dictionary({{"source", Value(source)}}), sessionId_, &result, timeout);
    shimId_ = result.stringForKey("identifier");
    browser_->send("Runtime.evaluate", Value::dictionary({{"expression", Value(source)}}), sessionId_, nullptr);
    return answered;
}

bool ChromiumWebPage::waitForBrowser(std::function<void()> then) {
    if (waitingForBrowser_.empty()) {
        auto engine = engine_.lock();
        if (!engine || !engine->browserStarting()) return false;
        std::weak_ptr<ChromiumWebEngine> weakEngine = engine;
        std::weak_ptr<ChromiumWebPage> self = weak_from_this();
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weakEngine, self] {
            if (auto e = weakEngine.lock()) e->browser();
            dispatch_async(dispatch_get_main_queue(), [self] {
                auto page = self.lock();
                if (!page) return;
                for (auto& next : std::exchange(page->waitingForBrowser_, {})) next();
            });
        });
    }
    waitingForBrowser_.push_back(std::move(then));
    return true;
}

uint64_t ChromiumWebPage::navigate(std::shared_ptr<NSURLRequest> request, WKNavigationType type, uint64_t id,
                                   std::shared_ptr<Inline> inlineBody) {
    auto host = liveHost();
    if (!host || !request) return 0;
    if (id == 0) id = ++nextNavigation_;
    auto self = weak_from_this();
    auto answered = std::make_shared<bool>(false);
    // The app asks, from no document.
    host->decidePolicy({request, type, true, false, id, WebMessageFrame{true, "", "", "", 0}, ""}, [=](bool allow) {
        if (*answered) return;
        *answered = true;
        auto page = self.lock();
        if (!page || page->closed_ || !allow) return;
        if (!inlineBody && !WebResourceLoader::canLoadURL(request->URL(), page->settings_.appURLLoading)) {
            LogWrite("web page: navigation to " + WebEngine::loggableURL(NSURL::absoluteString(request->URL())) +
                     " dropped (not loadable)");
            return;
        }
        page->begin(id, request, type, inlineBody);
    });
    return id;
}

void ChromiumWebPage::begin(uint64_t id, std::shared_ptr<NSURLRequest> request, WKNavigationType type,
                            std::shared_ptr<Inline> inlineBody, bool mayWaitForBrowser) {
    if (mayWaitForBrowser && waitForBrowser([self = weak_from_this(), id, request, type, inlineBody] {
            if (auto page = self.lock(); page && !page->closed_) page->begin(id, request, type, inlineBody, false);
        }))
        return;
    if (!attach(true)) {
        if (auto host = liveHost()) host->navigationFailed(id, ChromiumBrowser::crashError());
        return;
    }
    replaceInFlight(id);
    supersedeDecided();
    lost_.reset();
    inFlight_ = id;
    inFlightType_ = type;
    inFlightRequest_ = request;
    inFlightInline_ = inlineBody;
    inFlightSource_ = WebMessageFrame{true, "", "", "", 0};
    if (!inlineBody && !isHTTPURL(NSURL::absoluteString(request->URL()))) {
        beginRouted(id, request);
        return;
    }
    decidedURL_ = NSURL::absoluteString(request->URL());
    decidedInline_ = inlineBody;
    inlineData_ = 0;
    std::string target = decidedURL_;
    if (inlineBody && !isHTTPURL(decidedURL_)) {
        // Only http(s) requests pause for us; a document without a web
        // base goes in as a data URL, which the browser loads itself.
        target = "data:" + inlineBody->mime + ";charset=" + inlineBody->encoding + ";base64," +
                 Base64::encode(inlineBody->body);
        decidedURL_.clear();
        decidedInline_ = nullptr;
        inlineData_ = id;
    }
    if (auto host = liveHost()) {
        host->navigationStarted(id, request);
        host->progressChanged(0.1);
    }
    go(id, target);
}

void ChromiumWebPage::go(uint64_t id, const std::string& target) {
    // A navigation the browser gives up on (a scheme it cannot load, a
    // refused request) answers with an error text: fail it, unless it was
    // already decided otherwise, so no load waits for ever.
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    browser_->send("Page.navigate", Value::dictionary({{"url", Value(target)}}), sessionId_,
                   [weak, id](const Value& r, const Value&) {
                       std::string text = r.stringForKey("errorText");
                       if (text.empty()) return;
                       dispatch_async(dispatch_get_main_queue(), [weak, id, text] {
                           auto self = weak.lock();
                           if (!self || self->closed_ || self->inFlight_ != id || self->committedFor_ == id) return;
                           LogWrite("web page: the browser did not load " +
                                    WebEngine::loggableURL(NSURL::absoluteString(self->inFlightRequest_->URL())) +
                                    " (" + text + ")");
                           bool web = isHTTPURL(NSURL::absoluteString(self->inFlightRequest_->URL()));
                           self->fail(id, NSURLErrorMake(web ? NSURLErrorCannotConnectToHost : NSURLErrorUnsupportedURL,
                                                         self->inFlightRequest_->URL()));
                       });
                   });
}

void ChromiumWebPage::replaceInFlight(uint64_t id) {
    if (inFlight_ == 0 || inFlight_ == id) return;
    uint64_t old = inFlight_;
    inFlight_ = 0;
    if (auto host = liveHost()) host->navigationFailed(old, NSURLErrorMake(NSURLErrorCancelled, URL()));
}

void ChromiumWebPage::fail(uint64_t id, const Value& error) {
    if (inFlight_ != id) return;
    inFlight_ = 0;
    if (auto host = liveHost()) {
        host->progressChanged(1.0);
        host->navigationFailed(id, error);
    }
}

void ChromiumWebPage::listen(const SessionRef& ref) {
    auto browser = ref.browser.lock();
    if (!browser) return;
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    browser->setSink(ref.session, [weak, ref](const std::string& method, const Value& params) {
        if (auto page = weak.lock()) page->event(ref, method, params);
    });
}

Value ChromiumWebPage::autoAttach() {
    return Value::dictionary({{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
}

void ChromiumWebPage::attachChild(const SessionRef& parent, const Value& params) {
    auto browser = parent.browser.lock();
    if (!browser) return;
    Value info = params["targetInfo"];
    SessionRef ref{params.stringForKey("sessionId"), info.stringForKey("targetId"), false, parent.browser,
                   parent.generation};
    if (ref.session.empty()) return;
    {
        std::lock_guard<std::mutex> lock(childMutex_);
        if (closed_) return;
        children_.push_back(ref.session);
    }
    listen(ref);
    const std::string& s = ref.session;
    // The target runs once every setup command is answered: a frame in a
    // process of its own can otherwise run its first script before the
    // bridge is installed there (the commands and the commit travel apart).
    std::vector<std::pair<std::string, Value>> setup;
    if (info.stringForKey("type") == "iframe") {
        std::string shim;
        {
            std::lock_guard<std::mutex> lock(childMutex_);
            shim = childShim_;
        }
        setup.emplace_back("Page.enable", Value());
        setup.emplace_back("Runtime.enable", Value());
        setup.emplace_back("Emulation.setUserAgentOverride",
                           Value::dictionary({{"userAgent", Value(settings_.userAgent)}}));
        setup.emplace_back("Runtime.addBinding", Value::dictionary({{"name", kBinding}}));
        setup.emplace_back("Page.addScriptToEvaluateOnNewDocument", Value::dictionary({{"source", Value(shim)}}));
    }
    // Every kind of target: its requests come to the platform, and the
    // browser tells when it drops one (a kind without the domain answers
    // with an error, which changes nothing).
    setup.emplace_back("Network.enable", Value());
    setup.emplace_back("Fetch.enable",
                       Value::dictionary({{"patterns", Value::array({Value::dictionary({{"urlPattern", "*"}})})}}));
    setup.emplace_back("Target.setAutoAttach", autoAttach());
    auto pending = std::make_shared<std::atomic<size_t>>(setup.size());
    std::weak_ptr<ChromiumBrowser> weakBrowser = browser;
    for (const auto& [method, params] : setup)
        browser->send(method, params, s, [pending, weakBrowser, s](const Value&, const Value&) {
            if (pending->fetch_sub(1) != 1) return;
            if (auto b = weakBrowser.lock()) b->send("Runtime.runIfWaitingForDebugger", Value(), s, nullptr);
        });
}

void ChromiumWebPage::detachChild(const SessionRef& parent, const Value& params) {
    std::string session = params.stringForKey("sessionId");
    {
        std::lock_guard<std::mutex> lock(childMutex_);
        std::erase(children_, session);
    }
    if (auto browser = parent.browser.lock()) browser->setSink(session, nullptr);
    stopLoads(session);
}

std::vector<std::string> ChromiumWebPage::takeChildren() {
    std::lock_guard<std::mutex> lock(childMutex_);
    return std::exchange(children_, {});
}

void ChromiumWebPage::event(const SessionRef& ref, const std::string& method, const Value& params) {
    auto browser = ref.browser.lock();
    if (!browser) return;
    if (method == "Target.attachedToTarget") {
        attachChild(ref, params);
        return;
    }
    if (method == "Target.detachedFromTarget") {
        detachChild(ref, params);
        return;
    }
    if (method == "Page.javascriptDialogOpening" && (syncWaiting_ || !ref.top)) {
        browser->send("Page.handleJavaScriptDialog", Value::dictionary({{"accept", true}}), ref.session, nullptr);
        return;
    }
    if (method == "Fetch.requestPaused" && params.stringForKey("resourceType") != "Document") {
        loadSubresource(ref, params);
        return;
    }
    if (method == "Network.loadingFailed" && params["canceled"].boolValue()) {
        requestDropped(ref, params.stringForKey("requestId"));
        return;
    }
    if (method.rfind("Network.", 0) == 0) return;  // nothing else of it is read
    // Each session of the target hears it: the loads of a target the page
    // took since go on.
    if (method == "Inspector.targetCrashed" || method == "Browser.closed") stopLoads(ref.session);
    if (method == "Page.frameRequestedNavigation" && ref.top && params.stringForKey("frameId") == ref.target &&
        !browserLoadsItself(params.stringForKey("url"))) {
        // Only requests of the web's schemes pause for the platform: a
        // document the browser would make from elsewhere (blob:,
        // filesystem:) is stopped before it replaces the page.
        browser->send("Page.stopLoading", Value(), ref.session, nullptr);
    }
    auto self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, ref, method, params] { self->onMain(ref, method, params); });
}

bool ChromiumWebPage::browserLoadsItself(const std::string& url) {
    return isHTTPURL(url) || url.rfind("about:", 0) == 0 || url.rfind("data:", 0) == 0 ||
           url.rfind("javascript:", 0) == 0;
}

bool ChromiumWebPage::current(const SessionRef& ref) const {
    return ref.generation == generation_ && ref.browser.lock() == browser_;
}

void ChromiumWebPage::onMain(const SessionRef& ref, const std::string& method, const Value& params) {
    // What a target the page left still said (on its way to main as the page
    // took another) is not of the page's document: its contexts, its frames,
    // its end.
    if (closed_ || !current(ref)) return;
    if (method.rfind("Runtime.executionContext", 0) == 0) {
        contextEvent(ref, method, params);
    } else if (method == "Runtime.bindingCalled") {
        binding(ref, params);
    } else if (method == "Fetch.requestPaused") {
        documentRequest(ref, params);
    } else if (method == "Page.frameNavigated") {
        Value frame = params["frame"];
        frameURLs_[frame.stringForKey("id")] = frame.stringForKey("url");
        if (frameURLs_.size() > 256) frameURLs_.erase(frameURLs_.begin());
        if (ref.top) mainFrameNavigated(frame, params.stringForKey("type"));
    } else if (method == "Page.frameAttached") {
        frameParents_[params.stringForKey("frameId")] = params.stringForKey("parentFrameId");
        if (frameParents_.size() > 256) frameParents_.erase(frameParents_.begin());
    } else if (method == "Page.frameRequestedNavigation") {
        std::string url = params.stringForKey("url");
        if (ref.top && params.stringForKey("frameId") == ref.target && !browserLoadsItself(url)) finishIfLoaded();
        if (!isHTTPURL(url) && url.rfind("about:", 0) != 0 && url.rfind("data:", 0) != 0)
            customScheme(url, params.stringForKey("frameId"));
    } else if (!ref.top) {
        return;  // the rest concerns the page's own target
    } else if (method == "Page.loadEventFired") {
        if (inFlight_ != 0 && committedFor_ == inFlight_) finish(inFlight_);
    } else if (method == "Page.javascriptDialogOpening") {
        auto self = shared_from_this();
        auto host = liveHost();
        auto answer = [self] {
            if (self->browser_)
                self->browser_->send("Page.handleJavaScriptDialog", Value::dictionary({{"accept", true}}),
                                     self->sessionId_, nullptr);
        };
        if (host) {
            host->alert(params.stringForKey("message"), answer);
        } else {
            answer();
        }
    } else if (method == "Inspector.targetCrashed" || method == "Browser.closed") {
        contentEnded(params["stopped"].boolValue());
    }
}

void ChromiumWebPage::contentEnded(bool stopped) {
    const bool first = !crashed_.exchange(true);
    const uint64_t id = inFlight_;
    if (id != 0 && !stopped && first) lost_ = Lost{inFlightRequest_, inFlightType_, inFlightInline_};
    if (id != 0) fail(id, ChromiumBrowser::crashError());
    // Told once per target, navigation in flight or not, unless the app ended
    // the browser: the page shows nothing until it is loaded again (the
    // navigation that failed, else the document shown).
    if (!first || stopped || (id == 0 && history_.empty())) return;
    if (auto host = liveHost()) host->contentProcessTerminated();
}

void ChromiumWebPage::mainFrameNavigated(const Value& frame, const std::string& type) {
    if (!frame.stringForKey("parentId").empty()) return;
    const std::string url = frame.stringForKey("url");
    if (inlineData_ != 0 && inlineData_ == inFlight_ && url.rfind("data:", 0) == 0) servedFor_ = inFlight_;
    // Only the document this navigation served commits it (the blank
    // page a new target starts with reports in too).
    if (inFlight_ != 0 && servedFor_ == inFlight_ && committedFor_ != inFlight_) {
        committedFor_ = inFlight_;
        commit();
        return;
    }
    if (type == "BackForwardCacheRestore" && isHTTPURL(url)) {
        restoredFromCache(url);
        return;
    }
    if (!browserLoadsItself(url) && url.rfind("chrome-error:", 0) != 0 && !history_.empty()) {
        // One that got past the stop all the same: the app's document
        // comes back rather than a page the app never loaded.
        LogWrite("web page: a document the app did not load replaced the page; it is loaded again");
        navigate(history_.back(), WKNavigationTypeReload, 0, nullptr);
    }
}

// A document of the page's history the browser showed again from its
// back-forward cache: no request paused for it, so the browser's account is
// what tells the shown document.
void ChromiumWebPage::restoredFromCache(const std::string& url) {
    auto sameURL = [&](const std::shared_ptr<NSURLRequest>& r) { return NSURL::absoluteString(r->URL()) == url; };
    if (history_.size() >= 2 && sameURL(history_[history_.size() - 2])) {
        history_.pop_back();
    } else if (history_.empty() || !sameURL(history_.back())) {
        history_.push_back(NSURLRequest::requestWithURL(Value::url(url)));
    }
    auto self = shared_from_this();
    browser_->send("Runtime.evaluate", Value::dictionary({{"expression", "document.title"}, {"returnByValue", true}}),
                   sessionId_, [self](const Value& r, const Value&) {
                       std::string title = r["result"].stringForKey("value");
                       dispatch_async(dispatch_get_main_queue(), [self, title] {
                           if (auto host = self->liveHost()) host->titleChanged(title);
                       });
                   });
}

void ChromiumWebPage::contextEvent(const SessionRef& ref, const std::string& method, const Value& params) {
    if (method == "Runtime.executionContextCreated") {
        Value context = params["context"];
        Value aux = context["auxData"];
        int64_t id = context.integerForKey("id");
        contexts_[{ref.session, id}] = {context.stringForKey("origin"), aux.stringForKey("frameId")};
        if (ref.top && aux.stringForKey("frameId") == ref.target && aux["isDefault"].boolValue()) mainContextId_ = id;
    } else if (method == "Runtime.executionContextDestroyed") {
        int64_t id = params.integerForKey("executionContextId");
        contexts_.erase({ref.session, id});
        if (ref.top && id == mainContextId_) mainContextId_ = 0;
    } else if (method == "Runtime.executionContextsCleared") {
        std::erase_if(contexts_, [&](const auto& entry) { return entry.first.first == ref.session; });
        if (ref.top) mainContextId_ = 0;
    }
}

WebMessageFrame ChromiumWebPage::frameOf(const SessionRef& ref, int64_t contextId) const {
    auto it = contexts_.find({ref.session, contextId});
    if (it == contexts_.end()) return WebMessageFrame{false, "", "", "", 0};
    const bool main = ref.top && it->second.frameId == ref.target;
    WebMessageFrame frame = WebMessageFrame::originOfURL(it->second.origin, main);
    auto url = frameURLs_.find(it->second.frameId);
    frame.URL = url != frameURLs_.end() ? url->second : "";
    return frame;
}

void ChromiumWebPage::binding(const SessionRef& ref, const Value& params) {
    WebMessageFrame frame = frameOf(ref, params.integerForKey("executionContextId"));
    if (params.stringForKey("name") == kSizeBinding) {
        if (!frame.mainFrame) return;  // a frame's own size is not the document's
        std::string payload = params.stringForKey("payload");
        double width = 0, height = 0;
        if (std::sscanf(payload.c_str(), "%lf,%lf", &width, &height) == 2 && width >= 0 && height >= 0)
            if (auto host = liveHost()) host->contentSizeChanged(width, height);
        return;
    }
    if (params.stringForKey("name") != kBinding) return;
    Value pair = NSJSONSerialization::JSONObjectWithBytes(params.stringForKey("payload"));
    if (!pair.isArray() || pair.count() != 2) return;
    if (pair[0].isNull() && pair[1].isString() && frame.mainFrame) {
        customScheme(pair[1].str(), targetId_);  // a navigation the top document's stop held back
    } else if (pair[0].isString()) {
        if (auto host = liveHost()) host->scriptMessage(pair[0].str(), pair[1], frame);
    }
}

Value ChromiumWebPage::evaluation(const std::string& script) const {
    Value params = Value::mutableDictionary({{"expression", Value(script)}, {"returnByValue", true}});
    if (mainContextId_ != 0) params.set("contextId", Value(mainContextId_));
    return params;
}

void ChromiumWebPage::commit() {
    lost_.reset();
    auto request = inFlightRequest_;
    if (inFlightType_ == WKNavigationTypeBackForward && history_.size() >= 2) {
        history_.pop_back();
    } else if (inFlightType_ == WKNavigationTypeReload && !history_.empty()) {
        history_.back() = request;
    } else {
        history_.push_back(request);
    }
    if (auto host = liveHost()) {
        host->navigationCommitted(inFlight_, request, lastResponse_);
        host->progressChanged(0.5);
    }
}

void ChromiumWebPage::finish(uint64_t id) {
    inFlight_ = 0;
    auto self = shared_from_this();
    // The title is read before the page reports in, so it is there at finish.
    browser_->send("Runtime.evaluate", Value::dictionary({{"expression", "document.title"}, {"returnByValue", true}}),
                   sessionId_, [self, id](const Value& r, const Value&) {
                       std::string title = r["result"].stringForKey("value");
                       dispatch_async(dispatch_get_main_queue(), [self, id, title] {
                           auto host = self->liveHost();
                           if (!host) return;
                           host->titleChanged(title);
                           host->progressChanged(1.0);
                           host->navigationFinished(id);
                       });
                   });
}

void ChromiumWebPage::finishIfLoaded() {
    if (!browser_ || inFlight_ == 0 || committedFor_ != inFlight_) return;
    const uint64_t id = inFlight_;
    auto self = shared_from_this();
    browser_->send("Runtime.evaluate",
                   Value::dictionary({{"expression", "document.readyState"}, {"returnByValue", true}}), sessionId_,
                   [self, id](const Value& r, const Value&) {
                       if (r["result"].stringForKey("value") != "complete") return;
                       dispatch_async(dispatch_get_main_queue(), [self, id] {
                           if (!self->closed_ && self->inFlight_ == id && self->committedFor_ == id) self->finish(id);
                       });
                   });
}

const char* ChromiumWebPage::frameSandboxPolicy() {
    // Every sandbox permission but the three that let a frame navigate the
    // top, and the one that lets a window it opens leave the sandbox: such a
    // window could send the frame to a document no request of the app's
    // brings (about:blank written into, a blob: of its own), which would not
    // carry this policy. A frame of the top's origin keeps that origin, its
    // storage and its scripts.
    return "sandbox allow-downloads allow-forms allow-modals allow-orientation-lock allow-pointer-lock allow-popups "
           "allow-presentation allow-same-origin allow-scripts allow-storage-access-by-user-activation";
}

std::shared_ptr<WebPageSession> ChromiumWebEngine::openPage(std::weak_ptr<WebPageHost> host, WebPageSettings settings) {
    return std::make_shared<ChromiumWebPage>(weak_from_this(), std::move(host), std::move(settings));
}
