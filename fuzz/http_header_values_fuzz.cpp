// Cache-Control directives and HTTP dates, as a server may send them, and the
// date formatter reading the same text with the HTTP date pattern: a value or
// "unreadable", never a crash, and never a max-age below zero or unbounded.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/NSDate.h"
#include "platform/net/HTTPHeaderValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cc = HTTPHeaderValues::parseCacheControl(text);
    if (!(cc.maxAge == -1 || (cc.maxAge >= 0 && std::isfinite(cc.maxAge)))) std::abort();

    const double seconds = HTTPHeaderValues::httpDate(text);
    if (!std::isnan(seconds) && !std::isfinite(seconds)) std::abort();

    static NSDateFormatter* formatter = [] {
        auto* f = new NSDateFormatter();
        f->setDateFormat("EEE, dd MMM yyyy HH:mm:ss zzz");
        f->setTimeZone(NSTimeZone::UTC());
        return f;
    }();
    if (auto date = formatter->dateFromString(text)) (void)formatter->stringFromDate(*date);
    return 0;
}
