/*
 * Converts between UTF-8 storage and UTF-16 indexes, and builds cutting, searching, case mapping,
 * comparison and trimming on top. UTF-8 is decoded by decodeAt and code points are written by
 * appendCodePoint, so malformed input follows one rule: U+FFFD for each rejected byte. Functions
 * that cut or search by UTF-16 range expand the text, work on units and, where they return text,
 * convert back. Splitting, trimming and case-sensitive replacing slice the original bytes instead,
 * so even invalid bytes pass through them unchanged. The only lasting state is the locale handle
 * that utf8Locale creates once, which case mapping needs beyond ASCII.
 */
#include "platform/foundation/NSString.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cwctype>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/runtime/Value.h"

namespace NSString {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; bad sequences give U+FFFD and
// consume one byte.
char32_t decodeAt(std::string_view s, size_t& i) {
    // Needs i < s.size(). The lead byte sets how many continuation bytes follow, and each adds six
    // bits: C3 A9 starts with cp = 0x03 and ends as (0x03 << 6) | 0x29 = 0xE9. Every path moves i
    // forward by at least one, which is what ends the callers' loops.
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    // Smallest code point that needs this many bytes. A lower result is an overlong form: C0 80
    // decodes to 0, which is below 0x80, and is rejected at the end.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of the text gives up only its lead byte; the rest is decoded
    // afresh. E2 82 at the end therefore becomes two U+FFFD.
    if (i + extra >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        // Dropping only the lead byte keeps a good character that follows it: C3 41 gives U+FFFD
        // and then "A".
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates are refused as well, so a decoded code point always fits utf16's two cases. ED A0
    // 80 would spell 0xD800 and comes out as three U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// ASCII is mapped by arithmetic and needs no locale. Other characters go through the C library one
// to one, and stay as they are when no UTF-8 locale could be opened.
char32_t upper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (locale_t l = utf8Locale()) return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), l));
    return c;
}
char32_t lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (locale_t l = utf8Locale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l));
    return c;
}

// Folds by lower-casing each unit in place. The length stays the same, so an index found in the
// folded text is valid in the original too.
std::u16string foldUnits(std::u16string s) {
    for (auto& u : s) u = lowercaseUnit(u);
    return s;
}

