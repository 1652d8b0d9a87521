// Loopback GETs of a 1 KB and a 1 MB body: through an NSURLSession against
// curl's multi interface alone, on the same fake server in the same run.
// Prints RATIO net_get_1k / net_get_1m: our throughput divided by the anchor's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include "bench/BenchSupport.h"
#include "bench/LoopbackGets.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/net/NSURLSession.h"
#include "sandbox/FakeServer.h"

namespace {

sandbox::FakeServer& server() {
    static sandbox::FakeServer* s = [] {
        sandbox::ServerOptions o;
        o.lifetime = std::chrono::minutes(30);
        o.idleTimeout = std::chrono::minutes(30);
        o.maxRequests = 100000000;
        auto* fs = new sandbox::FakeServer(o);
        fs->route("GET", "/1k", sandbox::Reply::text(200, std::string(1024, 'k'), "application/octet-stream"));
        fs->route("GET", "/1m", sandbox::Reply::text(200, std::string(1 << 20, 'm'), "application/octet-stream"));
        fs->start();
        return fs;
    }();
    return *s;
}

void BM_SessionGet1K(benchmark::State& state) { bench::sessionGet(state, server().url("/1k"), 1024); }
void BM_CurlMultiGet1K(benchmark::State& state) { bench::curlMultiGet(state, server().url("/1k"), 1024); }
void BM_SessionGet1M(benchmark::State& state) { bench::sessionGet(state, server().url("/1m"), 1 << 20); }
void BM_CurlMultiGet1M(benchmark::State& state) { bench::curlMultiGet(state, server().url("/1m"), 1 << 20); }
BENCHMARK(BM_SessionGet1K)->UseRealTime();
BENCHMARK(BM_CurlMultiGet1K)->UseRealTime();
BENCHMARK(BM_SessionGet1M)->UseRealTime();
BENCHMARK(BM_CurlMultiGet1M)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return bench::runAndReport(argc, argv,
                               {{"net_get_1k", "BM_SessionGet1K", "BM_CurlMultiGet1K"},
                                {"net_get_1m", "BM_SessionGet1M", "BM_CurlMultiGet1M"}});
}
