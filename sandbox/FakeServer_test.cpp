/*
 * Drives FakeServer and RawServer over real loopback connections with libcurl and checks both
 * ends: what the client got and what the server recorded. The fetch() helper makes one blocking
 * request on a fresh handle and gathers result code, status, headers and body pieces in a Fetched.
 * Most tests set up routes, start a server, fetch and compare; the timing tests use a steady clock
 * and a second thread, so that stop() can run while a request is pending. The TLS tests take their
 * certificates from the shared TestCertificates.
 */
#include "sandbox/FakeServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sandbox/RawServer.h"
#include "sandbox/TestCertificates.h"

using namespace sandbox;
using namespace std::chrono_literals;

namespace {

// `status` is 0 when no status line arrived, which the dropped-connection test relies on. `writes`
// shows how the body was cut up on arrival, which `body` alone cannot.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
    std::vector<size_t> writes;  // sizes of the body pieces as received
};

// Tests fill this by position, as in {"POST", body, {headers}, ""}, so the order of the fields
// matters.
struct FetchOptions {
    std::string method = "GET";
    std::string body;
    std::vector<std::string> headers;
    std::string caFile;
    long timeoutMs = 10000;
    bool chunkedUpload = false;
};

// curl treats a return value other than the byte count it passed as a write error and aborts the
// transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* f = static_cast<Fetched*>(user);
    f->body.append(data, size * n);
    f->writes.push_back(size * n);
    return size * n;
}

// curl calls this once per header line, with the status line and the closing blank line included,
// so `headers` ends up as the whole head.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
    static_cast<Fetched*>(user)->headers.append(data, size * n);
    return size * n;
}

// A new handle per call means a new connection per call: no state or kept-alive connection carries
// over from one fetch to the next.
Fetched fetch(const std::string& url, const FetchOptions& o = {}) {
    Fetched f;
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    // The append returns the list's head, which must be kept. curl does not copy the list, so it
    // is freed after the transfer.
    for (auto& h : o.headers) headers = curl_slist_append(headers, h.c_str());
    if (o.chunkedUpload) headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // This replaces the method word alone; whether a body is sent is decided by the options below.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, o.method.c_str());
    if (!o.body.empty()) {
        // curl keeps the pointer without copying, so o.body must live until the transfer ends. The
        // explicit size keeps curl from measuring the body as a C string, which would stop at a
        // zero byte.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(o.body.size()));
    }
    // Without NOBODY curl would wait for the body that a HEAD reply's Content-Length announces.
    if (o.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &f);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.timeoutMs);
    // Some tests call fetch() from a second thread, where curl's signal-based time-outs must not
    // be used.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A small receive buffer keeps the pieces in `writes` to at most 1024 bytes.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 1024L);
    // With no file given curl falls back to its default authorities, which is how tests check that
    // an untrusting client refuses the server.
    if (!o.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.caFile.c_str());
    f.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return f;
}

}  // namespace

// The target carries an escaped space to show that the query is recorded raw. The header is sent
// as "X-Trace" and looked up as "x-trace", so the lookup must ignore case.
TEST(FakeServer, BindsLoopbackOnAFreePortAndRecordsRequests) {
    FakeServer server;
    server.route("POST", "/api/login", Reply::text(201, R"({"ok":1})", "application/json"));
    ASSERT_TRUE(server.start());
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.baseURL(), "http://127.0.0.1:" + std::to_string(server.port()));

    FetchOptions o;
    o.method = "POST";
    o.body = "user=a&pass=b";
    o.headers = {"X-Trace: 42", "Content-Type: application/x-www-form-urlencoded"};
    auto f = fetch(server.url("/api/login?x=1&y=%20"), o);
    ASSERT_EQ(f.code, CURLE_OK);
    EXPECT_EQ(f.status, 201);
    EXPECT_EQ(f.body, R"({"ok":1})");
    // The reply's own content type must replace the text/plain default.
    EXPECT_NE(f.headers.find("Content-Type: application/json"), std::string::npos);

    ASSERT_EQ(server.requestCount(), 1u);
    auto r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/login");
    EXPECT_EQ(r.query, "x=1&y=%20");
    EXPECT_EQ(r.body, "user=a&pass=b");
    EXPECT_EQ(r.header("x-trace"), "42");
    EXPECT_EQ(r.header("Missing"), "");
}

