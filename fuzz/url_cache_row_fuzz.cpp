// The URL cache's stored rows: a damaged or planted row (any bytes and any
// kind in any column) read through the cache gives a response or nothing,
// never a crash. A second connection writes the row; the cache, with no
// memory tier, reads it from disk each time.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/SQLiteDatabase.h"
#include "platform/net/NSURLCache.h"
#include "platform/runtime/NSURL.h"

namespace {

constexpr const char* kURL = "https://host.test/row";

struct Fixture {
    std::shared_ptr<NSURLCache> cache;
    std::unique_ptr<SQLiteDatabase> writer;
    std::shared_ptr<NSURLRequest> request = NSURLRequest::requestWithURL(NSURL::URLWithString(kURL));
    std::string folder;

    Fixture() {
        char made[] = "/tmp/url-cache-row-fuzz-XXXXXX";
        if (!::mkdtemp(made)) std::abort();
        folder = made;
        cache = NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(0, 64 << 20, folder);
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
            NSURL::URLWithString(kURL), 200, "HTTP/1.1", {{"Content-Type", "text/plain"}});
        cache->storeCachedResponseForRequest(
            NSCachedURLResponse::cachedResponseWithResponseData(response, Value::data(Bytes{'x'})), *request);
        writer = SQLiteDatabase::open(folder + "/responses.db");
        if (!writer || !cache->cachedResponseForRequest(*request)) std::abort();
    }
    ~Fixture() {
        writer.reset();
        cache.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// One column as the input chooses: text, blob, integer, real or NULL.
void bindAny(SQLiteStatement& s, FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: s.text(in.ConsumeRandomLengthString(512)); break;
        case 1: s.blob(in.ConsumeRandomLengthString(2048)); break;
        case 2: s.integer(in.ConsumeIntegral<int64_t>()); break;
        case 3: s.real(in.ConsumeFloatingPoint<double>()); break;
        default: s.null(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    FuzzedDataProvider in(data, size);
    auto s = f.writer->prepare(
        "INSERT OR REPLACE INTO responses(key, url, is_http, status, http_version, headers, mime, encoding, "
        "expected_length, user_info, body, size, access_seq, accessed_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 0)");
    s.text(NSURLCache::cacheKeyForRequest(*f.request));
    for (int column = 0; column < 10; ++column) bindAny(s, in);
    if (!s.run()) return 0;  // a NOT NULL column refused the row
    if (auto cached = f.cache->cachedResponseForRequest(*f.request)) {
        if (!cached->response() || !cached->data().isData()) std::abort();
        (void)NSURL::absoluteString(cached->response()->URL());
        (void)cached->response()->MIMEType();
    }
    return 0;
}
