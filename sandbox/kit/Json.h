// Json: the fakes' own JSON value, reader and writer, sharing nothing with the
// client's codec, so that what the client writes is read by other code.
//
// Strict: one value with optional white space around it (none at all when
// `compact`); objects keep their member order and refuse a repeated name;
// strings must be valid UTF-8 and "\u" escapes are joined into UTF-8 (a lone
// surrogate is an error); numbers follow the grammar and are kept as written
// (isInteger: no fraction or exponent and within 64 bits; a number too large
// for a double is an error). Nesting is limited to kMaxDepth. Writing is
// compact, with "/" unescaped and numbers as their text.
//
// A plain value type; no shared state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox::kit {

struct Json {
    static constexpr int kMaxDepth = 64;

    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string text;  // a string's text, a number's digits as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // in order

    static Json null() { return {}; }
    static Json boolean_(bool b) {
        Json j;
        j.kind = Bool;
        j.boolean = b;
        return j;
    }
    static Json number(long long n) {
        Json j;
        j.kind = Number;
        j.text = std::to_string(n);
        return j;
    }
    static Json string(std::string s) {
        Json j;
        j.kind = String;
        j.text = std::move(s);
        return j;
    }
    static Json array(std::vector<Json> items = {}) {
        Json j;
        j.kind = Array;
        j.items = std::move(items);
        return j;
    }
    static Json object(std::vector<std::pair<std::string, Json>> members = {}) {
        Json j;
        j.kind = Object;
        j.members = std::move(members);
        return j;
    }

    bool isNull() const { return kind == Null; }
    bool isBool() const { return kind == Bool; }
    bool isNumber() const { return kind == Number; }
    bool isInteger() const;
    int64_t integer() const;     // 0 unless isInteger()
    double numberValue() const;  // 0 unless isNumber()
    bool isString() const { return kind == String; }
    bool isArray() const { return kind == Array; }
    bool isObject() const { return kind == Object; }

    // The member named `key` of an object; nullptr when absent.
    const Json* find(std::string_view key) const;
    // The text of a string member, "" when absent or not a string.
    std::string stringAt(std::string_view key) const;
    Json& set(const std::string& key, Json value);  // replaces or appends
};

// nullopt (and the reason) when the text is not one JSON value.
std::optional<Json> parseJson(std::string_view text, bool compact = false, std::string* reason = nullptr);
std::string writeJson(const Json& value);

}  // namespace sandbox::kit