// --- composed sequence classes ----------------------------------------------
bool inRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
    for (auto [lo, hi] : ranges)
        if (c >= lo && c <= hi) return true;
    return false;
}
// Members extend the cluster before them. Besides accents the table covers variation selectors and
// enclosing marks, so "1", 0xFE0F, 0x20E3 stays one keycap. The joiner 0x200D is absent because
// clusterBoundaries gives it a rule of its own.
bool isCombiningMark(char32_t c) {
    return inRanges(c, {{0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},  {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
                        {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},  {0x064B, 0x065F}, {0x0670, 0x0670},
                        {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8},  {0x06EA, 0x06ED}, {0x0900, 0x0903},
                        {0x093A, 0x093C},   {0x093E, 0x094F},   {0x0951, 0x0957},  {0x0962, 0x0963}, {0x0981, 0x0983},
                        {0x09BC, 0x09BC},   {0x09BE, 0x09CD},   {0x0E31, 0x0E31},  {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
                        {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EBC},   {0x0EC8, 0x0ECD},  {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
                        {0x200C, 0x200C},   {0x20D0, 0x20FF},   {0x302A, 0x302F},  {0x3099, 0x309A}, {0xFE00, 0xFE0F},
                        {0xFE20, 0xFE2F},   {0x1160, 0x11FF},  // Hangul medial vowels and final consonants
                        {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}});
}
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
constexpr char32_t kZWJ = 0x200D;

// A code point with its place in the UTF-16 text, so that boundaries found by code point can be
// reported as unit indexes.
struct Unit {
    char32_t cp;
    size_t start;  // UTF-16 index
    size_t len;    // 1 or 2
};

std::vector<Unit> codePointsWithIndexes(const std::u16string& u) {
    std::vector<Unit> out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size();) {
        // Only a high half followed by a low half makes a pair. A lone half becomes an entry of
        // its own, so every unit stays covered. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (isHigh(u[i]) && i + 1 < u.size() && isLow(u[i + 1])) {
            char32_t cp = 0x10000 + ((char32_t(u[i]) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
            out.push_back({cp, i, 2});
            i += 2;
        } else {
            out.push_back({u[i], i, 1});
            ++i;
        }
    }
    return out;
}

// Cluster boundaries (UTF-16 indexes, including 0 and the length).
std::vector<size_t> clusterBoundaries(const std::u16string& u) {
    // The result ascends strictly and ends with the length, which lets the callers binary-search
    // it. An empty text gives just {0}.
    auto cps = codePointsWithIndexes(u);
    std::vector<size_t> b;
    size_t i = 0;
    while (i < cps.size()) {
        b.push_back(cps[i].start);
        char32_t first = cps[i].cp;
        size_t j = i + 1;
        // CR LF is one cluster. The branches for line breaks skip the loop below, so a combining
        // mark after a newline starts its own cluster.
        if (first == '\r' && j < cps.size() && cps[j].cp == '\n') {
            i = j + 1;
            continue;
        }
        if (first == '\r' || first == '\n') {
            i = j;
            continue;
        }
        // Flags pair up from the left: four regional indicators in a row give two clusters, and a
        // leftover fifth stands alone.
        if (isRegionalIndicator(first) && j < cps.size() && isRegionalIndicator(cps[j].cp)) ++j;
        while (j < cps.size()) {
            char32_t c = cps[j].cp;
            if (isCombiningMark(c) || c == kZWJ) {
                ++j;
                // A joiner also pulls in the code point after it, unless that is ASCII or a mark
                // the loop takes anyway. Man, joiner, laptop is thus one cluster, while "a",
                // joiner, "b" breaks before "b".
                if (c == kZWJ && j < cps.size() && cps[j].cp > 0x7F && !isCombiningMark(cps[j].cp)) ++j;
                continue;
            }
            break;
        }
        i = j;
    }
    b.push_back(u.size());
    return b;
}

}  // namespace

std::u16string utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t c = decodeAt(s, i);
        if (c >= 0x10000) {
            // The 20 bits left after the subtraction are split ten and ten: 0x1F600 leaves 0xF600,
            // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf8(std::u16string_view u) {
    std::string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        char16_t a = u[i];
        if (isHigh(a) && i + 1 < u.size() && isLow(u[i + 1])) {
            appendCodePoint(out, 0x10000 + ((char32_t(a) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00));
            // Steps over the low half too; otherwise the next round would see it alone and add a
            // U+FFFD.
            ++i;
        } else if (isHigh(a) || isLow(a)) {
            appendCodePoint(out, kReplacement);
        } else {
            appendCodePoint(out, a);
        }
    }
    return out;
}

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) out += decodeAt(s, i);
    return out;
}

void appendCodePoint(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    // The lead byte takes the top bits and each further byte six more: 0xE9 becomes 0xC0 | 3 = C3
    // and 0x80 | 0x29 = A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

locale_t utf8Locale() {
    // Created on first use and kept for the life of the process, so callers must not free it. A
    // failure is remembered as well: nullptr is then returned every time without another try.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

std::string fromCodePoint(char32_t c) {
    std::string out;
    appendCodePoint(out, c);
    return out;
}

std::string sanitized(std::string_view s) {
    if (isValidUTF8(s)) return std::string(s);
    std::string out;
    for (size_t i = 0; i < s.size();) appendCodePoint(out, decodeAt(s, i));
    return out;
}

bool isValidUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t before = i;
        char32_t c = decodeAt(s, i);
        // U+FFFD is also a legal character, so seeing it is not proof of an error. Only its proper
        // three-byte spelling consumes three bytes; a rejected byte consumes one.
        if (c == kReplacement && !(i - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
}

size_t length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) n += decodeAt(s, i) >= 0x10000 ? 2 : 1;
    return n;
}

char16_t characterAtIndex(std::string_view text, size_t index) {
    // Walks from the front on each call, so reading a whole text index by index takes quadratic
    // time; convert once with utf16 for that.
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t c = decodeAt(text, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            if (units == index) return static_cast<char16_t>(0xD800 + (c >> 10));
            if (units + 1 == index) return static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            units += 2;
        } else {
            if (units == index) return static_cast<char16_t>(c);
            ++units;
        }
    }
    return 0;
}

