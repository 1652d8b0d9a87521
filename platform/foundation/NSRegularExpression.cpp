/*
 * Compiles patterns with PCRE2 and runs them over UTF-8 text, translating between the library's
 * byte offsets and the callers' UTF-16 ranges. A search wraps its text in a Subject, which repairs
 * the encoding and builds the index map, and then lets forEachMatch walk the matches and pass each
 * one to a callback that collects, stops or replaces. Whole-text tests skip that walk and use a
 * second, anchored compilation of the pattern. The compiled codes are made once in
 * regularExpressionWithPattern and just read afterwards.
 */
#include "platform/foundation/NSRegularExpression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <optional>

// Owns both PCRE2 codes and frees them together with the expression. `whole` may stay null when
// its compilation fails, so it has to be tested before use.
struct NSRegularExpression::Compiled {
    pcre2_code* code = nullptr;
    pcre2_code* whole = nullptr;  // the same pattern anchored at both ends
    ~Compiled() {
        if (code) pcre2_code_free(code);
        if (whole) pcre2_code_free(whole);
    }
};

namespace {

// Returns null on failure and then writes PCRE2's message if the caller passed `error`. The
// pattern goes in with its length, so it needs no terminating zero.
pcre2_code* compile(const std::string& pattern, uint32_t flags, std::string* error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code, &offset, nullptr);
    if (!re && error) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(code, buf, sizeof buf);
        *error = reinterpret_cast<const char*>(buf);
    }
    return re;
}

// Text prepared for matching: valid UTF-8 and a byte <-> UTF-16 index map.
struct Subject {
    std::string text;
    // Each byte holds the UTF-16 index at which its character starts; the extra last entry holds
    // the total. An emoji followed by "a" gives 0,0,0,0,2,3.
    std::vector<size_t> unitOfByte;  // size text.size() + 1

    explicit Subject(std::string_view raw) : text(NSString::sanitized(raw)) {
        unitOfByte.assign(text.size() + 1, 0);
        size_t units = 0;
        for (size_t i = 0; i < text.size();) {
            auto b = static_cast<unsigned char>(text[i]);
            // The lead byte alone decides the length, which relies on the text having been
            // sanitized first.
            size_t len = b < 0x80 ? 1 : (b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4));
            for (size_t k = 0; k < len && i + k < text.size(); ++k) unitOfByte[i + k] = units;
            // Characters of four UTF-8 bytes lie above U+FFFF and take a surrogate pair, hence two
            // units.
            units += len == 4 ? 2 : 1;
            i += len;
        }
        unitOfByte[text.size()] = units;
    }
    size_t units() const { return unitOfByte.back(); }
    // Binary search works because the map never decreases. A unit in the middle of a surrogate
    // pair has no entry and resolves to the next character: with an emoji first, unit 1 gives byte
    // 4.
    size_t byteOfUnit(size_t unit) const {
        auto it = std::lower_bound(unitOfByte.begin(), unitOfByte.end(), unit);
        return static_cast<size_t>(it - unitOfByte.begin());
    }
};

// Cuts the range to the text. Comparing with `len - r.location` instead of adding location and
// length avoids overflow when the length is NSNotFound, the default.
NSRange clampRange(NSRange r, size_t len) {
    if (r.location > len) r.location = len;
    if (r.length > len - r.location) r.length = len - r.location;
    return r;
}

