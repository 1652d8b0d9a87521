// ExactServer: a small loopback HTTP/1.1 server (plain or TLS) that hands
// its handler each request exactly as sent: every header field in order,
// empty ones included, and the body bytes untouched, whatever their coding
// or size. The fake RPC gateway needs that to check the client's wire form
// (an empty "Cookie" field, a gzip body with its Content-Length); the
// general FakeServer's library drops empty fields.
//
// Connections are kept alive between requests (closed after 2 s idle, on
// "Connection: close", or when the server stops); each is served on a
// thread of its own. Replies may be delayed, sent in chunks or without a
// body (1xx, 204, 304). Limits: heads of 64 KiB, bodies of 64 MiB, 5 s of
// silence inside a request.
//
// Thread safety: members may be called from any thread; the handler runs
// on connection threads, several at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sandbox/FakeServer.h"

namespace sandbox {

class ExactServer {
public:
    struct Options {
        bool tls = false;
        std::string certFile, keyFile;
    };

    ExactServer(Options options, Handler handler);
    ~ExactServer();  // stops and joins
    ExactServer(const ExactServer&) = delete;
    ExactServer& operator=(const ExactServer&) = delete;

    bool start();
    void stop();
    int port() const;
    std::string baseURL() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sandbox
