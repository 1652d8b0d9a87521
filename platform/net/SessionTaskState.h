// SessionTaskState: the loading state of one session task, and the steps
// that load it. Internal to platform/net: only the session's own files
// (NSURLSession.cpp, SessionTaskState.cpp, URLSessionCaching.cpp,
// URLSessionDownloads.cpp) include it.
//
// Every step runs on the session's delegate queue, one block at a time (the
// session's delivery order, NSURLSession::deliver), except where a step says
// otherwise; so the fields need no lock. What the engine reports reaches
// them as blocks handed to deliver().
//
// The steps are static members taking the task and its session, so that a
// block that outlives a step keeps both alive by holding their references.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/URLEngine.h"

enum class TaskKind { Data, Upload, Download };

// The files download tasks write to ("URLDownload-" and a unique part, in the
// session's temporary folder, private to the owner). Each is known from its
// making until it is removed; the ones still there when the process exits
// are removed then (a task that ends removes its own, but for a partial
// file kept for resume data). A file is locked while a task writes to it, so
// the sweep of files left by ended runs, made the first time a session of
// this process uses a folder, passes by those of live processes.
struct DownloadFiles {
    static constexpr const char* kPrefix = "URLDownload-";
    // A new empty file in `folder`; "" when none can be made.
    static std::string make(const std::string& folder);
    // Locks an open download file for as long as it stays open.
    static void lock(std::FILE* file);
    // Removes the file and forgets it.
    static void remove(const std::string& path);
    // Removes the unlocked download files of `folder` not of this process,
    // once per folder and process.
    static void sweepOnce(const std::string& folder);
};

// How much of a task's body waits for the delegate queue, so that a fast
// server and a slow delegate cannot pile up memory without bound. The
// engine's data event admits a chunk while less than kHighWater bytes wait,
// and otherwise pauses the transfer; the bytes are released as each chunk
// is delivered or dropped, and the transfer is woken once no more than
// kLowWater bytes wait. Shared by the engine thread, the delegate queue and
// cancel(); lock-free.
struct DeliveryFlow {
    static constexpr int64_t kHighWater = NSURLSessionTask::kQueuedBodyLimit;
    static constexpr int64_t kLowWater = kHighWater / 4;

    std::atomic<int64_t> queued{0};
    std::atomic<int64_t> peak{0};
    std::atomic<bool> waiting{false};    // the transfer is paused for room
    std::atomic<uint64_t> engineId{0};   // the current transfer
    std::atomic<bool> cancelled{false};  // cancel() was called: queued data is dropped
    std::atomic<int64_t> kept{0};        // body bytes kept for a completion handler or the cache

    // Engine thread: whether `n` more bytes may go to the queue now.
    bool admit(int64_t n);
    // Any thread: `n` bytes left the queue.
    void release(int64_t n);
    // A token that releases `n` bytes when its last copy goes.
    static std::shared_ptr<void> hold(const std::shared_ptr<DeliveryFlow>& flow, int64_t n);
};

// A body chunk on its way to the delegate, and the token that keeps its
// bytes counted as waiting (empty for bodies read from a file or the cache).
struct BodyChunk {
    Value data;
    std::shared_ptr<void> hold;
};

// A server-trust question asked in a handshake, which waits (briefly) for
// the delegate's answer on the engine thread. Shared by the engine thread,
// the delegate queue and whoever answers; guarded by `mutex`.
struct TrustAsk {
    std::mutex mutex;
    std::condition_variable answeredCv;
    bool answered = false;       // in time: `verdict` holds
    bool gaveUp = false;         // the handshake went on without the answer
    bool transferEnded = false;  // the delegate queue saw that transfer end
    TrustVerdict verdict = TrustVerdict::Undecided;
    // An answer that came after the handshake gave up.
    std::optional<std::pair<int, std::shared_ptr<NSURLCredential>>> late;
};

namespace session_internal {

std::string lowercase(std::string s);
// The value of the first field named so (any case); "" when absent.
std::string headerIn(const HTTPHeaderList& headers, std::string_view name);
bool hasHeader(const HTTPHeaderList& headers, std::string_view name);

}  // namespace session_internal

