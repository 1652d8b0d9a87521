// The load of one session task: starting it (through a URL protocol, a
// file, the cache or the engine), what the engine reports, redirects,
// server trust, HTTP Basic challenges and the end. The cache rules and downloads have files of
// their own (URLSessionCaching.cpp, URLSessionDownloads.cpp).
#include "platform/net/SessionTaskState.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Base64.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"

using namespace session_internal;

namespace {

// redirect() counts first and compares afterwards, so the 16th redirect is still followed and the
// 17th fails the task.
constexpr int kMaxRedirects = 16;

// 304 is not among them: onHead() treats it as the answer to a revalidation, or else as an
// ordinary response.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A body gathered on the engine thread for a completion handler.
struct GatheredBody {
    // Has no lock. The engine thread appends to it, and the delegate queue moves it out only in
    // the step queued by the completion event, which comes after the last append.
    Bytes bytes;
    // Serves as a counter and as a flag: a value above zero means that a count report is already
    // queued, so the engine thread adds to it and queues no other.
    std::atomic<int64_t> uncounted{0};  // received but not yet added to the task's counter

    // Room for the announced length up front, so a large body is not copied
    // again and again as it grows; an absurd announcement is not trusted.
    void reserveFor(const HTTPHeaderList& headers) {
        // 64 << 20 is 67108864 bytes. For a larger, missing or unreadable length nothing is
        // reserved and the vector grows as data comes; atoll() gives 0 for text that is no number.
        constexpr int64_t kMaxReserve = 64 << 20;
        for (auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), "Content-Length") == 0) {
                long long n = std::atoll(v.c_str());
                if (n > 0 && n <= kMaxReserve) bytes.reserve(static_cast<size_t>(n));
            }
    }
};

// The extension is compared in lower case, so "A.HTML" gives text/html. A path with no extension
// or an unlisted one gets the general binary type.
std::string mimeTypeForPath(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"}, {".htm", "text/html"},         {".js", "application/javascript"},
        {".css", "text/css"},   {".json", "application/json"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
        {".txt", "text/plain"}, {".xml", "text/xml"},          {".plist", "application/x-plist"},
    };
    std::string ext = lowercase(std::filesystem::path(path).extension().string());
    for (auto& [e, t] : types)
        if (ext == e) return t;
    return "application/octet-stream";
}

}  // namespace

namespace session_internal {

std::string lowercase(std::string s) {
    // The cast to unsigned char is needed because std::tolower() is undefined for negative values,
    // which plain char can hold for bytes above 127.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the first match in list order. An absent field and an empty one both give "", so callers
// that must tell them apart use hasHeader(). The sizes are compared first because strncasecmp()
// looks at name.size() characters only and would let "Content" match "Content-Length".
std::string headerIn(const HTTPHeaderList& headers, std::string_view name) {
    for (auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.c_str(), name.data(), name.size()) == 0) return v;
    return "";
}

bool hasHeader(const HTTPHeaderList& headers, std::string_view name) {
    for (auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.c_str(), name.data(), name.size()) == 0) return true;
    return false;
}

}  // namespace session_internal

// Picks the task recorded in became while that one is alive, otherwise the task itself. The report
// steps call this when they run and not when they are queued, so a report queued before a data
// task became a download still reaches the right task.
SessionTaskState::TaskRef SessionTaskState::owner(const TaskRef& task) {
    auto b = task->run_->became.lock();
    return b ? b : task;
}

// The gate that transfer reports pass on the delegate queue: dropped once the task has finished,
// parked in order while it is suspended, run at once otherwise. The run state is read here without
// a lock, so call it on that queue only.
void SessionTaskState::report(const TaskRef& task, std::function<void()> step) {
    auto& r = *task->run_;
    if (r.finished) return;
    // suspend() has returned but its turn on this queue is still behind what the
    // transfer reported before it: the task is suspended from that return on,
    // so it takes effect here (its own turn then finds it done).
    if (!r.suspended && r.started && task->state() == NSURLSessionTaskStateSuspended) suspendOnQueue(task);
    if (r.suspended) {
        r.parked.push_back(std::move(step));
        return;
    }
    step();
}

// --- the delivery flow --------------------------------------------------------

bool DeliveryFlow::admit(int64_t n) {
    // Tests what is already queued and not the sum with n, so a single chunk can carry the count
    // past the high mark, and an empty queue takes a chunk of whatever size. On false nothing has
    // been counted, so no hold may be made for that chunk.
    if (queued.load() >= kHighWater) {
        waiting = true;
        // The delegate queue may have drained meanwhile without seeing the
        // flag: take it back and go on, unless it was taken (then a wake-up
        // is on its way, and the transfer pauses for it).
        if (queued.load() >= kHighWater || !waiting.exchange(false)) return false;
    }
    int64_t now = queued.fetch_add(n) + n;
    // A failed exchange loads the newer peak into high, so the loop ends as soon as this value is
    // stored or another thread has stored one at least as large.
    int64_t high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
    return true;
}

// Wakes the transfer at the low mark and not just under the high one, so it does not pause and
// resume for every chunk. Taking the flag with exchange() lets only one release, or admit()
// itself, act on it.
void DeliveryFlow::release(int64_t n) {
    int64_t left = queued.fetch_sub(n) - n;
    if (left <= kLowWater && waiting.exchange(false))
        if (uint64_t id = engineId.load()) URLEngine::shared().resumeDelivery(id);
}

// Returns a token that gives back n bytes when its last copy goes. Chunks carry it through queued,
// parked and pending steps, so data nobody has consumed yet still counts against the high mark.
// Hold cannot be copied, which would release the bytes twice.
std::shared_ptr<void> DeliveryFlow::hold(const std::shared_ptr<DeliveryFlow>& flow, int64_t n) {
    struct Hold {
        Hold(std::shared_ptr<DeliveryFlow> f, int64_t bytes) : flow(std::move(f)), n(bytes) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { flow->release(n); }
        std::shared_ptr<DeliveryFlow> flow;
        int64_t n;
    };
    return std::make_shared<Hold>(flow, n);
}

// --- entry points ------------------------------------------------------------

void SessionTaskState::resumeOnQueue(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    if (r.finished) return;
    if (!r.started) {
        r.started = true;
        r.startWall = PlatformClock::now();
        // Fixed once, at the first resume, so redirects and repeated attempts share one deadline
        // and time spent suspended counts. With 600 seconds in the session and 30 in the request
        // the load ends after 30; a request limit of 0 leaves the session's.
        r.resourceDeadline = PlatformClock::deadlineAfter(s->configuration()->timeoutIntervalForResource());
        // The request's own whole-load limit, when it is the earlier one.
        if (auto original = task->originalRequest(); original && original->totalTimeoutInterval() > 0)
            r.resourceDeadline =
                std::min(r.resourceDeadline, PlatformClock::deadlineAfter(original->totalTimeoutInterval()));
        begin(task, s);
        return;
    }
    if (!r.suspended) return;
    r.suspended = false;
    // The engine may go on before the replay below, because what it reports is queued on the
    // delegate queue and so comes after this turn.
    if (r.engineId) URLEngine::shared().resume(r.engineId);
    // Moved to a local list because a replayed step can suspend the task and park further steps.
    // If that happens, the rest of this list goes in front of those, which keeps the order of
    // arrival.
    auto parked = std::move(r.parked);
    r.parked.clear();
    for (size_t i = 0; i < parked.size(); ++i) {
        if (r.finished) return;
        // A callback's suspend() holds from its return on, as in report().
        if (!r.suspended && task->state() == NSURLSessionTaskStateSuspended) suspendOnQueue(task);
        if (r.suspended) {
            // Suspended again by a callback: keep the rest for later.
            r.parked.insert(r.parked.begin(), parked.begin() + static_cast<long>(i), parked.end());
            return;
        }
        parked[i]();
    }
}