// "/files/special" matches both the prefix route and the exact one added after it, and the later
// must win. POST to "/a" gets 404 because that route is for GET, which does not cover POST.
TEST(FakeServer, RoutesMatchByMethodPathAndPrefixLaterWinning) {
    FakeServer server;
    server.route("GET", "/a", Reply::text(200, "get a"));
    server.route("*", "/files/*", Reply::text(200, "any file"));
    server.route("GET", "/files/special", Reply::text(200, "special"));
    server.route("*", "/echo", [](const RecordedRequest& r) { return Reply::text(200, r.method + ":" + r.body); });
    ASSERT_TRUE(server.start());

    struct Case {
        std::string method, path, body;
        long status;
        std::string expected;
    } cases[] = {
        {"GET", "/a", "", 200, "get a"},
        {"POST", "/a", "x", 404, "not found"},
        {"GET", "/files/x/y", "", 200, "any file"},
        {"DELETE", "/files/z", "", 200, "any file"},
        {"GET", "/files/special", "", 200, "special"},
        {"PUT", "/echo", "data", 200, "PUT:data"},
        {"GET", "/nowhere", "", 404, "not found"},
    };
    for (auto& c : cases) {
        FetchOptions o;
        o.method = c.method;
        o.body = c.body;
        auto f = fetch(server.url(c.path), o);
        EXPECT_EQ(f.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(f.body, c.expected) << c.method << " " << c.path;
    }
    // Set while the server is running, and it takes effect for the next request: "/nowhere"
    // answered 404 in the loop above.
    server.setFallback([](const RecordedRequest& r) { return Reply::text(418, "fallback " + r.path); });
    EXPECT_EQ(fetch(server.url("/nowhere")).body, "fallback /nowhere");
}

// 25 bytes with sizes {3, 10} leave the server as 3, 10, 10 and 2; the client must put them
// together again. A chunked reply carries no Content-Length.
TEST(FakeServer, SendsChunkedBodiesInTheChosenSizes) {
    FakeServer server;
    Reply reply = Reply::text(200, std::string(25, 'x'));
    reply.chunkSizes = {3, 10};
    server.route("GET", "/chunked", reply);
    ASSERT_TRUE(server.start());
    auto f = fetch(server.url("/chunked"));
    ASSERT_EQ(f.code, CURLE_OK);
    EXPECT_EQ(f.body, std::string(25, 'x'));
    EXPECT_NE(f.headers.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_EQ(f.headers.find("Content-Length"), std::string::npos);

    // Paced chunks reach the client one by one.
    Reply paced = Reply::text(200, "aaabbbccc");
    // Nine bytes in chunks of 3 make three chunks with two pauses between them, so at least 2 x 80
    // = 160 ms pass. The pause also lets the client read each chunk by itself, which gives three
    // writes of 3.
    paced.chunkSizes = {3};
    paced.chunkDelay = 80ms;
    server.route("GET", "/paced", paced);
    auto begin = std::chrono::steady_clock::now();
    auto p = fetch(server.url("/paced"));
    EXPECT_EQ(p.body, "aaabbbccc");
    EXPECT_EQ(p.writes, (std::vector<size_t>{3, 3, 3}));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 160ms);
}

// The client sends no Content-Length here. The recorded body must be the 5000 bytes without the
// chunk framing.
TEST(FakeServer, ReadsChunkedUploads) {
    FakeServer server;
    server.route("POST", "/up", Reply::text(200, "ok"));
    ASSERT_TRUE(server.start());
    FetchOptions o;
    o.method = "POST";
    o.body = std::string(5000, 'u');
    o.chunkedUpload = true;
    ASSERT_EQ(fetch(server.url("/up"), o).status, 200);
    EXPECT_EQ(server.lastRequest().body, std::string(5000, 'u'));
}

// Runs the same two uploads against a server that lets the library process bodies and against one
// that takes them raw. The first must refuse both, the second must record both byte for byte.
TEST(FakeServer, RawBodiesArriveAsSentWhateverTheirCodingOrSize) {
    // Bytes that are not a gzip stream: the library would refuse to decode them.
    const std::string coded = std::string("\x1f\x8b", 2) + "not really gzip";
    // 20,002 bytes, well past the library's limit of 8 KiB for form bodies.
    const std::string largeForm = "a=" + std::string(20000, 'x');
    for (bool raw : {false, true}) {
        ServerOptions options;
        options.rawBodies = raw;
        FakeServer server(options);
        ASSERT_TRUE(server.start());
        server.route("POST", "/in", Reply::text(200, "ok"));
        auto encoded = fetch(server.url("/in"), {"POST", coded, {"Content-Encoding: gzip", "Content-Type: x/y"}, ""});
        auto form =
            fetch(server.url("/in"), {"POST", largeForm, {"Content-Type: application/x-www-form-urlencoded"}, ""});
        if (!raw) {
            // The exact status is the library's choice, so the test asks just that the upload is
            // not accepted.
            EXPECT_NE(encoded.status, 200);
            EXPECT_EQ(form.status, 413);
            continue;
        }
        EXPECT_EQ(encoded.status, 200);
        EXPECT_EQ(form.status, 200);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].body, coded);
        // On the way in these two fields travel under other names; the record must show the names
        // the client sent.
        EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
        EXPECT_EQ(requests[0].header("Content-Type"), "x/y");
        EXPECT_EQ(requests[1].body, largeForm);
        EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

// The first half measures that a delay is at least waited out; the second that stop() ends one
// early.
TEST(FakeServer, DelayIsARealWaitThatStopCutsShort) {
    FakeServer server;
    Reply slow = Reply::text(200, "late");
    slow.delay = 150ms;
    server.route("GET", "/slow", slow);
    ASSERT_TRUE(server.start());
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(server.url("/slow")).body, "late");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 150ms);

    Reply stuck = Reply::text(200, "never");
    stuck.delay = 1h;  // capped, and cut short by stop()
    server.route("GET", "/stuck", stuck);
    std::thread client([&] { fetch(server.url("/stuck")); });
    // "/slow" was the first request, so the count of 2 means "/stuck" has arrived. Without this
    // wait stop() could run before the client had connected.
    ASSERT_TRUE(server.waitForRequests(2, 5s));
    begin = std::chrono::steady_clock::now();
    server.stop();
    client.join();
    // The one-hour delay is capped at kMaxDelay, so finishing sooner than that shows that stop()
    // cut the wait short and not the cap.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kMaxDelay);
}

