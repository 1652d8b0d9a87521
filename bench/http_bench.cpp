// Loopback GETs of a 1 KB JSON reply through CRHTTPSessionManager (request
// serializer, session, task delegate, JSON response serializer, success
// block) against libcurl's multi interface alone (which only fetches, sending
// the headers the manager's serializer adds; see LoopbackGets.h), on the same fake server in the same run, 1, 8 and 64
// at a time. The manager delivers on a queue of its own, and the benchmark thread (the main thread) runs the main
// queue's work that each request leaves there (notices of tasks resuming and completing) as part of the request; the
// "_main" case delivers on the main queue, its default, the benchmark thread
// running the main run loop until the success block ran.
// Prints RATIO http_get_json_1k[_x<in flight>|_main]: our throughput over the
// anchor's; RATIO http_get_json_1k_vs_session against the bare platform
// session on the same reply; and RATIO http_get_json_1k_floor_vs_session, the
// best the manager can do against that session: the bare session whose
// handler makes the manager's one designed hop (to the processing queue) and
// runs the manager's JSON serializer there before the batch is finished.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include "bench/BenchSupport.h"
#include "bench/LoopbackGets.h"

#include <cstdlib>
#include <string>

#include "http/HTTPSessionManager.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/Testing.h"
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
        o.threads = 16;  // above the clients' connections per host, so that none waits for a worker
        auto* fs = new sandbox::FakeServer(o);
        fs->route("GET", "/json", sandbox::Reply::text(200, jsonBody(), "application/json"));
        fs->start();
        return fs;
    }();
    return *s;
}

// The headers the manager's request serializer adds to every request
// ("Accept-Language", "User-Agent"): the anchor and the bare session send them
// too, so that every side makes the same request and the server parses the
// same bytes.
const bench::Headers& managerHeaders() {
    static const bench::Headers headers = [] {
        bench::Headers h;
        auto manager = CRHTTPSessionManager::create(Value::url(server().baseURL()));
        const Value fields = manager->requestSerializer()->HTTPRequestHeaders();
        for (const auto& [name, value] : fields.entries()) h.emplace_back(name.str(), value.str());
        manager->invalidateSessionCancelingTasksResetSession(true, true);
        return h;
    }();
    return headers;
}

// `inFlight` GETs per iteration through the manager; on the main queue when
// `onMain`, else on a serial queue of the benchmark's.
void managerGet(benchmark::State& state, int inFlight, bool onMain) {
    auto manager = CRHTTPSessionManager::create(Value::url(server().baseURL()));
    if (!onMain) manager->setCompletionQueue(dispatch_queue_create("bench.completion", DISPATCH_QUEUE_SERIAL));
    auto loop = NSRunLoop::mainRunLoop();
    auto batch = std::make_shared<bench::Batch>();
    bench::ProcessCost cost;
    for (auto _ : state) {
        batch->reset();
        for (int i = 0; i < inFlight; ++i) {
            manager->GETParametersHeadersProgressSuccessFailure(
                "json", Value(), Value(), nullptr,
                [batch, inFlight](const auto&, const Value& object) {
                    batch->finished(object["data"].str().size() >= 900, inFlight);
                },
                [batch, inFlight](const auto&, const Value&) { batch->finished(false, inFlight); });
        }
        if (onMain) {
            // The handlers run here, on the main queue, as the run loop turns.
            while (!batch->over(inFlight)) loop->runModeBeforeDate(NSDefaultRunLoopMode, PlatformClock::kForever);
        }
        const bool allOk = batch->wait(inFlight);
        drainMainRunLoop();
        if (!allOk) state.SkipWithError("request failed");
    }
    cost.report(state, state.iterations() * inFlight);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024 * inFlight));
    manager->invalidateSessionCancelingTasksResetSession(false, true);
    drainMainRunLoop();
}

struct Case {
    const char* name;  // as in the RATIO name
    int inFlight;
    bool onMain;
};
constexpr Case kCases[] = {{"1k", 1, false}, {"1k_x8", 8, false}, {"1k_x64", 64, false}, {"1k_main", 1, true}};

// The manager's floor: the bare session (as bench::sessionGet), each handler
// handing the reply to the manager's processing queue, where the manager's
// JSON response serializer reads it and the batch is finished.
void sessionHopGet(benchmark::State& state) {
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    auto mutableRequest = NSMutableURLRequest::requestWithURL(Value::url(server().url("/json")));
    for (const auto& [name, value] : managerHeaders()) mutableRequest->setValueForHTTPHeaderField(Value(value), name);
    std::shared_ptr<NSURLRequest> request = mutableRequest;
    std::shared_ptr<CRJSONResponseSerializer> serializer = CRJSONResponseSerializer::serializer();
    const dispatch_queue_t processing = CRURLSessionManager::processingQueue();
    auto batch = std::make_shared<bench::Batch>();
    bench::ProcessCost cost;
    for (auto _ : state) {
        batch->reset();
        session
            ->dataTaskWithRequestCompletionHandler(
                request,
                [batch, serializer, processing](const Value& data, std::shared_ptr<NSURLResponse> response,
                                                const Value&) {
                    dispatch_async(processing, [batch, serializer, data, response] {
                        Value error;
                        Value object = serializer->responseObjectForResponseDataError(response, data, &error);
                        batch->finished(error.isNil() && object["data"].str().size() >= 900, 1);
                    });
                })
            ->resume();
        if (!batch->wait(1)) state.SkipWithError("request failed");
    }
    cost.report(state, state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024));
    session->finishTasksAndInvalidate();
}

// A fixed count of iterations from HTTP_BENCH_ITERATIONS (for counting
// instructions or system calls over a known number of requests), else the
// usual minimum time.
void setLength(benchmark::internal::Benchmark* b) {
    const char* fixed = std::getenv("HTTP_BENCH_ITERATIONS");
    if (fixed && std::atoll(fixed) > 0) b->UseRealTime()->Iterations(std::atoll(fixed));
    else b->UseRealTime()->MinTime(0.2);
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (const Case& c : kCases) {
        auto [ours, anchor] = bench::compare(
            std::string("http_get_json_") + c.name, std::string("BM_ManagerGetJSON/") + c.name,
            [c](benchmark::State& s) { managerGet(s, c.inFlight, c.onMain); },
            std::string("BM_CurlMultiGetJSON/") + c.name,
            [c](benchmark::State& s) {
                bench::curlMultiGet(s, server().url("/json"), 1024, c.inFlight, managerHeaders());
            });
        setLength(ours);
        setLength(anchor);
    }
    // The bare platform session on the same reply: how much of the gap to
    // libcurl is the session's own and how much the manager adds.
    auto [manager, session] = bench::compare(
        "http_get_json_1k_vs_session", "BM_ManagerGetJSON/1k_vs", [](benchmark::State& s) { managerGet(s, 1, false); },
        "BM_SessionGetJSON/1k",
        [](benchmark::State& s) { bench::sessionGet(s, server().url("/json"), 1024, 1, managerHeaders()); });
    setLength(manager);
    setLength(session);
    auto [floor, bare] = bench::compare(
        "http_get_json_1k_floor_vs_session", "BM_SessionHopGetJSON/1k", sessionHopGet, "BM_SessionGetJSON/1k_floor",
        [](benchmark::State& s) { bench::sessionGet(s, server().url("/json"), 1024, 1, managerHeaders()); });
    setLength(floor);
    setLength(bare);
    // Thread hand-offs on a shared machine vary more than parsing does.
    return bench::runAndReport(argc, argv, {}, 11);
}