struct SessionTaskState {
    using TaskRef = std::shared_ptr<NSURLSessionTask>;
    using SessionRef = std::shared_ptr<NSURLSession>;

    std::weak_ptr<NSURLSession> session;
    TaskKind kind = TaskKind::Data;
    NSURLSession::DataCompletion dataCompletion;
    NSURLSession::DownloadCompletion downloadCompletion;
    Value uploadData;
    std::shared_ptr<NSInputStream> uploadStream;
    bool streamed = false;
    int failAtStart = 0;  // an error known when the task was made

    bool started = false;
    bool finished = false;
    bool suspended = false;
    bool launchingInline = false;  // started on the resuming thread (see resumeBase)
    uint64_t engineId = 0;
    bool trustDefault = false;
    Bytes approvedLeaf;
    int redirects = 0;
    double startWall = 0;
    double resourceDeadline = PlatformClock::kForever;

    // The current attempt.
    std::shared_ptr<NSHTTPURLResponse> attemptResponse;
    bool redirecting = false;
    bool authenticating = false;  // a 401 Basic challenge, put to the delegate at its end
    // Body of a redirect or 401 response, kept in case it is delivered; it
    // does not count as waiting for the delegate, so it never pauses the transfer.
    std::vector<BodyChunk> heldBody;
    // HTTP Basic: credentials sent and refused so far, and the Authorization
    // value a delegate gave, sent only to the origin that asked for it.
    int64_t basicFailures = 0;
    std::string basicOrigin;
    std::string basicAuthorization;
    bool awaitingDisposition = false;
    std::vector<BodyChunk> pending;  // data that arrived before the disposition
    bool completionPending = false;
    // A file whose body is read once the delegate allows it: until then it
    // holds no memory. It is open from the response on, so a file removed
    // meanwhile is still read whole.
    std::shared_ptr<std::FILE> pendingFile;
    Bytes accumulated;  // for completion handlers and the cache
    Value body;         // `accumulated` once sealed, shared by the cache and the handler
    bool keepData = false;
    bool fromCache = false;  // served from the URL cache: not stored again
    // A stale stored response being revalidated by this attempt, and whether
    // the server answered 304 (the body then comes from the stored one).
    std::shared_ptr<NSCachedURLResponse> revalidating;
    SecTrustRef challengeTrust;  // the trust last put to the delegate
    // The trust question of a handshake that went on without the answer:
    // its end and the late answer meet here (see askTrust).
    std::shared_ptr<TrustAsk> trustAsk;
    bool notModified = false;
    std::string downloadPath;
    std::FILE* downloadFile = nullptr;
    bool keepDownloadFile = false;  // cancelled for resume data: the partial file stays
    // Set when made from resume data: where to continue, and on what.
    int64_t resumeOffset = 0;
    std::string resumePath;
    std::string resumeValidator;
    std::shared_ptr<NSURLProtocol> protocol;    // the protocol loading this task, if any
    std::shared_ptr<NSInputStream> sentStream;  // the body stream handed to the engine last
    std::shared_ptr<DeliveryFlow> flow = std::make_shared<DeliveryFlow>();
    // Reports that arrived while the task was suspended, replayed on resume.
    std::vector<std::function<void()>> parked;
    // The download task that took this data task's load over; reports made
    // for the data task go to it.
    std::weak_ptr<NSURLSessionTask> became;

    ~SessionTaskState() {
        if (downloadFile) std::fclose(downloadFile);
    }

    // The task a report for `task` belongs to now.
    static TaskRef owner(const TaskRef& task);
    static void report(const TaskRef& task, std::function<void()> step);

    // --- entry points (SessionTaskState.cpp) ---

    static void resumeOnQueue(const TaskRef& task, const SessionRef& s);
    static void suspendOnQueue(const TaskRef& task);
    static void cancelOnQueue(const TaskRef& task, const SessionRef& s);

    // --- starting (SessionTaskState.cpp) ---

