// Query-string encoding shared by the request serializers and the multipart
// builder: parameters flattened into bracketed key/value pairs (dictionary
// keys and set members sorted by their text form), each key and value
// percent-escaped so that only letters, digits and - . _ ~ / ? stay as they
// are (a space is %20, never "+").
//
// Limits: parameters nested deeper than kHTTPMaximumParameterDepth
// containers are refused as a whole (no result), never cut short, so a hostile
// parameter tree can neither exhaust the stack nor lose a part silently.
//
// Stateless functions and small value objects; safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HTTPFlavour.h"
#include "platform/runtime/Object.h"

// One flattened parameter: `field` is the bracketed key (nil for a value that
// had no key), `value` the leaf (the null object for a key without value).
template <class F>
class QueryStringPairT : public NSObject {
    RT_CLASS_NAMED(QueryStringPairT, NSObject, ::http_detail::flavouredName<F>("QueryStringPair"))

    QueryStringPairT() = default;
    QueryStringPairT(Value field, Value value) : field_(std::move(field)), value_(std::move(value)) {}
    static std::shared_ptr<QueryStringPairT> initWithFieldValue(Value field, Value value) {
        return make<QueryStringPairT>(std::move(field), std::move(value));
    }

    const Value& field() const { return field_; }
    const Value& value() const { return value_; }
    // "field" alone for a nil or null value, else "field=value", both escaped.
    std::string URLEncodedStringValue() const;

private:
    Value field_, value_;
};

using CRQueryStringPair = QueryStringPairT<CRFlavour>;
using SDPQueryStringPair = QueryStringPairT<SDPFlavour>;

// Containers (the top-level one included) nested deeper than this make the
// parameters unencodable.
inline constexpr int kHTTPMaximumParameterDepth = 256;

namespace http_query {
using Pairs = std::vector<std::pair<Value, Value>>;
// Percent-escapes one key or value (see the file comment).
std::string escapeQueryComponent(std::string_view text);
// Flattens (key, value) into ordered pairs of (field, leaf); nothing when the
// value is nested too deeply.
std::optional<Pairs> flatten(const Value& key, const Value& value);
// The query text of the parameters (escaped pairs joined with "&"); nothing
// when they are nested too deeply.
std::optional<std::string> encodeQueryParameters(const Value& parameters);
// Whether containers lie deeper than kHTTPMaximumParameterDepth in `value`.
bool isNestedTooDeeply(const Value& value);
}  // namespace http_query

inline std::string CREscapeQueryComponent(std::string_view s) { return http_query::escapeQueryComponent(s); }
inline std::string SDPEscapeQueryComponent(std::string_view s) { return http_query::escapeQueryComponent(s); }

// Nothing when the value is nested too deeply.
template <class F>
std::optional<std::vector<std::shared_ptr<QueryStringPairT<F>>>> QueryPairsFromValue(const Value& key,
                                                                                     const Value& value) {
    auto pairs = http_query::flatten(key, value);
    if (!pairs) return std::nullopt;
    std::vector<std::shared_ptr<QueryStringPairT<F>>> out;
    for (auto& [field, leaf] : *pairs) out.push_back(QueryStringPairT<F>::initWithFieldValue(field, leaf));
    return out;
}
inline auto CRQueryPairsFromValue(const Value& key, const Value& value) {
    return QueryPairsFromValue<CRFlavour>(key, value);
}
inline auto SDPQueryPairsFromValue(const Value& key, const Value& value) {
    return QueryPairsFromValue<SDPFlavour>(key, value);
}
inline std::optional<std::string> CREncodeQueryParameters(const Value& p) {
    return http_query::encodeQueryParameters(p);
}
inline std::optional<std::string> SDPEncodeQueryParameters(const Value& p) {
    return http_query::encodeQueryParameters(p);
}
