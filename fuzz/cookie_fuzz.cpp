// The Set-Cookie reader: any header text, for any URL, gives cookies or none,
// never a crash; each cookie it makes can be described, matched and sent back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "platform/net/NSHTTPCookie.h"
#include "platform/runtime/NSURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string url = in.ConsumeRandomLengthString(256);
    const std::string header = in.ConsumeRemainingBytesAsString();
    Value from = NSURL::URLWithString(url);
    if (from.isNil()) from = NSURL::URLWithString("https://www.host.test/a/b");

    auto cookies = NSHTTPCookie::cookiesWithResponseHeaderFieldsForURL(D({{"Set-Cookie", header}}), from);
    for (auto& c : cookies) {
        if (!c) std::abort();
        Value properties = c->properties();
        if (!properties.isDictionary()) std::abort();
        (void)c->isExpired();
        (void)c->matchesURL(from);
        (void)NSHTTPCookie::cookieWithProperties(properties);
    }
    (void)NSHTTPCookie::requestHeaderFieldsWithCookies(cookies);
    return 0;
}
