// The HTTP caching rules of a session's GET data tasks: answering from the
// configuration's URL cache, revalidating stale responses, and storing
// what may be stored. Steps of SessionTaskState (SessionTaskState.h).
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/net/HTTPHeaderValues.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SessionTaskState.h"

using namespace session_internal;

namespace {

// Where a stored response keeps the platform-clock time it was received, so
// its age is measured on one clock (the server's Date only ever enters as a
// difference with its own other dates).
constexpr const char* kReceivedAtKey = "URLCacheReceivedAt";
// Heuristic freshness (Last-Modified only): a tenth of the age it had when
// sent, never more than a day.
constexpr double kHeuristicFraction = 0.1;
constexpr double kHeuristicCap = 24 * 3600;

using HTTPHeaderValues::httpDate;
using HTTPHeaderValues::parseCacheControl;

// Whitelists the statuses whose reply storeThenFinish may keep. A 206 is not among them, as its
// body is only a part and would later be served as the whole; temporary redirects such as 302 and
// 307 are left out as well.
bool cacheableStatus(int status) {
    switch (status) {
        case 200:
        case 203:
        case 204:
        case 300:
        case 301:
        case 308:
        case 410: return true;
        default: return false;
    }
}

// How long the response stays fresh after it was received, in seconds.
double freshnessLifetime(const NSHTTPURLResponse& resp) {
    // The first rule that applies decides: no-cache, then max-age, then Expires, then the
    // Last-Modified heuristic. A result of 0 is never fresh, since isFresh asks for an age
    // strictly below it.
    const auto& h = resp.headerList();
    auto cc = parseCacheControl(headerIn(h, "Cache-Control"));
    if (cc.noCache) return 0;
    if (cc.maxAge >= 0) return cc.maxAge;
    double date = httpDate(headerIn(h, "Date"));
    // Once Expires is present the heuristic is not tried, even when a date cannot be read.
    // Measuring from the server's own Date keeps a wrong server clock out of the result.
    if (hasHeader(h, "Expires")) {
        double expires = httpDate(headerIn(h, "Expires"));
        // An unreadable Expires ("0", "-1") means already expired.
        if (std::isnan(expires) || std::isnan(date)) return 0;
        return std::max(0.0, expires - date);
    }
    double modified = httpDate(headerIn(h, "Last-Modified"));
    // Sent 5 days after its last change, a response stays fresh for 43200 seconds, half a day;
    // after 20 days the tenth would be 2 days, so the cap of 86400 applies.
    if (!std::isnan(modified) && !std::isnan(date) && date > modified)
        return std::min((date - modified) * kHeuristicFraction, kHeuristicCap);
    return 0;
}

// The age is what the Age field reported on arrival plus the time held here. With Age: 100,
// received 50 seconds ago and max-age=120, the age is 150 and the response is stale.
bool isFresh(const NSCachedURLResponse& cached, const NSHTTPURLResponse& resp) {
    Value at = cached.userInfo().isDictionary() ? cached.userInfo()[kReceivedAtKey] : Value();
    // Without our receipt time (a cache of the caller's own filled it) the age is unknown.
    if (!at.isNumber()) return false;
    double initialAge = 0;
    std::string ageText = headerIn(resp.headerList(), "Age");
    // atof yields 0 for text that is no number, and a negative Age is raised to 0, so a bad field
    // cannot make the response look younger than its time in the cache.
    if (!ageText.empty()) initialAge = std::max(0.0, std::atof(ageText.c_str()));
    double age = initialAge + std::max(0.0, PlatformClock::now() - at.doubleValue());
    return age < freshnessLifetime(resp);
}

// A request that names its own validators handles a 304 itself; one that
// asks for no storage is neither answered from nor kept in the cache.
bool requestBypassesCache(const NSURLRequest& req) {
    const auto& h = req.headerList();
    for (const char* name : {"If-None-Match", "If-Modified-Since", "If-Range", "If-Match", "If-Unmodified-Since"})
        if (hasHeader(h, name)) return true;
    return parseCacheControl(headerIn(h, "Cache-Control")).noStore;
}

bool requestWantsRevalidation(const NSURLRequest& req) {
    const auto& h = req.headerList();
    auto cc = parseCacheControl(headerIn(h, "Cache-Control"));
    // A negative maxAge means the field gave none, so only an explicit max-age=0 counts here.
    return cc.noCache || cc.maxAge == 0 || lowercase(headerIn(h, "Pragma")).find("no-cache") != std::string::npos;
}

// The stored response brought up to date by a 304's fields (the body's own
// framing fields stay those of the stored body).
std::shared_ptr<NSHTTPURLResponse> mergedResponse(const NSHTTPURLResponse& stored, const NSHTTPURLResponse& fresh) {
    // Removing and adding are separate passes on purpose. In a single pass, the second of two
    // Set-Cookie fields in the 304 would erase the first one just added. Both passes must skip the
    // same names, or a framing field would be lost or doubled.
    HTTPHeaderList merged = stored.headerList();
    for (auto& [k, v] : fresh.headerList()) {
        std::string name = lowercase(k);
        if (name == "content-length" || name == "transfer-encoding" || name == "content-encoding" ||
            name == "content-type" || name == "content-range")
            continue;
        std::erase_if(merged, [&](const auto& h) { return lowercase(h.first) == name; });
    }
    for (auto& [k, v] : fresh.headerList()) {
        std::string name = lowercase(k);
        if (name == "content-length" || name == "transfer-encoding" || name == "content-encoding" ||
            name == "content-type" || name == "content-range")
            continue;
        merged.emplace_back(k, v);
    }
    // Keeps the stored status and URL, so the receiver sees the original 200, say, and not the
    // 304.
    return NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(stored.URL(), stored.statusCode(),
                                                                               stored.HTTPVersion(), merged);
}

}  // namespace

