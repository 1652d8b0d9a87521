/*
 * Text helpers that hold no state: random texts, percent-escaping, order parsing and a JSON read.
 * parseOrder is the one with steps of its own, cutting the text twice through split; the others
 * pass their input to a platform call and turn its failure or an unsuitable kind into an empty
 * text or nil.
 */
#include "payment/NSString+APEX.h"

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/security/SecRandom.h"

namespace NSString_APEX {

namespace {
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// An empty text gives one empty piece, and neighbouring separators give empty pieces between them.
// `sep` must not be empty, since the search would then match at `start` again without advancing.
std::vector<std::string> split(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}
}  // namespace

std::string randomNumWithCount(size_t count) { return Crypto::randomText(count, kAlphabet).value_or(""); }

std::string plainText(const Value& value) {
    if (value.isString()) return value.str();
    return value.isNumber() ? value.description() : std::string();
}

std::string urlStrWithUnencode(std::string_view text) {
    return CFURLCreateStringByAddingPercentEscapes(text, "", "!*'();:@&=+$,/?%#[]", NSUTF8StringEncoding).value_or("");
}

Value parseOrder(const Value& text) {
    if (!text.isString()) return {};
    Value dict = Value::mutableDictionary();
    for (const std::string& piece : split(text.str(), "&")) {
        std::vector<std::string> parts = split(piece, "=");
        // A piece without "=" is no pair. Of "k=v=w" only "v" is kept, as the second "=" ends the
        // value.
        if (parts.size() < 2) continue;
        std::string value;
        for (char c : parts[1])
            if (c != '"') value.push_back(c);
        if (parts[0].empty() || value.empty()) continue;
        // A repeated key takes its latest value.
        dict.set(Value(parts[0]), Value(value));
    }
    return dict;
}

Value objectWithString(const Value& text) {
    if (!text.isString()) return {};
    return NSJSONSerialization::JSONObjectWithBytes(text.str(), NSJSONReadingMutableContainers);
}

}  // namespace NSString_APEX