// May be called twice for one suspension, once from a report and once from its own turn on the
// queue, hence the early return. A file or protocol load has no engine transfer to pause; for it
// the flag alone makes report() park.
void SessionTaskState::suspendOnQueue(const TaskRef& task) {
    auto& r = *task->run_;
    if (r.finished || r.suspended) return;
    r.suspended = true;
    if (r.engineId) URLEngine::shared().suspend(r.engineId);
}

void SessionTaskState::cancelOnQueue(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    if (r.finished) return;
    // The transfer and the protocol are stopped and forgotten before fail(), so that finish() does
    // not stop them a second time.
    if (r.engineId) URLEngine::shared().cancel(r.engineId);
    r.engineId = 0;
    if (r.protocol) NSURLProtocol::stopLoadingProtocol(r.protocol);
    r.protocol.reset();
    fail(task, s, NSURLErrorCancelled);
}

// --- starting ----------------------------------------------------------------

bool SessionTaskState::startsPlainly(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    if (r.started || r.finished || r.failAtStart || r.streamed) return false;
    // An upload without data in memory gets its body from a stream, and preparing that is left to
    // the normal way.
    if (r.kind == TaskKind::Upload && !r.uploadData.isData()) return false;
    auto req = task->currentRequest();
    if (!req || !req->URL().isURL()) return false;
    std::string scheme = lowercase(NSURL::scheme(req->URL()).value_or(""));
    if (scheme != "http" && scheme != "https") return false;
    // Protocol classes are not asked whether they take the request; their mere presence sends the
    // task the normal way, since asking them belongs to begin().
    if (!s->configuration()->protocolClasses().empty()) return false;
    if (s->usesRegisteredProtocols() && !NSURLProtocol::registeredClasses().empty()) return false;
    int policy = effectivePolicy(*s, *req);
    if (policy == NSURLRequestReturnCacheDataElseLoad || policy == NSURLRequestReturnCacheDataDontLoad) return false;
    // A fresh stored response answers through the delegate: that goes the
    // normal way (a revalidation is a plain transfer).
    return !(policy == NSURLRequestUseProtocolCachePolicy && freshStoredResponse(task, s, *req));
}

// Chooses how the current request is loaded. It runs at the first resume and again after a
// redirect, because the new request may need a different way. Each branch either ends the task or
// hands it to a loader that reports later.
void SessionTaskState::begin(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    if (r.failAtStart) return fail(task, s, r.failAtStart);
    // Both belong to the request loaded before. Left set after a redirect, they would make a 304
    // from the new server count as an answer about the old stored response.
    r.revalidating.reset();
    r.notModified = false;
    auto req = task->currentRequest();
    Value url = req ? req->URL() : Value();
    if (!url.isURL()) return fail(task, s, NSURLErrorBadURL);
    std::string scheme = lowercase(NSURL::scheme(url).value_or(""));
    // Protocols come before the scheme is judged, so they can serve schemes that would otherwise
    // fail as unsupported, and can take over file and web addresses too.
    if (startProtocol(task, s, req)) return;
    if (scheme == "file") return loadFile(task, s, url);
    if (scheme != "http" && scheme != "https") return fail(task, s, NSURLErrorUnsupportedURL);
    if (serveFromCache(task, s, *req)) return;
    // The delegate supplies the stream. The restart flag is false because the protocol and cache
    // steps above are already behind, so the answer leads to launch() and not back here.
    if (r.streamed && !r.uploadStream) return askNewBodyStream(task, s, false);
    launch(task, s);
}

// Asks for a fresh body stream and goes on when it comes: through begin() after a redirect, where
// the way of loading is open again, or straight to launch() at the first start.
void SessionTaskState::askNewBodyStream(const TaskRef& task, const SessionRef& s, bool restart) {
    std::weak_ptr<NSURLSession> weak = s;
    // The delegate may answer later and from another thread, so the work is put on the delegate
    // queue. The session is held weakly, so an answer that is kept or forgotten does not keep it
    // alive.
    auto install = [task, weak, restart](std::shared_ptr<NSInputStream> stream) {
        auto s2 = weak.lock();
        if (!s2) return;
        s2->deliver([task, s2, stream, restart] {
            auto& r = *task->run_;
            if (r.finished) return;
            if (!stream) return fail(task, s2, NSURLErrorRequestBodyStreamExhausted);
            if (r.kind == TaskKind::Upload) {
                r.uploadStream = stream;
            } else {
                // The stream of a task that is no upload belongs to its request. The request is
                // replaced by a changed copy, so whoever still holds the old object sees no
                // change.
                auto next = task->currentRequest()->mutableCopy();
                next->setHTTPBodyStream(stream);
                std::lock_guard lock(task->mutex_);
                task->current_ = next;
            }
            if (restart) begin(task, s2);
            else launch(task, s2);
        });
    };
    if (auto td = s->taskDelegate()) {
        td->URLSessionTaskNeedNewBodyStream(*s, *task, install);
    } else {
        // What the delegate's base body does.
        auto original = task->originalRequest();
        auto stream = original ? original->HTTPBodyStream() : nullptr;
        // The original stream may have been read already, so a copy is sent. With no stream at
        // all, install() gets nullptr and the task fails as having no body left to send.
        install(stream ? stream->copy() : nullptr);
    }
}

// --- URL protocols and files -------------------------------------------------

