/*
 * Runs a loopback HTTP or HTTPS server on top of httplib and answers from scripted replies. A
 * listener thread hands connections to the library's workers; a request reaching Impl::handle is
 * recorded, matched by dispatch, delayed if the reply asks for it, and then written out or
 * dropped. One mutex guards the routes, the record and the stop flag, and one condition variable
 * wakes whoever waits for requests or for the stop. A watchdog thread ends serving on the time
 * limits. Shutdown depends on order: the flag, the listening socket, idle connections, then the
 * joins.
 */
#include "sandbox/FakeServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace sandbox {

namespace {

// In raw-body mode the library must not see the fields that make it decode
// or limit a body: they travel under these names until the request is recorded.
constexpr std::pair<const char*, const char*> kHiddenFields[] = {
    {"Content-Encoding", "X-Sandbox-Raw-Content-Encoding"},
    {"Content-Type", "X-Sandbox-Raw-Content-Type"},
};

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts to unsigned char matter as well: std::tolower is undefined for negative values, which a
// plain char above 0x7F can have.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Route {
    std::string method;
    std::string path;
    Handler handler;

    bool matches(const std::string& m, const std::string& p) const {
        if (method != "*" && method != m && !(method == "GET" && m == "HEAD")) return false;
        if (!path.empty() && path.back() == '*') return p.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
        return path == p;
    }
};

// The extension is compared with its case as it stands, so "a.PNG" falls through to
// application/octet-stream, as does a file without an extension.
std::string guessContentType(const std::filesystem::path& file) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"}, {".htm", "text/html"},         {".js", "application/javascript"},
        {".css", "text/css"},   {".json", "application/json"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".gif", "image/gif"},         {".txt", "text/plain"},
    };
    std::string ext = file.extension().string();
    for (auto& [e, t] : types)
        if (ext == e) return t;
    return "application/octet-stream";
}

