/*
 * Converts UTF-8 text to and from other encodings, and to and from percent-escaped form. The
 * escaping functions meet in escapeWith, which walks the text by code point and asks a caller's
 * predicate which characters to escape. Unescaping runs the other way: it first gathers the raw
 * bytes and then decodes them as a whole through stringWithBytesEncoding. UTF-8, ASCII and
 * non-lossy ASCII are handled here directly, while the remaining encodings go through iconv.
 * Failure travels upward as nullopt, with no partial result.
 */
#include "platform/foundation/PercentEscape.h"

#include <iconv.h>
#include <cerrno>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString.h"

namespace {

// Null covers unknown encodings as well as those the callers deal with before asking; both callers
// turn it into nullopt.
const char* iconvName(uint32_t encoding) {
    switch (encoding) {
        case NSGB18030StringEncoding:
        case kCFStringEncodingGB_18030_2000: return "GB18030";
        case NSISOLatin1StringEncoding: return "ISO-8859-1";
        case NSUTF16BigEndianStringEncoding: return "UTF-16BE";
        case NSUTF16LittleEndianStringEncoding: return "UTF-16LE";
        case NSUTF16StringEncoding: return "UTF-16";
        default: return nullptr;
    }
}

std::optional<std::string> convert(std::string_view in, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // iconv takes a non-const pointer but does not write to the input. It advances inp and lowers
    // inLeft, so the next round resumes where this one stopped.
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buf[1024];
    bool ok = true;
    while (inLeft > 0) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        // Append before looking at the result: on E2BIG the buffer is full of converted output
        // that the next round overwrites. Any other error, including a sequence cut off at the end
        // of the input, fails the conversion.
        out.append(buf, sizeof buf - outLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        // Null input makes iconv write out any pending shift state, so this has to follow the last
        // of the text.
        iconv(cd, nullptr, nullptr, &outp, &outLeft);
        out.append(buf, sizeof buf - outLeft);
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEscaped(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    // The unsigned type keeps the index in range: 0xE4 gives hex[14] and hex[4], "E4", where a
    // negative char would index before the table.
    for (unsigned char b : bytes) {
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

std::optional<std::string> encodeTo(std::string_view utf8, uint32_t encoding) {
    auto data = NSString::dataUsingEncoding(utf8, encoding);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

// Escapes code point by code point; `escape` decides.
template <class Decide>
std::optional<std::string> escapeWith(std::string_view text, uint32_t encoding, Decide escape) {
    std::string out;
    out.reserve(text.size());
    std::string safe = NSString::sanitized(text);
    for (char32_t c : NSString::codePoints(safe)) {
        std::string ch = NSString::fromCodePoint(c);
        // Kept characters are copied as UTF-8 whatever the encoding; only the escaped bytes are in
        // the target encoding.
        if (!escape(c)) {
            out += ch;
            continue;
        }
        // The character is already in UTF-8, so this branch cannot fail. Callers that dereference
        // the result for UTF-8 rely on that.
        if (encoding == NSUTF8StringEncoding) {
            appendEscaped(out, ch);
        } else {
            auto bytes = encodeTo(ch, encoding);
            if (!bytes) return std::nullopt;
            appendEscaped(out, *bytes);
        }
    }
    return out;
}

std::optional<std::string> nonLossyEncode(std::string_view utf8) {
    std::string out;
    char buf[8];
    for (char16_t u : NSString::utf16(utf8)) {
        if (u == '\\') {
            out += "\\\\";
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x100) {
            // The decoder reads exactly three digits, hence the zero padding. 0xE9 is written as
            // \351, since 3*64 + 5*8 + 1 = 233.
            snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(u));
            out += buf;
        } else {
            snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
            out += buf;
        }
    }
    return out;
}

std::optional<std::string> nonLossyDecode(std::string_view in) {
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c >= 0x80) return std::nullopt;
        if (c != '\\') {
            out += static_cast<char16_t>(c);
            continue;
        }
        if (i + 1 >= in.size()) return std::nullopt;
        char n = in[i + 1];
        if (n == '\\') {
            out += u'\\';
            ++i;
        } else if (n == 'u' || n == 'U') {
            if (i + 5 >= in.size()) return std::nullopt;
            unsigned v = 0;
            for (size_t k = i + 2; k < i + 6; ++k) {
                int h = hexValue(in[k]);
                if (h < 0) return std::nullopt;
                v = v * 16 + static_cast<unsigned>(h);
            }
            out += static_cast<char16_t>(v);
            // Skips five of the six characters; the loop's own increment takes the sixth. The
            // other branches count the same way.
            i += 5;
        } else if (n >= '0' && n <= '7') {
            if (i + 3 >= in.size()) return std::nullopt;
            unsigned v = 0;
            for (size_t k = i + 1; k < i + 4; ++k) {
                if (in[k] < '0' || in[k] > '7') return std::nullopt;
                v = v * 8 + static_cast<unsigned>(in[k] - '0');
            }
            // Three octal digits reach 0777, so the mask keeps the low eight bits; the encoder
            // writes nothing above \377.
            out += static_cast<char16_t>(v & 0xFF);
            i += 3;
        } else {
            out += u'\\';  // a lone backslash stands for itself
        }
    }
    return NSString::utf8(out);
}

}  // namespace

bool isLegalURLCharacter(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The range test must come before the cast: U+012F cut down to one byte would be 0x2F and pass
    // for "/".
    return c < 0x80 && c != 0 &&
           std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

namespace NSString {

std::optional<std::vector<uint8_t>> dataUsingEncoding(std::string_view utf8, uint32_t encoding) {
    std::string text = sanitized(utf8);
    switch (encoding) {
        case NSUTF8StringEncoding: return std::vector<uint8_t>(text.begin(), text.end());
        case NSASCIIStringEncoding:
            for (unsigned char c : text)
                if (c >= 0x80) return std::nullopt;
            return std::vector<uint8_t>(text.begin(), text.end());
        case NSNonLossyASCIIStringEncoding: {
            auto s = nonLossyEncode(text);
            // Dereferenced without a test because nonLossyEncode returns a value on every path.
            return std::vector<uint8_t>(s->begin(), s->end());
        }
        default: break;
    }
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    auto out = convert(text, name, "UTF-8");
    if (!out) return std::nullopt;
    return std::vector<uint8_t>(out->begin(), out->end());
}

std::optional<std::string> stringWithBytesEncoding(const void* bytes, size_t length, uint32_t encoding) {
    // A null pointer reads as empty input, whatever the length says.
    std::string_view in(static_cast<const char*>(bytes), bytes ? length : 0);
    switch (encoding) {
        case NSUTF8StringEncoding:
            if (!isValidUTF8(in)) return std::nullopt;
            return std::string(in);
        case NSASCIIStringEncoding:
            for (unsigned char c : in)
                if (c >= 0x80) return std::nullopt;
            return std::string(in);
        case NSNonLossyASCIIStringEncoding: return nonLossyDecode(in);
        default: break;
    }
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    return convert(in, "UTF-8", name);
}

std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text, const NSCharacterSet& allowed) {
    // The set names what stays, so the predicate is its negation. The dereference holds because
    // escapeWith cannot fail for UTF-8.
    return *escapeWith(text, NSUTF8StringEncoding, [&](char32_t c) { return !allowed.characterIsMember(c); });
}

std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view text, uint32_t encoding) {
    return CFURLCreateStringByAddingPercentEscapes(text, "", "", encoding);
}

std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view text, uint32_t encoding) {
    // Bytes are collected before decoding because one character may span several escapes, as in
    // "%E4%B8%AD".
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and it
        // is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return stringWithBytesEncoding(bytes.data(), bytes.size(), encoding);
}

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text) {
    return stringByReplacingPercentEscapesUsingEncoding(text, NSUTF8StringEncoding);
}

}  // namespace NSString

std::optional<std::string> CFURLCreateStringByAddingPercentEscapes(std::string_view text,
                                                                   std::string_view charactersToLeaveUnescaped,
                                                                   std::string_view legalURLCharactersToBeEscaped,
                                                                   uint32_t encoding) {
    // Compared as code points, so a non-ASCII character in a set matches as a whole and not byte
    // by byte.
    std::u32string leave = NSString::codePoints(charactersToLeaveUnescaped);
    std::u32string force = NSString::codePoints(legalURLCharactersToBeEscaped);
    return escapeWith(text, encoding, [&](char32_t c) {
        // Each set acts on one class only: listing a legal character in `leave` or an illegal one
        // in `force` changes nothing.
        if (isLegalURLCharacter(c)) return force.find(c) != std::u32string::npos;
        return leave.find(c) == std::u32string::npos;
    });
}