class SessionTaskState::ProtocolClient : public NSURLProtocolClient {
public:
    // Holds the session weakly: reports from a protocol that outlives the session are dropped in
    // post().
    ProtocolClient(TaskRef task, std::weak_ptr<NSURLSession> session)
        : task_(std::move(task)), session_(std::move(session)) {}
    void URLProtocolWasRedirectedToRequestRedirectResponse(NSURLProtocol&, std::shared_ptr<NSURLRequest> request,
                                                           std::shared_ptr<NSURLResponse>) override {
        post([request](const TaskRef& t, const SessionRef& s) {
            {
                std::lock_guard lock(t->mutex_);
                t->current_ = request;
            }
            // Dropped before begin(), which may give the new request to another protocol, a file
            // or the engine. The redirect is counted for the task's metrics.
            t->run_->protocol.reset();
            ++t->run_->redirects;
            begin(t, s);
        });
    }
    void URLProtocolDidReceiveResponseCacheStoragePolicy(NSURLProtocol&, std::shared_ptr<NSURLResponse> response,
                                                         int) override {
        post([response](const TaskRef& t, const SessionRef& s) {
            // The cast gives nullptr for a response that is not HTTP. headArrived() takes both
            // forms, so such a response still reaches the task and the delegate.
            headArrived(t, s, std::dynamic_pointer_cast<NSHTTPURLResponse>(response), response);
        });
    }
    void URLProtocolDidLoadData(NSURLProtocol&, const Value& data) override {
        // Copied because the step runs later on the delegate queue, when the protocol may be
        // reusing its data. A value that is not data becomes an empty piece.
        Value copy = data.isData() ? data.copy() : Value::data({});
        // No hold goes with the chunk: the delivery flow pauses an engine transfer, and there is
        // none behind a protocol.
        post([copy](const TaskRef& t, const SessionRef& s) { dataArrived(t, s, {copy, nullptr}); });
    }
    void URLProtocolDidFinishLoading(NSURLProtocol&) override {
        post([](const TaskRef& t, const SessionRef& s) { transferDone(t, s, EngineResult{}); });
    }
    void URLProtocolDidFailWithError(NSURLProtocol&, const Value& error) override {
        post([error](const TaskRef& t, const SessionRef& s) {
            // A value that is no error is replaced by a general one, since finish() takes a nil
            // error as success and would hand out the body so far.
            finish(t, s, error.isError() ? error : NSURLErrorMake(NSURLErrorUnknown, t->currentRequest()->URL()));
        });
    }

private:
    // Brings each protocol callback onto the delegate queue and through report(), so suspension
    // and the end of the task apply to protocols as they do to engine transfers.
    void post(std::function<void(const TaskRef&, const SessionRef&)> step) {
        auto s = session_.lock();
        if (!s) return;
        auto task = task_;
        s->deliver([task, s, step] { report(task, [task, s, step] { step(owner(task), s); }); });
    }
    TaskRef task_;
    std::weak_ptr<NSURLSession> session_;
};

// The session's own classes take the place of the registered ones; the two lists are not merged.
// False means that no protocol took the request and begin() goes on with its other ways.
bool SessionTaskState::startProtocol(const TaskRef& task, const SessionRef& s,
                                     const std::shared_ptr<NSURLRequest>& req) {
    auto& r = *task->run_;
    const auto& configured = s->configuration()->protocolClasses();
    if (configured.empty() && !s->usesRegisteredProtocols()) return false;
    auto classes = configured.empty() ? NSURLProtocol::registeredClasses() : configured;
    if (classes.empty()) return false;
    r.keepData = r.dataCompletion != nullptr;
    r.protocol = NSURLProtocol::startLoadingRequest(req, std::make_shared<ProtocolClient>(task, s), classes);
    return r.protocol != nullptr;
}

void SessionTaskState::loadFile(const TaskRef& task, const SessionRef& s, const Value& url) {
    std::string path = NSURL::path(url);
    std::error_code ec;
    // The error code overload reports a missing path as false instead of throwing. Testing before
    // the open also keeps fopen() away from a named pipe, where it would wait for a writer.
    if (!std::filesystem::is_regular_file(path, ec)) return fail(task, s, NSURLErrorFileDoesNotExist);
    // Opened before the response: what the response promises is read even if
    // the file is removed while the delegate makes its body wait.
    std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
        if (f) std::fclose(f);
    });
    struct stat info {};
    // Checked again on the open file, since the path may have changed after the first test. The
    // null test comes first because fileno() needs a valid stream.
    if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(task, s, NSURLErrorFileDoesNotExist);
    // The size is known before a byte is read: a delegate that makes the
    // body wait for room keeps none of it in memory meanwhile.
    auto response = NSURLResponse::responseWithURL(url, mimeTypeForPath(path), static_cast<int64_t>(info.st_size), "");
    task->run_->keepData = task->run_->dataCompletion != nullptr;
    headArrived(task, s, nullptr, response);
    auto& r = *task->run_;
    // headArrived() can end the task, for example when a download file cannot be opened. It can
    // also leave a question to the delegate open; then the open file waits in pendingFile until
    // applyDisposition() reads it.
    if (r.finished) return;
    if (r.awaitingDisposition) {
        r.pendingFile = std::move(file);
        return;
    }
    readFile(task, s, file);
}

// Reads the whole file in pieces of 65536 bytes and delivers it as one chunk. An empty file gives
// no data callback, only the end; after a read error the part already read is not delivered.
void SessionTaskState::readFile(const TaskRef& task, const SessionRef& s, const std::shared_ptr<std::FILE>& file) {
    Bytes content;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        content.insert(content.end(), buffer, buffer + n);
    if (std::ferror(file.get())) return fail(task, s, NSURLErrorResourceUnavailable);
    if (!content.empty()) dataArrived(task, s, {Value::data(std::move(content)), nullptr});
    // A report of its own: the delegate may have suspended the task on the body.
    report(task, [task, s] { transferDone(task, s, EngineResult{}); });
}

// --- the engine --------------------------------------------------------------

void SessionTaskState::launch(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    if (r.finished) return;
    auto req = task->currentRequest();
    EngineRequest e;
    e.url = req->URL().absoluteString();
    e.method = req->HTTPMethod();
    e.headers = requestHeaders(task, *s, *req);
    // A request that kept the default time-out takes the session's.
    double sessionTimeout = s->configuration()->timeoutIntervalForRequest();
    // The value 60 stands for "not set". With 15 in the session, a request with 60 gets 15 and one
    // with 20 keeps 20; a result of zero or less becomes 60.
    e.timeout = req->timeoutInterval() != 60 ? req->timeoutInterval() : sessionTimeout;
    if (e.timeout <= 0) e.timeout = 60;
    if (r.resourceDeadline != PlatformClock::kForever) e.resourceDeadline = r.resourceDeadline;
    e.poolKey = s->poolKey();
    if (!attachBody(task, *req, e)) return fail(task, s, NSURLErrorFileDoesNotExist);
    reportExpectedUpload(task, s, e);
    bool https = lowercase(NSURL::scheme(req->URL()).value_or("")) == "https";
    e.approvedLeaf = r.approvedLeaf;
    // A delegate hears of every new server (its methods' base bodies perform
    // default handling); without one the engine decides in the handshake.
    e.askTrust = https && r.approvedLeaf.empty() && !r.trustDefault && s->delegateForCallbacks() != nullptr;
    // The body is kept for a completion handler, or for the cache when a GET could be stored
    // there. Downloads go to a file and are not kept in memory.
    r.keepData = r.dataCompletion != nullptr ||
                 (r.kind != TaskKind::Download && s->configuration()->URLCache() && e.method == "GET" &&
                  effectivePolicy(*s, *req) != NSURLRequestReloadIgnoringLocalCacheData);
    // These describe the response of the attempt before. A redirecting or authenticating flag left
    // set would make onData() hold back the body of the new response.
    r.redirecting = false;
    r.authenticating = false;
    r.heldBody.clear();
    r.attemptResponse.reset();
    r.engineId = URLEngine::shared().start(std::move(e), engineEvents(task, s));
    // release() wakes the transfer by this number, so the flow must follow each new attempt.
    r.flow->engineId = r.engineId;
    // The task may have been suspended between two attempts, for example while the delegate was
    // thinking about a challenge, when there was no transfer to pause.
    if (r.suspended) URLEngine::shared().suspend(r.engineId);
}

