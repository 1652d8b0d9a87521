// Internal storage of the reference kinds of Value. Only the runtime and the
// readers of the foundation include this; everyone else goes through Value's
// members.
//
// Every stored kind is a node with a counted header. A node made on its own
// (new) counts the handles to itself and is deleted by the last one. A node
// made in a ValueArena counts on the arena instead: the arena holds a whole
// tree built in one go (the JSON reader's), its containers hold their members
// as borrowed handles that count nothing, and the last outside handle into
// any of its nodes frees them all at once. A small piece kept from a large
// tree therefore keeps the whole tree's memory. Arena nodes keep their text,
// members or entries right after themselves, so that a tree costs no
// allocation per node; readers reach either form through the same views
// (ValueText, ValueList, ValueEntries).
//
// A tree read with mutable containers is laid out the same way, its
// containers handed out mutable: the first change of one copies its members
// out into a container made on its own, which the arena node forwards to from
// then on (so that every handle sees the change) and which the arena frees.
// Such a copy holds members of its own arena as borrowed handles too, so
// that the arena never counts itself.
//
// Counts are atomic, so handles may be copied and dropped on any thread;
// contents follow Value's rules (mutable containers: one writer, no readers).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/runtime/Value.h"

enum class NodeType : uint8_t { String, Data, Array, Dictionary, Set, IndexSet, Error, Object, Shared, Boxed, Decimal };

class ValueArena;

// The 8-byte header of every stored kind. A node on its own counts its
// handles in `refs`; a node in an arena keeps there instead its distance
// from the start of its arena chunk, which leads to the arena's count.
struct ValueNode {
    std::atomic<uint32_t> refs{1};
    NodeType type;
    bool inArena = false;

    explicit ValueNode(NodeType t) : type(t) {}
    ValueNode(const ValueNode& other) : type(other.type) {}   // a copy starts afresh, on its own
    ValueNode& operator=(const ValueNode&) { return *this; }  // keeps its own count

    ValueArena* arena() const;
};

// A string's text. Strings made on their own keep it in `buffer` (see
// OwnedStringStorage); strings in an arena keep it right after the node. Either
// way `text` views it, NUL-terminated.
struct StringStorage : ValueNode {
    ValueText text;

    StringStorage() : ValueNode(NodeType::String) {}
    StringStorage(const StringStorage&) = delete;
    StringStorage& operator=(const StringStorage&) = delete;
};

struct OwnedStringStorage : StringStorage {
    std::string buffer;

    explicit OwnedStringStorage(std::string t = {}) : buffer(std::move(t)) { sync(); }
    explicit OwnedStringStorage(std::string_view t) : buffer(t) { sync(); }
    // Must follow every change of `buffer`.
    void sync() { text = ValueText(buffer.data(), buffer.size()); }
};

struct DataStorage : ValueNode {
    Bytes bytes;

    explicit DataStorage(Bytes b = {}) : ValueNode(NodeType::Data), bytes(std::move(b)) {}
};

// An array made on its own (mutable or not): members in `items`.
struct ArrayStorage : ValueNode {
    std::vector<Value> items;

    ArrayStorage() : ValueNode(NodeType::Array) {}
    explicit ArrayStorage(std::vector<Value> v) : ValueNode(NodeType::Array), items(std::move(v)) {}
};

// An array in an arena: `count` members right after the node, or, once a
// mutable one was changed, its copy in `own`.
struct ArenaArray : ValueNode {
    size_t count = 0;
    ArrayStorage* own = nullptr;

    ArenaArray() : ValueNode(NodeType::Array) {}
    const Value* members() const { return reinterpret_cast<const Value*>(this + 1); }
};

// The members of either kind of array node.
inline ValueList arrayMembers(const ValueNode* node) {
    if (node->inArena) {
        auto* a = static_cast<const ArenaArray*>(node);
        if (!a->own) return ValueList(a->members(), a->count);
        node = a->own;
    }
    const auto& items = static_cast<const ArrayStorage*>(node)->items;
    return ValueList(items.data(), items.size());
}