namespace {
NSRange clamp(NSRange r, size_t len) {
    // The location is limited first, so len - r.location cannot wrap, and the sum location +
    // length is never formed. With len 3, {1, NSNotFound} becomes {1, 2} and {5, 10} becomes {3,
    // 0}.
    if (r.location > len) r.location = len;
    if (r.length > len - r.location) r.length = len - r.location;
    return r;
}
}  // namespace

std::string substringWithRange(std::string_view text, NSRange range) {
    auto u = utf16(text);
    range = clamp(range, u.size());
    // A range that cuts a pair yields U+FFFD for the half: {0, 1} of a single emoji gives that
    // character, not an empty text.
    return utf8(std::u16string_view(u).substr(range.location, range.length));
}

std::string substringFromIndex(std::string_view text, size_t index) {
    return substringWithRange(text, {index, NSNotFound});
}

std::string substringToIndex(std::string_view text, size_t index) { return substringWithRange(text, {0, index}); }

std::string stringByReplacingCharactersInRange(std::string_view text, NSRange range, std::string_view replacement) {
    auto u = utf16(text);
    range = clamp(range, u.size());
    // A zero-length range inserts: "abc" with {1, 0} and "X" gives "aXbc". A location past the end
    // appends, because it was clamped.
    u.replace(range.location, range.length, utf16(replacement));
    return utf8(u);
}

size_t utf8Offset(std::string_view s, size_t index) {
    size_t units = 0;
    size_t i = 0;
    // Moves by whole characters, so an index between the halves of a pair gives the offset after
    // it: index 1 in a four-byte emoji returns 4.
    while (i < s.size() && units < index) {
        units += decodeAt(s, i) >= 0x10000 ? 2 : 1;
    }
    return i;
}

size_t utf16Index(std::string_view s, size_t byteOffset) {
    size_t units = 0;
    // An offset inside a character counts that character in full: byte 1 of a four-byte emoji
    // returns 2.
    for (size_t i = 0; i < s.size() && i < byteOffset;) units += decodeAt(s, i) >= 0x10000 ? 2 : 1;
    return units;
}

NSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view text, size_t index) {
    auto u = utf16(text);
    if (index >= u.size()) return {NSNotFound, 0};
    auto b = clusterBoundaries(u);
    // The first boundary above index ends the cluster and the one before it starts it. Both exist,
    // since 0 is a boundary and the length is greater than index.
    auto it = std::upper_bound(b.begin(), b.end(), index);
    size_t end = *it;
    size_t start = *(it - 1);
    return {start, end - start};
}

NSRange rangeOfComposedCharacterSequencesForRange(std::string_view text, NSRange range) {
    auto u = utf16(text);
    range = clamp(range, u.size());
    auto b = clusterBoundaries(u);
    // Start: the boundary at or before the location; end: the boundary at or
    // after the range's end (an empty range inside a sequence widens to it).
    size_t start = *(std::upper_bound(b.begin(), b.end(), range.location) - 1);
    size_t endIndex = range.max();
    if (range.length == 0 && start == range.location) return {start, 0};
    // Treats the empty range as one unit long. For "e" plus 0x0301, {1, 0} has start 0 and end
    // index 2, so {0, 2} is returned.
    if (range.length == 0) endIndex = range.location + 1;
    auto hi = std::lower_bound(b.begin(), b.end(), endIndex);
    size_t end = hi == b.end() ? u.size() : *hi;
    return {start, end - start};
}

NSRange rangeOfString(std::string_view text, std::string_view search, unsigned options) {
    return rangeOfString(text, search, options, {0, NSNotFound});
}

