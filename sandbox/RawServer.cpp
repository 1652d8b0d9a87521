/*
 * Runs one accept thread and one serving thread per connection, all sharing the Impl. start()
 * loads the TLS context if one is wanted, binds and launches acceptLoop(), which hands accepted
 * sockets to serve(); that takes the one-reply or the keep-alive path and ends in close(). The
 * mutex guards the stop flag, the connection count, the recorded heads and the list of open
 * sockets. The condition variable wakes held replies when a connection arrives, the reply
 * threshold changes or the server stops. The threads have to be joined before the Impl or its TLS
 * context goes away.
 */
#include "sandbox/RawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace sandbox {

namespace {

int bindLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below reads back which one, and the
    // caller gets it in host byte order.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// One accepted connection: its socket, and the TLS session over it when the
// server has one. Used by its serving thread only.
struct Connection {
    int fd = -1;
    SSL* ssl = nullptr;

    // 1: bytes to read, 0: none within `ms`, -1: the socket failed.
    int wait(int ms) const {
        // TLS may have decrypted a whole record while the last read took only part of it; those
        // bytes sit inside the SSL object, where poll() on the socket would not see them.
        if (ssl && SSL_pending(ssl) > 0) return 1;
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, ms);
        return n > 0 ? 1 : n;
    }
    // What was read; <= 0 when the peer went away.
    ssize_t read(char* buf, size_t size) const {
        if (ssl) return SSL_read(ssl, buf, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        return ::recv(fd, buf, size, 0);
    }
    ssize_t write(const char* data, size_t size) const {
        if (ssl) return SSL_write(ssl, data, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        return ::send(fd, data, size, MSG_NOSIGNAL);
    }
};

// False when the peer went away; `counter` adds what was sent.
bool writeAll(const Connection& c, const std::string& bytes, std::atomic<size_t>& counter) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = c.write(bytes.data() + off, bytes.size() - off);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
        // Counted per round, so a reply cut short by the peer still adds the part that went out.
        // Under TLS this is the payload, without the record overhead.
        counter += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the blank line that ends a request head, bounded in size and time.
std::string readHead(const Connection& c) {
    std::string head;
    // One deadline for the whole head: a round waits no longer than the time left, so a peer that
    // trickles single bytes cannot stretch the two seconds. Whatever arrived by then is returned,
    // even without a blank line.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (c.wait(static_cast<int>(left.count())) <= 0) break;
        ssize_t n = c.read(buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    return head;
}

// The server's TLS context for `certFile` and `keyFile`; nullptr when they cannot be loaded.
SSL_CTX* tlsContext(const std::string& certFile, const std::string& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return nullptr;
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // A write to a peer that went away is an error of the write, not the process's end.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    return ctx;
}

}  // namespace

int closedPort() {
    int port = 0;
    int fd = bindLoopback(port);
    if (fd < 0) return 1;  // port 1 is privileged and normally closed
    ::close(fd);
    return port;
}

struct RawServer::Impl {
    RawOptions options;
    int listenFd = -1;
    int port = 0;
    SSL_CTX* tls = nullptr;
    std::thread acceptor;
    std::vector<std::thread> workers;
    std::vector<int> openFds;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    size_t connections = 0;
    std::vector<std::string> heads;
    std::atomic<size_t> written{0};
    size_t openBeforeReply = 0;

    bool stopped() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Answers each request head with `bytes` until the peer closes.
    void serveKeepAlive(const Connection& c) {
        // Keeps bytes past the blank line, since a read can bring in part of the next request.
        // With "GET /a\r\n\r\nGET" the match is at 6, ten characters are recorded and erased, and
        // "GET" waits for its remainder.
        std::string buffer;
        char chunk[4096];
        while (!stopped()) {
            size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                // Short waits, so that the loop gets back to stopped() about every 50 ms on an
                // idle connection.
                int ready = c.wait(50);
                if (ready == 0) continue;
                ssize_t n = ready < 0 ? -1 : c.read(chunk, sizeof chunk);
                if (n <= 0) return;
                buffer.append(chunk, static_cast<size_t>(n));
                continue;
            }
            {
                std::unique_lock lock(mutex);
                heads.push_back(buffer.substr(0, end + 4));
                // The wait gives up the mutex, so other connections can be accepted and counted
                // meanwhile. When holdLimit runs out, the reply goes out anyway.
                changed.wait_for(lock, options.holdLimit,
                                 [&] { return stopping || openFds.size() >= openBeforeReply; });
            }
            buffer.erase(0, end + 4);
            if (!writeAll(c, options.bytes, written)) return;
        }
    }

    void serve(int fd) {
        Connection c{fd, nullptr};
        if (tls) {
            // A peer that never ends its handshake does not hold the thread.
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            c.ssl = SSL_new(tls);
            if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1 || SSL_accept(c.ssl) != 1) {
                SSL_free(c.ssl);  // no session to end
                c.ssl = nullptr;
                return close(c);
            }
        }
        if (options.keepAlive) {
            serveKeepAlive(c);
            return close(c);
        }
        std::string head = options.readRequest ? readHead(c) : std::string();
        {
            std::lock_guard lock(mutex);
            heads.push_back(head);
        }
        bool open = writeAll(c, options.bytes, written);
        while (open && !options.repeat.empty() && !stopped()) open = writeAll(c, options.repeat, written);
        if (options.holdOpen) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, options.holdLimit, [&] { return stopping; });
        }
        close(c);
    }

    void close(const Connection& c) {
        if (c.ssl) {
            SSL_shutdown(c.ssl);  // the end of the body, for a peer reading to the end
            SSL_free(c.ssl);
        }
        std::lock_guard lock(mutex);
        // Taking the descriptor off the list and closing it happen under one lock. Otherwise
        // stop() could shut down a number that the kernel had already given to another socket.
        std::erase(openFds, c.fd);
        ::shutdown(c.fd, SHUT_RDWR);
        ::close(c.fd);
    }

    void acceptLoop() {
        auto deadline = std::chrono::steady_clock::now() + options.lifetime;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (stopping || connections >= options.maxConnections) break;
            }
            pollfd p{listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The lock lasts to the end of the round: a waiter woken by notify_all() cannot test
            // its condition before the new socket is in openFds, and stop() cannot swap out the
            // workers halfway.
            std::lock_guard lock(mutex);
            ++connections;
            changed.notify_all();
            openFds.push_back(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
        // Later connections are refused rather than left in the backlog.
        std::lock_guard lock(mutex);
        ::close(listenFd);
        listenFd = -1;
    }
};

