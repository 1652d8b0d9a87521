// The anchor of the loopback benchmarks: sequential GETs through libcurl's
// multi interface alone, keep-alive on one multi handle, the same way our
// session does them.
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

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

}  // namespace bench
