#include "platform/net/URLEngine.h"
#include <cstdlib>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <pthread.h>
#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ProcessExit.h"
#include "platform/net/HTTPHeaderValues.h"
#include "platform/net/NSURLError.h"

namespace {

std::string trimLine(const char* data, size_t size) {
    std::string s(data, size);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

constexpr long kMaxHostConnections = 6;
// How long the loop may stay away in a delivery with work waiting before the
// standby thread takes it over (see URLEngine::Impl::standBy).
constexpr auto kReliefDelay = std::chrono::milliseconds(5);
// Idle connections a session's pool keeps: the per-host limit for a dozen hosts.
constexpr long kMaxPooledConnections = 12 * kMaxHostConnections;

// A response head larger than this fails the load with
// NSURLErrorBadServerResponse (curl's own limits, 100 KiB a line and 300 KiB
// a head, end it too).
constexpr size_t kMaxHeadBytes = 256 << 10;

// The platform's code for a transfer that ended with `code`; `inHead`: no
// final response head had arrived.
int errorFor(CURLcode code, bool inHead) {
    switch (code) {
        case CURLE_OK: return 0;
        case CURLE_UNSUPPORTED_PROTOCOL:  // a reply without a status line (old protocol)
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP3: return NSURLErrorCannotParseResponse;
        case CURLE_BAD_CONTENT_ENCODING: return NSURLErrorCannotDecodeContentData;
        // A header line too long for curl to hold.
        case CURLE_OUT_OF_MEMORY: return inHead ? NSURLErrorBadServerResponse : NSURLErrorUnknown;
        case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT: return NSURLErrorCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
        case CURLE_PEER_FAILED_VERIFICATION: return NSURLErrorServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND: return NSURLErrorSecureConnectionFailed;
        case CURLE_ABORTED_BY_CALLBACK: return NSURLErrorCancelled;
        case CURLE_READ_ERROR: return NSURLErrorCannotParseResponse;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_SEND_FAIL_REWIND: return NSURLErrorNetworkConnectionLost;
        default: return NSURLErrorUnknown;
    }
}

struct Transfer {
    uint64_t id = 0;
    EngineRequest req;
    EngineEvents ev;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string url;

    int status = 0;
    std::string version;
    HTTPHeaderList headers;
    bool headDelivered = false;
    int64_t received = 0;
    int64_t sentTotal = 0;
    int64_t expectedUp = -1;
    double deadline = PlatformClock::kForever;
    bool paused = false;     // suspended by the owner
    bool throttled = false;  // paused until the data receiver has room
    bool queued = true;      // held back until its host has a connection free
    bool aborting = false;
    int forcedError = 0;     // set before aborting a transfer from the outside
    std::string forcedText;  // the reason given with forcedError
    size_t headBytes = 0;    // of the current response head
    bool foldable = false;   // the head's last field was kept: a folded line goes on with it
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool trustPending = false;
    bool trustRefused = false;
    SecTrustRef trust;
    std::string host;
    double startWall = 0;

    // A transfer waiting for its receiver, or for a connection its host's
    // limit holds back, is not idle through the server's fault: only the
    // whole-load deadline runs on.
    void touch() {
        deadline = paused                ? PlatformClock::kForever
                   : throttled || queued ? req.resourceDeadline
                                         : std::min(PlatformClock::deadlineAfter(req.timeout), req.resourceDeadline);
    }
    // It leaves the host's queue: a name lookup, a new connection or one
    // reused starts for it.
    void dequeued() {
        if (!std::exchange(queued, false)) return;
        touch();
    }
};

// A folded line: the field before it goes on, the fold one space.
void foldIntoLastField(Transfer& t, const std::string& line) {
    if (!t.foldable) return;
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) return;
    std::string& value = t.headers.back().second;
    value += (value.empty() ? "" : " ") + line.substr(b);
    if (HTTPHeaderValues::isFieldValue(value)) return;
    t.headers.pop_back();
    t.foldable = false;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t total = size * n;
    t->touch();
    t->headBytes += total;
    if (t->headBytes > kMaxHeadBytes) {
        t->forcedError = NSURLErrorBadServerResponse;
        t->forcedText = "response head larger than " + std::to_string(kMaxHeadBytes) + " bytes";
        return 0;
    }
    // A line that starts with a space or tab folds into the field before it.
    const bool fold = total > 0 && (data[0] == ' ' || data[0] == '\t');
    std::string line = trimLine(data, total);
    if (!fold && line.rfind("HTTP/", 0) == 0) {
        // A new status line (after 1xx or on a new attempt) starts a new head.
        t->headers.clear();
        t->headBytes = total;
        t->headDelivered = false;
        t->foldable = false;
        auto sp = line.find(' ');
        t->version = line.substr(0, sp);
        t->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
        return total;
    }
    if (fold) {
        foldIntoLastField(*t, line);
        return total;
    }
    if (line.empty()) {
        if (t->status >= 200 && !t->headDelivered) {
            t->headDelivered = true;
            if (t->ev.response) t->ev.response(t->status, t->version, t->headers);
        }
        return total;
    }
    // A field HTTP cannot carry on as it came (a CR or NUL inside, a name
    // that is no token) is left out, with whatever folds into it: passed on,
    // it would be cut or refused further on.
    t->foldable = false;
    auto colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        value = b == std::string::npos ? "" : value.substr(b);
        if (HTTPHeaderValues::isFieldName(name) && HTTPHeaderValues::isFieldValue(value)) {
            t->headers.emplace_back(std::move(name), std::move(value));
            t->foldable = true;
        }
    }
    return total;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->aborting) return 0;
    size_t total = size * n;
    if (t->ev.data && total && !t->ev.data(reinterpret_cast<const uint8_t*>(data), total)) {
        t->throttled = true;
        t->touch();
        return CURL_WRITEFUNC_PAUSE;
    }
    t->touch();
    t->received += static_cast<int64_t>(total);
    return total;
}

