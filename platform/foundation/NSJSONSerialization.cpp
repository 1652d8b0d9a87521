#include "platform/foundation/NSJSONSerialization.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSString.h"
#include "platform/foundation/SerializationSupport.h"
#include "platform/runtime/ValueStorage.h"

namespace {

using SerializationSupport::fail;

// --- errors -------------------------------------------------------------------

// --- input encodings ----------------------------------------------------------

enum class Encoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

// Detects the encoding from a byte-order mark or, as JSON text starts with
// ASCII, from where the zero bytes of the first characters lie. `bomLength`
// receives the length of a mark to skip.
Encoding detectEncoding(std::string_view in, size_t& bomLength) {
    auto b = [&](size_t i) { return i < in.size() ? static_cast<uint8_t>(in[i]) : 0x100; };
    bomLength = 0;
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        bomLength = 3;
        return Encoding::UTF8;
    }
    if (b(0) == 0x00 && b(1) == 0x00 && b(2) == 0xFE && b(3) == 0xFF) {
        bomLength = 4;
        return Encoding::UTF32BE;
    }
    if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0x00 && b(3) == 0x00) {
        bomLength = 4;
        return Encoding::UTF32LE;
    }
    if (b(0) == 0xFE && b(1) == 0xFF) {
        bomLength = 2;
        return Encoding::UTF16BE;
    }
    if (b(0) == 0xFF && b(1) == 0xFE) {
        bomLength = 2;
        return Encoding::UTF16LE;
    }
    if (in.size() >= 4) {
        if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) != 0) return Encoding::UTF32BE;
        if (b(0) != 0 && b(1) == 0 && b(2) == 0 && b(3) == 0) return Encoding::UTF32LE;
    }
    if (in.size() >= 2) {
        if (b(0) == 0 && b(1) != 0) return Encoding::UTF16BE;
        if (b(0) != 0 && b(1) == 0) return Encoding::UTF16LE;
    }
    return Encoding::UTF8;
}

// Converts UTF-16/32 text to UTF-8; false on a truncated unit, a lone
// surrogate or a code point out of range.
bool toUTF8(std::string_view in, Encoding enc, std::string& out) {
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(in[i])); };
    out.clear();
    out.reserve(in.size());
    if (enc == Encoding::UTF32LE || enc == Encoding::UTF32BE) {
        if (in.size() % 4) return false;
        for (size_t i = 0; i < in.size(); i += 4) {
            uint32_t c = enc == Encoding::UTF32BE ? byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3)
                                                  : byte(i + 3) << 24 | byte(i + 2) << 16 | byte(i + 1) << 8 | byte(i);
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            NSString::appendCodePoint(out, c);
        }
        return true;
    }
    if (in.size() % 2) return false;
    auto unit = [&](size_t i) {
        return enc == Encoding::UTF16BE ? (byte(i) << 8 | byte(i + 1)) : (byte(i + 1) << 8 | byte(i));
    };
    for (size_t i = 0; i < in.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 4 > in.size()) return false;
            uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        NSString::appendCodePoint(out, c);
    }
    return true;
}

// --- integers beyond 64 bits ----------------------------------------------------

// The parser refuses integer literals that do not fit 64 bits; the platform
// reads them as reals. Rewrites every such literal outside strings as a real
// ("…0" -> "…0.0") so that a second parse accepts it. Returns false when no
// literal needed it (the number error lies elsewhere).
bool widenHugeIntegers(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size() + 16);
    bool changed = false;
    size_t i = 0;
    while (i < in.size()) {
        char c = in[i];
        if (c == '"') {
            size_t j = i + 1;
            while (j < in.size() && in[j] != '"') j += in[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, in.size());
            out.append(in.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t j = i + (c == '-' ? 1 : 0);
            size_t digitsStart = j;
            while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
            size_t digits = j - digitsStart;
            bool isInteger = j >= in.size() || (in[j] != '.' && in[j] != 'e' && in[j] != 'E');
            out.append(in.substr(i, j - i));
            if (isInteger && digits >= 19) {
                std::string_view d = in.substr(digitsStart, digits);
                bool fits;
                if (c == '-') {
                    int64_t v;
                    fits = std::from_chars(in.data() + i, in.data() + j, v).ec == std::errc();
                } else {
                    uint64_t v;
                    fits = std::from_chars(d.data(), d.data() + d.size(), v).ec == std::errc();
                }
                if (!fits) {
                    out += ".0";
                    changed = true;
                }
            }
            i = j;  // a lone '-' moves on by one
            continue;
        }
        out += c;
        ++i;
    }
    return changed;
}

// --- building Values ------------------------------------------------------------

// The tape is the parser's internal layout: refuse to build against another
// major version rather than misread it.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3, "the JSON reader walks the 3.x tape layout");

using Kind = Value::Kind;

// A text's first and last 8 bytes (overlapping): with its length, the whole
// of a text of up to 16 bytes, and enough to tell most unequal longer ones
// apart before comparing them in full.
struct ShortText {
    uint64_t head = 0, tail = 0;

    static ShortText of(std::string_view s) {
        const char* p = s.data();
        size_t n = s.size();
        ShortText t;
        if (n >= 8) {
            std::memcpy(&t.head, p, 8);
            std::memcpy(&t.tail, p + n - 8, 8);
        } else if (n >= 4) {
            uint32_t x, y;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            t.head = x;
            t.tail = y;
        } else if (n > 0) {
            t.head = static_cast<uint8_t>(p[0]) | static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 |
                     static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16;
        }
        return t;
    }
};

