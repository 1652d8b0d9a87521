// RawServer: a loopback TCP listener that misbehaves on purpose, for the
// failure paths of HTTP clients: drop the connection without a reply, write
// garbage or a truncated reply, or stall (accept and never answer).
//
// Each connection: optionally read the request head (up to the blank line,
// at most 64 KiB or 2 s), write `bytes`, then close, or hold the connection
// open until `holdLimit` passes or the server stops. Two more shapes: an
// endless body (`repeat` written again and again after `bytes`, as fast as
// the peer reads, until it goes away), and a keep-alive server (`bytes`
// answers every request head on the connection until the peer closes it),
// whose connection count shows how well a client reuses connections. Also
// `closedPort()`, a loopback port on which nothing listens (connections are
// refused). With a certificate and key the connection is TLS (the server's
// own handshake, made with the TLS library as the scripted server's is) and
// `bytes` go inside it as they are: heads no well-behaved server library
// would write, over https.
//
// Thread safety: members may be called from any thread; each connection is
// served on its own thread. Limits: loopback only; stops by itself after
// `lifetime` or `maxConnections`; the destructor stops and joins.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace sandbox {

struct RawOptions {
    std::string bytes;        // written after the request head was read
    bool readRequest = true;  // false: act right after accept
    bool holdOpen = false;    // true: keep the connection open after writing
    std::chrono::milliseconds holdLimit{5000};
    std::string repeat;      // non-empty: written after `bytes` until the peer goes away
    bool keepAlive = false;  // true: `bytes` answers each request head on the connection
    std::chrono::milliseconds lifetime{60000};
    size_t maxConnections = 1000;
    std::string certFile, keyFile;  // set: TLS (PEM files, both needed)

    static RawOptions drop() { return {}; }
    static RawOptions stall() {
        RawOptions o;
        o.holdOpen = true;
        return o;
    }
    static RawOptions reply(std::string bytes) {
        RawOptions o;
        o.bytes = std::move(bytes);
        return o;
    }
    // `head` (a response head without a length, so the body runs until the
    // connection closes), then `block` for ever.
    static RawOptions endless(std::string head, std::string block) {
        RawOptions o;
        o.bytes = std::move(head);
        o.repeat = std::move(block);
        return o;
    }
    static RawOptions keepAliveReply(std::string bytes) {
        RawOptions o;
        o.bytes = std::move(bytes);
        o.keepAlive = true;
        return o;
    }
};

class RawServer {
public:
    explicit RawServer(RawOptions options);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // Binds 127.0.0.1 on a free port; false when it cannot, or the TLS
    // files cannot be loaded.
    bool start();
    void stop();  // closes every held connection and joins
    int port() const;
    std::string baseURL() const;  // "http://127.0.0.1:<port>" ("https" with TLS)

    size_t connectionCount() const;  // accepted so far
    // Keep-alive: from now on no reply goes out while fewer than `n`
    // connections are open (each waits at most `holdLimit`), so that a
    // client's batch of requests uses every connection it may; 0 lifts it.
    void holdRepliesUntilOpen(size_t n);
    size_t bytesWritten() const;                    // over every connection
    std::vector<std::string> requestHeads() const;  // as read, in arrival order

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A loopback port that was free a moment ago and has nothing listening on it.
int closedPort();

}  // namespace sandbox