// Insertion-ordered entries. Small dictionaries (the usual reply record) are
// searched in order; past kLinearLimit entries a hashed index of positions is
// built on the first lookup and kept up to date by put().
// DictionaryNode is what every dictionary shares, for reading. A dictionary
// made on its own is a DictionaryStorage, its entries in `entries`; one in an
// arena keeps `count` entries right after the node, or, once a mutable one was
// changed, forwards to its copy in `own`.
struct DictionaryNode : ValueNode {
    static constexpr size_t kLinearLimit = 16;

    size_t count = 0;                  // in an arena only
    DictionaryStorage* own = nullptr;  // in an arena only

    DictionaryNode() : ValueNode(NodeType::Dictionary) {}
    DictionaryNode(const DictionaryNode&) = delete;
    DictionaryNode& operator=(const DictionaryNode&) = delete;
    ~DictionaryNode();

    ValueEntries all() const;
    const Value* find(const Value& key) const;

    // Keys compared the way dictionaries compare them: texts by their bytes,
    // everything else by isEqual.
    static bool sameKey(const Value& a, const Value& b);

protected:
    struct Index;
    const Index* index() const;  // built on demand; safe from several readers at once
    static constexpr size_t kNotFound = ~size_t(0);
    size_t position(const Value& key) const;
    void dropIndex();

    mutable std::atomic<Index*> index_{nullptr};
};

struct DictionaryStorage : DictionaryNode {
    std::vector<std::pair<Value, Value>> entries;

    DictionaryStorage() = default;
    // A copy of any dictionary, made on its own.
    explicit DictionaryStorage(const DictionaryNode& other) {
        ValueEntries from = other.all();
        entries.assign(from.begin(), from.end());
    }

    void put(Value key, Value value);
    bool erase(const Value& key);
    void clear();
};

inline ValueEntries DictionaryNode::all() const {
    const DictionaryNode* self = this;
    if (inArena) {
        if (!own) return ValueEntries(reinterpret_cast<const std::pair<Value, Value>*>(this + 1), count);
        self = own;
    }
    const auto& e = static_cast<const DictionaryStorage*>(self)->entries;
    return ValueEntries(e.data(), e.size());
}

// Insertion-ordered members with a hashed index.
struct SetStorage : ValueNode {
    std::vector<Value> items;
    std::unordered_map<Value, size_t, ValueHash, ValueEqual> index;

    SetStorage() : ValueNode(NodeType::Set) {}
    bool contains(const Value& v) const { return index.count(v) != 0; }
    void add(Value v);
    void clear();
};

// Disjoint half-open ranges, start -> end.
struct IndexSetStorage : ValueNode {
    std::map<uint64_t, uint64_t> ranges;

    IndexSetStorage() : ValueNode(NodeType::IndexSet) {}
    void add(uint64_t location, uint64_t length);
    void remove(uint64_t index);
    bool contains(uint64_t index) const;
    uint64_t count() const;
};

struct ErrorStorage : ValueNode {
    std::string domain;
    int64_t code = 0;
    Value userInfo;

    ErrorStorage() : ValueNode(NodeType::Error) {}
};

struct ObjectBox : ValueNode {
    std::shared_ptr<NSObject> object;

    explicit ObjectBox(std::shared_ptr<NSObject> o) : ValueNode(NodeType::Object), object(std::move(o)) {}
};

// NSValue: a struct's bytes and type code.
struct BoxStorage : ValueNode {
    std::string typeCode;
    Bytes bytes;

    BoxStorage(std::string_view code, const void* data, size_t size)
        : ValueNode(NodeType::Boxed),
          typeCode(code),
          bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
};

// NSDecimalNumber. `normal` is the value with neither leading nor trailing
// zeros in its digits (zero: "0", exponent 0, not negative), for comparing;
// `real` the nearest double.
struct DecimalStorage : ValueNode {
    Value::DecimalParts parts;
    Value::DecimalParts normal;
    std::string text;
    double real = 0;

    DecimalStorage() : ValueNode(NodeType::Decimal) {}
};

