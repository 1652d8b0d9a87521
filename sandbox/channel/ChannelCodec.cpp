#include "sandbox/channel/ChannelCodec.h"

#include <cstdio>
#include <cstring>

namespace sandbox::channel {

// --- inflate ---------------------------------------------------------------------

namespace {

struct Bits {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t buffer = 0;
    int count = 0;

    bool take(int need, uint32_t& out) {
        while (count < need) {
            if (pos >= size) return false;
            buffer |= static_cast<uint32_t>(data[pos++]) << count;
            count += 8;
        }
        out = buffer & ((1u << need) - 1);
        buffer >>= need;
        count -= need;
        return true;
    }
    void align() {
        buffer = 0;
        count = 0;
    }
};

struct Huffman {
    std::array<uint16_t, 16> count{};
    std::vector<uint16_t> symbol;
};

// Canonical code from lengths; false when over-subscribed.
bool build(Huffman& h, const uint8_t* lengths, int n) {
    h.count.fill(0);
    h.symbol.assign(n, 0);
    for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
    if (h.count[0] == n) return true;  // no codes: decoding any fails
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return false;
    }
    std::array<uint16_t, 16> offsets{};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = offsets[len] + h.count[len];
    for (int i = 0; i < n; ++i)
        if (lengths[i]) h.symbol[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
}

int decode(Bits& in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        uint32_t bit;
        if (!in.take(1, bit)) return -1;
        code |= static_cast<int>(bit);
        int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

const uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                              193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool codes(Bits& in, std::string& out, const Huffman& lit, const Huffman& dist, size_t limit, std::string& why) {
    while (true) {
        int sym = decode(in, lit);
        if (sym < 0) return why = "bad literal code", false;
        if (sym < 256) {
            if (out.size() >= limit) return why = "output too large", false;
            out += static_cast<char>(sym);
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        if (sym >= 29) return why = "bad length symbol", false;
        uint32_t extra;
        if (!in.take(kLengthExtra[sym], extra)) return why = "truncated", false;
        size_t length = kLengthBase[sym] + extra;
        int d = decode(in, dist);
        if (d < 0 || d >= 30) return why = "bad distance code", false;
        if (!in.take(kDistExtra[d], extra)) return why = "truncated", false;
        size_t distance = kDistBase[d] + extra;
        if (distance > out.size()) return why = "distance too far back", false;
        if (out.size() + length > limit) return why = "output too large", false;
        for (size_t i = 0; i < length; ++i) out += out[out.size() - distance];
    }
}

bool fixedTables(Huffman& lit, Huffman& dist) {
    uint8_t lengths[288];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    uint8_t d[30];
    std::memset(d, 5, sizeof d);
    return build(lit, lengths, 288) && build(dist, d, 30);
}

bool dynamicTables(Bits& in, Huffman& lit, Huffman& dist, std::string& why) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t nlen, ndist, ncode;
    if (!in.take(5, nlen) || !in.take(5, ndist) || !in.take(4, ncode)) return why = "truncated", false;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > 286 || ndist > 30) return why = "bad table counts", false;
    uint8_t lengths[320] = {};
    for (uint32_t i = 0; i < ncode; ++i) {
        uint32_t v;
        if (!in.take(3, v)) return why = "truncated", false;
        lengths[order[i]] = static_cast<uint8_t>(v);
    }
    Huffman lencode;
    if (!build(lencode, lengths, 19)) return why = "bad code-length code", false;
    uint32_t index = 0;
    std::memset(lengths, 0, sizeof lengths);
    while (index < nlen + ndist) {
        int sym = decode(in, lencode);
        if (sym < 0) return why = "bad code-length symbol", false;
        if (sym < 16) {
            lengths[index++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat;
        if (sym == 16) {
            if (index == 0) return why = "repeat with no previous length", false;
            value = lengths[index - 1];
            if (!in.take(2, repeat)) return why = "truncated", false;
            repeat += 3;
        } else if (sym == 17) {
            if (!in.take(3, repeat)) return why = "truncated", false;
            repeat += 3;
        } else {
            if (!in.take(7, repeat)) return why = "truncated", false;
            repeat += 11;
        }
        if (index + repeat > nlen + ndist) return why = "too many lengths", false;
        while (repeat--) lengths[index++] = value;
    }
    if (lengths[256] == 0) return why = "no end-of-block code", false;
    if (!build(lit, lengths, static_cast<int>(nlen)) || !build(dist, lengths + nlen, static_cast<int>(ndist)))
        return why = "over-subscribed code", false;
    return true;
}

bool inflateRaw(Bits& in, std::string& out, size_t limit, std::string& why) {
    uint32_t last = 0;
    do {
        uint32_t type;
        if (!in.take(1, last) || !in.take(2, type)) return why = "truncated", false;
        if (type == 0) {
            in.align();
            if (in.pos + 4 > in.size) return why = "truncated", false;
            uint16_t len = static_cast<uint16_t>(in.data[in.pos] | in.data[in.pos + 1] << 8);
            uint16_t nlen = static_cast<uint16_t>(in.data[in.pos + 2] | in.data[in.pos + 3] << 8);
            in.pos += 4;
            if (static_cast<uint16_t>(~nlen) != len) return why = "stored length check", false;
            if (in.pos + len > in.size) return why = "truncated", false;
            if (out.size() + len > limit) return why = "output too large", false;
            out.append(reinterpret_cast<const char*>(in.data + in.pos), len);
            in.pos += len;
        } else if (type == 1 || type == 2) {
            Huffman lit, dist;
            if (type == 1 ? !fixedTables(lit, dist) : !dynamicTables(in, lit, dist, why)) return false;
            if (!codes(in, out, lit, dist, limit, why)) return false;
        } else {
            return why = "bad block type", false;
        }
    } while (!last);
    in.align();
    return true;
}

uint32_t readLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(const std::string& bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::optional<std::string> inflate(const std::string& body, std::string* reason, size_t limit) {
    std::string why;
    auto fail = [&](const char* text) -> std::optional<std::string> {
        if (reason) *reason = why.empty() ? text : why;
        return std::nullopt;
    };
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    size_t n = body.size();
    std::string out;
    if (n >= 2 && p[0] == 0x1f && p[1] == 0x8b) {
        if (n < 18 || p[2] != 8) return fail("bad gzip header");
        uint8_t flags = p[3];
        size_t pos = 10;
        if (flags & 4) {
            if (pos + 2 > n) return fail("truncated");
            pos += 2 + (p[pos] | p[pos + 1] << 8);
        }
        for (int bit : {8, 16})
            if (flags & bit) {
                while (pos < n && p[pos]) ++pos;
                ++pos;
            }
        if (flags & 2) pos += 2;
        if (pos >= n) return fail("truncated");
        Bits in{p + pos, n - pos};
        if (!inflateRaw(in, out, limit, why)) return fail("bad deflate data");
        size_t end = pos + in.pos;
        if (end + 8 > n) return fail("truncated trailer");
        if (readLE32(p + end) != crc32(out)) return fail("CRC-32 mismatch");
        if (readLE32(p + end + 4) != static_cast<uint32_t>(out.size())) return fail("length mismatch");
        return out;
    }
    if (n >= 2 && (p[0] & 0x0f) == 8 && (p[0] >> 4) <= 7 && (p[0] * 256 + p[1]) % 31 == 0 && !(p[1] & 0x20)) {
        Bits in{p + 2, n - 2};
        if (!inflateRaw(in, out, limit, why)) return fail("bad deflate data");
        size_t end = 2 + in.pos;
        if (end + 4 > n) return fail("truncated trailer");
        uint32_t want = static_cast<uint32_t>(p[end]) << 24 | static_cast<uint32_t>(p[end + 1]) << 16 |
                        static_cast<uint32_t>(p[end + 2]) << 8 | p[end + 3];
        if (want != adler32(out)) return fail("Adler-32 mismatch");
        return out;
    }
    return fail("neither gzip nor zlib");
}

std::string deflateStored(const std::string& bytes, Wrapper wrapper) {
    std::string out;
    if (wrapper == Wrapper::Gzip) out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    else out.append("\x78\x01", 2);
    size_t pos = 0;
    do {
        size_t len = std::min<size_t>(65535, bytes.size() - pos);
        bool last = pos + len == bytes.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(len & 0xff);
        out += static_cast<char>(len >> 8);
        out += static_cast<char>(~len & 0xff);
        out += static_cast<char>((~len >> 8) & 0xff);
        out.append(bytes, pos, len);
        pos += len;
    } while (pos < bytes.size());
    auto put32le = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    if (wrapper == Wrapper::Gzip) {
        put32le(crc32(bytes));
        put32le(static_cast<uint32_t>(bytes.size()));
    } else {
        uint32_t a = adler32(bytes);
        for (int i = 3; i >= 0; --i) out += static_cast<char>(a >> (8 * i));
    }
    return out;
}

// --- Base64 ------------------------------------------------------------------------

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(const std::string& bytes, size_t lineLength) {
    std::string plain;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        plain += kAlphabet[v >> 18 & 63];
        plain += kAlphabet[v >> 12 & 63];
        plain += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
        plain += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    if (!lineLength) return plain;
    std::string out;
    for (size_t i = 0; i < plain.size(); i += lineLength) {
        if (i) out += "\r\n";
        out.append(plain, i, lineLength);
    }
    return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad) return std::nullopt;  // data after padding
            v[k] = sextet(c);
            if (v[k] < 0) return std::nullopt;
        }
        uint32_t w = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out += static_cast<char>(w >> 16);
        if (pad < 2) out += static_cast<char>(w >> 8 & 0xff);
        if (pad < 1) out += static_cast<char>(w & 0xff);
    }
    return out;
}

// --- coded text ----------------------------------------------------------------------

std::string codeText(const std::string& base64, const Key& key) {
    std::string out = "x";
    for (size_t i = 0; i < base64.size(); ++i) {
        if (i) out += '_';
        out += std::to_string(static_cast<unsigned>(static_cast<uint8_t>(base64[i])) + key[i % 64]);
    }
    return out + "y";
}

std::optional<std::string> uncodeRequestText(const std::string& coded, const Key& key, std::string* reason) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    if (coded.size() < 3 || coded.front() != 'x' || coded.back() != 'y') return fail("frame");
    std::string text;
    size_t position = 0, start = 1;
    const size_t end = coded.size() - 1;
    while (start <= end) {
        size_t stop = coded.find('_', start);
        if (stop == std::string::npos || stop > end) stop = end;
        std::string piece = coded.substr(start, stop - start);
        if (piece.empty() || piece.size() > 6) return fail("number " + std::to_string(position) + " malformed");
        if (piece.size() > 1 && piece[0] == '0') return fail("leading zero at " + std::to_string(position));
        unsigned long v = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return fail("non-digit at " + std::to_string(position));
            v = v * 10 + static_cast<unsigned long>(c - '0');
        }
        uint16_t k = key[position % 64];
        if (v < k || v - k > 127) return fail("character out of range at " + std::to_string(position));
        text += static_cast<char>(v - k);
        ++position;
        if (stop == end) break;
        start = stop + 1;
    }
    // Lines of 64 joined by CR LF, none after the last.
    std::string plain;
    size_t i = 0;
    while (i < text.size()) {
        size_t lineEnd = text.find("\r\n", i);
        std::string line = text.substr(i, lineEnd == std::string::npos ? std::string::npos : lineEnd - i);
        if (line.empty() || line.size() > 64) return fail("Base64 line length");
        if (lineEnd != std::string::npos && line.size() != 64) return fail("short Base64 line before a break");
        plain += line;
        if (lineEnd == std::string::npos) break;
        i = lineEnd + 2;
        if (i == text.size()) return fail("line break after the last line");
    }
    if (plain.find_first_of("\r\n") != std::string::npos) return fail("stray line-break character");
    return plain;
}

