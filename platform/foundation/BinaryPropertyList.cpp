/*
 * Decodes a binary property list into a Value tree, starting at the top object and following
 * object numbers through the offset table. The trailer at the end of the bytes is read first,
 * because it gives the integer widths, the object count and the table position that later steps
 * depend on. Containers then decode their members recursively, with a per-object state that both
 * detects cycles and lets immutable results be shared. The first failure stores a reason and
 * unwinds every level through false returns, and the caller gets an empty Value.
 */
#include "platform/foundation/BinaryPropertyList.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/foundation/NSString.h"
#include "platform/foundation/SerializationSupport.h"

namespace BinaryPropertyList {

namespace {

using SerializationSupport::kSecondsFrom1970To2001;

// Length of the "bplist00" signature; no object may start before it ends.
constexpr size_t kHeaderSize = 8;
// Fixed-size block at the very end, located by counting back from the end of the bytes.
constexpr size_t kTrailerSize = 32;
// Values made while reading, at most: a list whose containers are shared
// many times over must not expand without bound when mutable reading copies
// them. Generous for real lists, whose sharing is modest.
uint64_t maxValues(uint64_t numObjects) {
    // The object count is capped before the multiplication, so the product stays at or below 2^30
    // and cannot overflow. 10 objects give 640, raised to the floor of 262144; 100000 objects give
    // 6400000.
    return std::max<uint64_t>(uint64_t{1} << 18, std::min<uint64_t>(numObjects, uint64_t{1} << 24) * 64);
}

// State of one read. It keeps references to the caller's options and reason and a view of the
// bytes, so it must not outlive them; read() uses it as a local. header() has to succeed before
// decode() is called, since it sizes the tables that decode() indexes.
struct Reader {
    Reader(std::string_view bytes, const ReadOptions& opts, std::string& why) : b(bytes), options(opts), reason(why) {}

    std::string_view b;
    const ReadOptions& options;
    std::string& reason;

    size_t limit = 0;  // objects lie before the trailer
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    uint64_t numObjects = 0;
    uint64_t tableOffset = 0;
    std::vector<Value> cache;
    std::vector<uint8_t> state;  // 0 not read (or not kept), 1 being read, 2 kept in cache
    int depth = 0;
    // Counts decodes, not cache hits, over the whole read; unlike depth it does not go down again.
    uint64_t made = 0;

    // Keeps the first reason, the one nearest the cause, when outer levels fail in turn. Returning
    // false lets callers write "return fail(...)".
    bool fail(const char* why) {
        if (reason.empty()) reason = why;
        return false;
    }

    uint8_t byteAt(size_t pos) const { return static_cast<uint8_t>(b[pos]); }

    // Big-endian unsigned of `size` (1..8) bytes at `pos`, inside the objects.
    bool readUInt(uint64_t pos, unsigned size, uint64_t& out, uint64_t end) {
        // pos is compared with end first so that end - pos cannot wrap, and the size is compared
        // with that difference because pos + size could overflow for a huge pos.
        if (size == 0 || size > 8 || pos > end || size > end - pos) return fail("Read past the end of the list");
        out = 0;
        for (unsigned i = 0; i < size; ++i) out = out << 8 | byteAt(static_cast<size_t>(pos + i));
        return true;
    }

    bool header() {
        if (b.size() < kHeaderSize + kTrailerSize) return fail("Binary property list too short");
        size_t t = b.size() - kTrailerSize;
        // Within the trailer, byte 6 is the width of an offset table entry and byte 7 the width of
        // an object reference. Three 8-byte numbers follow at 8, 16 and 24: object count, top
        // object and table offset.
        offsetSize = byteAt(t + 6);
        refSize = byteAt(t + 7);
        uint64_t top = 0;
        if (!readUInt(t + 8, 8, numObjects, b.size()) || !readUInt(t + 16, 8, top, b.size()) ||
            !readUInt(t + 24, 8, tableOffset, b.size())) {
            return false;
        }
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) {
            return fail("Binary property list has bad integer sizes");
        }
        limit = t;
        if (numObjects == 0 || top >= numObjects) return fail("Binary property list has no top object");
        // Dividing the room avoids overflow in numObjects * offsetSize. With 100 bytes between
        // table and trailer and 2-byte entries, at most 50 objects pass. This also ties the two
        // allocations below to the size of the input.
        if (tableOffset < kHeaderSize || tableOffset > limit || numObjects > (limit - tableOffset) / offsetSize) {
            return fail("Binary property list offset table out of bounds");
        }
        cache.assign(static_cast<size_t>(numObjects), Value());
        state.assign(static_cast<size_t>(numObjects), 0);
        topObject = top;
        return true;
    }
    uint64_t topObject = 0;

