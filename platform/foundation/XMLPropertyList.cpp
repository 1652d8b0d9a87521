/*
 * Parses by recursive descent straight from the text into Value objects, with no token list or
 * tree in between. One cursor moves forward through a view of the input: readTag takes a tag,
 * valueOf picks the parser by element name, and dict and array call back into valueOf for their
 * contents. Leaf text is first gathered with its entities decoded and only then converted to a
 * number, date or bytes. Failure travels up as false through each caller, and the first reason
 * recorded is the one that read hands back. Tag names are views into the input, so the text must
 * outlive the parse.
 */
#include "platform/foundation/XMLPropertyList.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/SerializationSupport.h"

namespace XMLPropertyList {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Counts days from 1970-01-01 in the Gregorian calendar, negative before it. Years start in March,
// which puts the leap day last, and are grouped in 400-year eras of 146097 days. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so 399 is subtracted first to round down. January of year 0
    // becomes y = -1, era -1 and yoe 399; yoe thus stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March counts as month 0 and February as 11; (153 * n + 2) / 5 gives the days before month n:
    // 0, 31, 61, 92 and so on. Adding -3 to the unsigned m wraps round to the right small number.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970.
bool parseDate(std::string_view s, double& out) {
    // Reads a fixed-width run of digits. Signs and blanks are refused, so the parsed fields cannot
    // be negative and need no lower check for hours, minutes and seconds.
    auto num = [&](size_t at, size_t len, int& v) {
        if (at + len > s.size()) return false;
        v = 0;
        for (size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, sec;
    // The length is tested first, which keeps the fixed indexes that follow inside the text.
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') {
        return false;
    }
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, sec)) {
        return false;
    }
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Second 60 is let through for leap seconds and simply runs on: 23:59:60 gives the same value
    // as 00:00:00 of the next day.
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || sec > 60) return false;
    // February is listed with 29 days above, so the leap rule has to refuse the 29th in other
    // years: 2000 has one, 1900 does not.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    out = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                              mi * 60 + sec);
    return true;
}

// Holds the state of one parse. The options and the reason are references, so a Reader must not
// outlive the arguments of read.
struct Reader {
    Reader(std::string_view text, const BinaryPropertyList::ReadOptions& opts, std::string& why)
        : s(text), options(opts), reason(why) {}

    std::string_view s;
    const BinaryPropertyList::ReadOptions& options;
    std::string& reason;
    // Byte offset of the next unread character. It must never pass s.size(), because substr in
    // startsWith throws beyond that.
    size_t p = 0;
    int depth = 0;

    // Returns false so that callers can write "return fail(...)". A reason already set is kept,
    // which lets an inner error survive the callers above it. The line is one plus the newlines
    // before p.
    bool fail(const std::string& why) {
        if (reason.empty()) {
            size_t line = 1;
            for (size_t i = 0; i < p && i < s.size(); ++i) line += s[i] == '\n';
            reason = why + " at line " + std::to_string(line);
        }
        return false;
    }

    bool startsWith(std::string_view t) const { return s.substr(p, t.size()) == t; }

    // Skips blanks, comments, processing instructions and a DOCTYPE.
    bool skipMisc() {
        for (;;) {
            while (p < s.size() && isSpace(s[p])) ++p;
            if (startsWith("<?")) {
                size_t end = s.find("?>", p + 2);
                if (end == std::string_view::npos) return fail("Unterminated processing instruction");
                p = end + 2;
            } else if (startsWith("<!--")) {
                size_t end = s.find("-->", p + 4);
                if (end == std::string_view::npos) return fail("Unterminated comment");
                p = end + 3;
            } else if (startsWith("<!DOCTYPE")) {
                // A DOCTYPE may carry declarations in square brackets, each with its own '>'. Only
                // a '>' outside the brackets ends it.
                int brackets = 0;
                size_t i = p + 9;
                for (; i < s.size(); ++i) {
                    if (s[i] == '[') ++brackets;
                    else if (s[i] == ']') --brackets;
                    else if (s[i] == '>' && brackets <= 0) break;
                }
                if (i >= s.size()) return fail("Unterminated DOCTYPE");
                p = i + 1;
            } else {
                return true;
            }
        }
    }

    struct Tag {
        std::string_view name;
        bool closing = false;
        bool empty = false;  // <name/>
    };