// --- JSON ------------------------------------------------------------------------------

const Json* Json::find(const std::string& key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

Json& Json::set(const std::string& key, Json value) {
    for (auto& [k, v] : members)
        if (k == key) return v = std::move(value);
    members.emplace_back(key, std::move(value));
    return members.back().second;
}

namespace {

struct Reader {
    Reader(const std::string& text, bool compactOnly) : s(text), compact(compactOnly) {}
    const std::string& s;
    bool compact;
    size_t i = 0;
    std::string why;
    int depth = 0;

    void blanks() {
        if (!compact)
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool fail(const char* text) {
        if (why.empty()) why = std::string(text) + " at " + std::to_string(i);
        return false;
    }
    static void put(std::string& out, uint32_t cp) {
        if (cp < 0x80) out += static_cast<char>(cp);
        else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool hex4(uint32_t& v) {
        if (i + 4 > s.size()) return fail("short \\u escape");
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }
    bool string(std::string& out) {
        ++i;  // the quote
        while (i < s.size() && s[i] != '"') {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x20) return fail("control character in text");
            if (c != '\\') {
                out += s[i++];
                continue;
            }
            if (++i >= s.size()) return fail("short escape");
            char e = s[i++];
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
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        uint32_t low = 0;
                        if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return fail("lone surrogate");
                        i += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return fail("lone surrogate");
                    }
                    put(out, cp);
                    break;
                }
                default: return fail("bad escape");
            }
        }
        if (i >= s.size()) return fail("unterminated text");
        ++i;
        return true;
    }
    bool value(Json& out) {
        if (++depth > 64) return fail("too deep");
        blanks();
        if (i >= s.size()) return fail("missing value");
        char c = s[i];
        bool ok = true;
        if (c == '"') {
            out.kind = Json::String;
            ok = string(out.text);
        } else if (c == '{') {
            out.kind = Json::Object;
            ++i;
            blanks();
            if (i < s.size() && s[i] == '}') {
                ++i;
            } else {
                while (ok) {
                    blanks();
                    std::string key;
                    if (i >= s.size() || s[i] != '"') return fail("key expected");
                    if (!string(key)) return false;
                    blanks();
                    if (i >= s.size() || s[i++] != ':') return fail("':' expected");
                    Json member;
                    if (!value(member)) return false;
                    out.members.emplace_back(std::move(key), std::move(member));
                    blanks();
                    if (i < s.size() && s[i] == ',') {
                        ++i;
                        continue;
                    }
                    if (i < s.size() && s[i] == '}') {
                        ++i;
                        break;
                    }
                    return fail("',' or '}' expected");
                }
            }
        } else if (c == '[') {
            out.kind = Json::Array;
            ++i;
            blanks();
            if (i < s.size() && s[i] == ']') {
                ++i;
            } else {
                while (ok) {
                    Json item;
                    if (!value(item)) return false;
                    out.items.push_back(std::move(item));
                    blanks();
                    if (i < s.size() && s[i] == ',') {
                        ++i;
                        continue;
                    }
                    if (i < s.size() && s[i] == ']') {
                        ++i;
                        break;
                    }
                    return fail("',' or ']' expected");
                }
            }
        } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
            out.kind = Json::Bool;
            out.boolean = c == 't';
            i += out.boolean ? 4 : 5;
        } else if (s.compare(i, 4, "null") == 0) {
            out.kind = Json::Null;
            i += 4;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            out.kind = Json::Number;
            size_t start = i;
            while (i < s.size() && std::strchr("+-0123456789.eE", s[i])) ++i;
            out.text = s.substr(start, i - start);
        } else {
            return fail("unexpected character");
        }
        --depth;
        return ok;
    }
};

