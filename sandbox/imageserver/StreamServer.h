// StreamServer: a loopback HTTP/1.1 server that sends a body in pieces the
// test lets out one at a time, for progressive-loading tests: the test
// releases a piece, watches the client react (advancing its virtual clock),
// then releases the next. It can also send a body that never ends.
//
// Each path serves one plan: status, content type, the body cut into pieces
// of the planned sizes (the last size repeats), with a Content-Length or with
// chunked transfer coding (one HTTP chunk per piece). Pieces wait at one gate
// shared by every connection; an endless plan is not gated and writes until
// the client goes away or the server stops.
//
// Thread safety: every member may be called from any thread; each connection
// is served on its own thread. Limits: loopback only; an unknown path gets a
// 404; the destructor stops and joins.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace sandbox {

class StreamServer {
public:
    struct Plan {
        int status = 200;
        std::string contentType = "application/octet-stream";
        std::string body;
        std::vector<size_t> pieceSizes;  // empty: the whole body as one piece
        bool withLength = true;          // false: chunked transfer coding
        bool endless = false;            // repeats `body` for ever (withLength announces 1 TB)
    };

    StreamServer();
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    bool start();
    void stop();
    std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

    void plan(const std::string& path, Plan plan);
    // Lets `count` more pieces out, in the order connections ask for them.
    void release(size_t count = 1);
    // Opens the gate for good.
    void releaseAll();
    // Pieces written so far (of gated plans).
    size_t piecesSent() const;
    // Real-time wait until at least `count` gated pieces were written.
    bool waitForPiecesSent(size_t count, std::chrono::milliseconds timeout) const;
    // Real-time wait until a request arrived.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    std::vector<std::string> requestHeads() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sandbox
