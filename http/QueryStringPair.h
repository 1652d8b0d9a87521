// Query-string encoding shared by the request serializers and the multipart
// builder: parameters flattened into bracketed key/value pairs (dictionary
// keys and set members sorted by their text form), each key and value
// percent-escaped so that only letters, digits and - . _ ~ / ? stay as they
// are (a space is %20, never "+").
//
// Stateless functions and small value objects; safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/HTTPFlavour.h"
#include "platform/runtime/Object.h"

// One flattened parameter: `field` is the bracketed key (nil for a value that
// had no key), `value` the leaf (the null object for a key without value).
template <class F>
class QueryStringPairT : public NSObject {
    HTTP_FLAVOURED_CLASS(QueryStringPairT, NSObject, "QueryStringPair")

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

namespace http_query {
// Percent-escapes one key or value (see the file comment).
std::string escapeQueryComponent(std::string_view text);
// Flattens (key, value) into ordered pairs of (field, leaf).
std::vector<std::pair<Value, Value>> flatten(const Value& key, const Value& value);
// The query text of the parameters: escaped pairs joined with "&".
std::string encodeQueryParameters(const Value& parameters);
}  // namespace http_query

inline std::string CREscapeQueryComponent(std::string_view s) { return http_query::escapeQueryComponent(s); }
inline std::string SDPEscapeQueryComponent(std::string_view s) { return http_query::escapeQueryComponent(s); }

template <class F>
std::vector<std::shared_ptr<QueryStringPairT<F>>> QueryPairsFromValue(const Value& key, const Value& value) {
    std::vector<std::shared_ptr<QueryStringPairT<F>>> out;
    for (auto& [field, leaf] : http_query::flatten(key, value))
        out.push_back(QueryStringPairT<F>::initWithFieldValue(field, leaf));
    return out;
}
inline auto CRQueryPairsFromValue(const Value& key, const Value& value) {
    return QueryPairsFromValue<CRFlavour>(key, value);
}
inline auto SDPQueryPairsFromValue(const Value& key, const Value& value) {
    return QueryPairsFromValue<SDPFlavour>(key, value);
}
inline std::string CREncodeQueryParameters(const Value& p) { return http_query::encodeQueryParameters(p); }
inline std::string SDPEncodeQueryParameters(const Value& p) { return http_query::encodeQueryParameters(p); }
