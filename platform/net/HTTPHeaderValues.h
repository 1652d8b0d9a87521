// HTTPHeaderValues: readers of the header values that the cache rules and
// cookies act on (Cache-Control directives and HTTP dates), and the test of
// a field HTTP can carry on as it is.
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

// A field name HTTP writes (a token: letters, digits and !#$%&'*+-.^_`|~).
bool isFieldName(std::string_view name);
// A field value that stays one field on its way on: no CR, LF or NUL, which
// would end it there or cut it (what follows a bare CR would be read as a
// field of its own).
bool isFieldValue(std::string_view value);

}  // namespace HTTPHeaderValues