NSRange rangeOfString(std::string_view text, std::string_view search, unsigned options, NSRange searchRange) {
    auto hay = utf16(text);
    auto needle = utf16(search);
    searchRange = clamp(searchRange, hay.size());
    // The size test also protects the backwards anchored case below, where window.size() -
    // needle.size() would otherwise wrap.
    if (needle.empty() || needle.size() > searchRange.length) return {NSNotFound, 0};
    if (options & NSCaseInsensitiveSearch) {
        hay = foldUnits(std::move(hay));
        needle = foldUnits(std::move(needle));
    }
    std::u16string_view window = std::u16string_view(hay).substr(searchRange.location, searchRange.length);
    size_t pos;
    if (options & NSBackwardsSearch) {
        if (options & NSAnchoredSearch) {
            pos = window.substr(window.size() - needle.size()) == needle ? window.size() - needle.size()
                                                                         : std::u16string_view::npos;
        } else {
            pos = window.rfind(needle);
        }
    } else if (options & NSAnchoredSearch) {
        pos = window.substr(0, needle.size()) == needle ? 0 : std::u16string_view::npos;
    } else {
        pos = window.find(needle);
    }
    if (pos == std::u16string_view::npos) return {NSNotFound, 0};
    // pos counts from the start of the window, so the location is added to give an index into the
    // whole text.
    return {searchRange.location + pos, needle.size()};
}

// Compares bytes, so case matters and no conversion is needed. An empty search text is never
// found, and hasPrefix and hasSuffix answer false for an empty argument in the same way.
bool containsString(std::string_view text, std::string_view search) {
    return !search.empty() && text.find(search) != std::string_view::npos;
}
bool hasPrefix(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}
bool hasSuffix(std::string_view text, std::string_view suffix) {
    return !suffix.empty() && text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string stringByReplacingOccurrencesOfString(std::string_view text, std::string_view target,
                                                 std::string_view replacement, unsigned options) {
    // An empty target would match at every position without advancing, so the loops below would
    // not end.
    if (target.empty()) return std::string(text);
    if (!(options & NSCaseInsensitiveSearch)) {
        std::string out;
        size_t pos = 0;
        while (true) {
            size_t hit = text.find(target, pos);
            if (hit == std::string_view::npos) break;
            out.append(text.substr(pos, hit - pos));
            out.append(replacement);
            // Continues after the match and never looks into the replacement: "aaa" with "aa"
            // replaced by "b" gives "ba".
            pos = hit + target.size();
        }
        out.append(text.substr(pos));
        return out;
    }
    // This path rebuilds the text through UTF-16, so invalid bytes come out as U+FFFD even when
    // nothing matches.
    auto u = utf16(text);
    auto folded = foldUnits(u);
    auto needle = foldUnits(utf16(target));
    auto rep = utf16(replacement);
    std::u16string out;
    size_t pos = 0;
    while (true) {
        size_t hit = folded.find(needle, pos);
        if (hit == std::u16string::npos) break;
        // Matches are located in the folded copy but the kept parts come from u, so their letter
        // case survives.
        out.append(u, pos, hit - pos);
        out.append(rep);
        pos = hit + needle.size();
    }
    out.append(u, pos);
    return utf8(out);
}

std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    if (sep.empty()) {
        out.emplace_back(text);
        return out;
    }
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(sep, pos);
        if (hit == std::string_view::npos) break;
        out.emplace_back(text.substr(pos, hit - pos));
        pos = hit + sep.size();
    }
    // The remainder is added even when empty, so there is one more part than separators: "a,b,"
    // split at "," gives "a", "b" and "".
    out.emplace_back(text.substr(pos));
    return out;
}

std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view text, const NSCharacterSet& set) {
    // Starts with one open part, so an empty text gives one empty string. Each member closes the
    // current part, and neighbours do not merge: "a, b" split at comma and blank gives "a", "" and
    // "b".
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        char32_t c = decodeAt(text, i);
        if (set.characterIsMember(c)) out.emplace_back();
        else out.back().append(text.substr(start, i - start));
    }
    return out;
}

std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::string uppercaseString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = decodeAt(text, i);
        // The result can therefore be longer in UTF-16 units than the input, so indexes must not
        // be carried over from one to the other.
        if (c == 0xDF) out += "SS";  // sharp s has no single upper-case letter
        else appendCodePoint(out, upper(c));
    }
    return out;
}

std::string lowercaseString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) appendCodePoint(out, lower(decodeAt(text, i)));
    return out;
}