// The session's policy applies whenever the request has the protocol default, so a request cannot
// use that value to override a stricter session policy.
int SessionTaskState::effectivePolicy(const NSURLSession& s, const NSURLRequest& req) {
    int p = req.cachePolicy();
    return p == NSURLRequestUseProtocolCachePolicy ? s.configuration()->requestCachePolicy() : p;
}

// Only looks: unlike serveFreshFromCache it neither answers the task nor marks an entry for
// revalidation. Null covers every reason not to use the cache, including a stored response that is
// not HTTP.
std::shared_ptr<NSCachedURLResponse> SessionTaskState::freshStoredResponse(const TaskRef& task, const SessionRef& s,
                                                                           const NSURLRequest& req) {
    auto cache = s->configuration()->URLCache();
    if (task->run_->kind != TaskKind::Data || !cache || req.HTTPMethod() != "GET" || requestBypassesCache(req) ||
        requestWantsRevalidation(req))
        return nullptr;
    auto cached = cache->cachedResponseForRequest(req);
    auto http = cached ? std::dynamic_pointer_cast<NSHTTPURLResponse>(cached->response()) : nullptr;
    return http && isFresh(*cached, *http) ? cached : nullptr;
}

// True means the task has been answered or failed here and needs no transfer; false means the
// caller must load. The protocol policy goes on to the freshness rules, while the two
// ReturnCacheData policies take an entry of any age.
bool SessionTaskState::serveFromCache(const TaskRef& task, const SessionRef& s, const NSURLRequest& req) {
    auto& r = *task->run_;
    auto cache = s->configuration()->URLCache();
    int policy = effectivePolicy(*s, req);
    if (!cache || r.kind != TaskKind::Data ||
        (policy != NSURLRequestReturnCacheDataElseLoad && policy != NSURLRequestReturnCacheDataDontLoad &&
         policy != NSURLRequestUseProtocolCachePolicy))
        return false;
    if (policy == NSURLRequestUseProtocolCachePolicy) return serveFreshFromCache(task, s, req);
    auto cached = cache->cachedResponseForRequest(req);
    if (!cached) {
        if (policy != NSURLRequestReturnCacheDataDontLoad) return false;
        // DontLoad forbids the network, so a missing entry is a final failure, and true is
        // returned to keep the caller from loading.
        fail(task, s, NSURLErrorResourceUnavailable);
        return true;
    }
    serveStored(task, s, *cached);
    return true;
}

// Replays the entry through the same head, data and end steps as a transfer. Each step may finish
// the task, so `finished` is checked before the next.
void SessionTaskState::serveStored(const TaskRef& task, const SessionRef& s, const NSCachedURLResponse& cached) {
    auto& r = *task->run_;
    r.keepData = r.dataCompletion != nullptr;
    // Keeps storeThenFinish from storing the entry again: a new receipt time would reset its age,
    // and an entry that is read often would never go stale.
    r.fromCache = true;
    headArrived(task, s, std::dynamic_pointer_cast<NSHTTPURLResponse>(cached.response()), cached.response());
    if (!r.finished) dataArrived(task, s, {cached.data(), nullptr});
    // A default result has error code 0 and no redirect, so it reads as a successful end.
    if (!r.finished) transferDone(task, s, EngineResult{});
}