// Storage kept by a shared pointer (URLs).
struct SharedBox : ValueNode {
    std::shared_ptr<void> ref;

    explicit SharedBox(std::shared_ptr<void> r) : ValueNode(NodeType::Shared), ref(std::move(r)) {}
};

// A block of nodes for one tree built at once. Nodes are carved from chunks,
// texts and member lists right after their node, and never freed one by one;
// the whole arena goes when the last counted handle into it goes. Containers
// made here are immutable and hold only borrowed handles to nodes of the same
// arena (or scalars), so that the arena never counts a reference to itself
// and nothing in it needs destroying but the lookup index of its large
// dictionaries.
// One thread builds it; afterwards it is shared like any immutable Value
// (its mutable containers follow Value's rules).
class ValueArena {
public:
    // `expectedBytes`: a guess of the node memory the tree needs. A first
    // chunk of less than the cache's smallest (a reply's tree) shares the
    // arena's own allocation, so that such a tree costs one allocation.
    // Freed with delete.
    static ValueArena* make(size_t expectedBytes);
    ~ValueArena();
    static void operator delete(void* p) { ::operator delete(p); }  // whatever the block's size
    ValueArena(const ValueArena&) = delete;
    ValueArena& operator=(const ValueArena&) = delete;

    // A string holding a copy of `text`.
    StringStorage* makeString(std::string_view text) {
        size_t offset;
        void* p = allocate(sizeof(StringStorage) + text.size() + 1, offset);
        auto* node = place(new (p) StringStorage(), offset);
        char* chars = reinterpret_cast<char*>(node + 1);
        copyText(chars, text.data(), text.size());
        chars[text.size()] = '\0';
        node->text = ValueText(chars, text.size());
        return node;
    }

    // An array of `count` members. The members are raw memory: the builder
    // constructs every one of them (placement new) through `members`.
    ArenaArray* makeArray(size_t count, void*& members) {
        size_t offset;
        void* p = allocate(sizeof(ArenaArray) + count * sizeof(Value), offset);
        auto* node = place(new (p) ArenaArray(), offset);
        node->count = count;
        members = node + 1;
        return node;
    }

    // A dictionary of `count` entries, constructed by the builder as for an
    // array; it may lower `count` afterwards (repeated keys merged), leaving
    // the rest as moved-from entries.
    DictionaryNode* makeDictionary(size_t count, void*& entries) {
        size_t offset;
        void* p = allocate(sizeof(DictionaryNode) + count * sizeof(std::pair<Value, Value>), offset);
        auto* node = place(new (p) DictionaryNode(), offset);
        node->count = count;
        entries = node + 1;
        if (count > DictionaryNode::kLinearLimit) large_.push_back(node);
        return node;
    }

    // The container that takes the place of the arena container `node` from
    // its first change on (made then, with its members); for mutable
    // containers only, which their writer alone may touch.
    ArrayStorage* ownArray(ArenaArray* node);
    DictionaryStorage* ownDictionary(DictionaryNode* node);
    // Readies `v` to be put into a container of this arena: a counted
    // handle to a node of this arena becomes a borrowed one.
    void adoptMember(Value& v);

    // Handles from outside into any node of the arena; starts at one, for
    // the handle that the builder gives out first.
    std::atomic<uint32_t> refs{1};

private:
    friend struct ValueNode;
    static constexpr size_t kAlign = alignof(void*);
    static constexpr size_t kMaxChunk = size_t(64) << 20;  // offsets fit 32 bits
    static_assert(sizeof(StringStorage) % kAlign == 0 && sizeof(ArenaArray) % kAlign == 0 &&
                  sizeof(DictionaryNode) % kAlign == 0 && alignof(Value) <= kAlign &&
                  alignof(std::pair<Value, Value>) <= kAlign);
    struct Chunk {
        ValueArena* arena;
        Chunk* next;
        size_t used;
        size_t size;
        static constexpr size_t header() { return (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign; }
        unsigned char* data() { return reinterpret_cast<unsigned char*>(this) + header(); }
    };