void writeString(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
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

void write(std::string& out, const Json& v) {
    switch (v.kind) {
        case Json::Null: out += "null"; break;
        case Json::Bool: out += v.boolean ? "true" : "false"; break;
        case Json::Number: out += v.text; break;
        case Json::String: writeString(out, v.text); break;
        case Json::Array:
            out += '[';
            for (size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ',';
                write(out, v.items[i]);
            }
            out += ']';
            break;
        case Json::Object:
            out += '{';
            for (size_t i = 0; i < v.members.size(); ++i) {
                if (i) out += ',';
                writeString(out, v.members[i].first);
                out += ':';
                write(out, v.members[i].second);
            }
            out += '}';
            break;
    }
}

}  // namespace

std::optional<Json> parseJson(const std::string& text, bool compact, std::string* reason) {
    Reader r(text, compact);
    Json out;
    if (!r.value(out)) {
        if (reason) *reason = r.why;
        return std::nullopt;
    }
    r.blanks();
    if (r.i != text.size()) {
        if (reason) *reason = "text after the value";
        return std::nullopt;
    }
    return out;
}

std::string writeJson(const Json& value) {
    std::string out;
    write(out, value);
    return out;
}

// --- forms ---------------------------------------------------------------------------------

std::optional<std::map<std::string, std::string>> parseForm(const std::string& body) {
    auto decode = [](const std::string& s) -> std::optional<std::string> {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') out += ' ';
            else if (s[i] == '%') {
                if (i + 2 >= s.size()) return std::nullopt;
                int v = 0;
                for (int k = 1; k <= 2; ++k) {
                    char c = s[i + k];
                    v <<= 4;
                    if (c >= '0' && c <= '9') v |= c - '0';
                    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
                    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
                    else return std::nullopt;
                }
                out += static_cast<char>(v);
                i += 2;
            } else out += s[i];
        }
        return out;
    };
    std::map<std::string, std::string> out;
    if (body.empty()) return out;
    size_t start = 0;
    while (true) {
        size_t amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        auto key = decode(pair.substr(0, eq));
        auto value = decode(eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        out[*key] = *value;
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

}  // namespace sandbox::channel
