// The loopback benchmarks' two ways of fetching: sequential GETs through our
// session (waiting for each completion on the benchmark thread), and the
// anchor, libcurl's multi interface alone, keep-alive on one multi handle, the
// same way our session does them.
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/net/NSURLSession.h"

namespace bench {

inline size_t collectBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// One GET of `url` per iteration; the body must be `size` bytes.
inline void curlMultiGet(benchmark::State& state, const std::string& url, size_t size) {
    CURLM* multi = curl_multi_init();
    for (auto _ : state) {
        std::string body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        while (curl_multi_info_read(multi, &left)) {
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        if (body.size() != size) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    curl_multi_cleanup(multi);
}

// One GET of `url` per iteration through an ephemeral session; the body must
// be `size` bytes.
inline void sessionGet(benchmark::State& state, const std::string& url, size_t size) {
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    auto request = NSURLRequest::requestWithURL(Value::url(url));
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        bool done = false;
        size_t got = 0;
        session
            ->dataTaskWithRequestCompletionHandler(
                request,
                [&](const Value& data, std::shared_ptr<NSURLResponse>, const Value&) {
                    std::lock_guard lock(m);
                    got = data.bytes().size();
                    done = true;
                    cv.notify_one();
                })
            ->resume();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        if (got != size) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    session->finishTasksAndInvalidate();
}

}  // namespace bench