    // Whether the first start goes straight to the engine without consulting
    // the delegate, a URL protocol, a cache or the file system (see begin).
    static bool startsPlainly(const TaskRef& task, const SessionRef& s);
    static void begin(const TaskRef& task, const SessionRef& s);
    // Asks the delegate for a body stream to send (again) and goes on with
    // it: begin() when `restart` (after a redirect), else launch(). nil
    // fails the task with NSURLErrorRequestBodyStreamExhausted.
    static void askNewBodyStream(const TaskRef& task, const SessionRef& s, bool restart);
    static bool startProtocol(const TaskRef& task, const SessionRef& s, const std::shared_ptr<NSURLRequest>& req);
    // A file: URL is read here, in one piece.
    static void loadFile(const TaskRef& task, const SessionRef& s, const Value& url);
    static void readFile(const TaskRef& task, const SessionRef& s, const std::shared_ptr<std::FILE>& file);
    // Hands the current request to the engine, in these steps:
    static void launch(const TaskRef& task, const SessionRef& s);
    // The configuration's additional fields, the request's own, the cache
    // validators, the resume range and the cookies.
    static HTTPHeaderList requestHeaders(const TaskRef& task, const NSURLSession& s, const NSURLRequest& req);
    // False when the upload's file could not be opened.
    static bool attachBody(const TaskRef& task, const NSURLRequest& req, EngineRequest& e);
    static void reportExpectedUpload(const TaskRef& task, const SessionRef& s, const EngineRequest& e);
    // What the engine reports, handed over to the delegate queue (called on
    // the engine thread).
    static EngineEvents engineEvents(const TaskRef& task, const SessionRef& s);

    // --- engine reports (SessionTaskState.cpp) ---

    static std::shared_ptr<NSHTTPCookieStorage> cookieJar(const NSURLSession& s, const NSURLRequest& req);
    static void onHead(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSHTTPURLResponse> resp);
    static void headArrived(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSHTTPURLResponse> http,
                            std::shared_ptr<NSURLResponse> resp);
    static void applyDisposition(const TaskRef& dataTask, const SessionRef& s, int disposition);
    static void onData(const TaskRef& task, const SessionRef& s, const BodyChunk& chunk);
    static void dataArrived(const TaskRef& task, const SessionRef& s, const BodyChunk& chunk);
    static void deliverData(const TaskRef& task, const SessionRef& s, const Value& chunk);
    static void countReceived(const TaskRef& task, int64_t n);
    static void onSent(const TaskRef& task, const SessionRef& s, int64_t now, int64_t total, int64_t expected);
    static void onComplete(const TaskRef& task, const SessionRef& s, const EngineResult& result);
    static void transferDone(const TaskRef& task, const SessionRef& s, const EngineResult&);

    // --- redirects and server trust (SessionTaskState.cpp) ---

    static void redirect(const TaskRef& task, const SessionRef& s, const EngineResult& result);
    static void applyRedirect(const TaskRef& task, const SessionRef& s, std::shared_ptr<NSURLRequest> chosen,
                              const EngineResult& result);
    // The 3xx (or the 401) becomes the final response, with the body it came with.
    static void refuseRedirect(const TaskRef& task, const SessionRef& s, const EngineResult& result);
    static void challenge(const TaskRef& task, const SessionRef& s, const EngineResult& result);
    // Puts the trust question to the delegate; `done` receives its answer.
    static void putTrustChallenge(const TaskRef& task, const SessionRef& s, const SecTrustRef& trust,
                                  ChallengeCompletion done);
    // The handshake's question (EngineEvents::trust), on the delegate queue.
    static void askTrust(const TaskRef& task, const SessionRef& s, const SecTrustRef& trust,
                         const std::shared_ptr<TrustAsk>& ask);
    // A transfer ended undecided after its handshake asked: the late answer
    // (now or when it comes) starts it again.
    static void trustAskEnded(const TaskRef& task, const SessionRef& s, const std::shared_ptr<TrustAsk>& ask);
    static void applyTrust(const TaskRef& task, const SessionRef& s, int disposition,
                           std::shared_ptr<NSURLCredential> credential);
    static void failTrust(const TaskRef& task, const SessionRef& s, const SecTrustRef& trust);

