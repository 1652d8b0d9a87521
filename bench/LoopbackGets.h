// The loopback benchmarks' two ways of fetching, `inFlight` GETs at a time
// (one batch per iteration, waited for on the benchmark thread):
//  - ours: tasks of one ephemeral NSURLSession, each completion handler
//    receiving the whole body;
//  - the anchor: libcurl's multi interface alone, keep-alive on one multi
//    handle, set up as our session sets up its transfers: the same receive
//    buffer, the same limit of connections per host, and the body buffer
//    reserved for the announced length, as the session does. Its pool keeps
//    a connection for each one it may open.
// Both check every body's length.
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLSession.h"

namespace bench {

// The session's own settings, which the anchor copies.
inline constexpr long kMaxConnectionsPerHost = 6;
inline constexpr long kReceiveBuffer = 256L * 1024;
inline constexpr curl_off_t kMaxReserve = curl_off_t(64) << 20;

struct CurlBody {
    CURL* easy = nullptr;
    std::string bytes;
    bool reserved = false;
};

inline size_t collectBody(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<CurlBody*>(user);
    if (!body->reserved) {
        body->reserved = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(body->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            length <= kMaxReserve)
            body->bytes.reserve(static_cast<size_t>(length));
    }
    body->bytes.append(data, size * n);
    return size * n;
}

// Request headers a benchmark sends on every side, so that each side makes
// the same request (name, value).
using Headers = std::vector<std::pair<std::string, std::string>>;

// `inFlight` GETs of `url` per iteration, with `headers`; each body must be `size` bytes.
inline void curlMultiGet(benchmark::State& state, const std::string& url, size_t size, int inFlight = 1,
                         const Headers& headers = {}) {
    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : headers) headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxConnectionsPerHost);
    std::vector<CurlBody> bodies(static_cast<size_t>(inFlight));
    ProcessCost cost;
    for (auto _ : state) {
        for (CurlBody& body : bodies) {
            body = CurlBody{curl_easy_init(), {}, false};
            CURL* easy = body.easy;
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
            if (headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
            curl_multi_add_handle(multi, easy);
        }
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        while (curl_multi_info_read(multi, &left)) {
        }
        for (CurlBody& body : bodies) {
            curl_multi_remove_handle(multi, body.easy);
            curl_easy_cleanup(body.easy);
            if (body.bytes.size() != size) state.SkipWithError("short body");
        }
    }
    cost.report(state, state.iterations() * inFlight);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * static_cast<size_t>(inFlight)));
    curl_multi_cleanup(multi);
    curl_slist_free_all(headerList);
}

// What the benchmark thread waits for: a batch of requests, counted as their
// handlers finish. The last one notifies after unlocking, as a careful caller
// does: woken under the lock, the benchmark thread would at once block on it
// again, one more sleep and wake-up per batch that is the harness's, not the
// code measured. Shared with the handlers, so a late notify never outlives it.
struct Batch {
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    bool allOk = true;

    void reset() {
        std::lock_guard lock(m);
        done = 0;
        allOk = true;
    }
    void finished(bool ok, int of) {
        bool last;
        {
            std::lock_guard lock(m);
            allOk &= ok;
            last = ++done == of;
        }
        if (last) cv.notify_one();
    }
    bool over(int of) {
        std::lock_guard lock(m);
        return done == of;
    }
    // True when every request of the batch went well.
    bool wait(int of) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done == of; });
        return allOk;
    }
};

// `inFlight` GETs of `url` per iteration through an ephemeral session, with
// `headers`; each body must be `size` bytes.
inline void sessionGet(benchmark::State& state, const std::string& url, size_t size, int inFlight = 1,
                       const Headers& headers = {}) {
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    auto mutableRequest = NSMutableURLRequest::requestWithURL(Value::url(url));
    for (const auto& [name, value] : headers) mutableRequest->setValueForHTTPHeaderField(Value(value), name);
    std::shared_ptr<NSURLRequest> request = mutableRequest;
    auto batch = std::make_shared<Batch>();
    ProcessCost cost;
    for (auto _ : state) {
        batch->reset();
        for (int i = 0; i < inFlight; ++i) {
            session
                ->dataTaskWithRequestCompletionHandler(
                    request,
                    [batch, size, inFlight](const Value& data, std::shared_ptr<NSURLResponse>, const Value&) {
                        batch->finished(data.bytes().size() == size, inFlight);
                    })
                ->resume();
        }
        if (!batch->wait(inFlight)) state.SkipWithError("short body");
    }
    cost.report(state, state.iterations() * inFlight);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * static_cast<size_t>(inFlight)));
    session->finishTasksAndInvalidate();
}

}  // namespace bench