// The request's own fields win: the session's additional fields, the stored Basic credentials and
// the cookies are each added only where the request does not already set that field.
HTTPHeaderList SessionTaskState::requestHeaders(const TaskRef& task, const NSURLSession& s, const NSURLRequest& req) {
    auto& r = *task->run_;
    HTTPHeaderList headers;
    for (auto& [k, v] : s.configuration()->HTTPAdditionalHeaders().entries())
        if (k.isString() && !req.valueForHTTPHeaderField(k.str()))
            headers.emplace_back(k.str(), v.isString() ? v.str() : v.description());
    for (auto& h : req.headerList()) headers.push_back(h);
    // Credentials go only to the scheme, host and port that asked for them. After a redirect from
    // port 443 to port 8443 of the same host they stay behind.
    if (!r.basicAuthorization.empty() && originOf(req.URL()) == r.basicOrigin &&
        !req.valueForHTTPHeaderField("Authorization"))
        headers.emplace_back("Authorization", r.basicAuthorization);
    addValidators(r, headers);
    addResumeRange(r, headers);
    auto jar = cookieJar(s, req);
    if (jar && !req.valueForHTTPHeaderField("Cookie")) {
        Value fields = NSHTTPCookie::requestHeaderFieldsWithCookies(jar->cookiesForURL(req.URL()));
        if (fields.count()) headers.emplace_back("Cookie", fields["Cookie"].str());
    }
    return headers;
}

// An upload takes its body from the task and ignores the one in the request; other tasks use the
// request's data, or else its stream. The result is false only for an upload from a file whose
// length is unknown.
bool SessionTaskState::attachBody(const TaskRef& task, const NSURLRequest& req, EngineRequest& e) {
    auto& r = *task->run_;
    if (r.kind == TaskKind::Upload) {
        if (r.uploadData.isData()) e.body = r.uploadData;
        else e.stream = r.uploadStream;
    } else if (req.HTTPBody().isData()) {
        e.body = req.HTTPBody();
    } else if (req.HTTPBodyStream()) {
        e.stream = req.HTTPBodyStream();
    }
    // Remembers which stream this attempt reads, so that applyRedirect() can tell a used stream
    // from a fresh one.
    r.sentStream = e.stream;
    // A file that could not be opened has no length; a streamed body need not have one.
    return !(r.kind == TaskKind::Upload && e.stream && !r.streamed && e.stream->knownLength() < 0);
}

void SessionTaskState::reportExpectedUpload(const TaskRef& task, const SessionRef& s, const EngineRequest& e) {
    // A negative length from the stream means unknown and is passed on as it is; a request without
    // a body expects 0 bytes.
    int64_t expectedUp = e.body.isData() ? static_cast<int64_t>(e.body.bytes().size())
                         : e.stream      ? e.stream->knownLength()
                                         : 0;
    if (!task->run_->launchingInline) {
        task->setCountOfBytesExpectedToSend(expectedUp);
    } else if (task->countOfBytesExpectedToSend() != expectedUp) {
        // Observers hear of it on the delegate queue, as of every change.
        s->deliver([task, expectedUp] { task->setCountOfBytesExpectedToSend(expectedUp); });
    }
}

// Builds the callbacks for one attempt. They run on the engine's side and leave the task alone;
// each queues a step that goes through report() and, where a task-specific handler follows, looks
// up the owner only when it runs.
EngineEvents SessionTaskState::engineEvents(const TaskRef& task, const SessionRef& s) {
    // Taken now, because a later redirect changes the current request while this attempt's
    // response must carry the address it was sent to.
    Value url = task->currentRequest()->URL();
    EngineEvents ev;
    // A completion handler sees the body only at the end: it is gathered
    // here on the engine thread, and only byte counts travel meanwhile.
    bool gather = task->run_->dataCompletion != nullptr;
    auto gathered = std::make_shared<GatheredBody>();
    auto flow = task->run_->flow;
    ev.response = [task, s, url, gather, gathered](int status, const std::string& version,
                                                   const HTTPHeaderList& headers) {
        if (gather) gathered->reserveFor(headers);
        auto resp = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(url, status, version, headers);
        s->deliver([task, s, resp] { report(task, [task, s, resp] { onHead(owner(task), s, resp); }); });
    };
    ev.data = [task, s, gather, gathered, flow](const uint8_t* bytes, size_t size) {
        if (gather) {
            gathered->bytes.insert(gathered->bytes.end(), bytes, bytes + size);
            // One count report in flight at a time: a body that arrives in
            // many pieces costs the delegate queue one wake-up, not one each.
            if (gathered->uncounted.fetch_add(static_cast<int64_t>(size)) == 0)
                s->deliver([task, s, gathered] {
                    // Takes all that has arrived since the report was queued. Pieces of 1000, 500
                    // and 200 bytes before its turn are counted as one change of 1700; the next
                    // piece then finds zero and queues a new report.
                    report(task, [task, gathered] { countReceived(task, gathered->uncounted.exchange(0)); });
                });
            return true;
        }
        auto n = static_cast<int64_t>(size);
        // False tells the engine to hold the data back. release() wakes it through
        // resumeDelivery() once enough queued data has been consumed.
        if (!flow->admit(n)) return false;
        // Made only after admit() has counted the same n bytes, so that the release in its
        // destructor balances exactly.
        BodyChunk chunk{Value::data(bytes, size), DeliveryFlow::hold(flow, n)};
        s->deliver([task, s, chunk] { report(task, [task, s, chunk] { onData(owner(task), s, chunk); }); });
        return true;
    };
    ev.sent = [task, s](int64_t now, int64_t total, int64_t expected) {
        s->deliver([task, s, now, total, expected] {
            report(task, [task, s, now, total, expected] { onSent(owner(task), s, now, total, expected); });
        });
    };
    // The handshake waits this long (real time, a bound on how long every
    // other transfer waits with it) for the delegate's answer, then goes on
    // without it: the transfer ends undecided and starts again when it comes.
    ev.trust = [task, s](const SecTrustRef& trust) {
        constexpr auto kAnswerWait = std::chrono::milliseconds(10);
        auto ask = std::make_shared<TrustAsk>();
        bool soon = s->deliverAtOnce(
            [task, s, trust, ask] { report(task, [task, s, trust, ask] { askTrust(owner(task), s, trust, ask); }); });
        // The answer and the giving up are decided under one mutex. Either the verdict is used in
        // this handshake, or gaveUp is set and the handler keeps its answer for a second
        // connection; both cannot happen.
        std::unique_lock lock(ask->mutex);
        if (soon) ask->answeredCv.wait_for(lock, kAnswerWait, [&] { return ask->answered; });
        if (!ask->answered) ask->gaveUp = true;
        return ask->answered ? ask->verdict : TrustVerdict::Undecided;
    };
    ev.complete = [task, s, gather, gathered](const EngineResult& result) {
        s->deliver([task, s, result, gather, gathered] {
            report(task, [task, s, result, gather, gathered] {
                // The engine wrote its last byte before reporting the end.
                if (gather) {
                    // Adds what no count report has taken yet, so the task's counter is complete
                    // before the end is announced.
                    countReceived(task, gathered->uncounted.exchange(0));
                    // After a 304 the body is the stored one, already in place.
                    if (!task->run_->notModified) task->run_->accumulated = std::move(gathered->bytes);
                }
                onComplete(owner(task), s, result);
            });
        });
    };
    return ev;
}

