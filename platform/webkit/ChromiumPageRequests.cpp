// A page's requests: each the browser pauses is decided (documents) and
// loaded by the platform (WebResourceLoader.h), then answered with its bytes
// or failed (ChromiumWebPage.h).
#include "platform/webkit/ChromiumWebPage.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Base64.h"
#include "platform/net/HTTPHeaderValues.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/webkit/ChromiumBrowser.h"
#include "platform/webkit/WebResourceLoader.h"

namespace {

// The request the browser paused, as a platform request.
std::shared_ptr<NSMutableURLRequest> requestFromPaused(const Value& r) {
    auto request = NSMutableURLRequest::requestWithURL(Value::url(r.stringForKey("url")));
    // Null when the URL does not parse. documentRequest() then answers the paused request with
    // "Aborted", loadSubresource() with "Failed".
    if (!request->URL().isURL()) return nullptr;
    request->setHTTPMethod(r.stringForKey("method", "GET"));
    for (auto& [k, v] : r["headers"].entries()) request->setValueForHTTPHeaderField(v, k.str());
    // postDataEntries keep every byte; postData drops what is not UTF-8.
    Bytes body;
    // The entries are joined in their order into one body. With no bytes gathered the body is left
    // unset, so a plain GET does not gain an empty one.
    for (auto& entry : r["postDataEntries"].items()) {
        if (auto bytes = Base64::decode(entry.stringForKey("bytes")))
            body.insert(body.end(), bytes->begin(), bytes->end());
    }
    if (!body.empty()) request->setHTTPBody(Value::data(std::move(body)));
    // A page's own request carries no deadline of the app's: it gets the
    // page's, so none holds its load (and what it gathered) for ever.
    request->setTotalTimeoutInterval(WebResourceLoader::kPageRequestDeadline);
    return request;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// `value` with each fold (a line break, then spaces or tabs) made one space.
std::string unfolded(const std::string& value) {
    // Take "a", CR, LF, two spaces, "b". The "a" is copied; at index 1 the CR LF pair puts
    // lineFeed at 2, index 3 is a space, so one space is written and i jumps to 5. The result is
    // "a b".
    std::string out;
    for (size_t i = 0; i < value.size();) {
        size_t lineFeed = value.compare(i, 2, "\r\n") == 0 ? i + 1 : i;
        // A line break that ends the value, or that another character follows, is no fold. It is
        // copied as it stands, and the check in fieldsTheBrowserTakes() then judges the field.
        if (value[lineFeed] == '\n' && lineFeed + 1 < value.size() &&
            (value[lineFeed + 1] == ' ' || value[lineFeed + 1] == '\t')) {
            out += ' ';
            // When only blanks follow, the search gives npos; min brings that back to the value's
            // length, where the loop ends.
            i = std::min(value.find_first_not_of(" \t", lineFeed + 1), value.size());
            continue;
        }
        out += value[i++];
    }
    return out;
}

// An answer's fields as the browser takes them: it refuses the whole answer
// for one field whose name is no token or whose value holds a CR, LF or NUL.
// The network's answers carry none, but an app's URL protocol, an answer
// cached or a headers file kept before they were left out may: a folded
// value goes on as one line, any other such field is left out.
Fields fieldsTheBrowserTakes(const Fields& fields) {
    Fields taken;
    for (const auto& [name, value] : fields) {
        // Unfolded before the check: a folded value still holds its line break, and the field
        // would be left out instead of going on as one line.
        std::string line = unfolded(value);
        if (HTTPHeaderValues::isFieldName(name) && HTTPHeaderValues::isFieldValue(line))
            taken.emplace_back(name, std::move(line));
    }
    return taken;
}

}  // namespace

// Loads a navigation's document through the platform, not the browser, then shows it by sending
// the browser to a data: URL made of the bytes. The load ends on a thread of the loader's
// choosing, so its result goes to the main queue before it touches the page.
void ChromiumWebPage::beginRouted(uint64_t id, std::shared_ptr<NSURLRequest> request) {
    inlineData_ = 0;
    if (auto host = liveHost()) {
        host->navigationStarted(id, request);
        host->progressChanged(0.1);
    }
    // The agent is set on a copy, so the request the host was just told of stays as it was.
    auto withAgent = request->mutableCopy();
    withAgent->setValueForHTTPHeaderField(Value(settings_.userAgent), "User-Agent");
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    WebResourceLoader::load(withAgent, settings_.appURLLoading, [weak, id](WebResource resource) {
        dispatch_async(dispatch_get_main_queue(), [weak, id, resource] {
            auto self = weak.lock();
            // Checked when the block runs, not when the load ends: a newer navigation may have
            // begun in between. An answer for navigation 4 is dropped once inFlight_ is 5, and so
            // is one for a closed page.
            if (!self || self->closed_ || self->inFlight_ != id) return;
            if (!resource.error.isNil()) {
                self->fail(id, resource.error);
                return;
            }
            self->lastResponse_ = resource.response;
            // These stand when the response is missing or names no type or encoding. Such a
            // document goes on as "data:text/html;charset=UTF-8;base64," and its bytes.
            std::string mime = "text/html", encoding = "UTF-8";
            if (resource.response) {
                Value m = resource.response->MIMEType();
                Value e = resource.response->textEncodingName();
                if (m.isString() && !m.str().empty()) mime = m.str();
                if (e.isString() && !e.str().empty()) encoding = e.str();
            }
            // Set before go(), so code that runs from there already finds this navigation marked
            // as shown from inline data.
            self->inlineData_ = id;
            self->go(id, "data:" + mime + ";charset=" + encoding + ";base64," + Base64::encode(resource.body.bytes()));
        });
    });
}

// Finds who asks for a navigation: the document the frame shows now, not the URL it wants. The top
// frame answers with the page's URL, a frame with a document with its own, and an empty or
// about:blank frame with its parent's. The flag passed to originOfURL() tells whether the asker is
// the top document.
WebMessageFrame ChromiumWebPage::sourceOf(const std::string& frameId, const std::string& topFrame) const {
    if (frameId == topFrame) return WebMessageFrame::originOfURL(NSURL::absoluteString(URL()), true);
    auto shown = frameURLs_.find(frameId);
    if (shown != frameURLs_.end() && !shown->second.empty() && shown->second != "about:blank")
        return WebMessageFrame::originOfURL(shown->second, false);
    // A frame with no document of its own yet: the document that made it asks.
    auto parent = frameParents_.find(frameId);
    // With no parent on record the source stays blank, rather than passing for the top document.
    if (parent == frameParents_.end() || parent->second.empty()) return WebMessageFrame{false, "", "", "", 0};
    // The asker is the parent's document, so a new child of the top frame answers with true, just
    // as the top frame does.
    if (parent->second == topFrame) return WebMessageFrame::originOfURL(NSURL::absoluteString(URL()), true);
    auto parentShown = frameURLs_.find(parent->second);
    return WebMessageFrame::originOfURL(parentShown != frameURLs_.end() ? parentShown->second : "", false);
}

// Puts a URL the browser cannot load before the app's policy. Nothing is loaded whatever the
// answer: an allow is only logged. The question carries navigation number 0 and leaves inFlight_
// alone, so a navigation under way goes on.
void ChromiumWebPage::customScheme(const std::string& url, const std::string& frameId) {
    auto host = liveHost();
    if (!host) return;
    auto request = NSMutableURLRequest::requestWithURL(Value::url(url));
    if (!request->URL().isURL()) return;
    if (auto current = this->request()) request->setMainDocumentURL(current->URL());
    const bool mainFrame = frameId == targetId_;
    host->decidePolicy(
        {request, WKNavigationTypeLinkActivated, mainFrame, false, 0, sourceOf(frameId, targetId_), ""},
        [url](bool allow) {
            if (allow) LogWrite("web page: navigation to " + WebEngine::loggableURL(url) + " dropped (not loadable)");
        });
}

// Decides a main-frame redirect to something other than http or https. The browser's request stays
// paused while the app decides and is aborted either way, since there is no document to answer it
// with. load() posts this to the main queue.
void ChromiumWebPage::schemeRedirect(const SessionRef& ref, const std::string& requestId, uint64_t id, std::string from,
                                     std::string to) {
    auto host = liveHost();
    auto request = NSMutableURLRequest::requestWithURL(Value::url(to));
    // The navigation may have been replaced while this waited on the main queue. The paused
    // request still needs an answer, or the browser would go on holding it.
    if (!host || inFlight_ != id || !request->URL().isURL()) {
        failRequest(ref, requestId, "Aborted");
        return;
    }
    if (auto current = this->request()) request->setMainDocumentURL(current->URL());
    auto self = shared_from_this();
    // Shared by every copy of the handler, so that only the first decision counts even if the host
    // calls it again.
    auto answered = std::make_shared<bool>(false);
    // Asked as a hop of the same navigation: its number, type and asker are kept, and `from` names
    // the URL that redirected.
    host->decidePolicy({request, inFlightType_, true, true, id, inFlightSource_, from}, [=](bool allow) {
        if (*answered) return;
        *answered = true;
        if (self->closed_) return;
        if (allow) LogWrite("web page: navigation to " + WebEngine::loggableURL(to) + " dropped (not loadable)");
        // The navigation is over before its request fails. The comparison leaves a newer
        // navigation's number in place.
        if (self->inFlight_ == id) self->inFlight_ = 0;
        self->failRequest(ref, requestId, "Aborted");
    });
}

// Call this when a decided navigation is replaced. If the browser has not yet asked for its URL,
// the URL is remembered so that documentRequest() aborts the late request instead of taking it for
// a new navigation. An empty decidedURL_ means nothing is still awaited.
void ChromiumWebPage::supersedeDecided() {
    if (!decidedURL_.empty()) superseded_.push_back(decidedURL_);
    // Some of these requests may not come at all, so the list is bounded: a ninth URL pushes out
    // the oldest.
    if (superseded_.size() > 8) superseded_.erase(superseded_.begin());
    decidedURL_.clear();
    decidedInline_ = nullptr;
}

// Sorts a paused document request. The navigation the app already decided is served at once, one
// that was superseded is aborted, and the rest (new navigations, redirect hops, frames) goes to
// the app's policy. The order matters: the decided URL is tested before the superseded ones, as
// both may hold the same URL.
void ChromiumWebPage::documentRequest(const SessionRef& ref, const Value& params) {
    std::string requestId = params.stringForKey("requestId");
    Value paused = params["request"];
    std::string url = paused.stringForKey("url");
    bool mainFrame = ref.top && params.stringForKey("frameId") == ref.target;
    if (mainFrame && inFlight_ != 0 && url == decidedURL_) {
        // The navigation the app decided: its own request (body and all).
        decidedURL_.clear();
        // The app supplied this document itself, so it is answered with status 200 and no load.
        // The pointer is cleared first, so the body is served once and a later request for the
        // same URL takes the usual way.
        if (decidedInline_) {
            auto body = decidedInline_;
            decidedInline_ = nullptr;
            servedFor_ = inFlight_;
            fulfill(ref, requestId, Value::url(url), inFlight_, 200,
                    {{"Content-Type", body->mime + "; charset=" + body->encoding}}, Value::data(body->body));
            return;
        }
        load(ref, requestId, inFlightRequest_, inFlight_);
        return;
    }
    if (mainFrame) {
        // Matched by URL and removed on its first match: one remembered URL aborts one request,
        // and a later visit to the same address is decided normally.
        auto stale = std::find(superseded_.begin(), superseded_.end(), url);
        if (stale != superseded_.end()) {
            superseded_.erase(stale);
            failRequest(ref, requestId, "Aborted");  // already reported cancelled
            return;
        }
    }
    auto request = requestFromPaused(paused);
    auto host = liveHost();
    if (!request || !host) {
        failRequest(ref, requestId, "Aborted");
        return;
    }
    // load() sets redirecting_ when it answers with a 3xx. After navigation 7 gets a 302, both
    // fields are 7, so the next main-frame request is its hop and keeps number 7. Otherwise a new
    // number is taken. A frame's document gets 0, which load() reads as "not the page's
    // navigation".
    bool redirect = mainFrame && inFlight_ != 0 && redirecting_ == inFlight_;
    uint64_t id = mainFrame ? (redirect ? inFlight_ : ++nextNavigation_) : 0;
    WKNavigationType type = redirect ? inFlightType_ : WKNavigationTypeLinkActivated;
    // A hop asks in the name of its navigation's asker; the hop before it answered with the redirect.
    WebMessageFrame source = redirect ? inFlightSource_ : sourceOf(params.stringForKey("frameId"), targetId_);
    // inFlightRequest_ still holds the previous hop here, as it changes only once the app allows
    // this one. For a redirect from A to B to C, the question about C carries B.
    std::string from = redirect && inFlightRequest_ ? NSURL::absoluteString(inFlightRequest_->URL()) : std::string();
    auto self = shared_from_this();
    auto answered = std::make_shared<bool>(false);
    host->decidePolicy({request, type, mainFrame, redirect, id, source, from}, [=](bool allow) {
        if (*answered) return;
        *answered = true;
        if (self->closed_) return;
        // A refused hop ends its navigation. A refused new navigation leaves inFlight_ alone, so
        // the one already under way continues.
        if (!allow) {
            if (redirect && self->inFlight_ == id) self->inFlight_ = 0;
            self->failRequest(ref, requestId, "Aborted");
            return;
        }
        // A frame's document leaves the in-flight fields untouched. Its network id lets
        // requestDropped() stop the load.
        if (!mainFrame) {
            self->load(ref, requestId, request, 0, params.stringForKey("networkId"), self->keptFromTop());
            return;
        }
        // The earlier navigation gives way only now, when the new one is allowed, and
        // replaceInFlight() runs while inFlight_ still names the earlier one. A hop skips this:
        // its navigation has already been announced, and its type and asker stay.
        if (!redirect) {
            self->replaceInFlight(id);
            self->inFlight_ = id;
            self->inFlightType_ = type;
            self->inFlightInline_ = nullptr;
            self->inFlightSource_ = source;
            if (auto h = self->liveHost()) {
                h->navigationStarted(id, request);
                h->progressChanged(0.1);
            }
        }
        self->inFlightRequest_ = request;
        self->load(ref, requestId, request, id);
    });
}

// Images, scripts and the like load without asking the app's policy. With id 0 the load touches no
// navigation state.
void ChromiumWebPage::loadSubresource(const SessionRef& ref, const Value& params) {
    auto request = requestFromPaused(params["request"]);
    std::string requestId = params.stringForKey("requestId");
    if (!request) {
        failRequest(ref, requestId, "Failed");
        return;
    }
    load(ref, requestId, request, 0, params.stringForKey("networkId"));
}

// The browser no longer wants a request. loads_ has three states for it: no entry, so the drop is
// noted for load() to find; a null entry, still starting, whose removal makes load() cancel it; or
// a handle, cancelled here.
void ChromiumWebPage::requestDropped(const SessionRef& ref, const std::string& networkId) {
    std::shared_ptr<WebResourceLoad> load;
    {
        std::lock_guard<std::mutex> lock(loadsMutex_);
        auto it = loads_.find({ref.session, networkId});
        if (it == loads_.end()) {
            // A frame's document may still be before the app's policy.
            droppedEarly_.emplace_back(ref.session, networkId);
            // A drop for a load that already ended is noted too and may match nothing later, so
            // only the newest 64 are kept.
            if (droppedEarly_.size() > 64) droppedEarly_.erase(droppedEarly_.begin());
            return;
        }
        load = std::move(it->second);
        loads_.erase(it);
    }
    // Cancelled after the lock is released, because the load's completion takes the same mutex.
    if (load) load->cancel();
}

// Stops the kept loads of one session, or of all sessions when the name is empty. Entries still
// null are erased as well: load() finds its entry gone and cancels the load itself.
void ChromiumWebPage::stopLoads(const std::string& session) {
    std::vector<std::shared_ptr<WebResourceLoad>> stopped;
    {
        std::lock_guard<std::mutex> lock(loadsMutex_);
        for (auto it = loads_.begin(); it != loads_.end();) {
            if (!session.empty() && it->first.first != session) {
                ++it;
                continue;
            }
            if (it->second) stopped.push_back(std::move(it->second));
            it = loads_.erase(it);
        }
    }
    for (auto& load : stopped) load->cancel();
}

// Runs one request through the platform's loader and answers the browser from its completion, by
// fulfill() or failRequest(). The completion can run before the loader's handle is even stored,
// which is why a kept load is entered as null first and completed at the end. An id other than 0
// ties the result to the page's navigation.
void ChromiumWebPage::load(const SessionRef& ref, const std::string& requestId, std::shared_ptr<NSURLRequest> request,
                           uint64_t id, const std::string& networkId, bool keptFromTop) {
    // Only these loads can be stopped by requestDropped() and stopLoads(). A main-frame navigation
    // is not entered in loads_.
    const bool kept = id == 0 && !networkId.empty();
    const LoadKey key{ref.session, networkId};
    if (kept) {
        // The look for an early drop and the new entry share one lock, so a drop cannot slip
        // between them: it is either found here or finds the entry. A request already dropped
        // needs no answer.
        std::lock_guard<std::mutex> lock(loadsMutex_);
        auto early = std::find(droppedEarly_.begin(), droppedEarly_.end(), key);
        if (early != droppedEarly_.end()) {
            droppedEarly_.erase(early);
            return;
        }
        loads_[key] = nullptr;
    }
    auto withAgent = request->mutableCopy();
    withAgent->setValueForHTTPHeaderField(Value(settings_.userAgent), "User-Agent");
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    auto handle = WebResourceLoader::load(
        withAgent, settings_.appURLLoading,
        [weak, ref, requestId, id, request, kept, key, keptFromTop](WebResource resource) {
            auto self = weak.lock();
            if (!self) return;
            // Taken out before answering, so that a drop arriving now finds no load left to
            // cancel.
            if (kept) {
                std::lock_guard<std::mutex> lock(self->loadsMutex_);
                self->loads_.erase(key);
            }
            if (!resource.error.isNil()) {
                // The platform's error first: the browser's own answer to the
                // failed request reaches main after it.
                if (id != 0)
                    dispatch_async(dispatch_get_main_queue(), [self, id, resource] { self->fail(id, resource.error); });
                self->failRequest(ref, requestId, resource.error.code() == NSURLErrorTimedOut ? "TimedOut" : "Failed");
                return;
            }
            int status = 200;
            std::vector<std::pair<std::string, std::string>> headers;
            // A response that is not HTTP has no status or fields: it goes on as a 200 with its
            // type alone, or text/plain when it names none. No response at all gives a 200 without
            // fields.
            if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(resource.response)) {
                status = http->statusCode();
                for (auto& [k, v] : http->headerList()) headers.emplace_back(k, v);
            } else if (resource.response) {
                Value mime = resource.response->MIMEType();
                headers.emplace_back("Content-Type", mime.isString() ? std::string(mime.str()) : "text/plain");
            }
            // Added beside any policy the server sent, not in its place: browsers enforce every
            // policy an answer carries.
            if (keptFromTop) headers.emplace_back("Content-Security-Policy", frameSandboxPolicy());
            if (id != 0) {
                auto response = resource.response;
                bool isRedirect = status >= 300 && status < 400;
                std::string from = NSURL::absoluteString(request->URL()), to;
                // A relative Location such as "/next" is resolved against the request's own URL.
                // Without a usable one `to` stays empty, and the answer goes on to the browser as
                // it is.
                if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response); http && isRedirect) {
                    Value location = http->valueForHTTPHeaderField("Location");
                    Value next = location.isString() ? NSURL::URLWithStringRelativeToURL(location.str(), request->URL())
                                                     : Value();
                    if (next.isURL()) to = NSURL::absoluteString(next);
                }
                if (!to.empty() && to.rfind("http://", 0) != 0 && to.rfind("https://", 0) != 0) {
                    // The browser would not follow it: the platform decides the hop.
                    dispatch_async(dispatch_get_main_queue(), [self, ref, requestId, id, from, to] {
                        self->schemeRedirect(ref, requestId, id, from, to);
                    });
                    return;
                }
                // Queued before fulfill() sends the answer. When the next hop reaches
                // documentRequest(), redirecting_ has to be set already, or the hop would count as
                // a new navigation.
                dispatch_async(dispatch_get_main_queue(), [self, id, response, isRedirect] {
                    self->lastResponse_ = response;
                    if (self->inFlight_ != id) return;
                    if (isRedirect) {
                        self->redirecting_ = id;
                    } else {
                        self->servedFor_ = id;
                    }
                });
            }
            self->fulfill(ref, requestId, request->URL(), id, status, headers, std::move(resource.body),
                          std::move(resource.hold));
        });
    if (!kept) return;
    bool stopped = false;
    {
        // Ended meanwhile (nothing to stop), or dropped by the browser.
        std::lock_guard<std::mutex> lock(loadsMutex_);
        // A null entry is this load, still running, and takes the handle. No entry means it ended
        // or was dropped; the two cannot be told apart here, so both are cancelled.
        auto it = loads_.find(key);
        if (it != loads_.end() && !it->second) {
            it->second = handle;
        } else {
            stopped = it == loads_.end();
        }
    }
    if (stopped) handle->cancel();
}