int onResolverStart(void*, void*, void* user) {
    static_cast<Transfer*>(user)->dequeued();
    return 0;
}

int onSocketOption(void* user, curl_socket_t, curlsocktype) {
    static_cast<Transfer*>(user)->dequeued();
    return CURL_SOCKOPT_OK;
}

int onConnectionReady(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->dequeued();
    return CURL_PREREQFUNC_OK;
}

size_t onRead(char* buffer, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->aborting || !t->req.stream) return CURL_READFUNC_ABORT;
    long got = t->req.stream->readMaxLength(reinterpret_cast<uint8_t*>(buffer), size * n);
    if (got < 0) return CURL_READFUNC_ABORT;
    return static_cast<size_t>(got);
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->aborting) return 1;
    if (ulnow > t->sentTotal) {
        int64_t delta = ulnow - t->sentTotal;
        t->sentTotal = ulnow;
        t->touch();
        if (t->ev.sent) t->ev.sent(delta, t->sentTotal, t->expectedUp);
    }
    (void)dlnow;
    return 0;
}

// The whole-chain check OpenSSL runs in the handshake, instead of its own.
int verifyPeer(X509_STORE_CTX* ctx, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    std::vector<SecCertificateRef> chain;
    auto add = [&](X509* x) {
        int len = x ? i2d_X509(x, nullptr) : 0;
        if (len <= 0) return;
        Bytes der(static_cast<size_t>(len));
        unsigned char* p = der.data();
        i2d_X509(x, &p);
        if (auto c = SecCertificateCreateWithBytes(der)) chain.push_back(c);
    };
    X509* leaf = X509_STORE_CTX_get0_cert(ctx);
    add(leaf);
    if (STACK_OF(X509)* rest = X509_STORE_CTX_get0_untrusted(ctx))
        for (int i = 0; i < sk_X509_num(rest); ++i)
            if (sk_X509_value(rest, i) != leaf) add(sk_X509_value(rest, i));
    SecTrustRef trust;
    if (chain.empty() ||
        SecTrustCreateWithCertificates(chain, {SecPolicyCreateSSL(true, t->host)}, &trust) != errSecSuccess) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    t->trust = trust;
    if (!t->req.approvedLeaf.empty()) {
        if (SecCertificateCopyData(chain[0]).bytes() == t->req.approvedLeaf) return 1;
        t->trustRefused = true;
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    if (t->req.askTrust) {
        switch (t->ev.trust ? t->ev.trust(trust) : TrustVerdict::Undecided) {
            case TrustVerdict::Accept: return 1;
            case TrustVerdict::Refuse: t->trustRefused = true; break;
            case TrustVerdict::Cancel:
                t->forcedError = NSURLErrorCancelled;
                t->forcedText = "cancelled";
                break;
            case TrustVerdict::Undecided: t->trustPending = true; break;
        }
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    if (SecTrustEvaluateWithError(trust, nullptr)) return 1;
    t->trustRefused = true;
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
    return 0;
}

// The peer is verified (the handshake fails unless verifyPeer accepts), by
// verifyPeer alone: curl is told not to verify, so that it loads no CA store
// that verifyPeer never reads (parsing the system bundle took tens of
// milliseconds for every new connection).
CURLcode onSSLContext(CURL*, void* sslctx, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, verifyPeer, user);
    return CURLE_OK;
}

std::string hostOf(const std::string& url) {
    CURLU* u = curl_url();
    std::string host;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
            host = h;
            curl_free(h);
        }
    }
    curl_url_cleanup(u);
    // IPv6 literals come bracketed.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

