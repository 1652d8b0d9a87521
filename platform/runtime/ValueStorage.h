// Internal storage of the reference kinds of Value. Only the runtime and the
// URL code include this; everyone else goes through Value's members.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Value.h"

struct StringStorage {
    std::string text;
};

struct DataStorage {
    Bytes bytes;
};

struct ArrayStorage {
    std::vector<Value> items;
};

// Insertion-ordered entries with a hashed index (keys compared by isEqual).
struct DictionaryStorage {
    std::vector<std::pair<Value, Value>> entries;
    std::unordered_map<Value, size_t, ValueHash, ValueEqual> index;

    const Value* find(const Value& key) const;
    void put(Value key, Value value);
    bool erase(const Value& key);
    void clear();
};

// Insertion-ordered members with a hashed index.
struct SetStorage {
    std::vector<Value> items;
    std::unordered_map<Value, size_t, ValueHash, ValueEqual> index;

    bool contains(const Value& v) const { return index.count(v) != 0; }
    void add(Value v);
    void clear();
};

// Disjoint half-open ranges, start -> end.
struct IndexSetStorage {
    std::map<uint64_t, uint64_t> ranges;

    void add(uint64_t location, uint64_t length);
    void remove(uint64_t index);
    bool contains(uint64_t index) const;
    uint64_t count() const;
};

struct ErrorStorage {
    std::string domain;
    int64_t code = 0;
    Value userInfo;
};

struct ObjectBox {
    std::shared_ptr<NSObject> object;
};

// Access to a Value's private parts for the runtime's own code.
struct ValueAccess {
    static Value make(Value::Kind kind, std::shared_ptr<void> ref, bool isMutable = false) {
        Value v;
        v.kind_ = kind;
        v.ref_ = std::move(ref);
        v.mutable_ = isMutable;
        return v;
    }
    template <class S>
    static S* storage(const Value& v) {
        return static_cast<S*>(v.ref_.get());
    }
    static const void* identity(const Value& v) { return v.ref_.get(); }
};