// Covers plain and TLS connections, since a dropped one looks different to curl in each.
TEST(FakeServer, DroppedRepliesCloseTheConnectionWithNothingWritten) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    for (bool tls : {false, true}) {
        ServerOptions o;
        o.tls = tls;
        o.certFile = certs.serverCertFile;
        o.keyFile = certs.serverKeyFile;
        FakeServer server(o);
        server.route("GET", "/gone", Reply::dropped());
        server.route("GET", "/here", Reply::text(200, "still serving"));
        ASSERT_TRUE(server.start());
        FetchOptions trusting;
        trusting.caFile = certs.caCertFile;
        auto gone = fetch(server.url("/gone"), trusting);
        EXPECT_NE(gone.code, CURLE_OK) << (tls ? "https" : "http");
        // A time-out would mean the connection was left hanging until the client gave up, not
        // closed by the server.
        EXPECT_NE(gone.code, CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(gone.status, 0);
        EXPECT_EQ(gone.body, "");
        if (!tls) {
            // Over plain HTTP an empty reply has its own curl code; over TLS the code can vary, so
            // it is checked for plain HTTP only.
            EXPECT_EQ(gone.code, CURLE_GOT_NOTHING);
        }
        // Dropping must end one connection and leave the server serving. The count of 2 below
        // shows that the dropped request was recorded too, and just once.
        EXPECT_EQ(fetch(server.url("/here"), trusting).body, "still serving");
        EXPECT_EQ(server.requestCount(), 2u);
    }
}

// The first server has no requests and must end by its idle limit; the second ends by its count.
TEST(FakeServer, StopsByItselfWhenIdleOrOverItsRequestLimit) {
    ServerOptions idle;
    idle.idleTimeout = 200ms;
    FakeServer idleServer(idle);
    ASSERT_TRUE(idleServer.start());
    // The watchdog looks about every 100 ms, so the 200 ms limit takes effect somewhat late; 5
    // seconds bounds the loop if it does not.
    auto begin = std::chrono::steady_clock::now();
    while (idleServer.running() && std::chrono::steady_clock::now() - begin < 5s) std::this_thread::yield();
    EXPECT_FALSE(idleServer.running());

    ServerOptions limited;
    limited.maxRequests = 2;
    FakeServer limitedServer(limited);
    limitedServer.route("GET", "/", Reply::text(200, "ok"));
    ASSERT_TRUE(limitedServer.start());
    EXPECT_EQ(fetch(limitedServer.url("/")).code, CURLE_OK);
    // This request reaches the limit of 2, yet it must still get its reply, because the server
    // stops accepting only after the reply is prepared. The third fetch finds nobody serving.
    EXPECT_EQ(fetch(limitedServer.url("/")).code, CURLE_OK);
    FetchOptions quick;
    quick.timeoutMs = 2000;
    EXPECT_NE(fetch(limitedServer.url("/"), quick).code, CURLE_OK);
}