bool isTokenChar(unsigned char c) { return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr; }

bool isToken(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// Why the request cannot be sent as it is, or "". A line break in a field
// would end the field early and let the rest reach the server as fields or
// requests of its own.
std::string refusal(const EngineRequest& req) {
    if (!isToken(req.method)) return "the method is not a token";
    if (req.url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return "the URL holds a line break";
    for (auto& [name, value] : req.headers) {
        if (!isToken(name)) return "the header field name \"" + name + "\" is not a token";
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return "the value of the header field \"" + name + "\" holds a line break";
    }
    return "";
}

// The hand-overs deferred during the engine thread's current pass.
thread_local std::vector<std::function<void()>>* tPassHandOvers = nullptr;
thread_local bool tEngineThread = false;
// Set while an engine thread runs hand-overs away from its loop (see goAway).
thread_local bool tMayDeliverHere = false;

}  // namespace

struct URLEngine::Impl {
    struct Pool {
        CURLSH* share = nullptr;
        int users = 0;
        bool released = false;
    };
    struct Command {
        enum Kind { Start, Cancel, Suspend, Resume, ResumeDelivery, ReleasePool } kind;
        uint64_t id = 0;
        std::unique_ptr<Transfer> transfer;
    };

    CURLM* multi = nullptr;
    // Two threads take turns at the loop: one drives it, the other stands by
    // (see goAway). Only one is in the loop at a time.
    std::thread threads[2];
    // Held by whoever drives the multi handle and the transfer tables: the
    // engine thread for each pass, released while it waits; or a starting
    // thread while the engine is idle (see tryStartHere).
    std::mutex driving;
    bool idle = false;  // guarded by `driving`: no transfers, the engine waits on `wake`
    std::mutex mutex;   // guards the fields below
    std::condition_variable wake;
    std::deque<Command> commands;
    bool quit = false;
    bool idleWaiting = false;           // the engine sleeps on `wake`, not in the multi's poll
    std::shared_ptr<void> clockHandle;  // the engine thread's, for PlatformClock::poke
    bool startedHere = false;           // a transfer was begun by its caller meanwhile
    std::atomic<uint64_t> nextId{1};
    // The loop's hand-off (see goAway). `away`: the driving thread has left
    // the loop to run deliveries itself, for the `awaySpells`-th time;
    // `workWaiting`: work came meanwhile; `relieved`: the standby took the
    // loop over, and the away thread stands by when it is back. `watching`:
    // the standby looks at the away spells every kReliefDelay.
    std::condition_variable standbyWake;
    int standingBy = 0;
    bool watching = false;
    bool away = false;
    bool workWaiting = false;
    bool relieved = false;
    uint64_t awaySpells = 0;
    std::thread::id awayThread;
    std::map<uint64_t, std::unique_ptr<Transfer>> active;
    std::map<CURL*, Transfer*> byHandle;
    std::map<uint64_t, Pool> pools;
    void post(Command c) {
        bool sleepingIdle;
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(c));
            sleepingIdle = idleWaiting;
            // The engine counts as busy until it has taken the command. Poked
            // under the lock, before it can take it: poked after taking it and
            // going back to its idle wait, it would count as busy while it
            // sleeps, and every clock advance would wait out its bound.
            PlatformClock::poke(clockHandle);
            noteWork();
        }
        if (sleepingIdle) wake.notify_one();
        else curl_multi_wakeup(multi);
    }

    // With `mutex` held: new work came; if the loop's thread is away, the
    // standby takes the loop over unless it is back soon.
    void noteWork() {
        if (away) workWaiting = true;
    }

    // Begins `t` on the calling thread when the engine is idle: the request
    // then goes out at once instead of after the engine thread wakes up
    // (which happens meanwhile, while the server works). False, with `t`
    // untouched, when the engine is busy; the caller then posts it.
    bool tryStartHere(std::unique_ptr<Transfer>& t) {
        // Inside a pass (a transfer's event), or on an engine thread in its
        // loop. An engine thread away running deliveries holds no part of the
        // loop: a start made there (a handler starting the next request, or
        // starts queued on the delegate queue behind the deliveries) begins
        // at once, not after every delivery of the pass has run.
        if (tPassHandOvers || (tEngineThread && !tMayDeliverHere)) return false;
        std::unique_lock drive(driving, std::try_to_lock);
        if (!drive.owns_lock() || !idle) return false;
        {
            std::lock_guard lock(mutex);
            // Queued commands go first, in order, on the engine thread. So
            // do starts made after a caller began one and woke the engine,
            // until it takes the loop: begun here, they would hold the multi
            // handle while the woken engine blocks on it, one more sleep and
            // wake-up each. An engine thread away in its deliveries wakes no
            // one: its starts still begin here.
            if (quit || !commands.empty() || (startedHere && !tMayDeliverHere)) return false;
        }
        std::vector<std::function<void()>> handOvers;
        tPassHandOvers = &handOvers;
        begin(std::move(t));
        int running = 0;
        curl_multi_perform(multi, &running);
        collectDone();
        tPassHandOvers = nullptr;
        {
            std::lock_guard lock(mutex);
            startedHere = true;
            noteWork();
        }
        drive.unlock();
        wake.notify_one();
        // This thread may be inside a queue's delivery already: the
        // hand-overs go to their queues rather than run nested in it.
        const bool deliverHere = std::exchange(tMayDeliverHere, false);
        for (auto& h : handOvers) h();
        tMayDeliverHere = deliverHere;
        return true;
    }

    CURLSH* poolFor(uint64_t key) {
        Pool& p = pools[key];
        if (!p.share) {
            p.share = curl_share_init();
            curl_share_setopt(p.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(p.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
        ++p.users;
        return p.share;
    }

    void leavePool(uint64_t key) {
        auto it = pools.find(key);
        if (it == pools.end()) return;
        if (--it->second.users <= 0 && it->second.released) {
            curl_share_cleanup(it->second.share);
            pools.erase(it);
        }
    }

    void begin(std::unique_ptr<Transfer> t) {
        t->startWall = PlatformClock::now();
        // A handle of its own, never one reset after another transfer: the
        // transport keeps a pointer into the last head's freed fields across
        // a reset, and a head whose first field line is folded writes there.
        t->easy = curl_easy_init();
        configureTransfer(*t);
        configureBody(*t);
        configureHeaders(*t);
        t->touch();
        CURL* e = t->easy;
        byHandle[e] = t.get();
        uint64_t id = t->id;
        active[id] = std::move(t);
        curl_multi_add_handle(multi, e);
    }

    // The URL, the callbacks, the connection pool and the TLS verification.
    void configureTransfer(Transfer& t) {
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_URL, t.req.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Past the host's connection limit a transfer waits in curl's queue,
        // which says nothing: these tell when it leaves it.
        curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, onResolverStart);
        curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, &t);
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, onSocketOption);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onConnectionReady);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(e, CURLOPT_SHARE, poolFor(t.req.poolKey));
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        // Our own verification runs in the handshake (onSSLContext); curl's
        // host check would second-guess a chain the owner approved, so the
        // host is checked there too.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
        // A resumed TLS session would skip the verification above.
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        // Bodies are asked for uncoded unless the caller names codings; those
        // are then decoded here, as the platform hands bodies over decoded.
        for (auto& [k, v] : t.req.headers)
            if (strcasecmp(k.c_str(), "Accept-Encoding") == 0) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, v.c_str());
    }

    // The method and the body (data or stream), with upload progress.
    static void configureBody(Transfer& t) {
        CURL* e = t.easy;
        const std::string& m = t.req.method;
        if (t.req.body.isData()) {
            const Bytes& b = t.req.body.bytes();
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, b.empty() ? "" : reinterpret_cast<const char*>(b.data()));
            t.expectedUp = static_cast<int64_t>(b.size());
            if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        } else if (t.req.stream) {
            curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
            curl_easy_setopt(e, CURLOPT_READDATA, &t);
            int64_t length = t.req.stream->knownLength();
            for (auto& [k, v] : t.req.headers)
                if (strcasecmp(k.c_str(), "Content-Length") == 0) length = std::atoll(v.c_str());
            t.expectedUp = length;
            curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        } else if (m == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (m != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        }
        // Progress reports slow every transfer down; only uploads need them.
        if (t.req.body.isData() || t.req.stream) {
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        }
    }

    static void configureHeaders(Transfer& t) {
        bool hasBody = t.req.body.isData() || t.req.stream;
        for (auto& [k, v] : t.req.headers) {
            // curl manages these from the body it sends.
            if (strcasecmp(k.c_str(), "Content-Length") == 0 && hasBody) continue;
            if (strcasecmp(k.c_str(), "Accept-Encoding") == 0) continue;
            std::string line = v.empty() ? k + ";" : k + ": " + v;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headerList);
    }

    void finish(Transfer* t, CURLcode code) {
        EngineResult r;
        r.errorCode = t->forcedError ? t->forcedError : errorFor(code, !t->headDelivered);
        if (t->forcedError) r.errorText = t->forcedText;
        else if (code != CURLE_OK) r.errorText = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        r.status = static_cast<int>(status);
        char* location = nullptr;
        if (curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            r.redirectURL = location;
        if (t->trustPending && !t->forcedError) {
            r.trustPending = true;
            r.errorCode = NSURLErrorServerCertificateUntrusted;
        } else if (t->trustRefused && !t->forcedError) {
            r.errorCode = NSURLErrorServerCertificateUntrusted;
        }
        // A transfer that ended cleanly without any response head was no HTTP reply.
        if (r.errorCode == 0 && !t->headDelivered && t->req.method != "HEAD") {
            r.errorCode = NSURLErrorCannotParseResponse;
            r.errorText = "no HTTP response head";
        }
        r.trust = t->trust;
        r.bytesReceived = t->received;
        r.bytesSent = t->sentTotal;
        r.startTime = t->startWall;
        r.endTime = PlatformClock::now();

        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        curl_slist_free_all(t->headerList);
        byHandle.erase(t->easy);
        uint64_t pool = t->req.poolKey;
        auto owned = std::move(active[t->id]);
        active.erase(t->id);
        leavePool(pool);
        if (owned->ev.complete) owned->ev.complete(r);
    }

    void abort(uint64_t id, int error, std::string why) {
        auto it = active.find(id);
        if (it == active.end()) return;
        it->second->forcedError = error;
        it->second->forcedText = std::move(why);
        it->second->aborting = true;
        finish(it->second.get(), CURLE_ABORTED_BY_CALLBACK);
    }

    void drainCommands() {
        std::deque<Command> todo;
        {
            std::lock_guard lock(mutex);
            todo.swap(commands);
        }
        for (auto& c : todo) {
            switch (c.kind) {
                case Command::Start: begin(std::move(c.transfer)); break;
                case Command::Cancel: abort(c.id, NSURLErrorCancelled, "cancelled"); break;
                case Command::Suspend: setPaused(c.id, &Transfer::paused, true); break;
                case Command::Resume: setPaused(c.id, &Transfer::paused, false); break;
                case Command::ResumeDelivery: setPaused(c.id, &Transfer::throttled, false); break;
                case Command::ReleasePool:
                    if (auto it = pools.find(c.id); it != pools.end()) {
                        it->second.released = true;
                        ++it->second.users;
                        leavePool(c.id);
                    }
                    break;
            }
        }
    }

    // Sets one of the two reasons to pause (`paused`, `throttled`); the
    // transfer's traffic flows while neither holds.
    void setPaused(uint64_t id, bool Transfer::*reason, bool on) {
        auto it = active.find(id);
        if (it == active.end() || (*it->second).*reason == on) return;
        Transfer& t = *it->second;
        auto mask = [&t] { return t.paused ? CURLPAUSE_ALL : t.throttled ? CURLPAUSE_RECV : CURLPAUSE_CONT; };
        int before = mask();
        t.*reason = on;
        t.touch();
        // Unpausing may hand the kept bytes to the receiver at once (and the
        // receiver may pause it again).
        if (mask() != before) curl_easy_pause(t.easy, mask());
    }

    void collectDone() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = byHandle.find(msg->easy_handle);
            if (it != byHandle.end()) finish(it->second, msg->data.result);
        }
    }

    double earliestDeadline() const {
        double d = PlatformClock::kForever;
        for (auto& [id, t] : active) d = std::min(d, t->deadline);
        return d;
    }

    void expireTimeouts() {
        double now = PlatformClock::monotonic();
        std::vector<std::pair<uint64_t, std::string>> expired;
        for (auto& [id, t] : active)
            if (t->deadline <= now)
                expired.emplace_back(id, t->deadline >= t->req.resourceDeadline
                                             ? "the load took longer than its resource time-out"
                                             : "no progress for " + std::to_string(t->req.timeout) + " s");
        for (auto& [id, why] : expired) abort(id, NSURLErrorTimedOut, why);
    }

    // Runs the hand-overs deferred during the pass, in the order made.
    static void endPass(std::vector<std::function<void()>>& handOvers) {
        tPassHandOvers = nullptr;
        for (auto& h : handOvers) h();
        handOvers.clear();
    }

    // The body of each engine thread: the loop while it holds it, standing
    // by otherwise, until quit.
    void serve(bool first) {
        pthread_setname_np(pthread_self(), "url-engine");
        tEngineThread = true;
        if (!first && !standBy()) return;
        for (;;) {
            if (loop() == LoopEnd::Quit) return;
            if (!standBy()) return;
        }
    }

    // Stands by until the loop needs this thread; false at quit. While the
    // driving thread goes away, looks every kReliefDelay (real time, like
    // the pool's stall watch) whether one spell away has lasted a whole look
    // with work waiting, and takes the loop over then: a delivery that
    // blocks holds other transfers up by two looks at most, and no thread is
    // woken for deliveries that return at once.
    bool standBy() {
        std::unique_lock lock(mutex);
        ++standingBy;
        bool takeOver = false;
        while (!quit && !takeOver) {
            if (!watching) {
                standbyWake.wait(lock);
                continue;
            }
            const uint64_t spell = awaySpells;
            const bool wasAway = away;
            standbyWake.wait_for(lock, kReliefDelay);
            if (away && wasAway && spell == awaySpells && workWaiting) takeOver = relieved = true;
            else if (!away && spell == awaySpells) watching = false;  // a whole look without going away
        }
        --standingBy;
        return takeOver && !quit;
    }

    enum class LoopEnd { Quit, Relieved };

    LoopEnd loop() {
        std::vector<std::function<void()>> handOvers;
        // An event loop for the clock: a virtual-time advance waits until a
        // pass has ended, so that activity the pass notices (a request sent,
        // bytes read) counts at the time it happened, not after the advance.
        std::optional<ClockActive> eventLoop(std::in_place);
        {
            std::lock_guard lock(mutex);
            clockHandle = ClockActive::currentThreadHandle();
        }
        std::unique_lock drive(driving);
        idle = false;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (quit) break;
                startedHere = false;
            }
            // A pass is work the exit waits for; none starts once it began
            // (the transfers' ends would be handed to receivers it tears down).
            std::optional<ProcessExit::Work> pass(std::in_place);
            if (!*pass) {
                std::lock_guard lock(mutex);
                quit = true;
                standbyWake.notify_all();
                return LoopEnd::Quit;
            }
            tPassHandOvers = &handOvers;
            drainCommands();
            int running = 0;
            curl_multi_perform(multi, &running);
            collectDone();
            expireTimeouts();
            if (mayGoAway(handOvers)) {
                if (!goAway(handOvers, drive, eventLoop)) return LoopEnd::Relieved;
            } else {
                endPass(handOvers);
                // Due time-outs are handed over now; a clock advance may go on.
                PlatformClock::settled();
            }
            pass.reset();
            if (active.empty()) {
                waitIdle(drive);
                continue;
            }
            pollOnce(drive);
        }
        cleanUp();
        return LoopEnd::Quit;
    }

    // The pass ended with no command waiting, and the other thread stands by
    // to take the loop over: the hand-overs may then run deliveries here (see
    // mayDeliverHere), saving a wake-up and a hop through the pool (a
    // response head, say, while its body is on the way). Transfers still in
    // progress, and work that comes meanwhile, are driven by this thread when
    // it is back, or by the standby if it is not back soon, so a delivery
    // that blocks stalls no other transfer for long.
    bool mayGoAway(const std::vector<std::function<void()>>& handOvers) {
        if (handOvers.empty()) return false;
        std::lock_guard lock(mutex);
        return standingBy > 0 && commands.empty() && !quit;
    }

    // Runs the pass's hand-overs away from the loop. True when this thread
    // keeps the loop, false when the standby took it over meanwhile (or at quit).
    bool goAway(std::vector<std::function<void()>>& handOvers, std::unique_lock<std::mutex>& drive,
                std::optional<ClockActive>& eventLoop) {
        PlatformClock::settled();
        // With nothing in progress a starting thread may begin its transfer
        // meanwhile; otherwise the transfers in progress are work waiting,
        // and a start is queued for whichever thread drives next.
        const bool inProgress = !active.empty();
        idle = !inProgress;
        bool startWatch;
        {
            std::lock_guard lock(mutex);
            away = true;
            workWaiting = inProgress;
            relieved = false;
            ++awaySpells;
            awayThread = std::this_thread::get_id();
            startWatch = !watching;
            watching = true;
        }
        if (startWatch) standbyWake.notify_one();
        drive.unlock();
        // Not an event loop while running deliveries: a delivery waiting on
        // the clock must not hold an advance up.
        eventLoop.reset();
        tMayDeliverHere = true;
        endPass(handOvers);
        tMayDeliverHere = false;
        {
            std::lock_guard lock(mutex);
            away = false;
            if (relieved || quit) return false;
            workWaiting = false;  // the loop finds it
        }
        eventLoop.emplace();
        {
            std::lock_guard lock(mutex);
            clockHandle = ClockActive::currentThreadHandle();
        }
        drive.lock();
        idle = false;
        return true;
    }

    // Nothing to poll for: wait with the multi handle free, so that a
    // transfer can be begun by the thread that starts it.
    void waitIdle(std::unique_lock<std::mutex>& drive) {
        idle = true;
        drive.unlock();
        {
            std::unique_lock lock(mutex);
            idleWaiting = true;
            ClockSleep asleep(PlatformClock::kForever, [this] { wake.notify_all(); });
            wake.wait(lock, [&] { return quit || startedHere || !commands.empty(); });
            idleWaiting = false;
            startedHere = false;
        }
        drive.lock();
        idle = false;
    }

    void pollOnce(std::unique_lock<std::mutex>& drive) {
        double deadline = earliestDeadline();
        long curlMs = -1;
        curl_multi_timeout(multi, &curlMs);
        int waitMs = 1000;
        if (curlMs >= 0) waitMs = static_cast<int>(std::min<long>(curlMs, waitMs));
        if (deadline != PlatformClock::kForever) {
            double real = PlatformClock::realWaitFor(deadline);
            waitMs = std::min(waitMs, std::max(0, static_cast<int>(real * 1000.0)));
        }
        CURLM* m = multi;
        ClockSleep sleep(
            deadline, [m] { curl_multi_wakeup(m); }, deadline != PlatformClock::kForever);
        drive.unlock();
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        drive.lock();
    }

    void cleanUp() {
        for (auto& [id, t] : active) {
            curl_multi_remove_handle(multi, t->easy);
            curl_easy_cleanup(t->easy);
            curl_slist_free_all(t->headerList);
        }
        active.clear();
        for (auto& [key, p] : pools) curl_share_cleanup(p.share);
        pools.clear();
    }
};

