// NSRegularExpression: regular expressions over UTF-8 text with UTF-16 ranges.
//
// PCRE2 in UTF mode with Unicode properties: look-ahead, look-behind, lazy
// quantifiers, \w and \d over Unicode. Every range given or returned counts
// UTF-16 units, as the original code's do. Replacement templates use $0..$9
// for groups and "\" to quote the next character.
//
// A compiled expression is immutable and may be used from several threads at
// once (each call makes its own match data). An invalid pattern gives nullptr
// from regularExpressionWithPattern (with the reason in *error).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSString.h"

// One match: range 0 is the whole match, 1.. the capture groups
// ({NSNotFound, 0} for a group that took no part).
struct NSTextCheckingResult {
    std::vector<NSRange> ranges;
    NSRange range() const { return ranges.empty() ? NSRange{NSNotFound, 0} : ranges[0]; }
    NSRange rangeAtIndex(size_t i) const { return i < ranges.size() ? ranges[i] : NSRange{NSNotFound, 0}; }
    size_t numberOfRanges() const { return ranges.size(); }
};

enum NSRegularExpressionOptions : unsigned {
    NSRegularExpressionCaseInsensitive = 1,
    NSRegularExpressionAllowCommentsAndWhitespace = 2,
    NSRegularExpressionIgnoreMetacharacters = 4,
    NSRegularExpressionDotMatchesLineSeparators = 8,
    NSRegularExpressionAnchorsMatchLines = 16,
};

class NSRegularExpression {
public:
    static std::shared_ptr<NSRegularExpression> regularExpressionWithPattern(std::string_view pattern,
                                                                             unsigned options = 0,
                                                                             std::string* error = nullptr);
    ~NSRegularExpression();
    NSRegularExpression(const NSRegularExpression&) = delete;
    NSRegularExpression& operator=(const NSRegularExpression&) = delete;

    const std::string& pattern() const { return pattern_; }
    size_t numberOfCaptureGroups() const { return groups_; }

    // Matches inside `range` (UTF-16; default the whole text).
    std::vector<NSTextCheckingResult> matchesInString(std::string_view text, NSRange range = {0, NSNotFound}) const;
    std::optional<NSTextCheckingResult> firstMatchInString(std::string_view text,
                                                           NSRange range = {0, NSNotFound}) const;
    size_t numberOfMatchesInString(std::string_view text, NSRange range = {0, NSNotFound}) const;
    NSRange rangeOfFirstMatchInString(std::string_view text, NSRange range = {0, NSNotFound}) const;
    std::string stringByReplacingMatchesInString(std::string_view text, std::string_view templ,
                                                 NSRange range = {0, NSNotFound}) const;
    // Whole-text match (the "SELF MATCHES %@" predicate).
    bool matchesEntireString(std::string_view text) const;

    // The template with its metacharacters quoted.
    static std::string escapedTemplateForString(std::string_view text);
    static std::string escapedPatternForString(std::string_view text);

private:
    NSRegularExpression() = default;
    struct Compiled;
    std::string pattern_;
    size_t groups_ = 0;
    std::unique_ptr<Compiled> code_;
};

// "SELF MATCHES pattern": true when the whole text matches; false for an
// invalid pattern.
bool NSPredicateMatches(std::string_view pattern, std::string_view text);