// Calls `visit` for successive matches, left to right, until it returns false or no match is left.
// PCRE2 is told that the subject ends at `end`, so look-ahead and "$" cannot see beyond the range,
// while look-behind can still see the text before it.
template <class Visit>
void forEachMatch(pcre2_code* code, const Subject& s, NSRange range, Visit visit) {
    range = clampRange(range, s.units());
    size_t start = s.byteOfUnit(range.location);
    size_t end = s.byteOfUnit(range.max());
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!md) return;
    auto subject = reinterpret_cast<PCRE2_SPTR>(s.text.data());
    size_t pos = start;
    uint32_t extra = 0;
    while (pos <= end) {
        int rc = pcre2_match(code, subject, end, pos, extra, md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH && extra) {
            // An empty match here: try again one character further on.
            extra = 0;
            if (pos >= end) break;
            // Steps over UTF-8 continuation bytes so that the next attempt starts on a character
            // boundary, as PCRE2 requires in UTF mode.
            size_t step = 1;
            while (pos + step < end && (static_cast<unsigned char>(s.text[pos + step]) & 0xC0) == 0x80) ++step;
            pos += step;
            continue;
        }
        if (rc < 0) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        // One pair for the whole match plus one for each capture group, because the match data was
        // sized from the pattern.
        uint32_t pairs = pcre2_get_ovector_count(md);
        NSTextCheckingResult r;
        for (uint32_t i = 0; i < pairs; ++i) {
            if (ov[2 * i] == PCRE2_UNSET) {
                r.ranges.push_back({NSNotFound, 0});
            } else {
                size_t a = s.unitOfByte[ov[2 * i]], b = s.unitOfByte[ov[2 * i + 1]];
                // The sizes are unsigned, so an end before the start would wrap; it becomes length
                // 0 instead.
                r.ranges.push_back({a, b >= a ? b - a : 0});
            }
        }
        size_t mStart = ov[0], mEnd = ov[1];
        if (!visit(r, mStart, mEnd, ov)) break;
        pos = mEnd;
        // After an empty match the same position is tried again for a non-empty one, since
        // resuming there plainly would find the empty match forever. With x* on "ab" this gives
        // empty matches at 0, 1 and 2.
        extra = mEnd == mStart ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
    pcre2_match_data_free(md);
}

}  // namespace

std::shared_ptr<NSRegularExpression> NSRegularExpression::regularExpressionWithPattern(std::string_view pattern,
                                                                                       unsigned options,
                                                                                       std::string* error) {
    // PCRE2_UTF makes the compiler reject malformed UTF-8, so the pattern is repaired first;
    // pattern() still returns the text as it was given.
    std::string p = NSString::sanitized(pattern);
    uint32_t flags = PCRE2_UTF | PCRE2_UCP;
    if (options & NSRegularExpressionCaseInsensitive) flags |= PCRE2_CASELESS;
    if (options & NSRegularExpressionAllowCommentsAndWhitespace) flags |= PCRE2_EXTENDED;
    if (options & NSRegularExpressionIgnoreMetacharacters) flags |= PCRE2_LITERAL;
    if (options & NSRegularExpressionDotMatchesLineSeparators) flags |= PCRE2_DOTALL;
    if (options & NSRegularExpressionAnchorsMatchLines) flags |= PCRE2_MULTILINE;
    auto compiled = std::make_unique<Compiled>();
    compiled->code = compile(p, flags, error);
    if (!compiled->code) return nullptr;
    // Anchoring inside the engine lets it backtrack until the end is reached: a|ab matches "ab",
    // where a plain search would settle for "a". A failure here is not reported through `error`.
    compiled->whole = compile(p, flags | PCRE2_ANCHORED | PCRE2_ENDANCHORED, nullptr);
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<NSRegularExpression> re(new NSRegularExpression());
    re->pattern_ = std::string(pattern);
    uint32_t count = 0;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &count);
    // Also the upper bound for group numbers in replacement templates.
    re->groups_ = count;
    re->code_ = std::move(compiled);
    return re;
}

// Defined here because the unique_ptr needs the complete Compiled type to delete it.
NSRegularExpression::~NSRegularExpression() = default;

std::vector<NSTextCheckingResult> NSRegularExpression::matchesInString(std::string_view text, NSRange range) const {
    Subject s(text);
    std::vector<NSTextCheckingResult> out;
    forEachMatch(code_->code, s, range, [&](const NSTextCheckingResult& r, size_t, size_t, PCRE2_SIZE*) {
        out.push_back(r);
        return true;
    });
    return out;
}

