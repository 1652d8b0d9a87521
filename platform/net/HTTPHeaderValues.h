// HTTPHeaderValues: readers of the header values that the cache rules and
// cookies act on: Cache-Control directives and HTTP dates.
//
// Both read text a server (or anyone in between) chose: nothing in it is
// trusted, a value that cannot be read counts as absent or, for a max-age,
// as zero (stale), never as "fresh for ever".
//
// Stateless; any thread.
#pragma once

#include <string_view>

namespace HTTPHeaderValues {

struct CacheControl {
    bool noStore = false;
    bool noCache = false;
    double maxAge = -1;  // seconds; -1: not given; a malformed value reads as 0
};

// Directives separated by ",", names in any case, values optionally quoted.
CacheControl parseCacheControl(std::string_view text);

// Seconds since 1970 of an HTTP date in its current form ("Wed, 09 Jun 2021
// 10:18:14 GMT") or one of the older ones (RFC 850 with a two- or four-digit
// year, asctime); NaN when unreadable.
double httpDate(std::string_view text);

}  // namespace HTTPHeaderValues