URLEngine& URLEngine::shared() {
    // Never destroyed: sessions and tasks held by other statics may still
    // call it while the process exits. Its thread is stopped at exit,
    // though, before the TLS library's own exit handler frees the locks
    // that thread takes (handlers run in reverse order of registration and
    // the TLS library registered its own inside curl_global_init).
    static URLEngine* engine = [] {
        auto* e = new URLEngine;
        std::atexit([] { URLEngine::shared().stopThread(); });
        return e;
    }();
    return *engine;
}

void URLEngine::stopThread() {
    std::thread::id away;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quit = true;
        if (impl_->away) away = impl_->awayThread;
    }
    impl_->wake.notify_one();
    impl_->standbyWake.notify_all();
    curl_multi_wakeup(impl_->multi);
    for (auto& t : impl_->threads) {
        if (!t.joinable() || t.get_id() == std::this_thread::get_id()) continue;
        // A thread away in a delivery may never come back; it leaves the
        // loop alone when it does.
        if (t.get_id() == away) t.detach();
        else t.join();
    }
}

URLEngine::URLEngine() : impl_(std::make_unique<Impl>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
    curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    // Left unset, curl keeps four idle connections per transfer in progress,
    // so the end of a batch closes the pool it had opened and the next batch
    // opens it again. Each session's pool keeps up to this many.
    curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, kMaxPooledConnections);
    impl_->threads[0] = std::thread([this] { impl_->serve(true); });
    impl_->threads[1] = std::thread([this] { impl_->serve(false); });
}