// --- engine reports ----------------------------------------------------------

std::shared_ptr<NSHTTPCookieStorage> SessionTaskState::cookieJar(const NSURLSession& s, const NSURLRequest& req) {
    // The session and the request can each switch cookies off. The null result then stops both
    // sending them in requestHeaders() and storing them in onHead().
    auto config = s.configuration();
    if (!config->HTTPShouldSetCookies() || !req.HTTPShouldHandleCookies()) return nullptr;
    return config->HTTPCookieStorage();
}

// Sorts a response by what must happen next. Cookies are stored first, because those set by a
// redirect or a 401 have to be there when the following request is built.
void SessionTaskState::onHead(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSHTTPURLResponse> resp) {
    auto& r = *task->run_;
    if (r.finished || !resp) return;
    auto req = task->currentRequest();
    // Most responses set no cookie: the field dictionary the parser reads is
    // built only for those that do (it cost more than the rest of the head).
    if (auto jar = cookieJar(*s, *req); jar && hasHeader(resp->headerList(), "Set-Cookie"))
        jar->setCookiesForURLMainDocumentURL(
            NSHTTPCookie::cookiesWithResponseHeaderFieldsForURL(resp->allHeaderFields(), resp->URL()), resp->URL(),
            req->mainDocumentURL());
    // Only a 304 to a revalidation of our own is answered from the cache. If the caller made the
    // request conditional, the 304 is the response it gets.
    if (r.revalidating && resp->statusCode() == 304) return serveNotModified(task, s, *resp);
    if (isRedirectStatus(resp->statusCode()) && resp->valueForHTTPHeaderField("Location")) {
        // The delegate is not told yet. The head waits in attemptResponse and the body in heldBody
        // until onComplete() follows the redirect, or refuseRedirect() delivers them as the final
        // response.
        r.redirecting = true;
        r.attemptResponse = resp;
        return;
    }
    // Only a task-level delegate hears of Basic challenges; for any other the 401 is the response.
    if (resp->statusCode() == 401 && basicRealm(*resp) && s->taskDelegate()) {
        r.authenticating = true;
        r.attemptResponse = resp;
        return;
    }
    headArrived(task, s, resp, resp);
}

// The common point for heads from the engine, files and protocols. It publishes the response
// first, then opens the download file, lets the body flow, or asks the data delegate what to do.
void SessionTaskState::headArrived(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSHTTPURLResponse> http,
                                   std::shared_ptr<NSURLResponse> resp) {
    auto& r = *task->run_;
    r.attemptResponse = http;
    {
        std::lock_guard lock(task->mutex_);
        task->response_ = resp;
    }
    // Without a response the expected count is -1, for unknown.
    task->setCountOfBytesExpectedToReceive(resp ? resp->expectedContentLength() : -1);
    if (r.kind == TaskKind::Download) return openDownloadFile(task, s, http.get());
    auto dd = s->dataDelegate();
    if (r.dataCompletion || !dd) return;
    // Data arriving until the answer (which comes through the delegate queue)
    // waits in `pending`, in order.
    r.awaitingDisposition = true;
    // The answer is put on the delegate queue even when it is given inside the call, so it is
    // applied after this turn. A handler kept by the delegate does not keep the session alive.
    std::weak_ptr<NSURLSession> weak = s;
    dd->URLSessionDataTaskDidReceiveResponseCompletionHandler(
        *s, static_cast<NSURLSessionDataTask&>(*task), resp, [task, weak](int disposition) {
            if (auto s2 = weak.lock())
                s2->deliver([task, s2, disposition] { applyDisposition(task, s2, disposition); });
        });
}

// Applies the delegate's answer and then lets out what waited, in order: the body pieces, a file
// still to be read, the end. The flag is cleared at the start, so a second answer has no effect.
void SessionTaskState::applyDisposition(const TaskRef& dataTask, const SessionRef& s, int disposition) {
    auto& r = *dataTask->run_;
    if (r.finished || !r.awaitingDisposition) return;
    r.awaitingDisposition = false;
    if (disposition == NSURLSessionResponseCancel) return cancelOnQueue(dataTask, s);
    // Only a plain data task can become a download; an upload goes on as allowed.
    TaskRef task = dataTask;
    if (disposition == NSURLSessionResponseBecomeDownload && r.kind == TaskKind::Data) {
        task = becomeDownload(dataTask, s);
        // The change into a download can itself end the task, and then nothing that waited may be
        // delivered.
        if (r.finished) return;
    }
    auto pending = std::move(r.pending);
    r.pending.clear();
    // Each as a report of its own: a delegate that suspends the task on a
    // piece hears nothing more, the end included, until it resumes it.
    for (auto& chunk : pending) report(task, [task, s, chunk] { deliverData(task, s, chunk.data); });
    // Returns here because readFile() reports the end of its own load; the pending completion
    // below belongs to engine and protocol loads.
    if (auto file = std::exchange(r.pendingFile, nullptr))
        return report(task, [task, s, file] { readFile(task, s, file); });
    if (r.completionPending) {
        r.completionPending = false;
        report(task, [task, s] { succeed(task, s); });
    }
}

// A 304 may still bring bytes, and they are dropped, because the stored body is already in place.
// The body of a redirect or a 401 is held, since it is needed if that response turns out to be the
// final one.
void SessionTaskState::onData(const TaskRef& task, const SessionRef& s, const BodyChunk& chunk) {
    auto& r = *task->run_;
    // Data queued before a cancel is dropped, so that the end comes at once.
    if (r.finished || r.notModified || r.flow->cancelled) return;
    if (r.redirecting || r.authenticating) {
        r.heldBody.push_back({chunk.data, nullptr});  // its hold released: the transfer goes on to its end
        return;
    }
    dataArrived(task, s, chunk);
}

void SessionTaskState::dataArrived(const TaskRef& task, const SessionRef& s, const BodyChunk& chunk) {
    auto& r = *task->run_;
    if (r.awaitingDisposition) {
        // The chunk keeps its hold while it waits, so a delegate that is slow to answer pauses the
        // transfer at the high mark instead of letting the body pile up.
        r.pending.push_back(chunk);
        return;
    }
    deliverData(task, s, chunk.data);
}

// Counts the bytes, then passes them to the download file, to the kept body and to the data
// delegate, as the task needs. With a completion handler the delegate gets no pieces.
void SessionTaskState::deliverData(const TaskRef& task, const SessionRef& s, const Value& chunk) {
    auto& r = *task->run_;
    const Bytes& bytes = chunk.bytes();
    int64_t total = task->countOfBytesReceived() + static_cast<int64_t>(bytes.size());
    task->setCountOfBytesReceived(total);
    if (r.kind == TaskKind::Download) return writeDownloadChunk(task, s, bytes, total);
    if (r.keepData) {
        r.accumulated.insert(r.accumulated.end(), bytes.begin(), bytes.end());
        // Kept for the cache alone: past what the cache would keep it is let
        // go (a subclass may keep responses its own way, so its bodies stay).
        auto cache = r.dataCompletion ? nullptr : s->configuration()->URLCache();
        if (cache && cache->getClass() == NSURLCache::staticClass() &&
            r.accumulated.size() > cache->largestKeptEntry()) {
            // Assigning a new vector gives the memory back, where clear() would keep the capacity.
            // With keepData off, the rest of the body is only passed on. A limit of 1000 bytes
            // drops the body when 1001 have been gathered.
            r.accumulated = Bytes();
            r.keepData = false;
        }
        r.flow->kept = static_cast<int64_t>(r.accumulated.size());
    }
    if (r.dataCompletion) return;
    if (auto dd = s->dataDelegate())
        dd->URLSessionDataTaskDidReceiveData(*s, static_cast<NSURLSessionDataTask&>(*task), chunk);
}

