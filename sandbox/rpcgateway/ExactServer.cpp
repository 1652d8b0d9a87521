/*
 * Serves HTTP/1.1 on a loopback socket, parsing requests by hand so that the handler sees header
 * fields and body bytes as they came. start() opens the listener and runs acceptLoop() on one
 * thread, which gives each connection a worker thread running serve(). A worker repeats
 * serveOne(): read the head, read the body, call the handler, write the reply. The stopping flag,
 * openFds and workers tie the threads together, and stop() uses them to wake and join them all.
 */
#include "sandbox/rpcgateway/ExactServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sandbox {

namespace {

// Limits on what a peer can make the server buffer: 65536 bytes for a head still without its blank
// line, and 67108864 bytes for a body.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 64u << 20;
// Generous: a loaded machine may take seconds between connecting and sending;
// stop() shuts connections down itself, so nothing waits these out.
constexpr int kIdleMs = 15000, kQuietMs = 15000;

std::string reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

std::string lower(std::string s) {
    // The cast avoids passing a negative char to tolower, which is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    // A value of only spaces and tabs becomes an empty string, so the field is kept with an empty
    // value.
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// One connection's byte stream, plain or TLS.
class Connection {
public:
    // Takes ownership of both the descriptor and the TLS session, which may be null for a plain
    // connection; the destructor sends the TLS close notice before it closes the socket.
    Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        ::close(fd_);
    }
    // Waits up to `ms` for bytes; false at the end of the stream, on an error or the time-out.
    bool fill(int ms) {
        // Bytes that OpenSSL has already decrypted no longer make the socket readable, so polling
        // while some are pending could wait out the whole time for data that is already here.
        if (!ssl_ || SSL_pending(ssl_) == 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return false;
        }
        char buf[16384];
        int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : static_cast<int>(::recv(fd_, buf, sizeof buf, 0));
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
    }
    bool write(const std::string& bytes) {
        size_t sent = 0;
        // One call may take only part of the bytes, so the loop goes on from where the last one
        // ended.
        while (sent < bytes.size()) {
            int n = ssl_ ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                         : static_cast<int>(::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    std::string& buffer() { return buffer_; }
    int fd() const { return fd_; }

private:
    int fd_;
    SSL* ssl_;
    std::string buffer_;
};

}  // namespace

struct ExactServer::Impl {
    Options options;
    Handler handler;
    int listenFd = -1;
    std::atomic<int> port{0};
    std::atomic<bool> stopping{false};
    SSL_CTX* tls = nullptr;
    std::thread acceptor;
    std::mutex mutex;
    std::condition_variable stopped;
    std::vector<std::thread> workers;
    // Descriptors of live connections, guarded by mutex. stop() shuts these down to wake workers
    // that are blocked on a read.
    std::vector<int> openFds;

    ~Impl() {
        if (tls) SSL_CTX_free(tls);
    }

    void acceptLoop() {
        while (!stopping) {
            pollfd p{listenFd, POLLIN, 0};
            // The 100 ms limit lets the loop notice the stopping flag even when nobody connects.
            if (::poll(&p, 1, 100) <= 0) continue;
            int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex);
            // Checked again under the mutex because stop() sets the flag under it. A new
            // connection is thus either listed in openFds before stop() walks the list, or closed
            // here; without this a worker could start that nobody wakes.
            if (stopping) {
                ::close(fd);
                break;
            }
            openFds.push_back(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        // Bounds reads that do not go through the poll in fill(), such as the TLS handshake.
        timeval quiet{kQuietMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
        SSL* ssl = nullptr;
        if (tls) {
            ssl = SSL_new(tls);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) <= 0) {
                SSL_free(ssl);
                // Taken off the list before the close: once closed, the number can be given to
                // another socket, and stop() would then shut down the wrong one.
                forget(fd);
                ::close(fd);
                return;
            }
        }
        {
            Connection connection(fd, ssl);
            while (!stopping && serveOne(connection)) {
            }
            // Runs while the connection still owns the descriptor; the closing brace then closes
            // it, in the same order as after a failed handshake.
            forget(fd);
        }
    }

    void forget(int fd) {
        std::lock_guard lock(mutex);
        std::erase(openFds, fd);
    }

    // Reads one request and answers it; false when the connection should end.
    bool serveOne(Connection& c) {
        // The buffer outlives the request. Bytes past the end of this one stay in it and begin the
        // next, so requests sent back to back are not lost.
        std::string& in = c.buffer();
        size_t headEnd;
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
            if (in.size() > kMaxHead || !c.fill(in.empty() ? kIdleMs : kQuietMs)) return false;
        }
        RecordedRequest request;
        const std::string head = in.substr(0, headEnd);
        in.erase(0, headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // Splits at the first and last space: "GET /a?x=1 HTTP/1.1" gives the method GET and the
        // target /a?x=1, which is then cut into the path /a and the query x=1. A line with fewer
        // than two spaces ends the connection.
        size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return false;
        request.method = requestLine.substr(0, sp1);
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t q = request.target.find('?');
        request.path = request.target.substr(0, q);
        if (q != std::string::npos) request.query = request.target.substr(q + 1);
        // The head was cut before its final blank line, so the last field has no line end after
        // it; the search then returns npos, which both takes the rest of the head and ends the
        // loop.
        while (lineEnd != std::string::npos) {
            size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        }
        // The body must be taken out of the buffer even if the handler ignores it, or its bytes
        // would be read as the next request line.
        if (!readBody(c, request)) return false;

        // Called without holding the mutex, so slow handlers on other connections do not hold each
        // other up.
        Reply reply = handler ? handler(request) : Reply::text(404, "not found");
        if (reply.delay.count() > 0) waitFor(std::min(reply.delay, kMaxDelay));
        if (!writeReply(c, reply)) return false;
        return lower(request.header("Connection")) != "close";
    }

    bool readBody(Connection& c, RecordedRequest& request) {
        std::string& in = c.buffer();
        if (lower(request.header("Transfer-Encoding")) == "chunked") {
            for (;;) {
                size_t lineEnd;
                while ((lineEnd = in.find("\r\n")) == std::string::npos)
                    if (!c.fill(kQuietMs)) return false;
                // Parsing stops at the first character that is not a hex digit, so an extension
                // after the size is ignored. For "4\r\nWiki\r\n0\r\n\r\n" the size is 4, six bytes
                // are awaited (data and line end), four are kept, and the zero size then ends the
                // body.
                size_t size = std::strtoul(in.substr(0, lineEnd).c_str(), nullptr, 16);
                in.erase(0, lineEnd + 2);
                while (in.size() < size + 2)
                    if (request.body.size() + size > kMaxBody || !c.fill(kQuietMs)) return false;
                request.body.append(in, 0, size);
                in.erase(0, size + 2);
                if (size == 0) return true;
            }
        }
        const std::string length = request.header("Content-Length");
        // A request without a length has no body. Too large a length is refused before any of the
        // body is awaited.
        const size_t want = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
        if (want > kMaxBody) return false;
        while (in.size() < want)
            if (!c.fill(kQuietMs)) return false;
        request.body = in.substr(0, want);
        in.erase(0, want);
        return true;
    }

    bool writeReply(Connection& c, const Reply& reply) {
        // These statuses carry neither a body nor a length field, whatever the reply holds.
        const bool noBody = reply.status == 204 || reply.status == 304 || reply.status < 200;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
        for (auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
        const bool chunked = !noBody && !reply.chunkSizes.empty();
        if (chunked) head += "Transfer-Encoding: chunked\r\n";
        else if (!noBody) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += "\r\n";
        if (!chunked) return c.write(noBody ? head : head + reply.body);
        if (!c.write(head)) return false;
        size_t sent = 0, index = 0;
        while (sent < reply.body.size()) {
            if (index > 0) waitFor(std::min(reply.chunkDelay, kMaxDelay));
            // The last size repeats once the list runs out: a body of 10 bytes with sizes 3 and 4
            // goes out as 3, 4 and 3.
            size_t size = reply.chunkSizes[std::min(index++, reply.chunkSizes.size() - 1)];
            // At least one byte per chunk, because a chunk of size zero would tell the client that
            // the body has ended, and sent would not advance.
            size = std::max<size_t>(1, std::min(size, reply.body.size() - sent));
            char sizeText[32];
            std::snprintf(sizeText, sizeof sizeText, "%zx\r\n", size);
            if (!c.write(sizeText + reply.body.substr(sent, size) + "\r\n")) return false;
            sent += size;
        }
        return c.write("0\r\n\r\n");
    }

    void waitFor(std::chrono::milliseconds delay) {
        // Waits on the condition variable and not in a plain sleep, so that stop() can cut a delay
        // short. The mutex is released during the wait.
        std::unique_lock lock(mutex);
        stopped.wait_for(lock, delay, [&] { return stopping.load(); });
    }
};

ExactServer::ExactServer(Options options, Handler handler) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
}

ExactServer::~ExactServer() { stop(); }

bool ExactServer::start() {
    auto& d = *impl_;
    if (d.listenFd >= 0) return true;
    // TLS writes (a close notice to a peer that has gone) must not kill the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (d.options.tls) {
        d.tls = SSL_CTX_new(TLS_server_method());
        if (!d.tls || SSL_CTX_use_certificate_chain_file(d.tls, d.options.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(d.tls, d.options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
    }
    d.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d.listenFd < 0) return false;
    int one = 1;
    ::setsockopt(d.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, which asks the system for a free one; getsockname() then reads back the
    // number that port() and baseURL() report.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(d.listenFd, 64) != 0 ||
        ::getsockname(d.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(d.listenFd);
        d.listenFd = -1;
        return false;
    }
    d.port = ntohs(address.sin_port);
    Impl* self = &d;
    d.acceptor = std::thread([self] { self->acceptLoop(); });
    return true;
}

void ExactServer::stop() {
    auto& d = *impl_;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(d.mutex);
        // The exchange lets one call do the shutdown; later calls return at once. Shutting the
        // sockets down wakes blocked workers but leaves closing to them.
        if (d.stopping.exchange(true)) return;
        for (int fd : d.openFds) ::shutdown(fd, SHUT_RDWR);
    }
    d.stopped.notify_all();
    if (d.acceptor.joinable()) d.acceptor.join();
    {
        std::lock_guard lock(d.mutex);
        // Taken after the acceptor has ended, since it is the thread that adds workers. They are
        // joined outside the lock because each one needs the mutex in forget() before it can
        // finish.
        workers.swap(d.workers);
    }
    for (auto& w : workers)
        if (w.joinable()) w.join();
    // Closed only after the acceptor is joined, as it polls this descriptor.
    if (d.listenFd >= 0) ::close(d.listenFd);
}

int ExactServer::port() const { return impl_->port; }

std::string ExactServer::baseURL() const {
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port.load());
}

}  // namespace sandbox
