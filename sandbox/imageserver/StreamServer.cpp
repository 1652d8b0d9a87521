/*
 * Answers HTTP requests on a loopback socket with planned bodies, holding each piece back until a
 * test allows it. One thread accepts connections and starts a worker for each; the worker reads
 * the request head, copies the plan for its path and sends the reply piece by piece. Workers and
 * test threads meet in Impl, where one mutex guards the counters and lists and one condition
 * variable announces each change to them. Call start() before url(), since the port is known only
 * then, and plan() before the request that needs it. Stopping is final: the flag is never cleared.
 */
#include "sandbox/imageserver/StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace sandbox {

namespace {

// send() may take only part of the data, so this loops until all is handed over. MSG_NOSIGNAL
// turns a vanished client into a false return; otherwise SIGPIPE could end the whole test process.
bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Reads until the blank line that ends the head. It gives up on a close, an error, about 64 KB or
// 5 seconds in total, and then returns whatever came.
std::string readHead(int fd) {
    std::string head;
    char buf[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, size_t(n));
    }
    return head;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        default: return "Status";
    }
}

}  // namespace

struct StreamServer::Impl {
    int listenFd = -1;
    int port = 0;
    std::thread acceptor;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, Plan> plans;
    std::vector<std::string> heads;
    std::vector<int> fds;
    std::vector<std::thread> workers;
    size_t allowed = 0;  // gated pieces that may go out
    // Both counters are running totals: a gated piece may go while sent is below allowed.
    size_t sent = 0;
    bool open = false;
    // Atomic because the endless loop reads it without the mutex. stop() still sets it under the
    // mutex, so a waiter in pass() cannot miss the change.
    std::atomic<bool> stopping{false};

    // Waits at the gate; false when stopping.
    bool pass() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || open || sent < allowed; });
        return !stopping;
    }

    void wrote() {
        {
            std::lock_guard lock(mutex);
            ++sent;
        }
        changed.notify_all();
    }

    // In chunked coding each piece is one chunk: its length in hex, CR LF, the bytes, CR LF. Ten
    // bytes are sent as "a", CR LF, the data, CR LF.
    bool piece(int fd, const Plan& plan, const char* p, size_t n) {
        if (plan.withLength) return sendAll(fd, p, n);
        char size[32];
        int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
        return sendAll(fd, size, size_t(len)) && sendAll(fd, p, n) && sendAll(fd, "\r\n", 2);
    }

    void serve(int fd) {
        std::string head = readHead(fd);
        std::string path;
        // The path is what stands between the first two spaces: "GET /gated HTTP/1.1" gives
        // "/gated". A query string stays part of the key.
        if (size_t sp = head.find(' '); sp != std::string::npos) {
            size_t end = head.find(' ', sp + 1);
            path = head.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
        }
        Plan plan;
        bool known;
        {
            std::lock_guard lock(mutex);
            heads.push_back(head);
            auto it = plans.find(path);
            known = it != plans.end();
            // A copy, so a later plan() for the same path cannot change a reply already under way.
            if (known) plan = it->second;
        }
        changed.notify_all();
        if (!known) {
            plan = Plan{};
            plan.status = 404;
            plan.contentType = "text/plain";
            plan.body = "not found";
        }
        std::string out = "HTTP/1.1 " + std::to_string(plan.status) + " " + reason(plan.status) + "\r\n";
        out += "Content-Type: " + plan.contentType + "\r\nConnection: close\r\n";
        if (plan.withLength) {
            out +=
                "Content-Length: " + (plan.endless ? std::string("1099511627776") : std::to_string(plan.body.size())) +
                "\r\n";
        } else {
            out += "Transfer-Encoding: chunked\r\n";
        }
        out += "\r\n";
        if (!sendAll(fd, out.data(), out.size())) return;
        if (plan.endless) {
            // Ends when a send fails or the server stops. An empty body would never advance, so it
            // sends nothing.
            while (!stopping && !plan.body.empty() && piece(fd, plan, plan.body.data(), plan.body.size())) {
            }
            return;
        }
        size_t at = 0, index = 0;
        while (at < plan.body.size()) {
            size_t n = plan.pieceSizes.empty() ? plan.body.size()
                                               : plan.pieceSizes[std::min(index, plan.pieceSizes.size() - 1)];
            // At least 1 byte, so a planned size of 0 cannot loop for ever.
            n = std::max<size_t>(1, std::min(n, plan.body.size() - at));
            // The 404 reply skips the gate and the count, so a wrong path uses up no release.
            if (known && !pass()) return;
            if (!piece(fd, plan, plan.body.data() + at, n)) return;
            if (known) wrote();
            at += n;
            ++index;
        }
        if (!plan.withLength) sendAll(fd, "0\r\n\r\n", 5);
    }

    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The check and the registration share one lock: stop() either finds this descriptor
            // in fds or the connection is dropped here.
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(fd);
                return;
            }
            fds.push_back(fd);
            // The worker only shuts the socket down. stop() closes it later, so its number cannot
            // be reused while fds still lists it.
            workers.emplace_back([this, fd] {
                serve(fd);
                ::shutdown(fd, SHUT_RDWR);
            });
        }
    }
};

StreamServer::StreamServer() : impl_(std::make_shared<Impl>()) {}

StreamServer::~StreamServer() { stop(); }

bool StreamServer::start() {
    auto& d = *impl_;
    if (d.listenFd >= 0) return true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one and getsockname() reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return false;
    }
    d.listenFd = fd;
    d.port = ntohs(addr.sin_port);
    Impl* self = &d;
    d.acceptor = std::thread([self] { self->acceptLoop(); });
    return true;
}

// The order matters: raise the flag and shut the sockets down to wake blocked threads, join the
// acceptor so no new worker appears, join the workers, and only then close the descriptors.
void StreamServer::stop() {
    auto& d = *impl_;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(d.mutex);
        if (d.stopping) return;
        d.stopping = true;
        for (int fd : d.fds) ::shutdown(fd, SHUT_RDWR);
    }
    d.changed.notify_all();
    if (d.listenFd >= 0) ::shutdown(d.listenFd, SHUT_RDWR);
    if (d.acceptor.joinable()) d.acceptor.join();
    {
        std::lock_guard lock(d.mutex);
        workers = std::move(d.workers);
    }
    // Joined without the mutex, because a worker may need it to finish.
    for (auto& t : workers) t.join();
    std::lock_guard lock(d.mutex);
    for (int fd : d.fds) ::close(fd);
    d.fds.clear();
    if (d.listenFd >= 0) ::close(d.listenFd);
    d.listenFd = -1;
}

std::string StreamServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void StreamServer::plan(const std::string& path, Plan plan) {
    std::lock_guard lock(impl_->mutex);
    impl_->plans[path] = std::move(plan);
}

void StreamServer::release(size_t count) {
    {
        std::lock_guard lock(impl_->mutex);
        // Unspent releases add up: 2 and then 1 with nothing sent gives allowed 3.
        impl_->allowed = std::max(impl_->allowed, impl_->sent) + count;
    }
    impl_->changed.notify_all();
}

void StreamServer::releaseAll() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->open = true;
    }
    impl_->changed.notify_all();
}

size_t StreamServer::piecesSent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sent;
}

// Compares with the running total, so pieces written before the call count too. False means the
// time ran out.
bool StreamServer::waitForPiecesSent(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->sent >= count; });
}

bool StreamServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->heads.size() >= count; });
}

std::vector<std::string> StreamServer::requestHeads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->heads;
}

}  // namespace sandbox