std::optional<NSTextCheckingResult> NSRegularExpression::firstMatchInString(std::string_view text,
                                                                            NSRange range) const {
    Subject s(text);
    std::optional<NSTextCheckingResult> out;
    forEachMatch(code_->code, s, range, [&](const NSTextCheckingResult& r, size_t, size_t, PCRE2_SIZE*) {
        out = r;
        return false;
    });
    return out;
}

size_t NSRegularExpression::numberOfMatchesInString(std::string_view text, NSRange range) const {
    return matchesInString(text, range).size();
}

NSRange NSRegularExpression::rangeOfFirstMatchInString(std::string_view text, NSRange range) const {
    auto m = firstMatchInString(text, range);
    return m ? m->range() : NSRange{NSNotFound, 0};
}

// Builds the result from the sanitized text: the stretch before each match, the expanded template,
// then the rest. `copied` starts at 0, so text outside `range` is kept.
std::string NSRegularExpression::stringByReplacingMatchesInString(std::string_view text, std::string_view templ,
                                                                  NSRange range) const {
    Subject s(text);
    std::string out;
    size_t copied = 0;
    size_t groups = groups_;
    forEachMatch(code_->code, s, range, [&](const NSTextCheckingResult&, size_t a, size_t b, PCRE2_SIZE* ov) {
        out.append(s.text, copied, a - copied);
        for (size_t i = 0; i < templ.size(); ++i) {
            char c = templ[i];
            // A backslash at the very end of the template has nothing to quote and is copied
            // literally.
            if (c == '\\' && i + 1 < templ.size()) {
                out += templ[++i];
            } else if (c == '$' && i + 1 < templ.size() && std::isdigit(static_cast<unsigned char>(templ[i + 1]))) {
                // The longest group number that exists.
                size_t n = static_cast<size_t>(templ[++i] - '0');
                // Takes another digit while the number still names an existing group. With two
                // groups, "$12" is group 1 followed by a literal "2".
                while (i + 1 < templ.size() && std::isdigit(static_cast<unsigned char>(templ[i + 1])) &&
                       n * 10 + static_cast<size_t>(templ[i + 1] - '0') <= groups) {
                    n = n * 10 + static_cast<size_t>(templ[++i] - '0');
                }
                // A group that does not exist or took no part in the match adds nothing.
                if (n <= groups && ov[2 * n] != PCRE2_UNSET) out.append(s.text, ov[2 * n], ov[2 * n + 1] - ov[2 * n]);
            } else {
                out += c;
            }
        }
        copied = b;
        return true;
    });
    out.append(s.text, copied, std::string::npos);
    return out;
}

// Uses the anchored code, so the pattern needs no ^ or $ of its own. Failure to match and any
// PCRE2 error both give false.
bool NSRegularExpression::matchesEntireString(std::string_view text) const {
    if (!code_->whole) return false;
    Subject s(text);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->whole, nullptr);
    if (!md) return false;
    int rc = pcre2_match(code_->whole, reinterpret_cast<PCRE2_SPTR>(s.text.data()), s.text.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    return rc >= 0;
}

// Quotes the two characters that stringByReplacingMatchesInString treats specially, so "$1"
// becomes "\$1" and is inserted as plain text.
std::string NSRegularExpression::escapedTemplateForString(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

// Puts a backslash before each listed metacharacter: "a.b-c" becomes "a\.b\-c".
std::string NSRegularExpression::escapedPatternForString(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}-").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Compiles the pattern anew on every call; for repeated tests, keep an expression and call
// matchesEntireString.
bool NSPredicateMatches(std::string_view pattern, std::string_view text) {
    auto re = NSRegularExpression::regularExpressionWithPattern(pattern);
    return re && re->matchesEntireString(text);
}