URLEngine::~URLEngine() {
    stopThread();
    curl_multi_cleanup(impl_->multi);
}

uint64_t URLEngine::start(EngineRequest request, EngineEvents events) {
    uint64_t id = impl_->nextId++;
    auto endAtOnce = [&events](int code, std::string why) {
        EngineResult r;
        r.errorCode = code;
        r.errorText = std::move(why);
        r.startTime = r.endTime = PlatformClock::now();
        if (events.complete) events.complete(r);
    };
    // Nothing is sent.
    if (std::string why = refusal(request); !why.empty()) {
        endAtOnce(NSURLErrorBadURL, "request refused: " + why);
        return id;
    }
    // Names under the reserved domain never resolve (RFC 6761): no resolver is asked.
    std::string host = hostOf(request.url);
    std::string name = host;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name == "invalid" || (name.size() > 8 && name.compare(name.size() - 8, 8, ".invalid") == 0)) {
        endAtOnce(NSURLErrorCannotFindHost, "Could not resolve host: " + host + " (a reserved .invalid name)");
        return id;
    }
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->host = std::move(host);
    t->req = std::move(request);
    t->ev = std::move(events);
    if (impl_->tryStartHere(t)) return id;
    Impl::Command c{Impl::Command::Start, id, std::move(t)};
    impl_->post(std::move(c));
    return id;
}

bool URLEngine::mayDeliverHere() { return tMayDeliverHere; }

bool URLEngine::deferToEndOfPass(std::function<void()> handOver) {
    if (!tPassHandOvers) return false;
    tPassHandOvers->push_back(std::move(handOver));
    return true;
}

void URLEngine::cancel(uint64_t id) { impl_->post({Impl::Command::Cancel, id, nullptr}); }
void URLEngine::suspend(uint64_t id) { impl_->post({Impl::Command::Suspend, id, nullptr}); }
void URLEngine::resume(uint64_t id) { impl_->post({Impl::Command::Resume, id, nullptr}); }
void URLEngine::resumeDelivery(uint64_t id) { impl_->post({Impl::Command::ResumeDelivery, id, nullptr}); }
void URLEngine::releasePool(uint64_t poolKey) { impl_->post({Impl::Command::ReleasePool, poolKey, nullptr}); }
