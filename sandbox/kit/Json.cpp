/*
 * Turns JSON text into a Json tree and back. parseJson runs a recursive-descent Reader over the
 * text: value picks a method by the first byte, and object and array call value again one level
 * deeper. A failure is recorded once and passed up as false through each caller, and the
 * half-built tree is dropped. Numbers stay as text in both directions and are converted only when
 * an accessor asks, so writing a parsed number repeats its digits exactly.
 */
#include "sandbox/kit/Json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sandbox::kit {

namespace {

// A cursor over borrowed text. `at` is the next unread byte, and a method that succeeds leaves it
// just past what it consumed; after a failure the Reader is not resumed. parseJson initialises the
// fields by position, so their order matters.
struct Reader {
    std::string_view in;
    bool compact = false;  // no white space outside strings
    size_t at = 0;
    std::string error;

    // Keeps the first error, with the offset where it was noticed. Returning false lets a caller
    // write `return fail(...)`.
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at offset " + std::to_string(at);
        return false;
    }

    // In compact mode this skips nothing, so a space stays in place and fails the caller's next
    // check: in {"a": 1} value meets the space and reports an unexpected character.
    void skipSpace() {
        if (compact) return;
        while (at < in.size() && (in[at] == ' ' || in[at] == '\t' || in[at] == '\n' || in[at] == '\r')) ++at;
    }

    bool literal(std::string_view word) {
        // substr clips at the end of the text, so a cut-off "tru" simply compares unequal. What
        // follows the word is left to the caller: in "truex" the x is refused there.
        if (in.substr(at, word.size()) != word) return fail("bad literal");
        at += word.size();
        return true;
    }

    bool value(Json& out, int depth) {
        // The outermost value has depth 0, so 65 nested arrays are read and the 66th is refused.
        // This bounds the recursion, and with it the stack used.
        if (depth > Json::kMaxDepth) return fail("nested too deeply");
        skipSpace();
        if (at >= in.size()) return fail("unexpected end");
        char c = in[at];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.kind = Json::String;
            return string(out.text);
        }
        if (c == 't') {
            out.kind = Json::Bool;
            out.boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            out.kind = Json::Bool;
            out.boolean = false;
            return literal("false");
        }
        if (c == 'n') {
            out.kind = Json::Null;
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail("unexpected character");
    }

