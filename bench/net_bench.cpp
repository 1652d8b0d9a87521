// Loopback GETs through an NSURLSession against libcurl's multi interface
// alone (see LoopbackGets.h), on the same fake server in the same run: bodies
// of 1 KB, 64 KB and 1 MB one at a time, and 1 KB bodies 8 and 64 at a time.
// Prints RATIO net_get_<size>[_x<in flight>]: our throughput over the
// anchor's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include "bench/BenchSupport.h"
#include "bench/LoopbackGets.h"

#include <string>

#include "sandbox/FakeServer.h"

namespace {

sandbox::FakeServer& server() {
    static sandbox::FakeServer* s = [] {
        sandbox::ServerOptions o;
        o.lifetime = std::chrono::minutes(30);
        o.idleTimeout = std::chrono::minutes(30);
        o.maxRequests = 100000000;
        o.threads = 16;  // above the clients' connections per host, so that none waits for a worker
        auto* fs = new sandbox::FakeServer(o);
        fs->route("GET", "/1k", sandbox::Reply::text(200, std::string(1 << 10, 'k'), "application/octet-stream"));
        fs->route("GET", "/64k", sandbox::Reply::text(200, std::string(64 << 10, 's'), "application/octet-stream"));
        fs->route("GET", "/1m", sandbox::Reply::text(200, std::string(1 << 20, 'm'), "application/octet-stream"));
        fs->start();
        return fs;
    }();
    return *s;
}

struct Case {
    const char* name;  // as in the RATIO name
    const char* path;
    size_t size;
    int inFlight;
};
constexpr Case kCases[] = {
    {"1k", "/1k", 1 << 10, 1},    {"64k", "/64k", 64 << 10, 1},   {"1m", "/1m", 1 << 20, 1},
    {"1k_x8", "/1k", 1 << 10, 8}, {"1k_x64", "/1k", 1 << 10, 64},
};

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (const Case& c : kCases) {
        auto [ours, anchor] = bench::compare(
            std::string("net_get_") + c.name, std::string("BM_SessionGet/") + c.name,
            [c](benchmark::State& s) { bench::sessionGet(s, server().url(c.path), c.size, c.inFlight); },
            std::string("BM_CurlMultiGet/") + c.name,
            [c](benchmark::State& s) { bench::curlMultiGet(s, server().url(c.path), c.size, c.inFlight); });
        ours->UseRealTime()->MinTime(0.2);
        anchor->UseRealTime()->MinTime(0.2);
    }
    // Thread hand-offs on a shared machine vary more than parsing does.
    return bench::runAndReport(argc, argv, {}, 11);
}
