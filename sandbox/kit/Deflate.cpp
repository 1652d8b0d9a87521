/*
 * Unpacks gzip and zlib data and checks its trailer, and packs bytes into either wrapper without
 * compressing them. inflate() tells the wrapper from the first bytes and passes the rest to
 * inflateRaw(), which decodes block after block from one Bits cursor into one string. Where that
 * cursor stops is where the trailer starts. The inner functions return false on bad data and
 * mostly leave the cause in why, which inflate() hands to the caller; limit bounds the output
 * before anything is appended.
 */
#include "sandbox/kit/Deflate.h"

#include <array>
#include <cstring>
#include <vector>

namespace sandbox::kit {

namespace {

// Reads bits from the lowest of each byte upwards. A byte is loaded only when bits run short, so
// fewer than 8 are left after a take and pos is the next untouched byte. Asking for 0 bits
// succeeds with 0, as symbols without extra bits need.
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
    // Drops the rest of the current byte; pos is already past it.
    void align() {
        buffer = 0;
        count = 0;
    }
};

// A canonical code: count[len] is how many codes have that length, and symbol lists the symbols by
// length, then by value. Lengths {2, 1, 2} give count[1] = 1, count[2] = 2 and symbol {1, 0, 2}.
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
    // left is the number of codes still free at each length. Three codes of length 1 make it 2 - 3
    // = -1, which is refused. Codes left over are accepted, as the fixed distance table needs: it
    // uses 30 of 32.
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return false;
    }
    std::array<uint16_t, 16> offsets{};
    // The place in symbol where each length's run starts.
    for (int len = 1; len < 15; ++len) offsets[len + 1] = offsets[len] + h.count[len];
    for (int i = 0; i < n; ++i)
        if (lengths[i]) h.symbol[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
}

// Lengthens the code bit by bit until it falls among the codes of its length. first is the lowest
// such code and index its place in symbol. With lengths {2, 1, 2} and bits 1, 1: code 1 is past
// the single 1-bit code, so index becomes 1 and first 2; then code 3 gives symbol[1 + 3 - 2],
// which is 2. Returns -1 on the end of input or an unused code.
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

// A base plus extra bits gives the value. Length symbol 266 has index 9: base 13 and one extra
// bit, so 13 or 14.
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
        // The comma operator stores the cause and returns false in one statement.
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
        // Copies byte by byte because the source may overlap what is being written: distance 1 and
        // length 5 repeat the last byte five times.
        for (size_t i = 0; i < length; ++i) out += out[out.size() - distance];
    }
}

// These lengths are set by the DEFLATE format. Symbols 286 and 287 take part in the code only to
// complete it; codes() rejects them.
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
    // The order in which the format sends the code-length lengths. Those beyond ncode are not sent
    // and stay 0, meaning unused.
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
    // The array is reused for the real lengths, at most 286 + 30 = 316 of them.
    std::memset(lengths, 0, sizeof lengths);
    // Literal and distance lengths form one sequence, so a repeat may run from the first table
    // into the second.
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
            // Symbol 18 writes 11 to 138 zeros: extra bits of 5 give 16.
            repeat += 11;
        }
        if (index + repeat > nlen + ndist) return why = "too many lengths", false;
        while (repeat--) lengths[index++] = value;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) return why = "no end-of-block code", false;
    if (!build(lit, lengths, static_cast<int>(nlen)) || !build(dist, lengths + nlen, static_cast<int>(ndist)))
        return why = "over-subscribed code", false;
    return true;
}

// All blocks append to the same out, so a match may reach back into an earlier block.
bool inflateRaw(Bits& in, std::string& out, size_t limit, std::string& why) {
    uint32_t last = 0;
    do {
        uint32_t type;
        if (!in.take(1, last) || !in.take(2, type)) return why = "truncated", false;
        if (type == 0) {
            // A stored block begins on a byte boundary and is read straight from data, past the
            // bit buffer.
            in.align();
            if (in.pos + 4 > in.size) return why = "truncated", false;
            uint16_t len = static_cast<uint16_t>(in.data[in.pos] | in.data[in.pos + 1] << 8);
            uint16_t nlen = static_cast<uint16_t>(in.data[in.pos + 2] | in.data[in.pos + 3] << 8);
            in.pos += 4;
            // The second length must be the bitwise complement of the first.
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

// The table holds the remainder for each byte value in the reflected CRC-32 and is built once, on
// first use. Empty input gives 0.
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

// a is 1 plus the sum of the bytes, b the sum of all values of a, both modulo 65521. "a" gives a =
// b = 98, so 0x00620062.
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
    // A cause set deeper down wins over the general text given here.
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
        // The name and the comment end with a zero byte. If it is missing, pos runs to the end and
        // the check below reports truncation.
        for (int bit : {8, 16})
            if (flags & bit) {
                while (pos < n && p[pos]) ++pos;
                ++pos;
            }
        if (flags & 2) pos += 2;
        if (pos >= n) return fail("truncated");
        Bits in{p + pos, n - pos};
        if (!inflateRaw(in, out, limit, why)) return fail("bad deflate data");
        // in.pos counts from the start of the deflate data, so the header length is added back.
        size_t end = pos + in.pos;
        if (end + 8 > n) return fail("truncated trailer");
        if (readLE32(p + end) != crc32(out)) return fail("CRC-32 mismatch");
        if (readLE32(p + end + 4) != static_cast<uint32_t>(out.size())) return fail("length mismatch");
        return out;
    }
    // A zlib header names method 8 and a window of at most 32 KB, and is a multiple of 31 as a
    // 16-bit number: 0x7801 is 30721, or 31 * 991. The 0x20 flag asks for a preset dictionary,
    // which is not supported.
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

// A stored block holds at most 65535 bytes, so 70000 bytes become one of 65535 and a last one of
// 4465.
std::string deflateStored(const std::string& bytes, Wrapper wrapper) {
    std::string out;
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    if (wrapper == Wrapper::Gzip) out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    else out.append("\x78\x01", 2);
    size_t pos = 0;
    // Runs once even for empty input, since the stream needs a final block.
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
        // zlib stores its checksum with the highest byte first, unlike gzip's trailer.
        for (int i = 3; i >= 0; --i) out += static_cast<char>(a >> (8 * i));
    }
    return out;
}

}  // namespace sandbox::kit
