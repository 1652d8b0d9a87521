// FakeServer: a scripted HTTP or HTTPS server on 127.0.0.1, the base of every
// fake server the system is tested against.
//
// The server binds a free loopback port, serves on its own threads and records
// every request (method, path, query, headers, body). Replies come from routes
// (method + path, or a path prefix ending in "*"), a fallback handler, or
// static files under a mounted folder. It runs in real time: a reply delay is a
// real wait, capped at kMaxDelay, and is meant for time-out tests in which the
// CLIENT runs on virtual time.
//
// Thread safety: every member may be called from any thread. Handlers run on
// the server's worker threads, several at once.
// Limits: loopback only; the server stops by itself after `lifetime`, after
// `idleTimeout` without a request, or after `maxRequests` requests, so a test
// that forgets it never leaves a process hanging. Bodies sent as
// application/x-www-form-urlencoded are refused above 8 KiB (413), a limit of
// the underlying library, and bodies sent with a Content-Encoding arrive
// decoded, unless the server runs with `rawBodies`: then every body is
// recorded exactly as sent, whatever its type, size or coding.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup; "" when absent.
std::string headerValue(const HeaderList& headers, std::string_view name);

struct RecordedRequest {
    std::string method;
    std::string path;    // decoded path, without the query
    std::string query;   // raw text after "?", "" when none
    std::string target;  // the request target as sent
    HeaderList headers;
    std::string body;
    // When the server had the whole request (head and body), on the wall
    // clock that every process of the machine shares.
    std::chrono::system_clock::time_point received;

    std::string header(std::string_view name) const { return headerValue(headers, name); }
};

inline constexpr std::chrono::milliseconds kMaxDelay{5000};
// What an endless body sends at most before it ends the connection.
inline constexpr size_t kMaxEndlessBytes = size_t{1} << 30;

struct Reply {
    int status = 200;
    HeaderList headers;  // "Content-Type" here overrides the default text/plain
    std::string body;
    // Non-empty: the body goes out with chunked transfer coding, one chunk per
    // size (the last size repeats until the body is out).
    std::vector<size_t> chunkSizes;
    std::chrono::milliseconds chunkDelay{0};  // real wait between chunks, capped at kMaxDelay
    std::chrono::milliseconds delay{0};       // real wait before the reply, capped at kMaxDelay
    // True: a body that never ends, `body` sent again and again (chunked, with
    // `chunkDelay` between them) until the peer goes away, the server stops
    // or kMaxEndlessBytes went out.
    bool endless = false;
    // True: after the delay the connection is shut down with nothing written
    // (the client sees it closed without a reply); the rest is ignored.
    bool dropConnection = false;

    static Reply text(int status, std::string body, std::string contentType = "text/plain");
    static Reply endlessBody(std::string block, std::string contentType = "application/json");
    static Reply redirect(int status, std::string location);
    static Reply dropped();
};

using Handler = std::function<Reply(const RecordedRequest&)>;

struct ServerOptions {
    bool tls = false;  // HTTPS with certFile/keyFile (PEM)
    std::string certFile;
    std::string keyFile;
    // Past the longest limit a test runs under (a browser test on a loaded
    // machine runs well past two minutes), so a test's server never stops
    // under it.
    std::chrono::milliseconds lifetime{600000};
    std::chrono::milliseconds idleTimeout{60000};  // 0: never idle out
    size_t maxRequests = 100000;
    size_t threads = 8;
    // How long a connection may stay silent (the TLS handshake, the first or
    // next request, a read or write) before the server drops it.
    std::chrono::seconds connectionWait{5};
    // Bodies as sent: no decoding of Content-Encoding, no form-size limit.
    bool rawBodies = false;
};

class FakeServer {
public:
    explicit FakeServer(ServerOptions options = {});
    ~FakeServer();  // stops and joins
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts serving. False when the port
    // could not be bound or the TLS files could not be loaded.
    bool start();
    void stop();
    bool running() const;

    int port() const;                                      // 0 before start
    std::string baseURL() const;                           // "http://127.0.0.1:<port>" (https with TLS)
    std::string url(std::string_view pathAndQuery) const;  // baseURL + pathAndQuery

    // Routes may be added before or after start. Method "*" matches any
    // method; a path ending in "*" matches by prefix. Later routes win.
    void route(std::string method, std::string path, Reply reply);
    void route(std::string method, std::string path, Handler handler);
    void setFallback(Handler handler);  // default: 404 "not found"
    // Serves files below `folder` for paths under `prefix` (no escaping it).
    void mount(std::string prefix, std::string folder);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // The bytes of endless bodies written so far (how much a client read
    // before it gave up).
    size_t endlessBytesSent() const;
    // The endless bodies that have ended (their peer went away, mostly).
    size_t endlessBodiesEnded() const;
    RecordedRequest lastRequest() const;  // empty when none
    // Real-time wait for at least `count` requests; false on time-out.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sandbox