std::string capitalizedString(std::string_view text) {
    std::string out;
    bool startOfWord = true;
    for (size_t i = 0; i < text.size();) {
        char32_t c = decodeAt(text, i);
        // Only whitespace and newlines start a new word: "o-k IT'S" becomes "O-k It's".
        bool space = NSCharacterSet::whitespaceAndNewlineCharacterSet().characterIsMember(c);
        appendCodePoint(out, space ? c : (startOfWord ? upper(c) : lower(c)));
        startOfWord = space;
    }
    return out;
}

char16_t uppercaseUnit(char16_t unit) {
    // Half of a pair has no case of its own. Together with the check on the result below, this
    // keeps one unit in and one unit out, which foldUnits relies on in lowercaseUnit.
    if (isHigh(unit) || isLow(unit)) return unit;
    char32_t c = upper(unit);
    return c < 0x10000 ? static_cast<char16_t>(c) : unit;
}

char16_t lowercaseUnit(char16_t unit) {
    if (isHigh(unit) || isLow(unit)) return unit;
    char32_t c = lower(unit);
    return c < 0x10000 ? static_cast<char16_t>(c) : unit;
}

namespace {
bool isDigitUnit(char16_t u) { return u >= '0' && u <= '9'; }
NSComparisonResult order(int v) {
    return v < 0 ? NSComparisonResult::OrderedAscending
                 : (v > 0 ? NSComparisonResult::OrderedDescending : NSComparisonResult::OrderedSame);
}
}  // namespace

NSComparisonResult compare(std::string_view a, std::string_view b, unsigned options) {
    auto x = utf16(a);
    auto y = utf16(b);
    if (options & NSCaseInsensitiveSearch) {
        x = foldUnits(std::move(x));
        y = foldUnits(std::move(y));
    }
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        // Runs are compared as digit text and never converted, so long ones cannot overflow.
        // Leading zeros are passed over first, which makes "a07" and "a7" equal.
        if ((options & NSNumericSearch) && isDigitUnit(x[i]) && isDigitUnit(y[j])) {
            size_t si = i, sj = j;
            while (si < x.size() && x[si] == '0') ++si;
            while (sj < y.size() && y[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < x.size() && isDigitUnit(x[ei])) ++ei;
            while (ej < y.size() && isDigitUnit(y[ej])) ++ej;
            // Without leading zeros the longer run is the larger number: "2" against "10" is 1
            // digit against 2. Equal lengths are settled by the unit comparison that follows.
            if (ei - si != ej - sj) return order(ei - si < ej - sj ? -1 : 1);
            int c = x.compare(si, ei - si, y, sj, ej - sj);
            if (c != 0) return order(c);
            i = ei;
            j = ej;
            continue;
        }
        if (x[i] != y[j]) return order(x[i] < y[j] ? -1 : 1);
        ++i;
        ++j;
    }
    // At least one text is used up here, so whatever still has units left sorts later: "ab" comes
    // after "a".
    bool xLeft = i < x.size(), yLeft = j < y.size();
    return order(xLeft == yLeft ? 0 : (xLeft ? 1 : -1));
}

NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, NSCaseInsensitiveSearch);
}

bool isEqualToString(std::string_view a, std::string_view b) { return a == b; }

std::string stringByTrimmingCharactersInSet(std::string_view text, const NSCharacterSet& set) {
    // start equal to the size means that no character has been kept yet. If that never changes,
    // end stays 0 and the result is empty; otherwise members between kept characters remain, as
    // only the ends are cut.
    size_t start = text.size();
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        size_t here = i;
        if (!set.characterIsMember(decodeAt(text, i))) {
            if (start == text.size()) start = here;
            end = i;  // just past the last kept character
        }
    }
    return start < end ? std::string(text.substr(start, end - start)) : std::string();
}

// The readings hand the text to Value, so its parsing rules apply here too; integerValue and
// longLongValue make the same call and agree.
int32_t intValue(std::string_view text) { return Value(text).intValue(); }
int64_t integerValue(std::string_view text) { return Value(text).integerValue(); }
int64_t longLongValue(std::string_view text) { return Value(text).integerValue(); }
double doubleValue(std::string_view text) { return Value(text).doubleValue(); }
float floatValue(std::string_view text) { return Value(text).floatValue(); }
bool boolValue(std::string_view text) { return Value(text).boolValue(); }

}  // namespace NSString