    bool objectOffset(uint64_t index, uint64_t& off) {
        // The index must be below numObjects, which header() checks for the top object and refs()
        // for the others. The table was found to fit before the trailer, so this sum cannot
        // overflow.
        if (!readUInt(tableOffset + index * offsetSize, offsetSize, off, limit)) return false;
        // An object has to start after the signature and before the table, so its marker byte can
        // be read without a further check.
        if (off < kHeaderSize || off >= tableOffset) return fail("Object offset out of bounds");
        return true;
    }

    // The count that follows a marker: its low nibble, or an integer object.
    bool count(uint64_t& pos, uint8_t low, uint64_t& n) {
        // On entry pos is at the marker; on success it is at the first byte of the contents. For
        // the bytes 5F 11 01 00 the low nibble is F, the integer marker 11 means 2 bytes, n
        // becomes 256 and pos ends 4 past the marker.
        ++pos;
        if (low != 0xF) {
            n = low;
            return true;
        }
        if (pos >= tableOffset) return fail("Count past the end of the objects");
        uint8_t m = byteAt(static_cast<size_t>(pos));
        // Only an integer object of 1, 2, 4 or 8 bytes may hold a count.
        if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return fail("Bad count");
        unsigned size = 1u << (m & 0x0F);
        if (!readUInt(pos + 1, size, n, tableOffset)) return false;
        pos += 1 + size;
        return true;
    }

    bool span(uint64_t pos, uint64_t n, uint64_t unit, std::string_view& out) {
        // Dividing the remaining room by the unit keeps n * unit from overflowing. unit must not
        // be zero: callers pass 1, 2 or refSize, which header() holds to 1..8.
        if (pos > tableOffset || n > (tableOffset - pos) / unit) {
            return fail("Object runs past the end of the objects");
        }
        out = b.substr(static_cast<size_t>(pos), static_cast<size_t>(n * unit));
        return true;
    }

    bool refs(uint64_t pos, uint64_t n, std::vector<uint64_t>& out) {
        std::string_view bytes;
        if (!span(pos, n, refSize, bytes)) return false;
        // Sized only after span() has shown that n references really are in the input, so a false
        // count cannot cause a huge allocation.
        out.resize(static_cast<size_t>(n));
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t r = 0;
            if (!readUInt(pos + i * refSize, refSize, r, tableOffset)) return false;
            // decode() indexes state and cache with this number unchecked, so the range has to be
            // enforced here.
            if (r >= numObjects) return fail("Object reference out of range");
            out[static_cast<size_t>(i)] = r;
        }
        return true;
    }

    // Reads one object by number, or copies it from the cache. The state is set to 1 before the
    // members are read, so a reference back to an object still in progress is met as 1 and refused
    // instead of recursing for ever.
    bool decode(uint64_t index, Value& out) {
        if (state[index] == 2) {
            out = cache[index];
            return true;
        }
        if (state[index] == 1) return fail("An object contains itself");
        // The top object is read at depth 0, so with maxDepth 512 there can be 512 nested levels
        // and the next one is refused. This bounds the use of the call stack.
        if (depth >= options.maxDepth) return fail("Property list nested too deeply");
        // Matters when containers are not cached: if each array names the next one twice, every
        // level doubles the work, and about 18 levels already reach the floor of 262144 values.
        if (++made > maxValues(numObjects)) return fail("Property list too large");
        state[index] = 1;
        ++depth;
        bool keep = true;
        bool ok = decodeAt(index, out, keep);
        --depth;
        // Objects that are not kept go back to 0, not 2, so the next reference decodes them afresh
        // and gets its own mutable copy rather than sharing one.
        state[index] = ok && keep ? 2 : 0;
        if (ok && keep) cache[index] = out;
        return ok;
    }