void SessionTaskState::countReceived(const TaskRef& task, int64_t n) {
    // The last count report has often taken everything already; returning on zero then avoids
    // announcing a change that is none.
    if (task->run_->finished || n == 0) return;
    task->setCountOfBytesReceived(task->countOfBytesReceived() + n);
}

// A negative expected length means unknown and is turned into the constant that delegates know for
// it.
void SessionTaskState::onSent(const TaskRef& task, const SessionRef& s, int64_t now, int64_t total, int64_t expected) {
    auto& r = *task->run_;
    if (r.finished) return;
    task->setCountOfBytesSent(total);
    if (auto td = s->taskDelegate())
        td->URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(
            *s, *task, now, total, expected >= 0 ? expected : NSURLSessionTransferSizeUnknown);
}

// Decides what the end of one attempt means for the task: ask about trust, fail, ask for
// credentials, follow a redirect, or finish. The order matters, since a transfer that stopped for
// trust has no usable response, and an error outranks a held redirect or 401.
void SessionTaskState::onComplete(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
    auto& r = *task->run_;
    if (r.finished) return;
    // The transfer is over, so later calls to suspend, cancel or finish must not address it.
    r.engineId = 0;
    // When the delegate was already asked during the handshake, its answer is awaited and not
    // asked for twice. The ask is cleared in every case, because it belongs to this transfer.
    if (auto ask = std::exchange(r.trustAsk, nullptr); ask && result.trustPending) return trustAskEnded(task, s, ask);
    if (result.trustPending) return challenge(task, s, result);
    if (result.errorCode == NSURLErrorServerCertificateUntrusted) return failTrust(task, s, result.trust);
    if (result.errorCode) {
        auto req = task->currentRequest();
        return finish(task, s, NSURLErrorMake(result.errorCode, req ? req->URL() : Value(), "", result.errorText));
    }
    if (r.authenticating) return basicChallenge(task, s, result);
    // Without an address from the engine there is nothing to follow, and the redirect response
    // itself goes to the delegate.
    if (r.redirecting && !result.redirectURL.empty()) return redirect(task, s, result);
    if (r.redirecting) return refuseRedirect(task, s, result);
    transferDone(task, s, result);
}

void SessionTaskState::transferDone(const TaskRef& task, const SessionRef& s, const EngineResult&) {
    auto& r = *task->run_;
    // The end must not overtake the delegate's answer or the body waiting for it;
    // applyDisposition() picks the flag up.
    if (r.awaitingDisposition) {
        r.completionPending = true;
        return;
    }
    succeed(task, s);
}

// --- redirects ---------------------------------------------------------------

void SessionTaskState::redirect(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
    auto& r = *task->run_;
    if (++r.redirects > kMaxRedirects) return fail(task, s, NSURLErrorHTTPTooManyRedirects);
    Value target = Value::url(result.redirectURL);
    // A server may send the client only to other web addresses, never to
    // its local files.
    std::string scheme = target.isURL() ? lowercase(NSURL::scheme(target).value_or("")) : "";
    // The redirect response then becomes the final one, with its held body, and the task does not
    // fail.
    if (scheme != "http" && scheme != "https") return refuseRedirect(task, s, result);
    auto next = task->currentRequest()->mutableCopy();
    // Credentials are for the server that asked for them, never for the
    // one it sends the client on to.
    if (originOf(target) != originOf(next->URL())) next->setValueForHTTPHeaderField(Value(), "Authorization");
    // Set only after the origins have been compared above, which needs the old address still in
    // the request.
    next->setURL(target);
    int status = r.attemptResponse->statusCode();
    // A 303 turns everything but HEAD into GET, while 301 and 302 do so only for POST: a PUT
    // answered with 302 stays a PUT. 307 and 308 keep method and body.
    bool toGet =
        status == 303 ? next->HTTPMethod() != "HEAD" : (status == 301 || status == 302) && next->HTTPMethod() == "POST";
    if (toGet) {
        next->setHTTPMethod("GET");
        next->setHTTPBody(Value());
        next->setHTTPBodyStream(nullptr);
        next->setValueForHTTPHeaderField(Value(), "Content-Type");
        next->setValueForHTTPHeaderField(Value(), "Content-Length");
        // The body of an upload is kept in the run and not in the request, so it has to be cleared
        // here too, or attachBody() would send it with the GET.
        if (r.kind == TaskKind::Upload) {
            r.uploadData = Value();
            r.uploadStream.reset();
        }
    }
    auto td = s->taskDelegate();
    std::shared_ptr<NSURLRequest> proposed = next;
    if (!td) return applyRedirect(task, s, proposed, result);
    std::weak_ptr<NSURLSession> weak = s;
    td->URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        *s, *task, r.attemptResponse, proposed, [task, weak, result](std::shared_ptr<NSURLRequest> chosen) {
            if (auto s2 = weak.lock())
                s2->deliver([task, s2, chosen, result] { applyRedirect(task, s2, chosen, result); });
        });
}

// Takes the request the delegate chose, or the proposed one when there is no task delegate. A null
// choice means that the redirect is not followed.
void SessionTaskState::applyRedirect(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSURLRequest> chosen,
                                     const EngineResult& result) {
    auto& r = *task->run_;
    if (r.finished) return;
    if (!chosen) return refuseRedirect(task, s, result);
    {
        std::lock_guard lock(task->mutex_);
        // Copied, so that a delegate that keeps the object and changes it later does not change
        // the running load.
        task->current_ = chosen->copy();
    }
    // A trust decision was for the old server; the new one is asked anew.
    r.approvedLeaf.clear();
    r.trustDefault = false;
    // A body stream already sent is sent again from the start: an upload's
    // file is reopened; any other stream comes from the delegate.
    if (r.sentStream && r.kind == TaskKind::Upload && r.uploadStream == r.sentStream && !r.streamed)
        r.uploadStream = r.uploadStream->copy();
    else if (r.sentStream && (r.kind == TaskKind::Upload ? r.uploadStream : chosen->HTTPBodyStream()) == r.sentStream)
        return askNewBodyStream(task, s, true);
    // The chosen request may lead anywhere (another scheme, a protocol, a file).
    begin(task, s);
}

// Makes the held response the final one and replays head, body and end in their usual order. It
// serves unanswered 401s as well as redirects. If the delegate is asked about the head, the body
// and the end wait for its answer as usual.
void SessionTaskState::refuseRedirect(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
    auto& r = *task->run_;
    r.redirecting = false;
    r.authenticating = false;
    auto held = std::move(r.heldBody);
    r.heldBody.clear();
    auto resp = r.attemptResponse;
    headArrived(task, s, resp, resp);
    for (auto& chunk : held) dataArrived(task, s, chunk);
    transferDone(task, s, result);
}

