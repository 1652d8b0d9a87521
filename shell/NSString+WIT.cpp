/*
 * Text helpers that work on UTF-8 bytes and keep nothing between calls. The slicing functions look
 * for a "/" byte and then step forward in whole characters, so a cut never lands inside one. The
 * date texts share one formatting helper that takes seconds, and callers holding milliseconds
 * divide first. Input checks either inspect bytes directly or hand a pattern to the predicate
 * matcher.
 */
#include "shell/NSString+WIT.h"

#include <algorithm>
#include <cctype>

#include "platform/device/SystemControl.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/runtime/Log.h"
#include "platform/security/CommonDigest.h"

namespace {

// Byte offset of the character `n` characters after byte offset `from` (clamped to the end).
size_t advanceCharacters(std::string_view text, size_t from, size_t n) {
    // Steps over one lead byte and then its continuation bytes (10xxxxxx). From offset 1 in "x/中文"
    // with n = 2, the slash takes i to 2 and the three bytes of 中 take it to 5, where 文 begins.
    // `from` must be the start of a character.
    size_t i = from;
    while (n > 0 && i < text.size()) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    // The clamp also covers a start beyond the end, where the loop does not run; substr throws on
    // a position past the size.
    return std::min(i, text.size());
}

}  // namespace

namespace NSString_WIT {

// Input that is not a text gives nil silently; only a failed parse is logged.
Value dictionaryWithJsonString(const Value& text) {
    if (!text.isString()) return Value();
    Value error;
    Value object = NSJSONSerialization::JSONObjectWithBytes(text.str(), NSJSONReadingMutableContainers, &error);
    if (object.isNil()) LogWrite(NSStringWithFormat("json解析失败：%@", error));
    return object;
}

// An object of another kind, such as a number or an empty array, is not blank. The search finds
// nothing both in an empty text and in one made of spaces and tabs, so one test covers both.
bool isBlankString(const Value& object) {
    if (object.isNilOrNull()) return true;
    if (!object.isString()) return false;
    std::string_view s = object.str();
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

std::string URLEncodedString(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // isalnum depends on the locale and may accept bytes from 0x80 up. The second condition
        // keeps those escaped, so é always becomes %C3%A9.
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: 0x2F (a slash)
            // becomes "2" and "F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> URLDecodedString(std::string_view text) {
    return NSString::stringByRemovingPercentEncoding(text);
}

// The empty test must come first, since text[0] may not be read on an empty view.
bool isMobile(std::string_view text) { return !text.empty() && text[0] == '1' && NSString::length(text) == 11; }

bool isPassword(std::string_view text) {
    // Four lookaheads reject a text made wholly of capitals, of small letters, of digits, or of
    // symbols and underscores. "abcdefgh" fails on the second, "abcdefg1" passes them all, and
    // mixed case alone counts as two kinds.
    return baseCheckForRegEx(R"(^(?![A-Z]+$)(?![a-z]+$)(?!\d+$)(?![\W_]+$)\S{8,18}$)", text);
}

bool isChinese(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte of 1110xxxx announces a three-byte character. In "中a" the first step passes
        // and moves i to 3, where "a" fails. The two bytes after a lead are not examined, so the
        // text must be valid UTF-8. An empty text passes.
        if ((c & 0xF0) != 0xE0) return false;  // 1, 2 or 4 bytes (a 4-byte one is two units of 2)
        i += 3;
    }
    return true;
}

// The lower limit of 2 also shuts out the empty text, which isChinese accepts.
bool isChineseName(std::string_view text) {
    size_t length = NSString::length(text);
    return isChinese(text) && length >= 2 && length <= 10;
}

std::string md5(std::string_view text) { return Crypto::md5Hex(text); }

bool baseCheckForRegEx(std::string_view pattern, std::string_view text) { return NSPredicateMatches(pattern, text); }

namespace {

// `seconds` counts from 1970. Each call builds its own formatter, so threads share none.
std::string formatted(double seconds, const char* format) {
    NSDateFormatter formatter;
    formatter.setDateFormat(format);
    return formatter.stringFromDate(seconds);
}

}  // namespace

std::string timeIntervalToDate(std::string_view milliseconds) {
    // Integer division truncates toward zero, as the whole-second reading does.
    return formatted(static_cast<double>(NSString::integerValue(milliseconds) / 1000), "yyyy-MM-dd");
}

// The cast comes before the multiplication, so the fraction is dropped: 1000.75 gives "1000000",
// not "1000750".
std::string currentTimeStamp() { return std::to_string(static_cast<int64_t>(NSDate::now()) * 1000); }

std::string currentTimeString() { return formatted(NSDate::now(), "yyyy-MM-dd HH:mm:ss"); }

// Floating-point division keeps the part below a second, unlike timeIntervalToDate.
std::string changeTimeWithTimeNum(const Value& milliseconds) {
    return formatted(milliseconds.doubleValue() / 1000, "yyyy-MM-dd HH:mm:ss");
}

}  // namespace NSString_WIT

