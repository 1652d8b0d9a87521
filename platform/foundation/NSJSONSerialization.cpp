#include "platform/foundation/NSJSONSerialization.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSString.h"
#include "platform/foundation/SerializationSupport.h"
#include "platform/runtime/ValueStorage.h"

namespace {

// --- errors -------------------------------------------------------------------

Value makeError(int64_t code, std::string reason) {
    return Value::error("NSFoundationErrorDomain", code, D({{"NSDebugDescription", Value::string(std::move(reason))}}));
}

void fail(Value* error, int64_t code, std::string reason) {
    if (error) *error = makeError(code, std::move(reason));
}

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

// Builds the Values of one document from the parser's tape: one 64-bit word
// per value (its kind in the top byte), a second word for numbers, strings as
// offsets into the parser's string buffer (a 32-bit length, the bytes, a NUL),
// and arrays and objects opening with a word that holds their member count
// (saturated at 0xFFFFFF) and the position after their closing word.
//
// An immutable tree is laid out in one arena (see ValueStorage.h): its
// containers hold borrowed handles, and texts and member lists sit inside the
// arena, so that building and freeing it cost no counting and no allocation
// per node. With mutable containers every node is made on its own, so that
// the tree can be changed freely afterwards.
// The tape is the parser's internal layout: refuse to build against another
// major version rather than misread it.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3, "the JSON reader walks the 3.x tape layout");

class TreeBuilder {
public:
    TreeBuilder(const simdjson::dom::document& doc, bool mutableContainers, size_t inputBytes)
        : tape_(doc.tape.get()),
          strings_(doc.string_buf.get()),
          arena_(mutableContainers ? nullptr : new ValueArena(3 * inputBytes)) {
        if (arena_) {
            // The table of recent texts grows with the document, so that small
            // replies do not pay for clearing a large one.
            recentBits_ = 4;
            while (recentBits_ < kRecentTextsBits && (size_t(256) << recentBits_) < inputBytes) ++recentBits_;
            recentTexts_.resize(size_t(1) << recentBits_);
        }
    }
    ~TreeBuilder() { delete arena_; }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    Value build() {
        size_t root = 1;  // the root follows the tape's opening word
        Value member = value(root, 0);
        if (!arena_) return member;
        ValueNode* node = ValueAccess::node(member);
        if (!node) return member;  // a scalar: the arena holds nothing it needs
        // The arena's first count becomes the root's handle.
        Value result = ValueAccess::adopt(member.kind(), node);
        arena_ = nullptr;
        return result;
    }

private:
    using Kind = Value::Kind;

    struct ShortText {
        uint64_t head = 0, tail = 0, length = 0;

        static ShortText of(std::string_view s) {
            const char* p = s.data();
            size_t n = s.size();
            ShortText t;
            t.length = n;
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
        bool operator==(const ShortText& o) const { return head == o.head && tail == o.tail && length == o.length; }
        size_t slot(unsigned bits) const {
            uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ length) * 0xBF58476D1CE4E5B9ULL;
            return static_cast<size_t>((h ^ (h >> 31)) >> (64 - bits));
        }
    };
    struct RecentText {
        ShortText text;
        StringStorage* node = nullptr;
    };

    struct Key {
        std::string_view text;  // the key Value's own text
        ShortText brief;        // its length and first and last bytes
        Value value;            // borrowed in an arena, counted otherwise
        ValueNode* node;        // the key Value's node
        uint32_t stamp = 0;     // the last object whose entries were checked
    };
    static constexpr size_t kMaxKeys = 4096;
    static constexpr size_t kShapeDepth = 16;
    static constexpr size_t kShapeWidth = 32;
    static constexpr uint32_t kCountSaturated = 0xFFFFFF;
    static constexpr size_t kShortText = 64;
    static constexpr unsigned kRecentTextsBits = 10;

    static char type(uint64_t word) { return static_cast<char>(word >> 56); }
    static size_t after(uint64_t word) { return static_cast<uint32_t>(word); }  // of a container
    static uint32_t countIn(uint64_t word) { return static_cast<uint32_t>(word >> 32) & kCountSaturated; }

    std::string_view text(uint64_t word) const {
        const uint8_t* p = strings_ + (word & 0x00FFFFFFFFFFFFFFULL);
        uint32_t length;
        std::memcpy(&length, p, sizeof length);
        return std::string_view(reinterpret_cast<const char*>(p + sizeof length), length);
    }
    template <class T>
    T next(size_t i) const {
        T v;
        std::memcpy(&v, &tape_[i + 1], sizeof v);
        return v;
    }

