/*
 * Builds the text by recursion: both entry points format their contents through logText, which
 * sends a nested container back to the matching entry point, so the lines of a nested level also
 * start with just one tab.
 */
#include "channel/core/NSDictionary+Log.h"

#include "channel/core/NSArray+Log.h"
#include "platform/foundation/Format.h"

namespace {

std::string logText(const Value& v) {
    if (v.isDictionary()) return NSDictionary_Log::descriptionWithLocale(v);
    if (v.isArray()) return NSArray_Log::descriptionWithLocale(v);
    return NSStringWithFormat("%@", v);
}

// After the last entry only a newline and the closing bracket follow, so the comma found is that
// entry's separator and not one inside a value; an empty container has none.
std::string withoutLastComma(std::string text) {
    size_t comma = text.rfind(',');
    if (comma != std::string::npos) text.erase(comma, 1);
    return text;
}

}  // namespace

std::string NSDictionary_Log::descriptionWithLocale(const Value& dictionary) {
    std::string out = "{\n";
    for (const auto& [key, value] : dictionary.entries()) out += "\t" + logText(key) + " : " + logText(value) + ",\n";
    out += "}";
    return withoutLastComma(std::move(out));
}

std::string NSArray_Log::descriptionWithLocale(const Value& array) {
    std::string out = "[\n";
    for (const Value& element : array.items()) out += "\t" + logText(element) + ",\n";
    out += "]";
    return withoutLastComma(std::move(out));
}