TEST(FakeServer, MountServesFilesAndRefusesEscapes) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    auto dir = std::filesystem::temp_directory_path() / ("sandbox-mount-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "site");
    std::ofstream(dir / "site" / "index.html") << "<p>hi</p>";
    // Lies beside the mounted folder and does exist, so a 404 for it below cannot come from a
    // missing file.
    std::ofstream(dir / "secret.txt") << "secret";
    FakeServer server;
    server.mount("/game/", (dir / "site").string());
    ASSERT_TRUE(server.start());
    auto page = fetch(server.url("/game/index.html"));
    EXPECT_EQ(page.body, "<p>hi</p>");
    EXPECT_NE(page.headers.find("text/html"), std::string::npos);
    // A path that ends at the prefix leaves an empty rest, which is served as index.html.
    EXPECT_EQ(fetch(server.url("/game/")).body, "<p>hi</p>");
    EXPECT_EQ(fetch(server.url("/game/%2e%2e/secret.txt")).status, 404);
    EXPECT_EQ(fetch(server.url("/game/missing.js")).status, 404);
    std::filesystem::remove_all(dir);
}

TEST(FakeServerTLS, ServesHttpsWithTheTestAuthority) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    ServerOptions o;
    o.tls = true;
    o.certFile = certs.serverCertFile;
    o.keyFile = certs.serverKeyFile;
    FakeServer server(o);
    server.route("GET", "/secure", Reply::text(200, "secret page"));
    ASSERT_TRUE(server.start());
    // rfind with position 0 looks at the start alone, so this tests for a prefix; the port after
    // it varies.
    EXPECT_EQ(server.baseURL().rfind("https://127.0.0.1:", 0), 0u);

    FetchOptions trusting;
    trusting.caFile = certs.caCertFile;
    auto f = fetch(server.url("/secure"), trusting);
    ASSERT_EQ(f.code, CURLE_OK);
    EXPECT_EQ(f.body, "secret page");
    auto viaName = fetch("https://localhost:" + std::to_string(server.port()) + "/secure", trusting);
    EXPECT_EQ(viaName.code, CURLE_OK);

    // Without the test CA the system bundle does not know the server.
    EXPECT_EQ(fetch(server.url("/secure")).code, CURLE_PEER_FAILED_VERIFICATION);
}

// The client trusts the test authority in every case, so a refusal comes from the certificate
// itself and not from a missing authority file.
TEST(FakeServerTLS, BadCertificatesAreRefusedByAVerifyingClient) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    struct Case {
        const char* name;
        std::string cert, key;
    } cases[] = {
        {"wrong host", certs.wrongHostCertFile, certs.wrongHostKeyFile},
        {"self-signed", certs.selfSignedCertFile, certs.selfSignedKeyFile},
        {"expired", certs.expiredCertFile, certs.expiredKeyFile},
    };
    for (auto& c : cases) {
        ServerOptions o;
        o.tls = true;
        o.certFile = c.cert;
        o.keyFile = c.key;
        FakeServer server(o);
        server.route("GET", "/", Reply::text(200, "ok"));
        // The server must start with each of these pairs: the files load, and the rejection is
        // left to the client's verification.
        ASSERT_TRUE(server.start()) << c.name;
        FetchOptions trusting;
        trusting.caFile = certs.caCertFile;
        EXPECT_EQ(fetch(server.url("/"), trusting).code, CURLE_PEER_FAILED_VERIFICATION) << c.name;
    }
}

// A failed load must make start() return false, not leave a server whose handshakes fail later.
TEST(FakeServerTLS, MissingKeyFilesFailToStart) {
    ServerOptions o;
    o.tls = true;
    o.certFile = "/nonexistent/cert.pem";
    o.keyFile = "/nonexistent/key.pem";
    FakeServer server(o);
    EXPECT_FALSE(server.start());
}