inline uint64_t mixWords(uint64_t a, uint64_t b) {
    uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 31);
}

// The first 16 bytes of a text's record in the parser's string buffer (its
// 32-bit length, then up to kHeadText of its bytes), the bytes past the
// record masked off: for texts of up to kHeadText bytes, equal heads mean
// equal texts, told without a branch on the length. The buffer keeps padding
// past its last record, so the 16 bytes can always be read.
static_assert(std::endian::native == std::endian::little, "heads are read as little-endian words");
struct Head {
    static constexpr uint32_t kHeadText = 12;
    uint64_t lo = 0, hi = 0;

    static Head at(const uint8_t* record, uint32_t length) {
        Head h = bytesAt(record);
        const Head& m = maskFor(length);
        h.lo &= m.lo;
        h.hi &= m.hi;
        return h;
    }
    // The mask that keeps the head of a text of `length` bytes.
    static const Head& maskFor(uint32_t length) {
        static constexpr auto masks = [] {
            std::array<Head, 17> m{};
            for (unsigned bytes = 0; bytes <= 16; ++bytes) {
                unsigned low = bytes < 8 ? bytes : 8, high = bytes > 8 ? bytes - 8 : 0;
                m[bytes].lo = low == 0 ? 0 : ~uint64_t(0) >> (64 - 8 * low);
                m[bytes].hi = high == 0 ? 0 : ~uint64_t(0) >> (64 - 8 * high);
            }
            return m;
        }();
        return masks[length < kHeadText ? length + 4 : 16];
    }
    // Whether the record starts as `head`, a head under `mask`: the mask
    // keeps the length whole, so a text of another length never matches.
    // Needs no length first, so that the record and the known head load
    // at once.
    static bool matches(const uint8_t* record, const Head& head, const Head& mask) {
        Head h = bytesAt(record);
        return (h.lo & mask.lo) == head.lo && (h.hi & mask.hi) == head.hi;
    }
    static Head bytesAt(const uint8_t* record) {
        Head h;
        std::memcpy(&h.lo, record, 8);
        std::memcpy(&h.hi, record + 8, 8);
        return h;
    }
    bool operator==(const Head& o) const { return lo == o.lo && hi == o.hi; }
    uint64_t hash() const { return mixWords(lo, hi); }
};

