// The first request to a fresh local TLS server (connection, handshake,
// trust evaluation, one 1 KB GET) through a new ephemeral NSURLSession,
// against libcurl's easy interface making the same request, verifying the
// server against the same test certificate authority. Each iteration starts
// a new server (not timed), so every request opens a new connection.
// Prints RATIO tls_first_request: our rate of first requests over the
// anchor's; and RATIO tls_first_request_delegate for a session whose
// delegate answers the server-trust challenge (default handling).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include "bench/BenchSupport.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/Object.h"
#include "sandbox/FakeServer.h"
#include "sandbox/TestCertificates.h"

namespace {

constexpr size_t kBodySize = 1 << 10;

std::unique_ptr<sandbox::FakeServer> freshServer() {
    const auto& certs = sandbox::TestCertificates::shared();
    sandbox::ServerOptions o;
    o.tls = true;
    o.certFile = certs.serverCertFile;
    o.keyFile = certs.serverKeyFile;
    o.threads = 2;
    auto server = std::make_unique<sandbox::FakeServer>(o);
    server->route("GET", "/1k", sandbox::Reply::text(200, std::string(kBodySize, 't'), "application/octet-stream"));
    if (!server->start()) return nullptr;
    return server;
}

// A fresh server for one timed iteration, started with the timing paused;
// null (the benchmark then stops with an error) when it cannot start.
std::unique_ptr<sandbox::FakeServer> freshServerUntimed(benchmark::State& state) {
    state.PauseTiming();
    auto server = freshServer();
    state.ResumeTiming();
    if (!server) state.SkipWithError("no TLS server");
    return server;
}

class DefaultTrustDelegate : public NSObject, public NSURLSessionDelegate {
public:
    void URLSessionDidReceiveChallengeCompletionHandler(NSURLSession&, std::shared_ptr<NSURLAuthenticationChallenge>,
                                                        ChallengeCompletion completion) override {
        completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
    }
};

// One GET through a new session per iteration; with `withDelegate` the
// session's delegate answers the trust challenge.
void sessionFirstRequest(benchmark::State& state, bool withDelegate) {
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        auto server = freshServerUntimed(state);
        if (!server) return;
        auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        auto session = withDelegate ? NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
                                          config, make<DefaultTrustDelegate>(), nullptr)
                                    : NSURLSession::sessionWithConfiguration(config);
        bool done = false, whole = false;
        session
            ->dataTaskWithRequestCompletionHandler(
                NSURLRequest::requestWithURL(Value::url(server->url("/1k"))),
                [&](const Value& data, std::shared_ptr<NSURLResponse>, const Value&) {
                    std::lock_guard lock(m);
                    whole = data.bytes().size() == kBodySize;
                    done = true;
                    cv.notify_one();
                })
            ->resume();
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done; });
        }
        state.PauseTiming();
        session->finishTasksAndInvalidate();
        server.reset();
        state.ResumeTiming();
        if (!whole) state.SkipWithError("short body");
    }
}

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// The anchor: one easy handle per iteration, verifying peer and host
// against the test authority's file.
void curlFirstRequest(benchmark::State& state) {
    const std::string ca = sandbox::TestCertificates::shared().caCertFile;
    for (auto _ : state) {
        auto server = freshServerUntimed(state);
        if (!server) return;
        std::string body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, server->url("/1k").c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        state.PauseTiming();
        server.reset();
        state.ResumeTiming();
        if (code != CURLE_OK || body.size() != kBodySize) state.SkipWithError("request failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!sandbox::TestCertificates::shared().ok ||
        !SecTrustSetExtraAnchorsFromPEMFile(sandbox::TestCertificates::shared().caCertFile))
        return 1;
    auto [plain, anchor] = bench::compare(
        "tls_first_request", "BM_SessionFirstTLSRequest", [](benchmark::State& s) { sessionFirstRequest(s, false); },
        "BM_CurlFirstTLSRequest", curlFirstRequest);
    auto [delegated, anchor2] = bench::compare(
        "tls_first_request_delegate", "BM_SessionFirstTLSRequest/delegate",
        [](benchmark::State& s) { sessionFirstRequest(s, true); }, "BM_CurlFirstTLSRequest/2", curlFirstRequest);
    for (auto* b : {plain, anchor, delegated, anchor2}) b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
    return bench::runAndReport(argc, argv, {}, 7);
}
