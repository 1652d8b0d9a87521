// ImageServer: the fake image host the image kit is tested against, on the
// sandbox framework. It serves the fixtures of ImageFixtures.h (made with the
// codec libraries, never with the client's codecs) in every way a remote
// image can arrive or fail to:
//
//   primary (http)      /img/<name>               with Content-Length and its content type
//                       /chunked/<name>?size=N    chunked transfer coding, pieces of N bytes
//                       /status/404, /status/500  (500 with an HTML page)
//                       /as-html/<name>           the image labelled text/html
//                       /html-as-png              an HTML page labelled image/png
//                       /redirect/301/<name>      to /img/<name> on the same host
//                       /redirect/302-second/<name>  to /img/<name> on the second server
//                       /etag/<name>              ETag and no-cache; 304 for its If-None-Match
//                       /basic/<name>             HTTP Basic, realm "images", user "user"/"secret"
//                       /basic-redirect/<name>    Basic, then 302 to the second server's /basic/<name>
//   second (http)       /img/<name>, /basic/<name>
//   stream              pieces released by the test, or an endless body (StreamServer)
//   https               /img/<name> with the test CA's certificate, a wrong-host one and a
//                       self-signed one (point trust at caCertFile())
//   raw                 a truncated reply (Content-Length above what comes, then close) and a
//                       stalled one (accepts, never answers)
//
// Every request is recorded (FakeServer::requests()).
// Thread safety: as FakeServer; start() once from the test thread.
#pragma once

#include <memory>
#include <string>

#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "sandbox/imageserver/ImageFixtures.h"
#include "sandbox/imageserver/StreamServer.h"

namespace sandbox {

class ImageServer {
public:
    enum class TLS { Trusted, WrongHost, SelfSigned };

    ImageServer();
    ~ImageServer();
    // Starts the HTTP servers; TLS and raw servers start on first use.
    bool start();

    FakeServer& primary() { return *primary_; }
    FakeServer& second() { return *second_; }
    StreamServer& stream() { return *stream_; }

    std::string url(const std::string& path) const { return primary_->url(path); }
    std::string imageURL(const std::string& name) const { return url("/img/" + name); }
    std::string secondURL(const std::string& path) const { return second_->url(path); }
    std::string httpsImageURL(TLS kind, const std::string& name);
    // A reply of the image cut to `keep` bytes while announcing all of it.
    std::string truncatedURL(const std::string& name, size_t keep);
    // Accepts and never answers.
    std::string stalledURL();
    // Connections the truncated and stalled servers accepted so far.
    size_t rawConnectionCount() const;
    // The test CA's certificate (PEM file).
    static std::string caCertFile();

    static constexpr const char* kUser = "user";
    static constexpr const char* kPassword = "secret";
    static constexpr const char* kRealm = "images";

private:
    void addRoutes();
    std::unique_ptr<FakeServer> primary_, second_;
    std::unique_ptr<FakeServer> tls_[3];
    std::unique_ptr<StreamServer> stream_;
    std::vector<std::unique_ptr<RawServer>> raw_;
};

}  // namespace sandbox