// Shuts down this process's connections accepted on `port` (local port
// `port`, connected), or only the one from the loopback port `peerPort` when
// it is given. Runs after the listening socket is closed (or for a connection
// the server itself accepted), so no connection of another server or client
// can match.
void shutDownAccepted(int port, int peerPort = 0) {
    // The descriptors belong to the library, so they are shut down and not closed: a blocked read
    // returns at once, and the owner still closes the number itself.
    if (port <= 0 || peerPort < 0) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            // A name that is not a number cannot be a descriptor, so it is passed over.
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        // getsockname fails on descriptors that are not sockets, which filters out files and
        // pipes; sockets of other families or other local ports are skipped too.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        // A socket without a peer, such as a listening one, fails here and is left alone.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        // A zero peerPort takes every connection that got this far. Otherwise the peer's port
        // tells one client connection from the others, since they share the local port.
        if (peerPort != 0 && ntohs(peer.sin_port) != peerPort) continue;
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Workers waiting for another request on an idle connection end at once.
void endAcceptedConnections(int port) { shutDownAccepted(port); }

// The reply the library then writes to that connection goes nowhere.
void shutDownConnection(int port, int peerPort) {
    if (port <= 0 || peerPort <= 0) return;
    // Writing to a connection shut down here must not end the process.
    static std::once_flag ignorePipe;
    // The signal setting holds for the whole process and stays after the server is gone; call_once
    // keeps several workers from setting it at the same time.
    std::call_once(ignorePipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    shutDownAccepted(port, peerPort);
}

}  // namespace

// With a repeated field the first value in list order wins.
std::string headerValue(const HeaderList& headers, std::string_view name) {
    for (auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return v;
    return "";
}

Reply Reply::text(int status, std::string body, std::string contentType) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    return r;
}

// The block is held in `body`; writeReply repeats it and puts a single space in place of an empty
// block.
Reply Reply::endlessBody(std::string block, std::string contentType) {
    Reply r = text(200, std::move(block), std::move(contentType));
    r.endless = true;
    return r;
}

Reply Reply::dropped() {
    Reply r;
    r.dropConnection = true;
    return r;
}

Reply Reply::redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// The mutex guards the fields declared below it. `options` and `server` are set before the threads
// start and read without it; the atomics let getters and workers go without the lock. Listener,
// watchdog and handlers hold a plain pointer to this object, so it must outlive them, which the
// joins in stop() see to.
struct FakeServer::Impl {
    ServerOptions options;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::thread watchdog;
    std::atomic<int> port{0};
    std::atomic<size_t> endlessSent{0};
    std::atomic<size_t> endlessEnded{0};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // requests arrived or stopping
    std::vector<Route> routes;
    std::vector<std::pair<std::string, std::string>> mounts;
    Handler fallback;
    std::vector<RecordedRequest> recorded;
    size_t served = 0;
    bool stopping = false;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();

    // Routes are searched from the newest back, then mounts from the oldest on, then the fallback.
    // The handler is copied out and called after the lock is released, so a slow handler does not
    // hold up other requests, and a handler may call members that lock, such as requestCount().
    Reply dispatch(const RecordedRequest& request) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            for (auto it = routes.rbegin(); it != routes.rend(); ++it)
                if (it->matches(request.method, request.path)) {
                    handler = it->handler;
                    break;
                }
            if (!handler) {
                // A matching prefix settles the reply, even when the file is missing: the fallback
                // is not asked then. For the prefix "/game/" the path "/game/a.js" leaves "a.js".
                for (auto& [prefix, folder] : mounts)
                    if (request.path.compare(0, prefix.size(), prefix) == 0)
                        return serveFile(folder, request.path.substr(prefix.size()));
                handler = fallback;
            }
        }
        if (!handler) return Reply::text(404, "not found");
        return handler(request);
    }

    // Leading slashes are stripped because joining a root with an absolute path would discard the
    // root. An empty rest means index.html.
    static Reply serveFile(const std::string& folder, std::string relative) {
        namespace fs = std::filesystem;
        while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
        if (relative.empty()) relative = "index.html";
        fs::path root = fs::weakly_canonical(folder);
        // weakly_canonical resolves ".." and symbolic links and also accepts a path that does not
        // exist, so a missing file gets as far as the 404 below.
        fs::path file = fs::weakly_canonical(root / relative);
        auto rootText = root.string(), fileText = file.string();
        // Refuse anything that resolves outside the mounted folder.
        if (fileText.compare(0, rootText.size(), rootText) != 0 || !fs::is_regular_file(file))
            return Reply::text(404, "not found");
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return Reply::text(200, content.str(), guessContentType(file));
    }

    // Takes the mutex, which is not recursive, so it must not be called by code that already holds
    // it.
    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits the reply's delay in real time, cut short when the server stops.
    void waitDelay(std::chrono::milliseconds delay) {
        if (delay <= std::chrono::milliseconds::zero()) return;
        std::unique_lock lock(mutex);
        // The wait releases the mutex, so other requests go on meanwhile. Arriving requests notify
        // the same condition variable; the predicate sends the wait back to sleep unless the
        // server is stopping. A delay of one hour is cut to kMaxDelay.
        changed.wait_for(lock, std::min(delay, kMaxDelay), [&] { return stopping; });
    }

    // Runs on a worker thread. The request is recorded and announced before the reply is looked up
    // or delayed, so waitForRequests() can return while the client is still waiting for its
    // answer.
    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.received = std::chrono::system_clock::now();
        request.method = req.method;
        request.path = req.path;
        request.target = req.target;
        // The query is cut from the raw target and keeps its percent escapes, while `path` comes
        // decoded from the library.
        auto q = req.target.find('?');
        if (q != std::string::npos) request.query = req.target.substr(q + 1);
        for (auto& [k, v] : req.headers) {
            // The library adds these entries itself to describe the connection; the client did not
            // send them.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
            std::string name = k;
            // Gives the fields renamed in start() their real names back, so the record reads like
            // what was sent.
            if (options.rawBodies)
                for (auto& [field, hidden] : kHiddenFields)
                    if (equalsIgnoringCase(k, hidden)) name = field;
            request.headers.emplace_back(name, v);
        }
        request.body = req.body;
        bool overLimit;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(request);
            lastActivity = std::chrono::steady_clock::now();
            // `served` is counted apart from `recorded`, so clearRequests() does not reset the
            // limit. With maxRequests = 2 the second request makes 2 >= 2 true, and that request
            // is still answered.
            overLimit = ++served >= options.maxRequests;
        }
        changed.notify_all();

        Reply reply = dispatch(request);
        waitDelay(reply.delay);
        if (reply.dropConnection) {
            // The connection is shut down before the library writes, so the 500 set here does not
            // reach the client. "Connection: close" keeps the worker from waiting for another
            // request on it.
            shutDownConnection(port, req.remote_port);
            res.status = 500;
            res.set_header("Connection", "close");
        } else {
            writeReply(reply, res);
        }
        // This closes the listening socket and does not join, so a worker can call it; the reply
        // prepared above is written after this method returns.
        if (overLimit) server->stop();
    }

    void writeReply(const Reply& reply, httplib::Response& res) {
        res.status = reply.status;
        std::string contentType = "text/plain";
        for (auto& [k, v] : reply.headers) {
            // The content type is kept aside because the library takes it as an argument with the
            // body. Other fields are added one by one, so repeated names such as Set-Cookie are
            // kept.
            if (equalsIgnoringCase(k, "Content-Type")) contentType = v;
            else res.set_header(k, v);
        }
        // Checked before chunkSizes, so an endless reply ignores its sizes.
        if (reply.endless) {
            // The provider runs after handle() has returned and `reply` is gone, so its state
            // lives in shared pointers. An empty block would make no progress, hence the space.
            auto block = std::make_shared<std::string>(reply.body.empty() ? std::string(" ") : reply.body);
            auto sent = std::make_shared<size_t>(0);
            auto pause = reply.chunkDelay;
            res.set_chunked_content_provider(
                contentType,
                [this, block, sent, pause](size_t, httplib::DataSink& sink) {
                    if (*sent > 0) waitDelay(pause);
                    // Returning false without sink.done() ends the connection with no closing
                    // chunk, so the client sees a broken transfer. The cap is tested before a
                    // write and can be passed by less than one block: 3-byte blocks end at
                    // 1073741826, two bytes over.
                    if (*sent >= kMaxEndlessBytes || isStopping()) return false;
                    if (!sink.write(block->data(), block->size())) return false;
                    *sent += block->size();
                    // `sent` belongs to one body, while this total runs over the endless bodies of
                    // all workers.
                    endlessSent += block->size();
                    return true;
                },
                [this](bool) { ++endlessEnded; });
            return;
        }
        // Without sizes the library sends the body whole, with a Content-Length.
        if (reply.chunkSizes.empty()) {
            res.set_content(reply.body, contentType);
            return;
        }
        auto body = std::make_shared<std::string>(reply.body);
        auto sizes = reply.chunkSizes;
        auto next = std::make_shared<size_t>(0);  // index into sizes
        auto sent = std::make_shared<size_t>(0);
        auto pause = reply.chunkDelay;
        res.set_chunked_content_provider(contentType,
                                         [this, body, sizes, next, sent, pause](size_t, httplib::DataSink& sink) {
                                             // done() writes the closing chunk. An empty body gets
                                             // here on the first call.
                                             if (*sent >= body->size()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             if (*next > 0) waitDelay(pause);
                                             // Once the sizes run out the last one repeats: 25
                                             // bytes with sizes {3, 10} go out as 3, 10, 10 and 2.
                                             size_t size = sizes[std::min(*next, sizes.size() - 1)];
                                             ++*next;
                                             // The size is cut to what is left and raised to at
                                             // least 1, so a size of 0 still moves the body on.
                                             size = std::max<size_t>(1, std::min(size, body->size() - *sent));
                                             if (!sink.write(body->data() + *sent, size)) return false;
                                             *sent += size;
                                             return true;
                                         });
    }

    // Leaves at the lifetime, at the idle limit or when stop() sets the flag. Only a request's
    // arrival counts as activity, not a reply still being sent. It does not set `stopping`, and
    // the joins are left to FakeServer::stop().
    void watch() {
        std::unique_lock lock(mutex);
        auto deadline = std::chrono::steady_clock::now() + options.lifetime;
        while (!stopping) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            if (options.idleTimeout.count() > 0 && now - lastActivity >= options.idleTimeout) break;
            // The short wait bounds how late a limit is noticed, about 100 ms; new requests wake
            // it sooner.
            changed.wait_for(lock, std::chrono::milliseconds(100));
        }
        lock.unlock();
        server->stop();
    }
};