// Answers a paused request with status, fields and bytes. If the browser refuses the answer the
// request is still paused, so the reply handler fails it instead of leaving it to hang.
void ChromiumWebPage::fulfill(const SessionRef& ref, const std::string& requestId, const Value& url, uint64_t id,
                              int status, const Fields& headers, Value body, std::shared_ptr<const void> hold) {
    auto browser = ref.browser.lock();
    if (!browser) return;
    // A list of pairs rather than a dictionary, so that repeated fields such as Set-Cookie each
    // reach the browser.
    Value list = Value::mutableArray();
    for (auto& [k, v] : fieldsTheBrowserTakes(headers))
        list.add(Value::dictionary({{"name", Value(k)}, {"value", Value(v)}}));
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    browser->sendWithBody(
        "Fetch.fulfillRequest",
        Value::dictionary({{"requestId", Value(requestId)}, {"responseCode", status}, {"responseHeaders", list}}),
        "body", std::move(body), std::move(hold), ref.session,
        [weak, ref, requestId, url, id, status](const Value&, const Value& error) {
            // An ended browser's error: the page hears of that end as a whole.
            if (error.isNil() || error.domain() == WKErrorDomain) return;
            const std::string said = error.userInfo().stringForKey("NSLocalizedDescription");
            LogWrite("web page: the browser refused the answer to " +
                     WebEngine::loggableURL(NSURL::absoluteString(url)) + " (status " + std::to_string(status) + ": " +
                     said + "); its request fails");
            auto self = weak.lock();
            if (!self) return;
            if (id != 0) {
                // The navigation fails as for a document whose load failed, the
                // platform's error first (the browser's own answer comes after it).
                Value failure =
                    NSURLErrorMake(NSURLErrorBadServerResponse, url, "", "the browser refused the answer: " + said);
                dispatch_async(dispatch_get_main_queue(), [weak, id, failure] {
                    if (auto page = weak.lock()) page->fail(id, failure);
                });
            }
            self->failRequest(ref, requestId, "Failed");
        });
}

// Ends a paused request with one of the browser's own error reasons. Nothing waits for the result:
// a refusal is only logged, and an error in WKErrorDomain, which ChromiumBrowser gives when the
// browser has ended, is passed over.
void ChromiumWebPage::failRequest(const SessionRef& ref, const std::string& requestId, const std::string& reason) {
    if (auto browser = ref.browser.lock())
        browser->send("Fetch.failRequest",
                      Value::dictionary({{"requestId", Value(requestId)}, {"errorReason", Value(reason)}}), ref.session,
                      [](const Value&, const Value& error) {
                          if (error.isNil() || error.domain() == WKErrorDomain) return;
                          LogWrite("web page: the browser refused to fail a request (" +
                                   error.userInfo().stringForKey("NSLocalizedDescription") + ")");
                      });
}