    // Dispatches on the high nibble of the marker; the low nibble is a size or count for most
    // kinds. keep arrives true and is cleared for results that must not be shared between
    // references.
    bool decodeAt(uint64_t index, Value& out, bool& keep) {
        uint64_t pos = 0;
        if (!objectOffset(index, pos)) return false;
        uint8_t marker = byteAt(static_cast<size_t>(pos));
        uint8_t high = marker >> 4, low = marker & 0x0F;
        switch (high) {
            case 0x0:
                if (marker == 0x00) out = Value::null();
                else if (marker == 0x08) out = Value::boolean(false);
                else if (marker == 0x09) out = Value::boolean(true);
                else return fail("Unknown object type");
                return true;
            case 0x1: return integer(pos, low, out);
            case 0x2: {
                uint64_t bits = 0;
                if (low == 2) {
                    if (!readUInt(pos + 1, 4, bits, tableOffset)) return false;
                    uint32_t b32 = static_cast<uint32_t>(bits);
                    float f;
                    // Copies the bit pattern; a cast would convert the integer's numeric value
                    // instead.
                    std::memcpy(&f, &b32, 4);
                    out = Value::realFloat(f);
                    return true;
                }
                if (low != 3) return fail("Bad real size");
                if (!readUInt(pos + 1, 8, bits, tableOffset)) return false;
                double d;
                std::memcpy(&d, &bits, 8);
                out = Value::real(d);
                return true;
            }
            case 0x3: {
                uint64_t bits = 0;
                if (marker != 0x33 || !readUInt(pos + 1, 8, bits, tableOffset)) return fail("Bad date");
                double d;
                std::memcpy(&d, &bits, 8);
                // The stored number counts seconds from the start of 2001, and the sum counts from
                // 1970.
                out = Value::date(d + kSecondsFrom1970To2001);
                return true;
            }
            case 0x4: {
                uint64_t n = 0;
                std::string_view bytes;
                if (!count(pos, low, n) || !span(pos, n, 1, bytes)) return false;
                out = Value::data(Bytes(bytes.begin(), bytes.end()), options.mutableLeaves);
                keep = !options.mutableLeaves;
                return true;
            }
            case 0x5: {  // ASCII; stray high bytes read as Latin-1
                uint64_t n = 0;
                std::string_view bytes;
                if (!count(pos, low, n) || !span(pos, n, 1, bytes)) return false;
                std::string text;
                text.reserve(bytes.size());
                for (unsigned char c : bytes) NSString::appendCodePoint(text, c);
                out = Value::string(std::move(text));
                return true;
            }
            case 0x6: {  // UTF-16, big-endian; lone surrogates become U+FFFD
                uint64_t n = 0;
                std::string_view bytes;
                // n counts 16-bit units, not bytes, hence the unit of 2.
                if (!count(pos, low, n) || !span(pos, n, 2, bytes)) return false;
                out = Value::string(utf16(bytes));
                return true;
            }
            case 0x8: {
                uint64_t uid = 0;
                // The low nibble is the byte count less one: 0x80 is followed by one byte, 0x81 by
                // two. Nibbles above 7 ask for more than 8 bytes, which readUInt() refuses.
                if (!readUInt(pos + 1, low + 1u, uid, tableOffset)) return false;
                // A larger number would turn negative in the signed cast below.
                if (uid > static_cast<uint64_t>(INT64_MAX)) return fail("Reference number too large");
                out = D({{"CF$UID", Value::integer(static_cast<int64_t>(uid))}});
                return true;
            }
            case 0xA:
            case 0xB:
            case 0xC: {
                uint64_t n = 0;
                std::vector<uint64_t> members;
                if (!count(pos, low, n) || !refs(pos, n, members)) return false;
                std::vector<Value> items(members.size());
                for (size_t i = 0; i < members.size(); ++i) {
                    if (!decode(members[i], items[i])) return false;
                }
                // Set once the members are done. They settle their own keep flags, so immutable
                // strings inside a mutable array are still shared.
                keep = !options.mutableContainers;
                if (high == 0xA) {
                    out = options.mutableContainers ? Value::mutableArray(std::move(items))
                                                    : Value::array(std::move(items));
                } else {
                    out =
                        options.mutableContainers ? Value::mutableSet(std::move(items)) : Value::set(std::move(items));
                }
                return true;
            }
            case 0xD: {
                uint64_t n = 0;
                std::vector<uint64_t> keyRefs, valueRefs;
                if (!count(pos, low, n) || !refs(pos, n, keyRefs)) return false;
                // All key references come first, then all value references in the same order. With
                // 3 entries and 2-byte references the values start 6 bytes after the keys. The
                // refs() call above has already bounded n * refSize.
                if (!refs(pos + n * refSize, n, valueRefs)) return false;
                std::vector<std::pair<Value, Value>> entries(keyRefs.size());
                for (size_t i = 0; i < keyRefs.size(); ++i) {
                    if (!decode(keyRefs[i], entries[i].first)) return false;
                    // Checked before the value is read, so a bad key ends the read without
                    // decoding what it maps to.
                    if (!entries[i].first.isString()) return fail("Dictionary key is not a string");
                    if (!decode(valueRefs[i], entries[i].second)) return false;
                }
                keep = !options.mutableContainers;
                out = SerializationSupport::dictionaryFromEntries(std::move(entries), options.mutableContainers);
                return true;
            }
            default: return fail("Unknown object type");
        }
    }