    // Replies repeat short texts (states, names, labels, notes): equal ones
    // share one immutable node, found through a small table of recent texts.
    // A text of up to 16 bytes is wholly told by its length and its first and
    // last 8 bytes (overlapping), so the table compares only those; longer
    // ones are compared in full when those match.
    Value string(std::string_view s) {
        if (arena_ && s.size() <= kShortText) {
            ShortText t = ShortText::of(s);
            RecentText& slot = recentTexts_[t.slot(recentBits_)];
            if (slot.node && slot.text == t && (s.size() <= 16 || sameText(slot.node->text, s)))
                return ValueAccess::borrow(Kind::String, slot.node);
            return newString(s, &slot, t);
        }
        return newString(s, nullptr, {});
    }

    __attribute__((noinline)) Value newString(std::string_view s, RecentText* slot, const ShortText& t) {
        if (!arena_) return ValueAccess::create<OwnedStringStorage>(Kind::String, false, s);
        StringStorage* node = arena_->makeString(s);
        if (slot) *slot = RecentText{t, node};
        return ValueAccess::borrow(Kind::String, node);
    }

    // Replies repeat the same keys in every record: one Value per distinct
    // key. Records of one shape meet their keys in the same order, so the
    // key last seen at this depth and position is tried before the table.
    // `hit` tells whether it was.
    Key* key(std::string_view k, size_t depth, size_t position, bool& hit) {
        if (depth < kShapeDepth && position < kShapeWidth) {
            Key* last = shapes_[depth][position];
            if (last && sameKeyText(*last, k)) return last;
        }
        hit = false;
        return keyFromTable(k, depth, position);
    }

    __attribute__((noinline)) Key* keyFromTable(std::string_view k, size_t depth, size_t position) {
        Key** slot = nullptr;
        if (depth < kShapeDepth && position < kShapeWidth) {
            slot = &shapes_[depth][position];
            // The keys from this position on are no longer those checked.
            verified_[depth] = std::min<size_t>(verified_[depth], position);
        }
        auto it = keys_.find(k);
        Key* found = nullptr;
        if (it != keys_.end()) {
            found = &it->second;
        } else if (keys_.size() < kMaxKeys) {
            Value v = string(k);
            std::string_view own = ValueAccess::storage<StringStorage>(v)->text;
            ValueNode* node = ValueAccess::node(v);
            found = &keys_.emplace(own, Key{own, ShortText::of(own), std::move(v), node, 0}).first->second;
        }
        if (slot && found) *slot = found;
        return found;
    }

    static bool sameKeyText(const Key& key, std::string_view k) {
        return ShortText::of(k) == key.brief && (k.size() <= 16 || sameText(key.text, k));
    }