FakeServer::FakeServer(ServerOptions options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

FakeServer::~FakeServer() { stop(); }

// The library server is made once. A later call binds nothing and reports whether a port was
// bound; after a failed TLS load `server` is still null, so another call tries again.
bool FakeServer::start() {
    auto& d = *impl_;
    if (d.server) return d.port > 0;
    if (d.options.tls) {
        auto tls = std::make_unique<httplib::SSLServer>(d.options.certFile.c_str(), d.options.keyFile.c_str());
        if (!tls->is_valid()) return false;
        d.server = std::move(tls);
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    // At least one worker is needed, or accepted connections would not be served.
    auto threads = std::max<size_t>(1, d.options.threads);
    d.server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    d.server->set_read_timeout(d.options.connectionWait);
    d.server->set_write_timeout(d.options.connectionWait);
    // The library also waits this long for a new connection's first request,
    // so it must outlast a slow client (a trust decision, a loaded machine);
    // stop() ends idle connections itself instead of waiting it out.
    d.server->set_keep_alive_timeout(d.options.connectionWait.count());
    d.server->set_keep_alive_max_count(1000);
    // 64u << 20 is 67,108,864 bytes, or 64 MiB.
    d.server->set_payload_max_length(64u << 20);
    // Accepted sockets inherit this; without it small replies wait on delayed ACKs.
    d.server->set_socket_options([](int sock) {
        int one = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    });
    Impl* self = &d;
    if (d.options.rawBodies) {
        // Runs before the body is read. The request is the library's own
        // mutable object, handed here as const.
        d.server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            auto& request = const_cast<httplib::Request&>(req);
            for (auto& [field, hidden] : kHiddenFields) {
                auto range = request.headers.equal_range(field);
                // The values are copied before the erase, which invalidates the iterators, and
                // repeated fields keep their separate values.
                std::vector<std::string> values;
                for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
                request.headers.erase(range.first, range.second);
                for (auto& v : values) request.headers.emplace(hidden, v);
            }
            // Unhandled lets the request go on to the handlers registered below.
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    // The library's own routing is bypassed: every path goes to handle(), which uses the route
    // list. HEAD arrives through the Get registration.
    auto handler = [self](const httplib::Request& req, httplib::Response& res) { self->handle(req, res); };
    d.server->Get(".*", handler);
    d.server->Post(".*", handler);
    d.server->Put(".*", handler);
    d.server->Patch(".*", handler);
    d.server->Delete(".*", handler);
    d.server->Options(".*", handler);

    int port = d.server->bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    d.port = port;
    // The idle time starts now, not when the object was built. No lock is needed, as the threads
    // do not run yet.
    d.lastActivity = std::chrono::steady_clock::now();
    d.listener = std::thread([self] { self->server->listen_after_bind(); });
    d.watchdog = std::thread([self] { self->watch(); });
    // Serving starts asynchronously; a connection made meanwhile waits in the
    // backlog, so this wait only makes running() truthful.
    for (int i = 0; i < 2000 && !d.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Safe to repeat, since the joins check joinable(); the destructor relies on that after an
// explicit stop.
void FakeServer::stop() {
    auto& d = *impl_;
    {
        // Setting the flag under the mutex keeps a waiter from missing it between testing its
        // predicate and falling asleep.
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.changed.notify_all();
    if (d.server) {
        // The listening socket closes first, then the accepted connections are swept; the joins
        // follow, because the listener ends only when its workers do.
        d.server->stop();
        endAcceptedConnections(d.port);
    }
    if (d.watchdog.joinable()) d.watchdog.join();
    if (d.listener.joinable()) d.listener.join();
}

bool FakeServer::running() const { return impl_->server && impl_->server->is_running(); }

int FakeServer::port() const { return impl_->port; }

std::string FakeServer::baseURL() const {
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port.load());
}

std::string FakeServer::url(std::string_view pathAndQuery) const { return baseURL() + std::string(pathAndQuery); }

// The lambda keeps its own copy of the reply and hands out a fresh copy for each request.
void FakeServer::route(std::string method, std::string path, Reply reply) {
    route(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

// Older routes stay in the list; dispatch searches from the back, so adding the same method and
// path again replaces the reply in effect, also while serving.
void FakeServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void FakeServer::setFallback(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(handler);
}

void FakeServer::mount(std::string prefix, std::string folder) {
    std::lock_guard lock(impl_->mutex);
    impl_->mounts.emplace_back(std::move(prefix), std::move(folder));
}

// Returns a copy, which later requests do not change.
std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

size_t FakeServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

size_t FakeServer::endlessBytesSent() const { return impl_->endlessSent.load(); }

size_t FakeServer::endlessBodiesEnded() const { return impl_->endlessEnded.load(); }

RecordedRequest FakeServer::lastRequest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.empty() ? RecordedRequest{} : impl_->recorded.back();
}

// Counts what has been recorded since the last clearRequests(). A stop wakes the wait but does not
// satisfy it.
bool FakeServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

void FakeServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace sandbox