// In the last case the head promises 100 bytes and 3 follow before the connection ends, which curl
// reports as a partial file.
TEST(RawServer, MisbehavioursGiveTheExpectedClientErrors) {
    struct Case {
        const char* name;
        RawOptions options;
        std::vector<CURLcode> expected;
    } cases[] = {
        {"drop", RawOptions::drop(), {CURLE_GOT_NOTHING}},
        // Without a status line the reply is an unsupported old protocol or weird.
        {"garbage",
         RawOptions::reply("\x01\x02garbage\r\n\r\n"),
         {CURLE_WEIRD_SERVER_REPLY, CURLE_UNSUPPORTED_PROTOCOL}},
        {"truncated", RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"), {CURLE_PARTIAL_FILE}},
    };
    for (auto& c : cases) {
        RawServer server(c.options);
        ASSERT_TRUE(server.start()) << c.name;
        auto f = fetch(server.baseURL() + "/x");
        // Any code in the case's list will do, because curl may report garbage in more than one
        // way.
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), f.code), c.expected.end())
            << c.name << ": " << curl_easy_strerror(f.code);
        // The request head is kept even though the reply is broken, and the client must not have
        // tried again.
        ASSERT_EQ(server.requestHeads().size(), 1u) << c.name;
        EXPECT_EQ(server.requestHeads()[0].rfind("GET /x HTTP/1.1\r\n", 0), 0u) << c.name;
    }
}

// Checks two ways out of a stalled connection: the client's own limit, and the server's stop.
TEST(RawServer, StallHoldsTheConnectionUntilStopped) {
    RawServer server(RawOptions::stall());
    ASSERT_TRUE(server.start());
    FetchOptions o;
    o.timeoutMs = 300;  // the client's own limit ends it
    EXPECT_EQ(fetch(server.baseURL() + "/", o).code, CURLE_OPERATION_TIMEDOUT);

    std::atomic<CURLcode> code{CURLE_OK};
    // Keeps the default limit of 10 seconds, so that stop() and not a time-out should end it. The
    // loop below waits for a count of 2 because the timed-out connection above is the first.
    std::thread client([&] { code = fetch(server.baseURL() + "/").code; });
    while (server.connectionCount() < 2) std::this_thread::yield();
    server.stop();
    client.join();
    // The connection was closed with no byte sent, which curl tells apart from a time-out.
    EXPECT_EQ(code.load(), CURLE_GOT_NOTHING);
}

// Over TLS the head goes as written, fields no server library would write included.
TEST(RawServer, OverTLSTheBytesGoAsTheyAre) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    // Holds a folded field and a bare carriage return inside a value. The Content-Length of 2
    // covers the "ok" appended below.
    const std::string head =
        "HTTP/1.1 200 OK\r\nX-Folded: a\r\n b\r\nX-A: v\rSet-Cookie: s=1\r\nContent-Length: 2\r\n\r\n";
    RawOptions options = RawOptions::reply(head + "ok");
    options.certFile = certs.serverCertFile;
    options.keyFile = certs.serverKeyFile;
    RawServer server(options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.baseURL(), "https://127.0.0.1:" + std::to_string(server.port()));
    FetchOptions trusting;
    trusting.caFile = certs.caCertFile;
    auto f = fetch(server.baseURL() + "/x", trusting);
    ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
    // Compared as a whole, so any rewriting of the head on the way would show.
    EXPECT_EQ(f.headers, head);
    EXPECT_EQ(f.body, "ok");
    // Checked before the untrusting fetch below, so that one cannot add to the count.
    ASSERT_EQ(server.requestHeads().size(), 1u);
    EXPECT_EQ(server.requestHeads()[0].rfind("GET /x HTTP/1.1\r\n", 0), 0u);
    // Without the test CA the client refuses it.
    EXPECT_EQ(fetch(server.baseURL() + "/x").code, CURLE_PEER_FAILED_VERIFICATION);

    // The certificate stays valid and just the key is missing, which must be enough to make
    // start() fail.
    options.keyFile = "/nonexistent/key.pem";
    RawServer keyless(options);
    EXPECT_FALSE(keyless.start());
}

// A refused connection differs from a dropped one: curl fails while connecting, before any request
// is sent.
TEST(RawServer, ClosedPortRefusesConnections) {
    int port = closedPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/").code, CURLE_COULDNT_CONNECT);
}