// Texts of keys and labels are short: comparing them in place beats a call.
inline __attribute__((always_inline)) bool sameText(std::string_view a, std::string_view b) {
    size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    auto load8 = [](const char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    auto load4 = [](const char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (load8(x + i) != load8(y + i)) return false;
        return load8(x + n - 8) == load8(y + n - 8);
    }
    if (n >= 4) return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// Keys of objects, shared by every reader of the process: replies repeat a
// small vocabulary of keys, so each key of up to kMaxKeyBytes gets one string
// node, made once and kept for the process's life (trees borrow it, copies
// count on it). At most kMaxKeys keys (some 400 KB); once the table is full,
// further keys are made per document, in the document's tree. Safe from any
// thread; a reader reaches it only for a key its own thread has not met.
class SharedKeys {
public:
    static constexpr size_t kMaxKeys = NSJSONSerialization::kMaxSharedKeys;
    static constexpr size_t kMaxKeyBytes = NSJSONSerialization::kMaxSharedKeyBytes;

    // Outlives every thread that may still hold a tree.
    static SharedKeys& instance() {
        static auto* keys = new SharedKeys;
        return *keys;
    }

    // The shared node of `text`, or null when the text is too long or the
    // table is full.
    StringStorage* intern(std::string_view text) {
        if (text.size() > kMaxKeyBytes) return nullptr;
        std::lock_guard lock(mutex_);
        auto it = nodes_.find(text);
        if (it != nodes_.end()) return it->second;
        if (nodes_.size() >= kMaxKeys) {
            full_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        // Its first count is the table's and is never given back.
        auto* node = new OwnedStringStorage(text);
        nodes_.emplace(std::string_view(node->text), node);
        return node;
    }
    // True once a key was refused for want of room (it never gets any).
    bool full() const { return full_.load(std::memory_order_relaxed); }
    size_t size() {
        std::lock_guard lock(mutex_);
        return nodes_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string_view, StringStorage*> nodes_;
    std::atomic<bool> full_{false};
};

// The tables the builder keeps on a thread from one document to the next.
// The thread's view of the shared keys and the shapes of its objects stay
// for the thread's life; what belongs to one document (its own keys, its
// recent texts) carries the serial of the document that wrote it, and a new
// document takes a new serial, so that a small document pays for no
// allocation and no clearing. Bounded by the shared keys' bound plus
// kMaxDocKeys (some 400 KB at most, touched as used).
struct BuilderTables {
    static constexpr size_t kMaxDocKeys = 4096;
    static constexpr uint32_t kDocKeys = SharedKeys::kMaxKeys;  // index of a document's first own key
    static constexpr size_t kShapeDepth = 16;
    static constexpr size_t kShapeWidth = 32;
    static constexpr unsigned kMaxRecentBits = 10;
    static constexpr uint32_t kNoKey = ~uint32_t(0);

    // Shared keys take indexes from 0, a document's own keys from kDocKeys.
    struct Key {
        Head head;              // the key's length and first bytes
        Head mask;              // Head::maskFor its length
        std::string_view text;  // the key Value's own text
        ValueNode* node;        // the key Value's node
        uint32_t stamp;         // the last check of an object's keys that met it
    };
    struct KeySlot {
        uint32_t serial = 0;
        uint32_t key = 0;
    };
    // Half a cache line. A text of up to Head::kHeadText bytes is told by its
    // head, a longer one by its ShortText words (and compared in full past 16
    // bytes).
    struct RecentText {
        uint64_t a = 0, b = 0;
        StringStorage* node = nullptr;
        uint32_t length = 0;
        uint32_t serial = 0;
    };
    // The keys last met at each position of an object at one depth (key + 1,
    // 0 for none), and how many leading ones are known to be distinct.
    struct Shape {
        uint32_t serial = 0;
        uint32_t verified = 0;
        uint32_t keys[kShapeWidth];
    };

    // Raw room for every key (untouched room costs no memory), so that the
    // builder may hold on to the entries.
    Key* keys = static_cast<Key*>(::operator new(sizeof(Key) * (kDocKeys + kMaxDocKeys)));
    uint32_t sharedCount = 0;
    uint32_t docCount = 0;
    std::vector<uint32_t> sharedSlots = std::vector<uint32_t>(64);  // open addressing, key + 1; a power of two
    std::vector<KeySlot> docSlots = std::vector<KeySlot>(64);       // the same over this document's keys
    bool sharedFull = false;                                        // the shared table refused a key for want of room
    std::vector<RecentText> recent;
    unsigned recentBits = 0;  // this document's share of `recent`
    Shape shapes[kShapeDepth];
    uint32_t shapeSerial = 1;
    bool shapesStale = false;  // they name keys of a document that went
    uint32_t serial = 0;
    uint32_t checks = 0;  // serial of the checks of an object's keys

    BuilderTables() = default;
    ~BuilderTables() { ::operator delete(keys); }
    BuilderTables(const BuilderTables&) = delete;
    BuilderTables& operator=(const BuilderTables&) = delete;

    void begin(size_t inputBytes) {
        if (++serial == 0) {  // wrapped: old entries could pass for new ones
            for (KeySlot& s : docSlots) s = {};
            for (RecentText& r : recent) r = {};
            serial = 1;
        }
        if (shapesStale) {
            shapesStale = false;
            if (++shapeSerial == 0) {
                for (Shape& s : shapes) s.serial = 0;
                shapeSerial = 1;
            }
        }
        // The share of the table of recent texts grows with the document, so
        // that a small reply does not spread over a large one.
        recentBits = 4;
        while (recentBits < kMaxRecentBits && (size_t(256) << recentBits) < inputBytes) ++recentBits;
        if (recent.size() < (size_t(1) << recentBits)) recent.resize(size_t(1) << recentBits);
    }
    // Forgets the document's own keys (they lie in its tree).
    void end() {
        if (docCount) shapesStale = true;
        docCount = 0;
    }

    Shape& shape(size_t depth) {
        Shape& s = shapes[depth];
        if (s.serial != shapeSerial) {
            s.serial = shapeSerial;
            s.verified = 0;
            std::memset(s.keys, 0, sizeof s.keys);
        }
        return s;
    }

    // The thread's index of a shared key, or kNoKey.
    uint32_t findShared(const Head& head, std::string_view text) const {
        size_t mask = sharedSlots.size() - 1;
        for (size_t i = head.hash() & mask;; i = (i + 1) & mask) {
            uint32_t k = sharedSlots[i];
            if (!k) return kNoKey;
            const Key& candidate = keys[k - 1];
            if (candidate.head == head && (text.size() <= Head::kHeadText || sameText(candidate.text, text)))
                return k - 1;
        }
    }

    // Asks the shared table for the key; its index here, or kNoKey when
    // refused.
    uint32_t addShared(const Head& head, std::string_view text) {
        if (sharedFull || text.size() > SharedKeys::kMaxKeyBytes) return kNoKey;
        StringStorage* node = SharedKeys::instance().intern(text);
        if (!node) {
            sharedFull = SharedKeys::instance().full();
            return kNoKey;
        }
        uint32_t k = sharedCount++;
        new (&keys[k]) Key{head, Head::maskFor(uint32_t(text.size())), node->text, node, 0};
        if (size_t(sharedCount) * 2 > sharedSlots.size()) {
            std::vector<uint32_t> slots(sharedSlots.size() * 2);
            for (uint32_t j = 0; j < sharedCount; ++j) place(slots, keys[j].head, j + 1);
            sharedSlots.swap(slots);
        } else {
            place(sharedSlots, head, k + 1);
        }
        return k;
    }

    // Doubles the document's key slots, keeping its keys.
    void growDocSlots() {
        std::vector<KeySlot> slots(docSlots.size() * 2);
        size_t mask = slots.size() - 1;
        for (uint32_t k = 0; k < docCount; ++k) {
            size_t i = keys[kDocKeys + k].head.hash() & mask;
            while (slots[i].serial == serial) i = (i + 1) & mask;
            slots[i] = {serial, kDocKeys + k};
        }
        docSlots.swap(slots);
    }

private:
    static void place(std::vector<uint32_t>& slots, const Head& head, uint32_t entry) {
        size_t mask = slots.size() - 1;
        size_t i = head.hash() & mask;
        while (slots[i]) i = (i + 1) & mask;
        slots[i] = entry;
    }
};

// Builds the Values of one document from the parser's tape: one 64-bit word
// per value (its kind in the top byte), a second word for numbers, strings as
// offsets into the parser's string buffer (a 32-bit length, the bytes, a NUL),
// and arrays and objects opening with a word that holds their member count
// (saturated at 0xFFFFFF) and the position after their closing word.
//
// The tree is laid out in one arena (see ValueStorage.h): its containers
// hold borrowed handles, and texts and member lists sit inside the arena, so
// that building and freeing it cost no counting and no allocation per node;
// keys are the shared ones where they can be. With mutable containers the
// same tree's containers are handed out mutable: each is copied out of the
// arena when it is first changed.
class TreeBuilder {
public:
    // `tables` must have begun this document.
    TreeBuilder(const simdjson::dom::document& doc, BuilderTables& tables, ValueArena* arena, bool mutableContainers)
        : tape_(doc.tape.get()),
          strings_(doc.string_buf.get()),
          tables_(tables),
          arena_(arena),
          mutable_(mutableContainers),
          keys_(tables.keys),
          recent_(tables.recent.data()),
          recentBits_(tables.recentBits),
          serial_(tables.serial) {}
    ~TreeBuilder() { delete arena_; }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    Value build() {
        Value root;
        fill(&root, 1, 0);  // the root follows the tape's opening word
        ValueNode* node = ValueAccess::node(root);
        if (!node) return root;  // a scalar: the arena holds nothing it needs
        // The arena's first count becomes the root's handle.
        Value result = ValueAccess::adopt(root.kind(), node, root.isMutable());
        arena_ = nullptr;
        return result;
    }

    // The node memory the tree of a document will take, guessed from its
    // tape: a member slot per word (two words per number or container, one
    // per key and per other value), plus the texts. Strings on the tape are
    // fewer than its words, and their texts take no more than the input.
    static size_t expectedArenaBytes(const simdjson::dom::document& doc, size_t inputBytes) {
        size_t words = static_cast<size_t>(doc.tape[0] & kPayload) + 1;
        return words * sizeof(Value) + inputBytes / 2;
    }

private:
    using Key = BuilderTables::Key;
    static constexpr uint64_t kPayload = 0x00FFFFFFFFFFFFFFULL;
    static constexpr uint32_t kCountSaturated = 0xFFFFFF;
    static constexpr size_t kShortText = 64;
    static constexpr size_t kShapeDepth = BuilderTables::kShapeDepth;
    static constexpr size_t kShapeWidth = BuilderTables::kShapeWidth;
    static constexpr uint32_t kNoKey = BuilderTables::kNoKey;

    static char type(uint64_t word) { return static_cast<char>(word >> 56); }
    static size_t after(uint64_t word) { return static_cast<uint32_t>(word); }  // of a container
    static uint32_t countIn(uint64_t word) { return static_cast<uint32_t>(word >> 32) & kCountSaturated; }

    template <class T>
    T next(size_t i) const {
        T v;
        std::memcpy(&v, &tape_[i + 1], sizeof v);
        return v;
    }

    // The record of a string on the tape: a 32-bit length, the bytes, a NUL.
    const uint8_t* record(uint64_t word) const { return strings_ + (word & kPayload); }
    static uint32_t lengthOf(const uint8_t* record) {
        uint32_t length;
        std::memcpy(&length, record, sizeof length);
        return length;
    }
    static std::string_view textOf(const uint8_t* record) {
        return std::string_view(reinterpret_cast<const char*>(record + 4), lengthOf(record));
    }

    Value string(const uint8_t* record) { return borrowString(arenaString(record)); }
    static Value borrowString(ValueNode* node) { return ValueAccess::borrow(Kind::String, node); }

    // Replies repeat short texts (states, names, labels, notes): equal ones
    // share one immutable node, found through a small table of recent texts.
    StringStorage* arenaString(const uint8_t* record) {
        uint32_t length = lengthOf(record);
        std::string_view s(reinterpret_cast<const char*>(record + 4), length);
        if (length > kShortText) return arena_->makeString(s);
        uint64_t a, b;
        if (length <= Head::kHeadText) {
            Head h = Head::at(record, length);
            a = h.lo;
            b = h.hi;
        } else {
            ShortText t = ShortText::of(s);
            a = t.head;
            b = t.tail;
        }
        BuilderTables::RecentText& slot = recent_[mixWords(a, b) >> (64 - recentBits_)];
        if (slot.serial == serial_ && slot.a == a && slot.b == b && slot.length == length &&
            (length <= 16 || sameText(slot.node->text, s)))
            return slot.node;
        return newArenaString(s, slot, a, b);
    }

    __attribute__((noinline, flatten)) StringStorage* newArenaString(std::string_view s,
                                                                     BuilderTables::RecentText& slot, uint64_t a,
                                                                     uint64_t b) {
        StringStorage* node = arena_->makeString(s);
        slot.a = a;
        slot.b = b;
        slot.length = static_cast<uint32_t>(s.size());
        slot.node = node;
        slot.serial = serial_;
        return node;
    }

    // Replies repeat the same keys in every record: one Value per distinct
    // key. Records of one shape meet their keys in the same order, so the
    // key last seen at this depth and position is tried before the table.
    // `hit` tells whether it was.
    uint32_t key(const uint8_t* record, BuilderTables::Shape* shape, size_t position, bool& hit) {
        if (shape && position < kShapeWidth) {
            uint32_t last = shape->keys[position];
            if (last) {
                const Key& known = keys_[last - 1];
                if (Head::matches(record, known.head, known.mask) &&
                    (known.text.size() <= Head::kHeadText || sameText(known.text, textOf(record))))
                    return last - 1;
            }
        }
        hit = false;
        return keyFromTable(record, Head::at(record, lengthOf(record)), shape, position);
    }

    __attribute__((noinline)) uint32_t keyFromTable(const uint8_t* record, const Head& head,
                                                    BuilderTables::Shape* shape, size_t position) {
        uint32_t* remembered = nullptr;
        if (shape && position < kShapeWidth) {
            remembered = &shape->keys[position];
            // The keys from this position on are no longer those checked.
            shape->verified = std::min<uint32_t>(shape->verified, static_cast<uint32_t>(position));
        }
        std::string_view k = textOf(record);
        uint32_t found = tables_.findShared(head, k);
        if (found == kNoKey) found = tables_.addShared(head, k);
        if (found == kNoKey) found = docKey(head, k);
        if (remembered) *remembered = found == kNoKey ? 0 : found + 1;
        return found;
    }

    // A key the shared table does not hold, made once in this document.
    uint32_t docKey(const Head& head, std::string_view k) {
        auto& slots = tables_.docSlots;
        size_t mask = slots.size() - 1;
        for (size_t i = head.hash() & mask;; i = (i + 1) & mask) {
            BuilderTables::KeySlot& slot = slots[i];
            if (slot.serial != serial_) {  // free: the key is new
                if (tables_.docCount >= BuilderTables::kMaxDocKeys) return kNoKey;
                StringStorage* node = arena_->makeString(k);
                uint32_t found = BuilderTables::kDocKeys + tables_.docCount++;
                new (&keys_[found]) Key{head, Head::maskFor(uint32_t(k.size())), node->text, node, 0};
                slot = {serial_, found};
                if (size_t(tables_.docCount) * 2 > slots.size()) tables_.growDocSlots();
                return found;
            }
            const Key& candidate = keys_[slot.key];
            if (candidate.head == head && (k.size() <= Head::kHeadText || sameText(candidate.text, k))) return slot.key;
        }
    }

    // Builds the value at tape position `i` into `out` (raw memory, or a nil
    // Value, which needs no destroying); returns the position after it.
    // Scalars and strings are built here, in the loops of the containers, so
    // that only containers cost a call.
    __attribute__((always_inline)) size_t fill(Value* out, size_t i, size_t depth) {
        uint64_t word = tape_[i];
        switch (type(word)) {
            case '"': new (out) Value(string(record(word))); return i + 1;
            case 'l': new (out) Value(Value::integer(next<int64_t>(i))); return i + 2;
            case 'u': {
                uint64_t u = next<uint64_t>(i);
                if (u <= static_cast<uint64_t>(INT64_MAX)) new (out) Value(Value::integer(static_cast<int64_t>(u)));
                else new (out) Value(Value::unsignedInteger(u));
                return i + 2;
            }
            case 'd': new (out) Value(Value::real(next<double>(i))); return i + 2;
            case 't': new (out) Value(Value::boolean(true)); return i + 1;
            case 'f': new (out) Value(Value::boolean(false)); return i + 1;
            case '[': return array(out, i, depth);
            case '{': return object(out, i, depth);
            default: new (out) Value(Value::null()); return i + 1;
        }
    }

    // Members of the container opening at `i`, counted when the parser's
    // count saturated.
    size_t membersOf(size_t i, size_t perMember) const {
        uint64_t word = tape_[i];
        if (countIn(word) < kCountSaturated) return countIn(word);
        size_t n = 0;
        for (size_t j = i + 1, end = after(word) - 1; j < end; ++n)
            for (size_t k = 0; k < perMember; ++k) j = skip(j);
        return n;
    }
    size_t skip(size_t j) const {
        uint64_t word = tape_[j];
        switch (type(word)) {
            case '[':
            case '{': return after(word);
            case 'l':
            case 'u':
            case 'd': return j + 2;
            default: return j + 1;
        }
    }

    __attribute__((noinline)) size_t array(Value* out, size_t i, size_t depth) {
        size_t end = after(tape_[i]) - 1;  // the closing word
        size_t j = i + 1;
        size_t n = membersOf(i, 1);
        // Members are laid out right after the array and built in place.
        void* raw;
        new (out) Value(ValueAccess::borrow(Kind::Array, arena_->makeArray(n, raw), mutable_));
        Value* members = static_cast<Value*>(raw);
        while (j < end) j = fill(members++, j, depth + 1);
        return end + 1;
    }

    __attribute__((noinline)) size_t object(Value* out, size_t i, size_t depth) {
        size_t end = after(tape_[i]) - 1;
        size_t j = i + 1;
        size_t n = membersOf(i, 2);
        BuilderTables::Shape* shape = depth < kShapeDepth ? &tables_.shape(depth) : nullptr;
        void* raw;
        DictionaryNode* node = arena_->makeDictionary(n, raw);
        new (out) Value(ValueAccess::borrow(Kind::Dictionary, node, mutable_));
        auto* entries = static_cast<std::pair<Value, Value>*>(raw);
        bool allHit = true;
        bool allShared = true;
        size_t position = 0;
        for (std::pair<Value, Value>* entry = entries; j < end; ++entry) {
            const uint8_t* k = record(tape_[j++]);
            uint32_t shared = key(k, shape, position++, allHit);
            allShared &= shared != kNoKey;
            // Raw memory: a pair of nils, which need no destroying, then key
            // and value built over them (moving Values through the stack
            // stalls on store forwarding).
            new (entry) std::pair<Value, Value>();
            if (shared == kNoKey) new (&entry->first) Value(string(k));
            else new (&entry->first) Value(borrowString(keys_[shared].node));
            j = fill(&entry->second, j, depth + 1);
        }
        // An object whose keys are, in order, those of the last checked one
        // at its depth (or fewer) cannot repeat a key.
        bool known = allHit && shape && n <= shape->verified;
        if (!known) {
            // All keys shared and within the shape slots: those slots now hold
            // exactly this object's keys, in order. Otherwise merging finds out.
            bool inSlots = allShared && shape && n <= kShapeWidth;
            if (!inSlots || repeatsAKey(*shape, n)) {
                size_t kept = mergeRepeatedKeys(entries, n);
                node->count = kept;
            }
        }
        return end + 1;
    }

    // Whether the first `n` keys of the shape repeat one (each check stamps
    // the keys it meets with its own serial). When they do not, later objects
    // meeting the same keys in the same slots need no check.
    bool repeatsAKey(BuilderTables::Shape& shape, size_t n) {
        uint32_t serial = ++tables_.checks;
        bool repeats = false;
        for (size_t i = 0; i < n; ++i) {
            Key& k = keys_[shape.keys[i] - 1];
            if (k.stamp == serial) repeats = true;
            else k.stamp = serial;
        }
        if (!repeats) shape.verified = static_cast<uint32_t>(n);
        return repeats;
    }

    // A repeated key keeps its first position and takes the last value.
    // Returns how many entries remain at the front.
    static size_t mergeRepeatedKeys(std::pair<Value, Value>* entries, size_t count) {
        size_t kept = 0;
        std::unordered_map<std::string_view, size_t> seen;
        seen.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            auto [it, isNew] = seen.emplace(entries[i].first.str(), kept);
            if (!isNew) {
                entries[it->second].second = std::move(entries[i].second);
                continue;
            }
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
        return kept;
    }

    const uint64_t* tape_;
    const uint8_t* strings_;
    BuilderTables& tables_;
    ValueArena* arena_;
    bool mutable_;  // containers are handed out mutable
    Key* keys_;     // tables_.keys, which never moves
    BuilderTables::RecentText* recent_;
    unsigned recentBits_;
    uint32_t serial_;
};

std::string describeParseError(simdjson::error_code err) {
    switch (err) {
        case simdjson::EMPTY: return "Unable to parse empty data.";
        case simdjson::DEPTH_ERROR: return "Too many nested arrays or dictionaries.";
        case simdjson::NUMBER_ERROR: return "Invalid number.";
        case simdjson::STRING_ERROR:
        case simdjson::UNESCAPED_CHARS:
        case simdjson::UNCLOSED_STRING: return "Invalid string.";
        case simdjson::UTF8_ERROR: return "Unable to convert data to string.";
        case simdjson::T_ATOM_ERROR:
        case simdjson::F_ATOM_ERROR:
        case simdjson::N_ATOM_ERROR: return "Invalid literal.";
        case simdjson::MEMALLOC: return "Out of memory.";
        default: return std::string("Invalid JSON text: ") + simdjson::error_message(err) + ".";
    }
}

// --- the reader of a thread ---------------------------------------------------------

// One per thread, kept from one document to the next: the parser (its tape,
// string buffer and index of structural characters: some 15 bytes per byte
// of capacity, of which a document touches a part), the padded copy of the
// input it reads, and the builder's tables.
//
// What stays with a thread is bounded. A capacity of up to kKeptAlways bytes
// of input stays for the thread's life. Larger capacities stay only while all
// threads' together fit kLargeBudget, and go again at the first document
// after kIdleRelease without one that used a quarter of them; a document that
// does not fit the budget gets its capacity for its own parse only. (Faulting
// a large capacity in again costs far more than parsing into it: keeping it
// across the small replies between two large documents is the point.)
class ThreadReader {
public:
    static constexpr size_t kKeptAlways = size_t(1) << 20;
    static constexpr size_t kLargeBudget = size_t(32) << 20;
    static constexpr std::chrono::seconds kIdleRelease{10};

    ThreadReader() = default;
    ~ThreadReader() { releaseCapacity(); }
    ThreadReader(const ThreadReader&) = delete;
    ThreadReader& operator=(const ThreadReader&) = delete;

    Value read(std::string_view text, uint32_t options, Value* error) {
        simdjson::dom::element root;
        simdjson::error_code err = parse(text, root);
        std::string widened;
        if (err == simdjson::NUMBER_ERROR && widenHugeIntegers(text, widened)) err = parse(widened, root);
        Value result;
        if (err) {
            fail(error, NSJSONSerialization::kReadErrorCode, describeParseError(err));
        } else if (!(options & NSJSONReadingFragmentsAllowed) && !root.is_array() && !root.is_object()) {
            fail(error, NSJSONSerialization::kReadErrorCode,
                 "JSON text did not start with array or object and option to allow fragments not set.");
        } else {
            result = build(text.size(), (options & NSJSONReadingMutableContainers) != 0);
        }
        settle(widened.empty() ? text.size() : widened.size());
        return result;
    }

private:
    simdjson::error_code parse(std::string_view text, simdjson::dom::element& out) {
        if (auto err = reserve(text.size())) return err;
        if (paddingReadable(text)) return parser_.parse(text.data(), text.size(), false).get(out);
        std::memcpy(buffer_.get(), text.data(), text.size());
        std::memset(buffer_.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        return parser_.parse(buffer_.get(), text.size(), false).get(out);
    }

    // The parser reads up to SIMDJSON_PADDING bytes past the text; what they
    // hold does not matter (a scalar at the top is copied before it is
    // read). When they lie on the text's own last page, reading them cannot
    // fault and the text is parsed where it is (copying a large document
    // costs a tenth of its parse); else, and under the sanitizers, which
    // would report the read, it is copied into the padded buffer.
    static bool paddingReadable(std::string_view text) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        constexpr bool kSanitized = true;
#elif defined(__has_feature)
        constexpr bool kSanitized =
            __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer);
#else
        constexpr bool kSanitized = false;
#endif
        if (kSanitized) return false;
        constexpr uintptr_t kPage = 4096;  // the smallest page there is
        uintptr_t end = reinterpret_cast<uintptr_t>(text.data()) + text.size();
        return (end & (kPage - 1)) <= kPage - simdjson::SIMDJSON_PADDING;
    }

    Value build(size_t inputBytes, bool mutableContainers) {
        const simdjson::dom::document& doc = parser_.doc;
        tables_.begin(inputBytes);
        struct End {
            BuilderTables& tables;
            ~End() { tables.end(); }
        } end{tables_};
        auto* arena = ValueArena::make(TreeBuilder::expectedArenaBytes(doc, inputBytes));
        return TreeBuilder(doc, tables_, arena, mutableContainers).build();
    }

    // Room for a document of `bytes`, with some headroom so that documents
    // growing a little at a time do not reallocate each time.
    simdjson::error_code reserve(size_t bytes) {
        if (bytes <= capacity_) return simdjson::SUCCESS;
        size_t capacity = std::max<size_t>(4096, bytes + bytes / 8);
        releaseCapacity();
        buffer_.reset(new (std::nothrow) char[capacity + simdjson::SIMDJSON_PADDING]);
        if (!buffer_) return simdjson::MEMALLOC;
        if (auto err = parser_.allocate(capacity, NSJSONSerialization::kMaxDepth)) return err;
        if (auto err = parser_.doc.allocate(capacity)) return err;
        capacity_ = capacity;
        return simdjson::SUCCESS;
    }

    // Applies the rule on what stays with the thread after a document of
    // `bytes`.
    void settle(size_t bytes) {
        if (capacity_ <= kKeptAlways) return;
        if (counted_ < capacity_ && !count(capacity_ - counted_)) {
            releaseCapacity();
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (bytes >= capacity_ / 4) {
            lastLargeUse_ = now;
        } else if (now - lastLargeUse_ > kIdleRelease) {
            releaseCapacity();
        }
    }

    // Counts `bytes` more of large capacity kept; false when over budget.
    bool count(size_t bytes) {
        size_t now = largeKept().load(std::memory_order_relaxed);
        do {
            if (now + bytes > kLargeBudget) return false;
        } while (!largeKept().compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
        counted_ += bytes;
        return true;
    }

    void releaseCapacity() {
        if (!capacity_) return;
        parser_ = simdjson::dom::parser();
        buffer_.reset();
        capacity_ = 0;
        largeKept().fetch_sub(counted_, std::memory_order_relaxed);
        counted_ = 0;
    }

    // Large capacity kept by all threads.
    static std::atomic<size_t>& largeKept() {
        static std::atomic<size_t> bytes{0};
        return bytes;
    }

    simdjson::dom::parser parser_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;                                 // of parser_ and buffer_ (without the padding)
    size_t counted_ = 0;                                  // of capacity_, in largeKept()
    std::chrono::steady_clock::time_point lastLargeUse_;  // of a large capacity
    BuilderTables tables_;
};

}  // namespace

// --- reading ----------------------------------------------------------------------

Value NSJSONSerialization::JSONObjectWithDataOptionsError(const Value& data, uint32_t options, Value* error) {
    if (!data.isData()) {
        fail(error, kReadErrorCode, data.isNil() ? "No data." : "The input is not data.");
        return {};
    }
    const Bytes& bytes = data.bytes();
    return JSONObjectWithBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options,
                               error);
}

Value NSJSONSerialization::JSONObjectWithBytes(std::string_view bytes, uint32_t options, Value* error) {
    if (bytes.empty()) {
        fail(error, kReadErrorCode, "Unable to parse empty data.");
        return {};
    }
    size_t bom = 0;
    Encoding enc = detectEncoding(bytes, bom);
    bytes.remove_prefix(bom);
    std::string converted;
    if (enc != Encoding::UTF8) {
        if (!toUTF8(bytes, enc, converted)) {
            fail(error, kReadErrorCode, "Unable to convert data to string.");
            return {};
        }
        bytes = converted;
    }
    // Nothing but a byte-order mark is an empty document too (and the reader
    // needs at least one byte: its buffer is made on the first text).
    if (bytes.empty()) {
        fail(error, kReadErrorCode, "Unable to parse empty data.");
        return {};
    }
    thread_local ThreadReader reader;
    return reader.read(bytes, options, error);
}

size_t NSJSONSerialization::sharedKeyCount() { return SharedKeys::instance().size(); }

// --- writing ----------------------------------------------------------------------

namespace {

const char kHex[] = "0123456789abcdef";

void writeString(std::string& out, std::string_view s, bool escapeSlash) {
    out += '"';
    size_t i = 0;
    size_t runStart = 0;
    auto flush = [&](size_t end) { out.append(s.data() + runStart, end - runStart); };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            case '\t': esc = "\\t"; break;
            case '\b': esc = "\\b"; break;
            case '\f': esc = "\\f"; break;
            case '/': esc = escapeSlash ? "\\/" : nullptr; break;
            default: break;
        }
        if (esc) {
            flush(i);
            out += esc;
            runStart = ++i;
            continue;
        }
        if (c < 0x20) {
            flush(i);
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            runStart = ++i;
            continue;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Multi-byte: pass valid sequences through, replace broken ones so
        // that the output is always valid UTF-8.
        size_t len = SerializationSupport::utf8SequenceLength(s, i);
        if (len == 0) {
            flush(i);
            out += "\xEF\xBF\xBD";
            runStart = ++i;
            continue;
        }
        i += len;
    }
    flush(s.size());
    out += '"';
}

void writeDouble(std::string& out, double d) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

struct Writer {
    uint32_t options;
    std::string out;
    std::string reason;

    bool pretty() const { return options & NSJSONWritingPrettyPrinted; }

    void newline(int depth) {
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    bool write(const Value& v, int depth) {
        if (depth > NSJSONSerialization::kMaxDepth) {
            reason = "Too many nested arrays or dictionaries (or a container holds itself).";
            return false;
        }
        switch (v.kind()) {
            case Value::Kind::Null: out += "null"; return true;
            case Value::Kind::Bool: out += v.boolValue() ? "true" : "false"; return true;
            case Value::Kind::Int: out += std::to_string(v.integerValue()); return true;
            case Value::Kind::UInt: out += std::to_string(v.unsignedValue()); return true;
            case Value::Kind::Float:
            case Value::Kind::Double: {
                double d = v.kind() == Value::Kind::Float ? static_cast<double>(v.floatValue()) : v.doubleValue();
                if (!std::isfinite(d)) {
                    reason = std::isnan(d) ? "Invalid number value (NaN) in JSON write"
                                           : "Invalid number value (infinite) in JSON write";
                    return false;
                }
                writeDouble(out, d);
                return true;
            }
            case Value::Kind::Decimal:  // its plain text, exactly
                if (v.decimalParts()->isNaN) {
                    reason = "Invalid number value (NaN) in JSON write";
                    return false;
                }
                out += v.description();
                return true;
            case Value::Kind::String:
                writeString(out, v.str(), !(options & NSJSONWritingWithoutEscapingSlashes));
                return true;
            case Value::Kind::Array: return writeArray(v, depth);
            case Value::Kind::Dictionary: return writeDictionary(v, depth);
            default: reason = "Invalid type in JSON write (" + typeName(v) + ")"; return false;
        }
    }

    static std::string typeName(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Nil: return "nil";
            case Value::Kind::Data: return "NSData";
            case Value::Kind::Date: return "NSDate";
            case Value::Kind::Set: return "NSSet";
            case Value::Kind::IndexSet: return "NSIndexSet";
            case Value::Kind::URL: return "NSURL";
            case Value::Kind::Error: return "NSError";
            default: return "object";
        }
    }

    bool writeArray(const Value& v, int depth) {
        const auto& items = v.items();
        out += '[';
        if (pretty() && items.empty()) {  // the platform leaves a blank line inside
            out += '\n';
            newline(depth);
            out += ']';
            return true;
        }
        bool first = true;
        for (const Value& item : items) {
            if (!first) out += ',';
            first = false;
            if (pretty()) newline(depth + 1);
            if (!write(item, depth + 1)) return false;
        }
        if (pretty()) newline(depth);
        out += ']';
        return true;
    }

    bool writeDictionary(const Value& v, int depth) {
        const auto& entries = v.entries();
        std::vector<const std::pair<Value, Value>*> order;
        order.reserve(entries.size());
        for (const auto& e : entries) {
            if (!e.first.isString()) {
                reason = "Invalid (non-string) key in JSON dictionary";
                return false;
            }
            order.push_back(&e);
        }
        if (options & NSJSONWritingSortedKeys) {
            std::stable_sort(order.begin(), order.end(),
                             [](auto* a, auto* b) { return a->first.str() < b->first.str(); });
        }
        out += '{';
        if (pretty() && order.empty()) {
            out += '\n';
            newline(depth);
            out += '}';
            return true;
        }
        bool first = true;
        for (const auto* e : order) {
            if (!first) out += ',';
            first = false;
            if (pretty()) newline(depth + 1);
            writeString(out, e->first.str(), !(options & NSJSONWritingWithoutEscapingSlashes));
            out += pretty() ? " : " : ":";
            if (!write(e->second, depth + 1)) return false;
        }
        if (pretty()) newline(depth);
        out += '}';
        return true;
    }
};

bool isContainer(const Value& v) { return v.isArray() || v.isDictionary(); }

}  // namespace

std::optional<std::string> NSJSONSerialization::stringWithJSONObject(const Value& object, uint32_t options,
                                                                     Value* error) {
    if (!isContainer(object) && !(options & NSJSONWritingFragmentsAllowed)) {
        fail(error, kWriteErrorCode, "Invalid top-level type in JSON write");
        return std::nullopt;
    }
    Writer w{options, {}, {}};
    if (!w.write(object, 0)) {
        fail(error, kWriteErrorCode, w.reason);
        return std::nullopt;
    }
    return std::move(w.out);
}

Value NSJSONSerialization::dataWithJSONObjectOptionsError(const Value& object, uint32_t options, Value* error) {
    auto text = stringWithJSONObject(object, options, error);
    if (!text) return {};
    return Value::data(Bytes(text->begin(), text->end()));
}

bool NSJSONSerialization::isValidJSONObject(const Value& object) {
    return isContainer(object) && isValidJSONFragment(object);
}

bool NSJSONSerialization::isValidJSONFragment(const Value& object) {
    Writer w{NSJSONWritingFragmentsAllowed, {}, {}};
    return w.write(object, 0);
}
