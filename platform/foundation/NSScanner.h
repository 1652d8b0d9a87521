// NSScanner: reads numbers and words from the front of a text, step by step.
//
// Before each scan the characters to be skipped (whitespace and newlines by
// default) are passed over. A failed scan leaves the position unchanged.
// Integer scans that overflow give the type's limit and still succeed, as on
// the original platform. scanLocation counts UTF-16 units.
//
// One scanner belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSCharacterSet.h"

class NSScanner {
public:
    explicit NSScanner(std::string text);
    static NSScanner scannerWithString(std::string text) { return NSScanner(std::move(text)); }

    void setCharactersToBeSkipped(std::optional<NSCharacterSet> set) { skip_ = std::move(set); }
    void setCaseSensitive(bool flag) { caseSensitive_ = flag; }

    bool scanInt(int32_t* value = nullptr);
    bool scanInteger(int64_t* value = nullptr);
    bool scanLongLong(long long* value = nullptr);
    // Optional "0x" / "0X", then hexadecimal digits.
    bool scanHexInt(uint32_t* value = nullptr);
    bool scanHexLongLong(unsigned long long* value = nullptr);
    bool scanDouble(double* value = nullptr);
    bool scanFloat(float* value = nullptr);
    bool scanString(std::string_view text, std::string* into = nullptr);
    bool scanUpToString(std::string_view text, std::string* into = nullptr);
    bool scanCharactersFromSet(const NSCharacterSet& set, std::string* into = nullptr);
    bool scanUpToCharactersFromSet(const NSCharacterSet& set, std::string* into = nullptr);

    // True when only skipped characters remain.
    bool isAtEnd() const;
    size_t scanLocation() const;
    void setScanLocation(size_t utf16Index);
    const std::string& string() const { return text_; }

private:
    void skip(size_t& pos) const;
    bool scanSigned(int64_t min, int64_t max, int64_t* value);
    bool scanHex(uint64_t max, uint64_t* value);

    std::string text_;
    size_t pos_ = 0;  // byte offset, always at a character start
    std::optional<NSCharacterSet> skip_ = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    bool caseSensitive_ = false;
};