    // Most texts are short: copying them inline beats a call per text.
    static void copyText(char* to, const char* from, size_t n) {
        if (n > 32) {
            std::memcpy(to, from, n);
        } else if (n >= 16) {
            char a[16], b[16];
            std::memcpy(a, from, 16);
            std::memcpy(b, from + n - 16, 16);
            std::memcpy(to, a, 16);
            std::memcpy(to + n - 16, b, 16);
        } else if (n >= 8) {
            uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else {
            for (size_t i = 0; i < n; ++i) to[i] = from[i];
        }
    }

    template <class S>
    S* place(S* node, size_t offset) {
        node->inArena = true;
        node->refs.store(static_cast<uint32_t>(offset), std::memory_order_relaxed);
        return node;
    }

    void* allocate(size_t bytes, size_t& offsetInChunk) {
        bytes = (bytes + kAlign - 1) / kAlign * kAlign;
        if (!head_ || head_->size - head_->used < bytes) grow(bytes);
        offsetInChunk = Chunk::header() + head_->used;
        void* p = head_->data() + head_->used;
        head_->used += bytes;
        return p;
    }
    explicit ValueArena(size_t expectedBytes);
    void grow(size_t atLeast);

    Chunk* head_ = nullptr;    // newest first
    Chunk* inline_ = nullptr;  // the first chunk when it shares the arena's allocation
    size_t nextSize_;
    std::vector<DictionaryNode*> large_;  // may build an index to free
    std::mutex ownMutex_;                 // containers of one tree may change on several threads
    std::vector<ValueNode*> own_;         // copies of changed containers
};

inline ValueArena* ValueNode::arena() const {
    const unsigned char* self = reinterpret_cast<const unsigned char*>(this);
    auto* chunk = reinterpret_cast<const ValueArena::Chunk*>(self - refs.load(std::memory_order_relaxed));
    return chunk->arena;
}

// Access to a Value's private parts for the runtime's own code.
struct ValueAccess {
    // Boxes storage kept by a shared pointer.
    static Value make(Value::Kind kind, std::shared_ptr<void> ref, bool isMutable = false) {
        return adopt(kind, new SharedBox(std::move(ref)), isMutable);
    }
    // Takes over the first count of a node just made on its own, or of the
    // arena of a node made in one.
    static Value adopt(Value::Kind kind, ValueNode* node, bool isMutable = false) {
        return handle(kind, node, isMutable, Value::Hold::Owned);
    }
    // A member handle inside a container of the node's own arena.
    static Value borrow(Value::Kind kind, ValueNode* node, bool isMutable = false) {
        return handle(kind, node, isMutable, Value::Hold::Borrowed);
    }
    template <class S, class... A>
    static Value create(Value::Kind kind, bool isMutable, A&&... args) {
        return adopt(kind, new S(std::forward<A>(args)...), isMutable);
    }
    template <class S>
    static S* storage(const Value& v) {
        if constexpr (std::is_base_of_v<ValueNode, S>) {
            return static_cast<S*>(v.payload_.node);
        } else {
            return static_cast<S*>(static_cast<SharedBox*>(v.payload_.node)->ref.get());
        }
    }
    static ValueNode* node(const Value& v) { return v.hold_ == Value::Hold::None ? nullptr : v.payload_.node; }
    static bool counted(const Value& v) { return v.hold_ == Value::Hold::Owned; }
    // A handle to the same thing that counts nothing (a scalar is itself).
    static Value borrowed(const Value& v) {
        return v.hold_ == Value::Hold::None ? v : handle(v.kind_, v.payload_.node, v.mutable_, Value::Hold::Borrowed);
    }
    static const void* identity(const Value& v) { return node(v); }

private:
    static Value handle(Value::Kind kind, ValueNode* node, bool isMutable, Value::Hold hold) {
        Value v;
        v.kind_ = kind;
        v.mutable_ = isMutable;
        v.hold_ = hold;
        v.payload_.node = node;
        return v;
    }
};

// Deletes a node made on its own (not in an arena).
void destroyValueNode(ValueNode* node) noexcept;
