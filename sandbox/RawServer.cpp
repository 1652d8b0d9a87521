#include "sandbox/RawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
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

// False when the peer went away; `counter` adds what was sent.
bool writeAll(int fd, const std::string& bytes, std::atomic<size_t>& counter) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
        counter += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the blank line that ends a request head, bounded in size and time.
std::string readHead(int fd) {
    std::string head;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    return head;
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
    void serveKeepAlive(int fd) {
        std::string buffer;
        char chunk[4096];
        while (!stopped()) {
            size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) == 0) continue;
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return;
                buffer.append(chunk, static_cast<size_t>(n));
                continue;
            }
            {
                std::unique_lock lock(mutex);
                heads.push_back(buffer.substr(0, end + 4));
                changed.wait_for(lock, options.holdLimit,
                                 [&] { return stopping || openFds.size() >= openBeforeReply; });
            }
            buffer.erase(0, end + 4);
            if (!writeAll(fd, options.bytes, written)) return;
        }
    }

    void serve(int fd) {
        if (options.keepAlive) {
            serveKeepAlive(fd);
            return close(fd);
        }
        std::string head = options.readRequest ? readHead(fd) : std::string();
        {
            std::lock_guard lock(mutex);
            heads.push_back(head);
        }
        bool open = writeAll(fd, options.bytes, written);
        while (open && !options.repeat.empty() && !stopped()) open = writeAll(fd, options.repeat, written);
        if (options.holdOpen) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, options.holdLimit, [&] { return stopping; });
        }
        close(fd);
    }

    void close(int fd) {
        std::lock_guard lock(mutex);
        std::erase(openFds, fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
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

RawServer::~RawServer() { stop(); }

bool RawServer::start() {
    auto& d = *impl_;
    if (d.acceptor.joinable() || d.port != 0) return d.port != 0;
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
        workers.swap(d.workers);
    }
    for (auto& t : workers) t.join();
}

int RawServer::port() const { return impl_->port; }

std::string RawServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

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
    impl_->changed.notify_all();
}

std::vector<std::string> RawServer::requestHeads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->heads;
}

}  // namespace sandbox
