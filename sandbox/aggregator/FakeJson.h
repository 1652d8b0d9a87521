// FakeJson: the fake aggregator's own JSON reader and writer, so that what the
// client writes is read by code that shares nothing with the client's codec.
//
// Strict RFC 8259: one value with optional white space around it; objects keep
// their member order (a repeated name is an error, the client never repeats
// one); strings must be valid UTF-8 and "\u" escapes are joined into UTF-8
// (lone surrogates are errors); a number without fraction or exponent that fits
// 64 bits is an Integer, every other number a Real. Nesting is limited to
// kMaxDepth. Writing is compact, with "/" unescaped.
//
// A plain value type; no shared state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

struct FakeJson {
    enum class Type { Null, Bool, Integer, Real, String, Array, Object };
    static constexpr int kMaxDepth = 64;

    Type type = Type::Null;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<FakeJson> items;
    std::vector<std::pair<std::string, FakeJson>> members;

    // nullopt (and the reason in `error`) when the text is not one JSON value.
    static std::optional<FakeJson> parse(std::string_view text, std::string* error = nullptr);
    std::string write() const;

    static FakeJson string(std::string s);
    static FakeJson number(int64_t i);
    static FakeJson object(std::vector<std::pair<std::string, FakeJson>> members = {});

    bool isNull() const { return type == Type::Null; }
    bool isBool() const { return type == Type::Bool; }
    bool isInteger() const { return type == Type::Integer; }
    bool isNumber() const { return type == Type::Integer || type == Type::Real; }
    bool isString() const { return type == Type::String; }
    bool isArray() const { return type == Type::Array; }
    bool isObject() const { return type == Type::Object; }
    double numberValue() const { return type == Type::Integer ? static_cast<double>(integer) : real; }

    // The member named `key` of an object; nullptr when absent.
    const FakeJson* find(std::string_view key) const;
    // The text of a string member, "" when absent or not a string.
    std::string stringAt(std::string_view key) const;
    // Adds or replaces a member (objects only).
    void set(std::string key, FakeJson value);
};

}  // namespace sandbox
