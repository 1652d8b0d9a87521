// Loopback GETs of a 1 KB JSON reply through CRHTTPSessionManager (request
// serializer, session, task delegate, JSON response serializer, success
// block) against curl's multi interface alone, on the same fake server in the
// same run. Prints RATIO http_get_json_1k: our throughput divided by the
// anchor's; and RATIO http_get_json_1k_vs_session against the bare platform
// session on the same reply.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include "bench/BenchSupport.h"
#include "bench/LoopbackGets.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "http/HTTPSessionManager.h"
#include "sandbox/FakeServer.h"

namespace {

std::string jsonBody() {
    std::string body = "{\"code\":0,\"msg\":\"ok\",\"data\":\"";
    body += std::string(1024 - body.size() - 2, 'x');
    return body + "\"}";
}

sandbox::FakeServer& server() {
    static sandbox::FakeServer* s = [] {
        sandbox::ServerOptions o;
        o.lifetime = std::chrono::minutes(30);
        o.idleTimeout = std::chrono::minutes(30);
        o.maxRequests = 100000000;
        auto* fs = new sandbox::FakeServer(o);
        fs->route("GET", "/json", sandbox::Reply::text(200, jsonBody(), "application/json"));
        fs->start();
        return fs;
    }();
    return *s;
}

void BM_ManagerGetJSON1K(benchmark::State& state) {
    auto manager = CRHTTPSessionManager::create(Value::url(server().baseURL()));
    manager->setCompletionQueue(dispatch_queue_create("bench.completion", DISPATCH_QUEUE_SERIAL));
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        bool done = false;
        bool ok = false;
        manager->GETParametersHeadersProgressSuccessFailure(
            "json", Value(), Value(), nullptr,
            [&](const auto&, const Value& object) {
                std::lock_guard lock(m);
                ok = object["data"].str().size() > 900;
                done = true;
                cv.notify_one();
            },
            [&](const auto&, const Value&) {
                std::lock_guard lock(m);
                done = true;
                cv.notify_one();
            });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        if (!ok) state.SkipWithError("request failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024));
    manager->invalidateSessionCancelingTasksResetSession(false, true);
}

// The bare platform session on the same reply: shows how much of the gap to
// curl is the session's own and how much the manager adds.
void BM_SessionGetJSON1K(benchmark::State& state) { bench::sessionGet(state, server().url("/json"), 1024); }

void BM_CurlMultiGetJSON1K(benchmark::State& state) { bench::curlMultiGet(state, server().url("/json"), 1024); }

BENCHMARK(BM_ManagerGetJSON1K)->UseRealTime();
BENCHMARK(BM_CurlMultiGetJSON1K)->UseRealTime();
BENCHMARK(BM_SessionGetJSON1K)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return bench::runAndReport(argc, argv,
                               {{"http_get_json_1k", "BM_ManagerGetJSON1K", "BM_CurlMultiGetJSON1K"},
                                {"http_get_json_1k_vs_session", "BM_ManagerGetJSON1K", "BM_SessionGetJSON1K"}});
}