// --- server trust ------------------------------------------------------------

void SessionTaskState::challenge(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
    // Reached when the transfer ended on trust without the delegate having been asked in the
    // handshake. The connection is gone, so applyTrust() turns the answer into a new attempt.
    std::weak_ptr<NSURLSession> weak = s;
    putTrustChallenge(
        task, s, result.trust, [task, weak](int disposition, std::shared_ptr<NSURLCredential> credential) {
            if (auto s2 = weak.lock())
                s2->deliver([task, s2, disposition, credential] { applyTrust(task, s2, disposition, credential); });
        });
}

void SessionTaskState::putTrustChallenge(const TaskRef& task, const SessionRef& s, const SecTrustRef& trust,
                                         ChallengeCompletion done) {
    auto req = task->currentRequest();
    Value url = req->URL();
    auto space = make<NSURLProtectionSpace>(NSURL::host(url).value_or(""), NSURL::port(url).value_or(443), "https",
                                            NSURLAuthenticationMethodServerTrust, trust);
    auto ch = make<NSURLAuthenticationChallenge>(space);
    // Kept for the case that the delegate rejects the server: applyTrust() then builds the error
    // from this trust.
    task->run_->challengeTrust = trust;
    // The task-level method's base body hands over to the session-level one.
    if (auto td = s->taskDelegate())
        td->URLSessionTaskDidReceiveChallengeCompletionHandler(*s, *task, ch, std::move(done));
    else if (auto d = s->delegateForCallbacks())
        d->URLSessionDidReceiveChallengeCompletionHandler(*s, ch, std::move(done));
    else done(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
}

namespace {

// What the handshake does with a delegate's answer, as applyTrust would
// decide it on a second connection.
TrustVerdict verdictFor(int disposition, const std::shared_ptr<NSURLCredential>& credential, const SecTrustRef& trust) {
    switch (disposition) {
        case NSURLSessionAuthChallengeUseCredential:
            // A credential with a trust vouches for its leaf alone: the server is accepted if its
            // leaf has the same DER bytes, with no evaluation, and refused otherwise. A credential
            // without a trust falls through to the normal evaluation.
            if (credential && credential->trust() && SecTrustGetCertificateCount(credential->trust()) > 0)
                return SecCertificateCopyData(SecTrustGetCertificateAtIndex(credential->trust(), 0))
                               .isEqual(SecCertificateCopyData(SecTrustGetCertificateAtIndex(trust, 0)))
                           ? TrustVerdict::Accept
                           : TrustVerdict::Refuse;
            [[fallthrough]];
        case NSURLSessionAuthChallengePerformDefaultHandling:
            return SecTrustEvaluateWithError(trust, nullptr) ? TrustVerdict::Accept : TrustVerdict::Refuse;
        case NSURLSessionAuthChallengeCancelAuthenticationChallenge: return TrustVerdict::Cancel;
        default: return TrustVerdict::Refuse;
    }
}

}  // namespace

// Puts the question while the handshake waits. An answer in time becomes the verdict; a late one
// is applied to a new attempt, by whichever comes second, the answer or the end of the old
// transfer.
void SessionTaskState::askTrust(const TaskRef& task, const SessionRef& s, const SecTrustRef& trust,
                                const std::shared_ptr<TrustAsk>& ask) {
    // Stored before the delegate is asked, so that onComplete() finds it if the handshake gives
    // up.
    task->run_->trustAsk = ask;
    std::weak_ptr<NSURLSession> weak = s;
    putTrustChallenge(
        task, s, trust, [task, weak, ask, trust](int disposition, std::shared_ptr<NSURLCredential> credential) {
            std::unique_lock lock(ask->mutex);
            if (ask->answered || ask->late) return;  // answers once
            if (!ask->gaveUp) {
                // Worked out while the lock is held. If the handshake's wait runs out meanwhile,
                // it must take the mutex back before it looks at answered, and so still gets this
                // verdict.
                ask->verdict = verdictFor(disposition, credential, trust);
                ask->answered = true;
                ask->answeredCv.notify_one();
                return;
            }
            ask->late.emplace(disposition, credential);
            if (!ask->transferEnded) return;  // its end applies it
            // Released before the step is queued, so that no other code runs under this mutex.
            lock.unlock();
            if (auto s2 = weak.lock())
                s2->deliver([task, s2, disposition, credential] { applyTrust(task, s2, disposition, credential); });
        });
}

// The counterpart of the late branch in askTrust(). Both sides set their mark and test the other's
// under the mutex, so the answer is applied once, whichever order they come in.
void SessionTaskState::trustAskEnded(const TaskRef& task, const SessionRef& s, const std::shared_ptr<TrustAsk>& ask) {
    std::unique_lock lock(ask->mutex);
    ask->transferEnded = true;
    if (!ask->late) return;  // the answer applies itself when it comes
    // Copied out under the lock, because applyTrust() runs after it has been released.
    auto [disposition, credential] = *ask->late;
    lock.unlock();
    applyTrust(task, s, disposition, credential);
}

// Carries the decision into the next attempt. An approved leaf is passed to the engine as DER
// bytes; default handling only sets a flag that stops the question. Cancelling and rejecting end
// the task with different errors.
void SessionTaskState::applyTrust(const TaskRef& task, const SessionRef& s, int disposition,
                                  std::shared_ptr<NSURLCredential> credential) {
    auto& r = *task->run_;
    if (r.finished) return;
    switch (disposition) {
        case NSURLSessionAuthChallengeUseCredential:
            if (credential && credential->trust() && SecTrustGetCertificateCount(credential->trust()) > 0) {
                r.approvedLeaf = SecCertificateCopyData(SecTrustGetCertificateAtIndex(credential->trust(), 0)).bytes();
            } else {
                r.trustDefault = true;
            }
            return launch(task, s);
        case NSURLSessionAuthChallengePerformDefaultHandling: r.trustDefault = true; return launch(task, s);
        case NSURLSessionAuthChallengeCancelAuthenticationChallenge: return fail(task, s, NSURLErrorCancelled);
        default: return failTrust(task, s, r.challengeTrust);
    }
}

void SessionTaskState::failTrust(const TaskRef& task, const SessionRef& s, const SecTrustRef& trust) {
    auto req = task->currentRequest();
    finish(task, s, NSURLErrorServerCertificateUntrustedMake(req ? req->URL() : Value(), trust));
}

// --- HTTP Basic --------------------------------------------------------------

std::optional<std::string> SessionTaskState::basicRealm(const NSHTTPURLResponse& resp) {
    // No value means that there is no Basic challenge, while an empty text means Basic without a
    // realm. For Basic realm="Staff" the realm text begins at 12, the closing quote is at 18, and
    // the five characters from 13 are returned.
    Value field = resp.valueForHTTPHeaderField("WWW-Authenticate");
    std::string text = field.isString() ? lowercase(field.str()) : "";
    size_t at = text.find("basic");
    // The word has to stand alone, with a space, a comma or an end of the text on each side, so
    // "xbasic" and "basic-x" do not count.
    if (at == std::string::npos || (at > 0 && text[at - 1] != ' ' && text[at - 1] != ',')) return std::nullopt;
    if (at + 5 < text.size() && text[at + 5] != ' ' && text[at + 5] != ',') return std::nullopt;
    // The search runs on the lower-case copy, but the realm is cut from the original to keep its
    // spelling. Lowering works byte by byte, so positions are the same in both.
    std::string original = field.str();
    size_t realm = text.find("realm=", at);
    if (realm == std::string::npos) return std::string();
    size_t begin = realm + 6;
    if (begin < original.size() && original[begin] == '"') {
        // A missing closing quote takes the rest of the field. A realm without quotes ends at the
        // next comma or space.
        size_t end = original.find('"', begin + 1);
        return original.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
    }
    size_t end = original.find_first_of(", ", begin);
    return original.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Fills in the default port, so an https address without a port and the same one with port 443
// compare equal. Scheme and host are compared in lower case.
std::string SessionTaskState::originOf(const Value& url) {
    std::string scheme = lowercase(NSURL::scheme(url).value_or(""));
    int port = NSURL::port(url).value_or(scheme == "https" ? 443 : 80);
    return scheme + "://" + lowercase(NSURL::host(url).value_or("")) + ":" + std::to_string(port);
}

void SessionTaskState::basicChallenge(const TaskRef& task, const SessionRef& s, const EngineResult& result) {
    auto& r = *task->run_;
    auto req = task->currentRequest();
    Value url = req->URL();
    std::string scheme = lowercase(NSURL::scheme(url).value_or(""));
    auto space = make<NSURLProtectionSpace>(
        NSURL::host(url).value_or(""), NSURL::port(url).value_or(scheme == "https" ? 443 : 80), scheme,
        NSURLAuthenticationMethodHTTPBasic, nullptr, basicRealm(*r.attemptResponse).value_or(""));
    // Carries the number of credentials already tried, 0 the first time, so the delegate can
    // notice that its last answer was not accepted.
    auto ch = make<NSURLAuthenticationChallenge>(space, nullptr, r.basicFailures);
    std::weak_ptr<NSURLSession> weak = s;
    ChallengeCompletion done = [task, weak, result](int disposition, std::shared_ptr<NSURLCredential> credential) {
        if (auto s2 = weak.lock())
            s2->deliver(
                [task, s2, disposition, credential, result] { applyBasic(task, s2, disposition, credential, result); });
    };
    auto td = s->taskDelegate();
    // The head was held because there was a task delegate then; if it has gone since, the 401 is
    // delivered as the response.
    if (!td) return refuseRedirect(task, s, result);
    td->URLSessionTaskDidReceiveChallengeCompletionHandler(*s, *task, ch, done);
}

void SessionTaskState::applyBasic(const TaskRef& task, const SessionRef& s, int disposition,
                                  std::shared_ptr<NSURLCredential> credential, const EngineResult& result) {
    auto& r = *task->run_;
    // launch() and refuseRedirect() both clear the flag, so a second answer from the delegate
    // finds it off and does nothing.
    if (r.finished || !r.authenticating) return;
    if (disposition == NSURLSessionAuthChallengeCancelAuthenticationChallenge)
        return fail(task, s, NSURLErrorUserCancelledAuthentication);
    // Default handling, rejection, a missing credential and one meant for server trust all leave
    // the 401 as the final response.
    if (disposition != NSURLSessionAuthChallengeUseCredential || !credential || credential->trust())
        return refuseRedirect(task, s, result);
    // Counted before the outcome is known. If the server accepts the credentials, no further
    // challenge reads the number; if it answers 401 again, the next one shows it.
    ++r.basicFailures;
    r.basicOrigin = originOf(task->currentRequest()->URL());
    r.basicAuthorization = "Basic " + Base64::encode(credential->user() + ":" + credential->password());
    launch(task, s);
}

// --- the end -----------------------------------------------------------------

Value SessionTaskState::sealedBody(SessionTaskState& r) {
    // Moves the gathered bytes into a shared value on the first call and returns that same value
    // afterwards. accumulated is spent from then on, so nothing may be added to the body later.
    if (!r.body.isData()) r.body = Value::data(std::move(r.accumulated));
    return r.body;
}

// The way out for loads that succeeded. Errors go to finish() directly and so bypass the storing
// step and the download's own ending.
void SessionTaskState::succeed(const TaskRef& task, const SessionRef& s) {
    if (task->run_->kind == TaskKind::Download) return finishDownload(task, s);
    storeThenFinish(task, s);
}

void SessionTaskState::fail(const TaskRef& task, const SessionRef& s, int code) {
    auto req = task->currentRequest();
    finish(task, s, NSURLErrorMake(code, req ? req->URL() : Value()));
}

// The single end of a task: it stops what still runs, publishes error and state, tells the
// callbacks, frees the body and the files, and leaves the session last. A nil error means success.
void SessionTaskState::finish(const TaskRef& task, const SessionRef& s, const Value& error, const Value& location) {
    auto& r = *task->run_;
    if (r.finished) return;
    // Set before anything else, because the callbacks below can cancel or resume the task and
    // reach this code again; those calls must find it finished.
    r.finished = true;
    if (r.engineId) URLEngine::shared().cancel(r.engineId);
    r.engineId = 0;
    // A protocol always hears the end of its load.
    if (r.protocol) NSURLProtocol::stopLoadingProtocol(r.protocol);
    r.protocol.reset();
    {
        // The error is stored before the state change is announced, so an observer that sees
        // Completed can already read it.
        std::lock_guard lock(task->mutex_);
        task->error_ = error;
    }
    task->willChangeValueForKey("state");
    task->state_ = NSURLSessionTaskStateCompleted;
    task->didChangeValueForKey("state");

    auto td = s->taskDelegate();
    if (td) {
        // A task that ends before its first resume has no start time, so the current time is used
        // and the metrics show an empty interval.
        auto metrics = make<NSURLSessionTaskMetrics>(r.startWall ? r.startWall : PlatformClock::now(),
                                                     PlatformClock::now(), r.redirects);
        td->URLSessionTaskDidFinishCollectingMetrics(*s, *task, metrics);
    }
    // A task with a completion handler reports its end there and not through the delegate's
    // completion method. After an error the handler gets nil instead of a partial body.
    if (r.dataCompletion) {
        Value data = error.isNil() ? sealedBody(r) : Value();
        r.dataCompletion(data, task->response(), error);
    } else if (r.downloadCompletion) {
        r.downloadCompletion(location, task->response(), error);
    } else if (td) {
        td->URLSessionTaskDidCompleteWithError(*s, *task, error);
    }
    // Closed before the path is removed. The file stays only when keepDownloadFile was set for it;
    // otherwise an unfinished download leaves nothing behind.
    if (r.downloadFile) std::fclose(r.downloadFile);
    r.downloadFile = nullptr;
    if (!r.keepDownloadFile) DownloadFiles::remove(r.downloadPath);
    // Handlers often capture the session or the task itself, and keeping them after the end would
    // keep those objects alive.
    r.dataCompletion = nullptr;
    r.downloadCompletion = nullptr;
    r.pending.clear();
    r.heldBody.clear();
    r.parked.clear();  // lets go of the body data they hold
    r.accumulated = Bytes();
    r.flow->kept = 0;
    r.body = Value();
    // Called last, when the callbacks have run and the run holds no body, handler or open file.
    s->taskFinished(*task);
}