    // Keys are short: comparing them in place beats a call per key.
    static bool sameText(std::string_view a, std::string_view b) {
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

    // The value at tape position `i`; moves `i` past it. Handles are plain
    // words (borrowed in an arena), so returning them costs no counting.
    Value value(size_t& i, size_t depth) {
        uint64_t word = tape_[i];
        switch (type(word)) {
            case '[': return array(i, depth);
            case '{': return object(i, depth);
            case '"': ++i; return string(text(word));
            case 'l': i += 2; return Value::integer(next<int64_t>(i - 2));
            case 'u': {
                uint64_t u = next<uint64_t>(i);
                i += 2;
                return u <= static_cast<uint64_t>(INT64_MAX) ? Value::integer(static_cast<int64_t>(u))
                                                             : Value::unsignedInteger(u);
            }
            case 'd': i += 2; return Value::real(next<double>(i - 2));
            case 't': ++i; return Value::boolean(true);
            case 'f': ++i; return Value::boolean(false);
            default: ++i; return Value::null();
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

    Value array(size_t& i, size_t depth) {
        size_t end = after(tape_[i]) - 1;  // the closing word
        size_t j = i + 1;
        size_t n = membersOf(i, 1);
        i = end + 1;
        if (arena_) {
            // Members are laid out right after the array and built in place.
            void* raw;
            Value out = ValueAccess::borrow(Kind::Array, arena_->makeArray(n, raw));
            Value* members = static_cast<Value*>(raw);
            while (j < end) new (members++) Value(value(j, depth + 1));
            return out;
        }
        Value out = ValueAccess::create<ArrayStorage>(Kind::Array, true);
        auto& items = ValueAccess::storage<ArrayStorage>(out)->items;
        items.reserve(n);
        while (j < end) items.push_back(value(j, depth + 1));
        return out;
    }

    Value object(size_t& i, size_t depth) {
        size_t end = after(tape_[i]) - 1;
        size_t j = i + 1;
        size_t n = membersOf(i, 2);
        i = end + 1;
        size_t position = 0;
        Value out;
        DictionaryNode* arenaNode = nullptr;
        DictionaryStorage* own = nullptr;
        std::pair<Value, Value>* entries;
        if (arena_) {
            void* raw;
            arenaNode = arena_->makeDictionary(n, raw);
            out = ValueAccess::borrow(Kind::Dictionary, arenaNode);
            entries = static_cast<std::pair<Value, Value>*>(raw);
        } else {
            out = ValueAccess::create<DictionaryStorage>(Kind::Dictionary, true);
            own = ValueAccess::storage<DictionaryStorage>(out);
            own->entries.resize(n);
            entries = own->entries.data();
        }
        bool allHit = true;
        bool allShared = true;
        for (std::pair<Value, Value>* entry = entries; j < end; ++entry) {
            std::string_view k = text(tape_[j++]);
            Key* shared = key(k, depth, position++, allHit);
            allShared &= shared != nullptr;
            // Raw memory in an arena, a nil entry otherwise: a pair of nils,
            // which need no destroying, then key and value built in place.
            auto* e = new (entry) std::pair<Value, Value>();
            if (!shared) new (&e->first) Value(string(k));
            else if (arena_) new (&e->first) Value(ValueAccess::borrow(Kind::String, shared->node));
            else e->first = shared->value;
            new (&e->second) Value(value(j, depth + 1));
        }
        // An object whose keys are, in order, those of the last checked one
        // at its depth (or fewer) cannot repeat a key.
        bool known = allHit && depth < kShapeDepth && n <= verified_[depth];
        if (!known) {
            // All keys shared and within the shape slots: those slots now hold
            // exactly this object's keys, in order. Otherwise merging finds out.
            bool inSlots = allShared && depth < kShapeDepth && n <= kShapeWidth;
            if (!inSlots || repeatsAKey(shapes_[depth], n, depth)) {
                size_t kept = mergeRepeatedKeys(entries, n);
                if (arenaNode) arenaNode->count = kept;
                else own->entries.resize(kept);
            }
        }
        return out;
    }

    // Whether the `n` shared keys at `keys` repeat one (each check stamps
    // the keys it meets with its own serial). When they do not, later objects
    // meeting the same keys in the same slots need no check.
    bool repeatsAKey(Key* const* keys, size_t n, size_t depth) {
        uint32_t serial = ++serial_;
        bool repeats = false;
        for (size_t i = 0; i < n; ++i) {
            if (keys[i]->stamp == serial) repeats = true;
            else keys[i]->stamp = serial;
        }
        if (!repeats) verified_[depth] = n;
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
    ValueArena* arena_;
    std::vector<RecentText> recentTexts_;
    unsigned recentBits_ = 0;
    std::unordered_map<std::string_view, Key> keys_;
    Key* shapes_[kShapeDepth][kShapeWidth] = {};
    size_t verified_[kShapeDepth] = {};  // leading shape slots known to hold distinct keys
    uint32_t serial_ = 0;
};

// One parser and one padded input buffer per thread, reused between calls.
struct ThreadParser {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;
    size_t bufferCapacity = 0;

    ThreadParser() { reset(); }

    void reset() {
        // A failed allocation shows again, as an error, at the next parse.
        if (parser.allocate(4096, NSJSONSerialization::kMaxDepth)) return;
    }

    simdjson::error_code parse(std::string_view text, simdjson::dom::element& out) {
        size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (needed > bufferCapacity) {
            buffer.reset(new char[needed]);
            bufferCapacity = needed;
        }
        std::memcpy(buffer.get(), text.data(), text.size());
        std::memset(buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        if (parser.capacity() < text.size()) {
            if (auto err = parser.allocate(text.size(), NSJSONSerialization::kMaxDepth)) return err;
        }
        return parser.parse(buffer.get(), text.size(), false).get(out);
    }

    // Large documents should not pin their memory to the thread for ever.
    void trim() {
        constexpr size_t kKeep = 4 << 20;
        if (bufferCapacity > kKeep) {
            buffer.reset();
            bufferCapacity = 0;
            parser = simdjson::dom::parser();
            reset();
        }
    }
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
        default: return std::string("Invalid JSON text: ") + simdjson::error_message(err) + ".";
    }
}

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

    thread_local ThreadParser tp;
    simdjson::dom::element root;
    simdjson::error_code err = tp.parse(bytes, root);
    std::string widened;
    if (err == simdjson::NUMBER_ERROR && widenHugeIntegers(bytes, widened)) {
        err = tp.parse(widened, root);
    }
    if (err) {
        fail(error, kReadErrorCode, describeParseError(err));
        tp.trim();
        return {};
    }
    if (!(options & NSJSONReadingFragmentsAllowed) && !root.is_array() && !root.is_object()) {
        fail(error, kReadErrorCode,
             "JSON text did not start with array or object and option to allow fragments not "
             "set.");
        tp.trim();
        return {};
    }
    TreeBuilder builder(tp.parser.doc, (options & NSJSONReadingMutableContainers) != 0, bytes.size());
    Value result = builder.build();
    tp.trim();
    return result;
}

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
