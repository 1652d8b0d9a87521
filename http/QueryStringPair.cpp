/*
 * Turns a parameter tree into query text in two steps: a recursive walk flattens it into an
 * ordered list of field and leaf pairs, then the text of each pair is percent-escaped and joined.
 * encodeQueryParameters drives both steps from a nil root key, while QueryStringPairT escapes one
 * pair that is already flat. A refusal for depth travels up from the walk as false and leaves as
 * an empty optional.
 */
#include "http/QueryStringPair.h"

#include <algorithm>

#include "platform/foundation/NSString.h"

namespace http_query {

namespace {

bool isUnescaped(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '?';
}

std::string textForm(const Value& v) { return v.description(); }

std::vector<Value> sortedByText(std::vector<Value> items) {
    // Stable, so distinct keys with the same text form keep their incoming order.
    std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
        return NSString::compare(textForm(a), textForm(b)) == NSComparisonResult::OrderedAscending;
    });
    return items;
}

// False when a container lies deeper than the limit.
bool flattenInto(const Value& key, const Value& value, Pairs& out, int depth) {
    bool container = value.isDictionary() || value.isArray() || value.isSet();
    // Depth counts the enclosing containers and starts at 0, so 256 nested containers pass (depths
    // 0 to 255) and a 257th is refused. A leaf at depth 256 is still accepted.
    if (container && depth >= kHTTPMaximumParameterDepth) return false;
    if (value.isDictionary()) {
        for (const Value& k : sortedByText(value.allKeys())) {
            // {"a": {"b": 1}} first gives the child key a, then a[b]. An empty container adds no
            // pair.
            Value child = key.isNil() ? Value(textForm(k)) : Value(textForm(key) + "[" + textForm(k) + "]");
            if (!flattenInto(child, value[k], out, depth + 1)) return false;
        }
    } else if (value.isArray()) {
        // The items share one field, told apart only by order: ids with [7, 8] gives ids[] twice,
        // which is escaped later to ids%5B%5D.
        Value child = Value(textForm(key) + "[]");
        for (const Value& item : value.items())
            if (!flattenInto(child, item, out, depth + 1)) return false;
    } else if (value.isSet()) {
        for (const Value& item : sortedByText(value.items()))
            if (!flattenInto(key, item, out, depth + 1)) return false;
    } else {
        out.emplace_back(key, value);
    }
    return true;
}

}  // namespace

// Escaping works character by character, so escaping the whole text at once
// gives exactly what escaping it in composed-sequence-aligned pieces gives.
std::string escapeQueryComponent(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    // Reading bytes as unsigned keeps c >> 4 within 0 to 15 for bytes above 127; byte 0xC3 becomes
    // %C3.
    for (unsigned char c : text) {
        if (isUnescaped(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::optional<Pairs> flatten(const Value& key, const Value& value) {
    Pairs out;
    // The pairs gathered before the refusal are dropped with out.
    if (!flattenInto(key, value, out, 0)) return std::nullopt;
    return out;
}

bool isNestedTooDeeply(const Value& value) {
    // Iterative, so that the check itself cannot run out of stack.
    std::vector<std::pair<const Value*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [v, level] = pending.back();
        pending.pop_back();
        if (!(v->isDictionary() || v->isArray() || v->isSet())) continue;
        // Levels start at 1 here and depths at 0 in flattenInto, so > here and >= there draw the
        // same line.
        if (level > kHTTPMaximumParameterDepth) return true;
        if (v->isDictionary())
            for (const auto& entry : v->entries()) pending.emplace_back(&entry.second, level + 1);
        else
            for (const Value& item : v->items()) pending.emplace_back(&item, level + 1);
    }
    return false;
}

std::optional<std::string> encodeQueryParameters(const Value& parameters) {
    auto pairs = flatten(Value(), parameters);
    if (!pairs) return std::nullopt;
    std::string out;
    bool first = true;
    for (auto& [field, leaf] : *pairs) {
        if (!first) out.push_back('&');
        first = false;
        out += escapeQueryComponent(textForm(field));
        // A null leaf writes its key without "=": {"a": null, "b": 1} gives a&b=1.
        if (!leaf.isNilOrNull()) {
            out.push_back('=');
            out += escapeQueryComponent(textForm(leaf));
        }
    }
    return out;
}

}  // namespace http_query

template <class F>
std::string QueryStringPairT<F>::URLEncodedStringValue() const {
    std::string out = http_query::escapeQueryComponent(field_.description());
    if (value_.isNilOrNull()) return out;
    return out + "=" + http_query::escapeQueryComponent(value_.description());
}

template class QueryStringPairT<CRFlavour>;
template class QueryStringPairT<SDPFlavour>;