namespace NSString_TQNString {

bool contains(std::string_view text, std::string_view part) {
    return NSString::rangeOfString(text, part, NSCaseInsensitiveSearch).location != NSNotFound;
}

// n counts the slash itself: for "a/b/c", 0 gives "/b/c" and 1 gives "b/c". Without the guard, a
// text with no slash would come out empty, because find's npos is clamped to the end.
std::string subFromIndex(std::string_view text, size_t n) {
    if (!contains(text, "/")) return std::string(text);
    return std::string(text.substr(advanceCharacters(text, text.find('/'), n)));
}

std::string subFromIndex1(std::string_view text, size_t n) {
    if (!contains(text, "/")) return std::string(text);
    return std::string(text.substr(advanceCharacters(text, text.rfind('/'), n)));
}

// Here n = 0 leaves the slash out and n = 1 keeps it: "a/b/c" gives "a/b" or "a/b/".
std::string subToIndex(std::string_view text, size_t n) {
    if (!contains(text, "/")) return std::string(text);
    return std::string(text.substr(0, advanceCharacters(text, text.rfind('/'), n)));
}

std::string subToIndex1(std::string_view text, size_t n) {
    if (!contains(text, "/")) return std::string(text);
    return std::string(text.substr(0, advanceCharacters(text, text.find('/'), n)));
}

std::string isBlank(const Value& text) {
    if (text.isString()) return std::string(text.str());
    // Ids arrive as numbers too (a JSON reply, an Info.plist integer): they go on as their decimal text.
    return text.isNumber() ? text.description() : std::string();
}

std::string md5String(std::string_view text) { return Crypto::md5Hex(text); }

std::string base64Encode(std::string_view text) { return Base64::encode(text.data(), text.size()); }

std::string urlencoding(std::string_view text) { return NSString_WIT::URLEncodedString(text); }

std::string getNowTimeTimestamp() { return std::to_string(static_cast<int64_t>(NSDate::now())); }

std::string deviceTypeForMachine(std::string_view machine) {
    // The model names this shell tells apart; any other identifier is given back as it is.
    static const std::pair<const char*, const char*> names[] = {
        {"iPhone1,1", "iPhone2G"},
        {"iPhone10,3", "iPhoneX"},
        {"iPhone10,6", "iPhoneX"},
        {"iPhone11,2", "iPhoneXS"},
        {"iPhone11,8", "iPhoneXR"},
        {"iPhone12,1", "iPhone 11"},
        {"iPhone12,3", "iPhone 11 Pro"},
        {"iPhone12,5", "iPhone 11 Pro Max"},
        {"iPhone12,8", "iPhone SE 2020"},
        {"iPhone13,2", "iPhone 12"},
        {"iPhone14,2", "iPhone 13 Pro"},
        {"iPhone14,5", "iPhone 13"},
        {"iPhone14,6", "iPhone SE 2022"},
        {"iPod9,1", "iPod touch (7th generation)"},
        {"iPad13,8", "iPad Pro (12.9-inch) (5th generation)"},
        {"iPad13,9", "iPad Pro (12.9-inch) (5th generation)"},
        {"iPad13,10", "iPad Pro (12.9-inch) (5th generation)"},
        {"iPad13,11", "iPad Pro (12.9-inch) (5th generation)"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
    };
    // Only an exact match counts, so the order of the table has no effect.
    for (auto [id, name] : names)
        if (machine == id) return name;
    return std::string(machine);
}

std::string getDeviceType() { return deviceTypeForMachine(deviceSystemName().machine); }

std::string sortedDictionary(const Value& dictionary) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [key, value] : dictionary.entries())
        pairs.emplace_back(key.str(), NSStringWithFormat("%@", value));
    // The comparison is strict, as the sort requires. Keys that compare equal keep the order in
    // which the dictionary listed them.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return NSString::compare(a.first, b.first, NSNumericSearch) == NSComparisonResult::OrderedAscending;
    });
    std::string out;
    for (const auto& [k, v] : pairs) {
        // An empty `out` marks the first pair reliably, because each pair adds at least its "=".
        if (!out.empty()) out += '&';
        out += k + "=" + v;
    }
    return out;
}

}  // namespace NSString_TQNString
