/*
 * Converts property names between camel case and underscores and tests or builds values from text.
 * The case helpers walk the UTF-8 bytes and change only A-Z and a-z; bytes of multi-byte
 * characters lie outside both ranges and pass through untouched. The two name conversions are not
 * exact inverses, because empty pieces between underscores are lost.
 */
#include "channel/core/NSString+ZQExtension.h"

#include <climits>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/runtime/NeverDestroyed.h"

namespace NSString_ZQExtension {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string kv_underlineFromCamel(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A capital is recognised by lower() changing it. There is no exception for the first
        // letter or for runs: "UserName" gives "_user_name" and "URL" gives "_u_r_l".
        if (lower(c) != c) {
            out += '_';
            out += lower(c);
        } else {
            out += c;
        }
    }
    return out;
}

std::string kv_camelFromUnderline(const std::string& text) {
    if (text.empty()) return text;
    std::string out;
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t end = text.find('_', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The first piece keeps its case and later ones get a capital. Empty pieces add nothing,
        // but an empty first piece still counts as the first, so "_user__name" gives "UserName".
        if (first) out += piece;
        else if (!piece.empty()) out += kv_firstCharUpper(piece);
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string kv_firstCharLower(const std::string& text) {
    if (text.empty()) return text;
    std::string out = text;
    out[0] = lower(out[0]);
    return out;
}

std::string kv_firstCharUpper(const std::string& text) {
    if (text.empty()) return text;
    std::string out = text;
    out[0] = upper(out[0]);
    return out;
}

bool kv_isPureInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t digits = 0;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        v = v * 10 + (text[i] - '0');
        // Stopping here keeps v far from overflow however long the digits run. One more than
        // INT_MAX is let through because the sign decides at the end: "-2147483648" passes and
        // "2147483648" does not.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    // Refuses a lone sign, and anything after the digits, trailing blanks included.
    if (!digits || i != text.size()) return false;
    return negative ? v <= static_cast<long long>(INT_MAX) + 1 : v <= INT_MAX;
}

Value kv_url(const std::string& text) {
    // "%" is among the allowed characters, so a text that is already escaped is not escaped twice:
    // "%20" stays, while a blank becomes "%20".
    static const NeverDestroyed<NSCharacterSet> allowed([] {
        NSCharacterSet set = NSCharacterSet::characterSetWithCharactersInString("!$&'()*+,-./:;=?@_~%#[]");
        set.addCharactersInString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        return set;
    }());
    return Value::url(NSString::stringByAddingPercentEncodingWithAllowedCharacters(text, *allowed));
}

}  // namespace NSString_ZQExtension