    // Reads one start, end or empty tag and leaves p just past its '>'. Since only skipMisc runs
    // before the '<' test, stray text between elements fails here.
    bool readTag(Tag& tag) {
        if (!skipMisc()) return false;
        if (p >= s.size() || s[p] != '<') return fail("Expected an element");
        ++p;
        tag = Tag{};
        if (p < s.size() && s[p] == '/') {
            tag.closing = true;
            ++p;
        }
        // Stopping at '/' as well keeps the slash of an empty element out of its name.
        size_t start = p;
        while (p < s.size() && !isSpace(s[p]) && s[p] != '>' && s[p] != '/') ++p;
        tag.name = s.substr(start, p - start);
        if (tag.name.empty()) return fail("Element without a name");
        // Attributes are skipped (quoted values may hold '>').
        char quote = 0;
        for (; p < s.size(); ++p) {
            char c = s[p];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (p >= s.size()) return fail("Unterminated element");
        // p stands on the closing '>', so a '/' right before it marks an empty element. A slash
        // inside a quoted attribute does not count, as the quote then comes between.
        tag.empty = !tag.closing && p > start && s[p - 1] == '/';
        ++p;
        return true;
    }

    bool expectClose(std::string_view name) {
        Tag tag;
        if (!readTag(tag)) return false;
        if (!tag.closing || tag.name != name) return fail("Expected </" + std::string(name) + ">");
        return true;
    }

    // Character data up to the next element, entities decoded.
    bool readText(std::string& out) {
        out.clear();
        // Running out of input ends the loop without an error; the expectClose that follows in
        // simpleText reports the missing end tag.
        while (p < s.size()) {
            char c = s[p];
            if (c == '<') {
                if (startsWith("<![CDATA[")) {
                    size_t end = s.find("]]>", p + 9);
                    if (end == std::string_view::npos) return fail("Unterminated CDATA section");
                    // CDATA content is copied as it stands, so an ampersand in it is not decoded.
                    // The loop then goes on, joining it with the text on either side.
                    out.append(s.substr(p + 9, end - p - 9));
                    p = end + 3;
                    continue;
                }
                if (startsWith("<!--")) {
                    size_t end = s.find("-->", p + 4);
                    if (end == std::string_view::npos) return fail("Unterminated comment");
                    p = end + 3;
                    continue;
                }
                // Any other markup ends the text, with p left on its '<' for readTag.
                break;
            }
            if (c == '&') {
                if (!entity(out)) return false;
                continue;
            }
            out += c;
            ++p;
        }
        // The check runs on the finished text, after entities and CDATA have been added. A
        // sequence length of 0 means invalid bytes.
        for (size_t i = 0; i < out.size();) {
            size_t len = SerializationSupport::utf8SequenceLength(out, i);
            if (len == 0) return fail("Text is not UTF-8");
            i += len;
        }
        return true;
    }

    bool entity(std::string& out) {
        size_t end = s.find(';', p);
        // Called with p on the '&'. The name between it and the ';' may have at most 11
        // characters; the longest plain reference, #x10FFFF, needs 8.
        if (end == std::string_view::npos || end - p > 12) return fail("Bad entity");
        std::string_view name = s.substr(p + 1, end - p - 1);
        p = end + 1;
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t c = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
            // from_chars stops quietly at the first character that is not a digit, so the end
            // pointer must be compared too: "#65" gives 'A', while "#65z" is refused.
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || c == 0 ||
                c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                return fail("Bad character reference");
            }
            NSString::appendCodePoint(out, c);
        } else {
            return fail("Unknown entity");
        }
        return true;
    }

    // The text of a simple element whose start tag has been read.
    bool simpleText(const Tag& tag, std::string& text) {
        // An empty element yields empty text: a valid string or key, but an error later for an
        // integer, real or date. Child elements are refused, because expectClose accepts nothing
        // but the matching end tag.
        text.clear();
        if (tag.empty) return true;
        return readText(text) && expectClose(tag.name);
    }

    // Used where a value has to come next. A dict key with no value meets the end tag here and
    // fails.
    bool value(Value& out) {
        Tag tag;
        if (!readTag(tag)) return false;
        if (tag.closing) return fail("Unexpected </" + std::string(tag.name) + ">");
        return valueOf(tag, out);
    }

    bool valueOf(const Tag& tag, Value& out) {
        const std::string_view n = tag.name;
        std::string text;
        if (n == "dict" || n == "array") {
            // Checked before recursing, so hostile or broken nesting cannot use up the stack
            // beyond maxDepth levels. With maxDepth 1, a top array is read but an array inside it
            // is refused.
            if (depth >= options.maxDepth) return fail("Property list nested too deeply");
            ++depth;
            bool ok = n == "dict" ? dict(tag, out) : array(tag, out);
            --depth;
            return ok;
        }
        if (n == "string") {
            if (!simpleText(tag, text)) return false;
            // Strings keep their surrounding blanks, unlike numbers and dates, which are trimmed.
            out = Value::string(std::move(text));
            return true;
        }
        if (n == "true" || n == "false") {
            if (!tag.empty && !expectClose(n)) return false;
            out = Value::boolean(n == "true");
            return true;
        }
        if (n == "integer") {
            if (!simpleText(tag, text)) return false;
            return integer(trim(text), out);
        }
        if (n == "real") {
            if (!simpleText(tag, text)) return false;
            return real(trim(text), out);
        }
        if (n == "date") {
            double t = 0;
            if (!simpleText(tag, text)) return false;
            if (!parseDate(trim(text), t)) return fail("Bad date");
            out = Value::date(t);
            return true;
        }
        if (n == "data") {
            if (!simpleText(tag, text)) return false;
            // Encoded data is commonly wrapped and indented over several lines, so blanks are
            // removed everywhere and not just at the ends.
            std::string compact;
            for (char c : text) {
                if (!isSpace(c)) compact += c;
            }
            auto bytes = Base64::decode(compact);
            if (!bytes) return fail("Bad data");
            out = Value::data(std::move(*bytes), options.mutableLeaves);
            return true;
        }
        return fail("Unknown element <" + std::string(n) + ">");
    }

    bool dict(const Tag& tag, Value& out) {
        std::vector<std::pair<Value, Value>> entries;
        if (!tag.empty) {
            for (;;) {
                Tag key;
                if (!readTag(key)) return false;
                if (key.closing) {
                    if (key.name != "dict") return fail("Expected </dict>");
                    break;
                }
                if (key.name != "key") return fail("Expected <key>");
                std::string name;
                if (!simpleText(key, name)) return false;
                Value v;
                if (!value(v)) return false;
                // Pairs are gathered in document order, with repeated keys left in, and handed
                // over together at the end.
                entries.emplace_back(Value::string(std::move(name)), std::move(v));
            }
        }
        out = SerializationSupport::dictionaryFromEntries(std::move(entries), options.mutableContainers);
        return true;
    }

    bool array(const Tag& tag, Value& out) {
        std::vector<Value> items;
        if (!tag.empty) {
            for (;;) {
                Tag item;
                if (!readTag(item)) return false;
                if (item.closing) {
                    if (item.name != "array") return fail("Expected </array>");
                    break;
                }
                // The slot is added first and filled in place. Nested arrays fill vectors of their
                // own, so the reference stays valid during the recursion.
                items.emplace_back();
                if (!valueOf(item, items.back())) return false;
            }
        }
        out = options.mutableContainers ? Value::mutableArray(std::move(items)) : Value::array(std::move(items));
        return true;
    }

    // The sign is taken off by hand and the digits read as unsigned, which covers both the
    // negative range and values up to UINT64_MAX. A second sign, as in "--5", is then refused by
    // from_chars.
    bool integer(std::string_view t, Value& out) {
        bool negative = !t.empty() && t[0] == '-';
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
        uint64_t magnitude = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return fail("Bad integer");
        if (negative) {
            // A magnitude of exactly 2^63 is allowed, since it is that of INT64_MIN.
            if (magnitude > uint64_t{1} << 63) return fail("Integer out of range");
            // Negating in unsigned arithmetic avoids signed overflow: 5 becomes 2^64 - 5, which
            // converts to -5, and 2^63 converts to INT64_MIN.
            out = Value::integer(static_cast<int64_t>(0 - magnitude));
        } else {
            out = magnitude > static_cast<uint64_t>(INT64_MAX) ? Value::unsignedInteger(magnitude)
                                                               : Value::integer(static_cast<int64_t>(magnitude));
        }
        return true;
    }

    bool real(std::string_view t, Value& out) {
        // from_chars accepts a leading minus but no plus. It ignores the locale, so the decimal
        // separator is always a point.
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        double d = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), d);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
            return fail("Bad real");
        }
        out = Value::real(d);
        return true;
    }

    bool document(Value& out) {
        Tag tag;
        if (!readTag(tag)) return false;
        if (tag.closing) return fail("Unexpected closing element");
        // The plist wrapper is optional: a bare value element is accepted as the whole document.
        // Inside the wrapper exactly one value may stand.
        if (tag.name == "plist") {
            if (tag.empty) return fail("Empty property list");
            if (!value(out) || !expectClose("plist")) return false;
        } else if (!valueOf(tag, out)) {
            return false;
        }
        if (!skipMisc()) return false;
        if (p != s.size()) return fail("Text after the end of the property list");
        return true;
    }
};

}  // namespace

Value read(std::string_view text, const BinaryPropertyList::ReadOptions& options, std::string& reason) {
    // fail writes only into an empty reason, so text left from an earlier call would hide the new
    // error.
    reason.clear();
    // A UTF-8 byte order mark is not a blank to skipMisc and would otherwise fail as "Expected an
    // element".
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Reader r(text, options, reason);
    Value out;
    // A value may already be complete when trailing text is found; it is dropped, so a failure
    // never returns part of the document.
    if (!r.document(out)) return {};
    return out;
}

}  // namespace XMLPropertyList