    // --- HTTP Basic (SessionTaskState.cpp) ---

    // The realm of a 401's Basic challenge; nullopt when it names no Basic scheme.
    static std::optional<std::string> basicRealm(const NSHTTPURLResponse& resp);
    // "scheme://host:port", lower case, with the scheme's default port.
    static std::string originOf(const Value& url);
    // Puts the 401's challenge to the task-level delegate method.
    static void basicChallenge(const TaskRef& task, const SessionRef& s, const EngineResult& result);
    static void applyBasic(const TaskRef& task, const SessionRef& s, int disposition,
                           std::shared_ptr<NSURLCredential> credential, const EngineResult& result);

    // --- the end (SessionTaskState.cpp) ---

    // The body as one immutable value, made once (a large body is not copied
    // for the cache and again for the completion handler).
    static Value sealedBody(SessionTaskState& r);
    static void succeed(const TaskRef& task, const SessionRef& s);
    static void fail(const TaskRef& task, const SessionRef& s, int code);
    static void finish(const TaskRef& task, const SessionRef& s, const Value& error, const Value& location = {});

    // --- the HTTP cache rules (URLSessionCaching.cpp) ---

    static int effectivePolicy(const NSURLSession& s, const NSURLRequest& req);
    // The stored response that answers `req` without a request under the
    // default policy, if any.
    static std::shared_ptr<NSCachedURLResponse> freshStoredResponse(const TaskRef& task, const SessionRef& s,
                                                                    const NSURLRequest& req);
    static bool serveFromCache(const TaskRef& task, const SessionRef& s, const NSURLRequest& req);
    static void serveStored(const TaskRef& task, const SessionRef& s, const NSCachedURLResponse& cached);
    // The default policy: a fresh stored GET response answers without a
    // request; a stale one with a validator is revalidated by the load
    // (launch adds the conditional fields). True when answered here.
    static bool serveFreshFromCache(const TaskRef& task, const SessionRef& s, const NSURLRequest& req);
    // The stored response still holds: it is delivered as if loaded, with the
    // 304's fields merged in, and stored again (through will-cache) as renewed.
    static void serveNotModified(const TaskRef& task, const SessionRef& s, const NSHTTPURLResponse& reply);
    // The conditional fields of a revalidation (If-None-Match, If-Modified-Since).
    static void addValidators(const SessionTaskState& r, HTTPHeaderList& headers);
    // A successful data task's end: the response is offered to the cache
    // (through the delegate's will-cache) when it may be stored, then the
    // task finishes.
    static void storeThenFinish(const TaskRef& task, const SessionRef& s);

    // --- downloads and resuming (URLSessionDownloads.cpp) ---

    // The first byte and the full length of a 206's Content-Range
    // ("bytes 100-199/200"); -1 for what is unreadable or unknown ("/*").
    static std::pair<int64_t, int64_t> contentRange(const NSHTTPURLResponse& resp);
    // Continues the partial file when the server sent the rest, else starts a new one.
    static void openDownloadFile(const TaskRef& task, const SessionRef& s, const NSHTTPURLResponse* http);
    // The rest of the load, and what already arrived, goes to a new download task.
    static TaskRef becomeDownload(const TaskRef& dataTask, const SessionRef& s);
    // Cancels keeping the partial file, and describes how to go on from it.
    static Value cancelForResume(const TaskRef& task, const SessionRef& s);
    static void finishDownload(const TaskRef& task, const SessionRef& s);
    // The Range and If-Range fields of a resumed download.
    static void addResumeRange(const SessionTaskState& r, HTTPHeaderList& headers);
    // Appends a body chunk to the download's file and reports it.
    static void writeDownloadChunk(const TaskRef& task, const SessionRef& s, const Bytes& bytes, int64_t total);

private:
    class ProtocolClient;
};
