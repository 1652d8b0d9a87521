/*
 * Turns header text into flags, seconds and yes-or-no answers. Cache-Control is cut at commas, and
 * each item is trimmed, split at its first "=" and matched by name; unknown directives are passed
 * over. Dates are tried against a list of formats until one fits. The two field tests scan for
 * characters that do not belong.
 */
#include "platform/net/HTTPHeaderValues.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace HTTPHeaderValues {

namespace {

std::string_view trimmed(std::string_view v) {
    const size_t b = v.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return v.substr(b, v.find_last_not_of(" \t") - b + 1);
}

// The second argument must already be lowercase. Only A to Z are folded, so the result does not
// depend on the locale.
bool equalsLowercase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// A delta-seconds value; 0 for anything malformed (so the response is stale).
double maxAgeOf(std::string_view value) {
    if (value.empty()) return 0;
    const std::string text(value);
    char* end = nullptr;
    const double n = std::strtod(text.c_str(), &end);
    // The number must fill the whole text: "60" gives 60, while "60s", "-5" and "inf" give 0.
    return (end && *end == 0 && std::isfinite(n) && n >= 0) ? n : 0;
}

}  // namespace

CacheControl parseCacheControl(std::string_view text) {
    CacheControl cc;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string_view item =
            trimmed(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // One past the end stops the loop after the last item.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        const size_t eq = item.find('=');
        const std::string_view name = trimmed(item.substr(0, eq));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : trimmed(item.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (equalsLowercase(name, "no-store")) cc.noStore = true;
        else if (equalsLowercase(name, "no-cache")) cc.noCache = true;
        else if (equalsLowercase(name, "max-age")) cc.maxAge = maxAgeOf(value);
    }
    return cc;
}

double httpDate(std::string_view text) {
    // Text after the matched part, such as " GMT", is ignored. "09-Jun-2021" fails the %y form,
    // which stops after "20", and is caught by the %Y form.
    static const char* const formats[] = {"%a, %d %b %Y %H:%M:%S", "%A, %d-%b-%y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S",
                                          "%a %b %d %H:%M:%S %Y"};
    if (text.empty()) return NAN;
    const std::string copy(text);  // strptime needs a terminated text
    for (const char* f : formats) {
        // Cleared for each attempt, since a failed one may leave fields filled in.
        std::tm tm{};
        if (::strptime(copy.c_str(), f, &tm)) return static_cast<double>(::timegm(&tm));
    }
    return NAN;
}

bool isFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool isFieldValue(std::string_view value) {
    // The explicit length keeps the NUL in the set; a plain literal would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace HTTPHeaderValues