RawServer::RawServer(RawOptions options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

RawServer::~RawServer() {
    stop();
    if (impl_->tls) SSL_CTX_free(impl_->tls);
}

bool RawServer::start() {
    auto& d = *impl_;
    if (d.acceptor.joinable() || d.port != 0) return d.port != 0;
    // Either name alone asks for TLS, so a forgotten key file makes start() fail instead of
    // quietly serving plain HTTP.
    if (!d.options.certFile.empty() || !d.options.keyFile.empty()) {
        d.tls = tlsContext(d.options.certFile, d.options.keyFile);
        if (!d.tls) return false;
    }
    d.listenFd = bindLoopback(d.port);
    if (d.listenFd < 0) return false;
    if (::listen(d.listenFd, 64) != 0) {
        ::close(d.listenFd);
        d.listenFd = -1;
        d.port = 0;
        return false;
    }
    d.acceptor = std::thread([self = &d] { self->acceptLoop(); });
    return true;
}

// Sets the flag, shuts the sockets down to break blocking reads and writes, wakes the held
// threads, then joins the acceptor before the workers: once it is gone, no more workers can be
// added. A second call finds nothing left to join.
void RawServer::stop() {
    auto& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
        // Wake readers blocked on a held connection.
        for (int fd : d.openFds) ::shutdown(fd, SHUT_RDWR);
    }
    d.changed.notify_all();
    if (d.acceptor.joinable()) d.acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(d.mutex);
        // The threads are joined from a local list without the mutex, since a worker needs that
        // mutex in close() to finish; holding it here would deadlock.
        workers.swap(d.workers);
    }
    for (auto& t : workers) t.join();
}

int RawServer::port() const { return impl_->port; }

std::string RawServer::baseURL() const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}

size_t RawServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

size_t RawServer::bytesWritten() const { return impl_->written.load(); }

void RawServer::holdRepliesUntilOpen(size_t n) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->openBeforeReply = n;
    }
    // Waiting replies test the new threshold now instead of at the next accept or timeout.
    impl_->changed.notify_all();
}

std::vector<std::string> RawServer::requestHeads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->heads;
}

}  // namespace sandbox