bool SessionTaskState::serveFreshFromCache(const TaskRef& task, const SessionRef& s, const NSURLRequest& req) {
    auto& r = *task->run_;
    auto cache = s->configuration()->URLCache();
    if (req.HTTPMethod() != "GET" || requestBypassesCache(req)) return false;
    auto cached = cache->cachedResponseForRequest(req);
    auto http = cached ? std::dynamic_pointer_cast<NSHTTPURLResponse>(cached->response()) : nullptr;
    if (!http) return false;
    if (!requestWantsRevalidation(req) && isFresh(*cached, *http)) {
        serveStored(task, s, *cached);
        return true;
    }
    // A false return can still leave a mark: a stale entry with a validator is remembered in
    // `revalidating`, for addValidators to make the request conditional and serveNotModified to
    // use on a 304. Without a validator the server could not confirm the entry, so a plain load
    // follows.
    if (hasHeader(http->headerList(), "ETag") || hasHeader(http->headerList(), "Last-Modified"))
        r.revalidating = cached;
    return false;
}

// Needs `revalidating` to be set. The unchecked cast relies on serveFreshFromCache, which sets it
// only after finding an HTTP response in the entry.
void SessionTaskState::serveNotModified(const TaskRef& task, const SessionRef& s, const NSHTTPURLResponse& reply) {
    auto& r = *task->run_;
    auto cached = r.revalidating;
    auto updated = mergedResponse(static_cast<const NSHTTPURLResponse&>(*cached->response()), reply);
    if (!updated) return fail(task, s, NSURLErrorBadServerResponse);
    r.notModified = true;
    headArrived(task, s, updated, updated);
    // The body comes from the cache, as a 304 carries none. Unlike serveStored, this does not call
    // transferDone, and it leaves `fromCache` alone, so that flag does not stop the updated
    // response from being stored with a new receipt time.
    if (!r.finished) dataArrived(task, s, {cached->data(), nullptr});
}

void SessionTaskState::addValidators(const SessionTaskState& r, HTTPHeaderList& headers) {
    if (!r.revalidating) return;
    auto stored = std::static_pointer_cast<NSHTTPURLResponse>(r.revalidating->response());
    std::string etag = headerIn(stored->headerList(), "ETag");
    std::string modified = headerIn(stored->headerList(), "Last-Modified");
    // serveFreshFromCache marks no entry for a request that names its own validators, so these
    // fields do not double the caller's. Both are sent when the stored response has both.
    if (!etag.empty()) headers.emplace_back("If-None-Match", etag);
    if (!modified.empty()) headers.emplace_back("If-Modified-Since", modified);
}

void SessionTaskState::storeThenFinish(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    auto cache = s->configuration()->URLCache();
    auto req = task->currentRequest();
    auto http = r.attemptResponse;
    // Without `keepData` there is no complete body to store, and a response with "Vary: *" can
    // match no later request. Each of these cases still has to finish the task.
    if (r.fromCache || !r.keepData || !cache || !http || !cacheableStatus(http->statusCode()) ||
        req->HTTPMethod() != "GET" || parseCacheControl(headerIn(req->headerList(), "Cache-Control")).noStore ||
        parseCacheControl(headerIn(http->headerList(), "Cache-Control")).noStore ||
        headerIn(http->headerList(), "Vary") == "*")
        return finish(task, s, Value());
    // The receipt time travels in the entry's user info, where isFresh looks for it; an entry
    // without it is never taken as fresh.
    auto proposed = NSCachedURLResponse::cachedResponseWithResponseData(
        task->response(), sealedBody(r), NSURLCacheStorageAllowed,
        Value::dictionary({{Value::string(kReceivedAtKey), Value::real(PlatformClock::now())}}));
    auto dd = s->dataDelegate();
    // A null choice means the delegate declined, and nothing is stored. The cache is captured too,
    // so it is still there if the answer comes late.
    auto store = [task, cache, req](std::shared_ptr<NSCachedURLResponse> chosen) {
        if (chosen) cache->storeCachedResponseForRequest(chosen, *req);
    };
    // With a completion handler or no data delegate there is nobody to ask, so the proposed entry
    // is stored as it is.
    if (r.dataCompletion || !dd) {
        store(proposed);
        return finish(task, s, Value());
    }
    // The delegate may hold on to the handler for as long as it likes; a weak reference keeps it
    // from holding the session alive with it.
    std::weak_ptr<NSURLSession> weak = s;
    dd->URLSessionDataTaskWillCacheResponseCompletionHandler(
        *s, static_cast<NSURLSessionDataTask&>(*task), proposed,
        [task, weak, store](std::shared_ptr<NSCachedURLResponse> chosen) {
            if (auto s2 = weak.lock())
                s2->deliver([task, s2, store, chosen] {
                    // The task may have ended while the delegate was deciding, or the handler may
                    // be called twice; either way nothing is stored or finished a second time.
                    if (task->run_->finished) return;
                    store(chosen);
                    finish(task, s2, Value());
                });
        });
}