    bool object(Json& out, int depth) {
        out.kind = Json::Object;
        ++at;  // {
        skipSpace();
        // The empty object is handled before the loop because the loop requires a name on each
        // pass; that is also what refuses a comma before the closing brace.
        if (at < in.size() && in[at] == '}') {
            ++at;
            return true;
        }
        for (;;) {
            skipSpace();
            if (at >= in.size() || in[at] != '"') return fail("expected a member name");
            std::string name;
            if (!string(name)) return false;
            if (out.find(name)) return fail("repeated member name '" + name + "'");
            skipSpace();
            if (at >= in.size() || in[at] != ':') return fail("expected ':'");
            ++at;
            Json member;
            if (!value(member, depth + 1)) return false;
            out.members.emplace_back(std::move(name), std::move(member));
            skipSpace();
            if (at < in.size() && in[at] == ',') {
                ++at;
                continue;
            }
            if (at < in.size() && in[at] == '}') {
                ++at;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(Json& out, int depth) {
        out.kind = Json::Array;
        ++at;  // [
        skipSpace();
        // Checked only here, before the first item. After a comma value must succeed, and it does
        // not accept ']', so [1,] fails.
        if (at < in.size() && in[at] == ']') {
            ++at;
            return true;
        }
        for (;;) {
            Json item;
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (at < in.size() && in[at] == ',') {
                ++at;
                continue;
            }
            if (at < in.size() && in[at] == ']') {
                ++at;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    // Expects a code point up to 0x10FFFF that is not a surrogate; string ensures both. For 0xE9
    // the two-byte branch gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    static void appendUTF8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(uint32_t& out) {
        // Checked once for all four digits, so the loop can index without a test of its own.
        if (at + 4 > in.size()) return fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char h = in[at++];
            out <<= 4;
            if (h >= '0' && h <= '9') out |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') out |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') out |= static_cast<uint32_t>(h - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }

    // One UTF-8 sequence starting at `at`, checked and copied.
    bool utf8Sequence(std::string& out) {
        auto b = static_cast<unsigned char>(in[at]);
        int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
        // Bytes from 0xF5 up fall into the two-extra-bytes arm above, so they need their own test
        // here. Continuation bytes and 0xC0 or 0xC1 as a lead give -1.
        if (b >= 0xF5 || extra < 0) return fail("invalid UTF-8");
        if (at + extra >= in.size()) return fail("truncated UTF-8");
        // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three
        // extra bytes.
        uint32_t cp = b & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            auto c = static_cast<unsigned char>(in[at + i]);
            if ((c & 0xC0) != 0x80) return fail("invalid UTF-8");
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses overlong forms, values past 0x10FFFF and encoded surrogates: E0 80 80 decodes to
        // 0, and ED A0 80 to 0xD800. Overlong two-byte forms were already excluded by the lead
        // byte.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return fail("invalid UTF-8");
        out.append(in.substr(at, extra + 1));
        at += extra + 1;
        return true;
    }

    // Reads both member names and string values. `at` must be on the opening quote, and the
    // decoded text is appended to `out`, so callers pass an empty string.
    bool string(std::string& out) {
        ++at;  // "
        for (;;) {
            if (at >= in.size()) return fail("unterminated string");
            auto c = static_cast<unsigned char>(in[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c >= 0x80) {
                if (!utf8Sequence(out)) return false;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at;
                continue;
            }
            ++at;
            if (at >= in.size()) return fail("unterminated escape");
            char e = in[at++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // A pair must start with its high half, so a low half met first has no
                    // partner.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (in.substr(at, 2) != "\\u") return fail("lone high surrogate");
                        at += 2;
                        uint32_t low = 0;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUTF8(out, cp);
                    break;
                }
                default: return fail("bad escape");
            }
        }
    }

    bool number(Json& out) {
        size_t start = at;
        if (in[at] == '-') ++at;
        if (at >= in.size()) return fail("bad number");
        // A leading zero ends the integer part, so in "01" the 1 is left over and parseJson
        // refuses it as trailing.
        if (in[at] == '0') {
            ++at;
        } else if (in[at] >= '1' && in[at] <= '9') {
            while (at < in.size() && in[at] >= '0' && in[at] <= '9') ++at;
        } else {
            return fail("bad number");
        }
        if (at < in.size() && in[at] == '.') {
            ++at;
            size_t digits = at;
            while (at < in.size() && in[at] >= '0' && in[at] <= '9') ++at;
            if (at == digits) return fail("bad fraction");
        }
        if (at < in.size() && (in[at] == 'e' || in[at] == 'E')) {
            ++at;
            if (at < in.size() && (in[at] == '+' || in[at] == '-')) ++at;
            size_t digits = at;
            while (at < in.size() && in[at] >= '0' && in[at] <= '9') ++at;
            if (at == digits) return fail("bad exponent");
        }
        out.kind = Json::Number;
        out.text = std::string(in.substr(start, at - start));
        // Overflow makes strtod return infinity, so 1e999 is refused; a number too small for a
        // double, such as 1e-999, still passes. The copy in `text` supplies the terminating NUL
        // that a view lacks.
        if (!std::isfinite(std::strtod(out.text.c_str(), nullptr))) return fail("number out of range");
        return true;
    }
};

void writeString(std::string& out, const std::string& s) {
    out += '"';
    // Unsigned, so that UTF-8 bytes from 0x80 up do not look like control characters and are
    // copied as they are.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Adds no white space, so parseJson can read the result in compact mode. Number text is copied
// without a check.
void writeValue(std::string& out, const Json& v) {
    switch (v.kind) {
        case Json::Null: out += "null"; break;
        case Json::Bool: out += v.boolean ? "true" : "false"; break;
        case Json::Number: out += v.text; break;
        case Json::String: writeString(out, v.text); break;
        case Json::Array:
            out += '[';
            for (size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ',';
                writeValue(out, v.items[i]);
            }
            out += ']';
            break;
        case Json::Object:
            out += '{';
            for (size_t i = 0; i < v.members.size(); ++i) {
                if (i) out += ',';
                writeString(out, v.members[i].first);
                out += ':';
                writeValue(out, v.members[i].second);
            }
            out += '}';
            break;
    }
}

}  // namespace

// The view need only last for the call, since the tree copies its strings. `reason` is written
// only on failure.
std::optional<Json> parseJson(std::string_view text, bool compact, std::string* reason) {
    Reader r{text, compact, 0, {}};
    Json out;
    bool ok = r.value(out, 0);
    if (ok) {
        // White space may follow the value unless compact is set; anything else left over, as in
        // "[1] x", is an error.
        r.skipSpace();
        if (r.at != text.size()) ok = r.fail("trailing characters");
    }
    if (!ok) {
        if (reason) *reason = r.error;
        return std::nullopt;
    }
    return out;
}

std::string writeJson(const Json& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

bool Json::isInteger() const {
    if (kind != Number || text.find_first_of(".eE") != std::string::npos) return false;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise be taken
    // for this one.
    errno = 0;
    char* end = nullptr;
    std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Converts from the text and not through a double, so integers above 2^53 stay exact. A result of
// 0 may also be a real zero; isInteger tells them apart.
int64_t Json::integer() const { return isInteger() ? std::strtoll(text.c_str(), nullptr, 10) : 0; }

double Json::numberValue() const { return isNumber() ? std::strtod(text.c_str(), nullptr) : 0; }

// Does not look at `kind`; a value without members gives nullptr. The pointer goes into `members`,
// so appending through set can invalidate it.
const Json* Json::find(std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

std::string Json::stringAt(std::string_view key) const {
    const Json* v = find(key);
    return v && v->isString() ? v->text : "";
}

// Replacing keeps the member's position. `kind` is left alone, so start from Json::object() if the
// members are to be written. The returned reference lasts until `members` next reallocates.
Json& Json::set(const std::string& key, Json value) {
    for (auto& [name, existing] : members)
        if (name == key) return existing = std::move(value);
    members.emplace_back(key, std::move(value));
    return members.back().second;
}

}  // namespace sandbox::kit
