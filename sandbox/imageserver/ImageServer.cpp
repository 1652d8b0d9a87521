/*
 * Serves the image fixtures over HTTP and HTTPS, both as they are and with trouble such as wrong
 * types, redirects, demands for credentials, cut bodies and stalls. start() adds the routes and
 * then starts two plain servers and a stream server; the second plain server is the target of
 * redirects that leave the first. HTTPS and raw-reply servers are made when their URL is asked for
 * and are then kept in members.
 */
#include "sandbox/imageserver/ImageServer.h"

#include <cstdlib>

#include "sandbox/TestCertificates.h"

namespace sandbox {

namespace {

// "user:secret" as a Basic Authorization field (fixed text of the server's own).
constexpr const char* kGoodAuthorization = "Basic dXNlcjpzZWNyZXQ=";

// The path must begin with the prefix, which the route patterns see to: "/img/rgba.png" gives
// "rgba.png".
std::string nameAfter(const std::string& path, const std::string& prefix) { return path.substr(prefix.size()); }

Reply imageReply(const std::string& name) {
    auto& all = images::all();
    auto it = all.find(name);
    if (it == all.end()) return Reply::text(404, "no such image");
    return Reply::text(200, it->second.bytes, it->second.contentType);
}

Reply denied() {
    Reply r = Reply::text(401, "authorization required");
    r.headers.emplace_back("WWW-Authenticate", std::string("Basic realm=\"") + ImageServer::kRealm + "\"");
    return r;
}

// Reads up to the first character that is not a digit, so "size=512&x=1" gives 512. The fallback
// is for a missing key; a value without digits gives 0.
size_t queryNumber(const std::string& query, const std::string& key, size_t fallback) {
    size_t at = query.find(key + "=");
    if (at == std::string::npos) return fallback;
    return size_t(std::strtoull(query.c_str() + at + key.size() + 1, nullptr, 10));
}

}  // namespace

ImageServer::ImageServer()
    : primary_(std::make_unique<FakeServer>()),
      second_(std::make_unique<FakeServer>()),
      stream_(std::make_unique<StreamServer>()) {}

ImageServer::~ImageServer() = default;

bool ImageServer::start() {
    addRoutes();
    // The routes are in place before a server starts. The chain stops at the first failure, so the
    // servers after it are not started.
    return primary_->start() && second_->start() && stream_->start();
}

void ImageServer::addRoutes() {
    images::all();  // made before the first request
    FakeServer& p = *primary_;
    p.route("GET", "/img/*", [](const RecordedRequest& r) { return imageReply(nameAfter(r.path, "/img/")); });
    p.route("GET", "/chunked/*", [](const RecordedRequest& r) {
        Reply reply = imageReply(nameAfter(r.path, "/chunked/"));
        reply.chunkSizes = {queryNumber(r.query, "size", 1024)};
        return reply;
    });
    p.route("GET", "/status/404", Reply::text(404, "not found"));
    p.route("GET", "/status/500", Reply::text(500, "<html><body>server error</body></html>", "text/html"));
    p.route("GET", "/as-html/*", [](const RecordedRequest& r) {
        Reply reply = imageReply(nameAfter(r.path, "/as-html/"));
        reply.headers = {{"Content-Type", "text/html"}};
        return reply;
    });
    p.route("GET", "/html-as-png",
            Reply::text(200, "<html><body>not a picture at all, just text</body></html>", "image/png"));
    p.route("GET", "/redirect/301/*", [](const RecordedRequest& r) {
        return Reply::redirect(301, "/img/" + nameAfter(r.path, "/redirect/301/"));
    });
    // The handlers keep this plain pointer, so second_ must outlive them. They build the URL at
    // request time, because the second server has not been started when the routes are added.
    FakeServer* second = second_.get();
    p.route("GET", "/redirect/302-second/*", [second](const RecordedRequest& r) {
        return Reply::redirect(302, second->url("/img/" + nameAfter(r.path, "/redirect/302-second/")));
    });
    p.route("GET", "/etag/*", [](const RecordedRequest& r) {
        std::string name = nameAfter(r.path, "/etag/");
        std::string tag = "\"" + name + "-v1\"";
        // The whole field must equal the tag with its quotes; the client then gets a 304 without
        // the picture.
        if (r.header("If-None-Match") == tag) {
            Reply notModified;
            notModified.status = 304;
            notModified.headers = {{"ETag", tag}, {"Cache-Control", "no-cache"}};
            return notModified;
        }
        Reply reply = imageReply(name);
        reply.headers.emplace_back("ETag", tag);
        reply.headers.emplace_back("Cache-Control", "no-cache");
        return reply;
    });
    p.route("GET", "/basic/*", [](const RecordedRequest& r) {
        if (r.header("Authorization") != kGoodAuthorization) return denied();
        return imageReply(nameAfter(r.path, "/basic/"));
    });
    // Both servers ask for the same credentials, so a client that does not send them again after
    // the redirect gets a 401 from the second.
    p.route("GET", "/basic-redirect/*", [second](const RecordedRequest& r) {
        if (r.header("Authorization") != kGoodAuthorization) return denied();
        return Reply::redirect(302, second->url("/basic/" + nameAfter(r.path, "/basic-redirect/")));
    });
    second_->route("GET", "/img/*", [](const RecordedRequest& r) { return imageReply(nameAfter(r.path, "/img/")); });
    second_->route("GET", "/basic/*", [](const RecordedRequest& r) {
        if (r.header("Authorization") != kGoodAuthorization) return denied();
        return imageReply(nameAfter(r.path, "/basic/"));
    });
}

std::string ImageServer::caCertFile() { return TestCertificates::shared().caCertFile; }

std::string ImageServer::httpsImageURL(TLS kind, const std::string& name) {
    // One server per TLS kind, made on the first call and reused after that. The kinds differ only
    // in the certificate and key.
    auto& slot = tls_[int(kind)];
    if (!slot) {
        const auto& certs = TestCertificates::shared();
        ServerOptions options;
        options.tls = true;
        switch (kind) {
            case TLS::Trusted:
                options.certFile = certs.serverCertFile;
                options.keyFile = certs.serverKeyFile;
                break;
            case TLS::WrongHost:
                options.certFile = certs.wrongHostCertFile;
                options.keyFile = certs.wrongHostKeyFile;
                break;
            case TLS::SelfSigned:
                options.certFile = certs.selfSignedCertFile;
                options.keyFile = certs.selfSignedKeyFile;
                break;
        }
        slot = std::make_unique<FakeServer>(options);
        slot->route("GET", "/img/*", [](const RecordedRequest& r) { return imageReply(nameAfter(r.path, "/img/")); });
        if (!slot->start()) return "";
    }
    return slot->url("/img/" + name);
}

// Declares the full length but sends at most keep bytes: with a 1000-byte file and keep = 100, the
// last 900 do not come. A keep above the file size sends the whole file. An unknown name throws,
// from images::named.
std::string ImageServer::truncatedURL(const std::string& name, size_t keep) {
    const ImageFixture& f = images::named(name);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + f.contentType +
                        "\r\nContent-Length: " + std::to_string(f.bytes.size()) + "\r\n\r\n" +
                        f.bytes.substr(0, std::min(keep, f.bytes.size()));
    // Each call adds a server of its own, which raw_ owns, so URLs handed out earlier are not
    // affected.
    raw_.push_back(std::make_unique<RawServer>(RawOptions::reply(reply)));
    if (!raw_.back()->start()) return "";
    return raw_.back()->baseURL() + "/img/" + name;
}

std::string ImageServer::stalledURL() {
    RawOptions stall = RawOptions::stall();
    stall.holdLimit = std::chrono::minutes(2);  // longer than any test waits in real time
    raw_.push_back(std::make_unique<RawServer>(stall));
    if (!raw_.back()->start()) return "";
    return raw_.back()->baseURL() + "/stalled";
}

}  // namespace sandbox

namespace sandbox {

// Counts connections to the servers of truncatedURL and stalledURL, not to the plain, stream or
// HTTPS ones.
size_t ImageServer::rawConnectionCount() const {
    size_t n = 0;
    for (const auto& raw : raw_) n += raw->connectionCount();
    return n;
}

}  // namespace sandbox