    // The width is 2 to the power of low: 0 to 3 give 1, 2, 4 and 8 bytes, and 4 gives 16.
    bool integer(uint64_t pos, uint8_t low, Value& out) {
        if (low > 4) return fail("Bad integer size");
        if (low == 4) {  // 128-bit: only values that fit 64 bits are read
            uint64_t hi = 0, lo = 0;
            if (!readUInt(pos + 1, 8, hi, tableOffset) || !readUInt(pos + 9, 8, lo, tableOffset)) return false;
            // With an empty upper half the number is not negative. 2^63 - 1 still becomes a signed
            // integer, while 2^63 needs the unsigned form.
            if (hi == 0) {
                out = lo > static_cast<uint64_t>(INT64_MAX) ? Value::unsignedInteger(lo)
                                                            : Value::integer(static_cast<int64_t>(lo));
                return true;
            }
            // An upper half of all ones with the top bit of lo set is a negative 64-bit number,
            // sign-extended. All ones in both halves gives -1.
            if (hi == ~uint64_t{0} && (lo >> 63)) {
                out = Value::integer(static_cast<int64_t>(lo));
                return true;
            }
            return fail("Integer too large");
        }
        uint64_t v = 0;
        if (!readUInt(pos + 1, 1u << low, v, tableOffset)) return false;
        // Shorter widths were zero-extended by readUInt(), so a single byte FF reads as 255, while
        // eight bytes of FF read as -1.
        out = Value::integer(static_cast<int64_t>(v));  // 8-byte values are signed
        return true;
    }

    static std::string utf16(std::string_view bytes) {
        std::string out;
        out.reserve(bytes.size());
        auto unit = [&](size_t i) {
            // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended where char
            // is signed.
            return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) << 8 | static_cast<uint8_t>(bytes[i + 1]));
        };
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            uint32_t c = unit(i);
            // A high surrogate is joined only with a whole low surrogate after it. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra i += 2 steps over the second
            // unit; without it that unit would be appended again as a lone surrogate.
            if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
                uint32_t lowUnit = unit(i + 2);
                if (lowUnit >= 0xDC00 && lowUnit <= 0xDFFF) {
                    NSString::appendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (lowUnit - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            NSString::appendCodePoint(out, c);  // a lone surrogate becomes U+FFFD
        }
        return out;
    }
};

}  // namespace

Value read(std::string_view bytes, const ReadOptions& options, std::string& reason) {
    // Has to be emptied first, because fail() does not replace a reason that is already there.
    reason.clear();
    if (bytes.substr(0, 8) != "bplist00") {
        reason = "Not a binary property list";
        return {};
    }
    Reader r{bytes, options, reason};
    if (!r.header()) return {};
    Value out;
    // On failure out may hold part of a result, so an empty Value is returned in its place.
    if (!r.decode(r.topObject, out)) return {};
    return out;
}

}  // namespace BinaryPropertyList
