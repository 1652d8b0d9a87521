/*
 * Turns a graph of values and objects into a flat binary property list and back. Archiving gives
 * values slots in one list, "$objects", where records refer to one another by index, while "$top"
 * maps the caller's keys to entry points; finishEncoding then serializes the result, and later
 * encode calls are ignored. Unarchiving checks the outer shape first and decodes slots on demand,
 * remembering results so that shared references stay shared. In both directions NSCoding classes
 * call back into the same coder, and a stack of records in its State decides which record their
 * keys write to or read from. The first error sticks in the coder and stops further object
 * decoding and encoding.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/SerializationSupport.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/ValueStorage.h"

namespace {

using SerializationSupport::kSecondsFrom1970To2001;
using SerializationSupport::kUIDKey;
using SerializationSupport::makeError;

// Written under "$version". parseArchive tests just that a version, if present, is a number; it
// does not compare it with this value.
constexpr int64_t kArchiveVersion = 100000;

// A reference is an ordinary one-entry dictionary, so it can sit in a property list beside plain
// scalars. uidOf is the inverse and must accept exactly this shape.
Value uidValue(uint64_t uid) { return D({{kUIDKey, Value::integer(static_cast<int64_t>(uid))}}); }

// The UID held by a {"CF$UID": n} dictionary, or -1.
int64_t uidOf(const Value& v) {
    if (!v.isDictionary() || v.count() != 1) return -1;
    const auto& e = v.entries().front();
    if (!e.first.isString() || e.first.str() != kUIDKey) return -1;
    if (e.second.kind() != Value::Kind::Int) return -1;
    return e.second.integerValue() < 0 ? -1 : e.second.integerValue();
}

// Keys of the archive's own start with "$"; a caller's key that does is
// written with one more "$" in front.
std::string escapeKey(std::string_view key) {
    std::string k(key);
    // A caller's "$class" is stored as "$$class", so it cannot collide with the class reference
    // that encodeObject adds; "name" stays as it is. ArchiveReader::field applies the same change,
    // so both sides must keep using this function.
    if (!k.empty() && k[0] == '$') k.insert(0, 1, '$');
    return k;
}

// Bool counts as a number here. A caller that must refuse it, such as decodeBox, tests for it
// separately.
bool isNumberKind(Value::Kind k) {
    return k == Value::Kind::Bool || k == Value::Kind::Int || k == Value::Kind::UInt || k == Value::Kind::Float ||
           k == Value::Kind::Double;
}

// Geometry boxes (NSValue) that archive: each kind by the type code the
// platform boxes it under, numbered in "NS.special", with one key per field in
// memory order. Fields are stored as reals (or unsigned integers for ranges),
// so the round trip is exact.
struct BoxLayout {
    std::string_view typeCode;
    // The class name stored for a box is "NSValue" whatever its kind, so this number alone tells
    // kinds apart. Changing one would make existing archives read as another kind or fail.
    int64_t special;
    // A name's position is also the field's position in memory: index i covers the 8 bytes from i
    // * 8. Reordering a list would swap values without an error.
    std::span<const char* const> fields;
    bool unsignedFields;
};

constexpr const char* kPointFields[] = {"NS.x", "NS.y"};
constexpr const char* kSizeFields[] = {"NS.width", "NS.height"};
constexpr const char* kRectFields[] = {"NS.x", "NS.y", "NS.width", "NS.height"};
constexpr const char* kRangeFields[] = {"NS.location", "NS.length"};
constexpr const char* kInsetsFields[] = {"NS.top", "NS.left", "NS.bottom", "NS.right"};
constexpr const char* kAffineFields[] = {"NS.a", "NS.b", "NS.c", "NS.d", "NS.tx", "NS.ty"};
constexpr const char* kTransform3DFields[] = {"NS.m11", "NS.m12", "NS.m13", "NS.m14", "NS.m21", "NS.m22",
                                              "NS.m23", "NS.m24", "NS.m31", "NS.m32", "NS.m33", "NS.m34",
                                              "NS.m41", "NS.m42", "NS.m43", "NS.m44"};

// Each row needs as many field names as its type code has 8-byte members: the rect row has four,
// hence 32 bytes, and the 3D transform has sixteen, hence 128.
constexpr BoxLayout kBoxLayouts[] = {
    {"{CGPoint=dd}", 1, kPointFields, false},
    {"{CGSize=dd}", 2, kSizeFields, false},
    {"{CGRect={CGPoint=dd}{CGSize=dd}}", 3, kRectFields, false},
    {"{_NSRange=QQ}", 4, kRangeFields, true},
    {"{UIEdgeInsets=dddd}", 5, kInsetsFields, false},
    {"{CGAffineTransform=dddddd}", 6, kAffineFields, false},
    {"{CATransform3D=dddddddddddddddd}", 7, kTransform3DFields, false},
};

const BoxLayout* boxLayoutForType(std::string_view typeCode) {
    for (const auto& l : kBoxLayouts) {
        if (l.typeCode == typeCode) return &l;
    }
    return nullptr;
}

const BoxLayout* boxLayoutForSpecial(int64_t special) {
    for (const auto& l : kBoxLayouts) {
        if (l.special == special) return &l;
    }
    return nullptr;
}

}  // namespace

// --- NSCoder defaults ---------------------------------------------------------------

void NSCoder::encodeObjectForKey(const Value&, std::string_view) {}
void NSCoder::encodeBoolForKey(bool, std::string_view) {}
void NSCoder::encodeInt64ForKey(int64_t, std::string_view) {}
void NSCoder::encodeDoubleForKey(double, std::string_view) {}
void NSCoder::encodeFloatForKey(float, std::string_view) {}
// The decoding defaults answer nil, false or zero, which is also what NSKeyedUnarchiver returns
// for a missing key.
Value NSCoder::decodeObjectForKey(std::string_view) { return {}; }
Value NSCoder::decodeObjectOfClassForKey(std::string_view, std::string_view) { return {}; }
Value NSCoder::decodeObjectOfClassesForKey(const std::vector<std::string>&, std::string_view) { return {}; }
bool NSCoder::decodeBoolForKey(std::string_view) { return false; }
int64_t NSCoder::decodeInt64ForKey(std::string_view) { return 0; }
double NSCoder::decodeDoubleForKey(std::string_view) { return 0; }
float NSCoder::decodeFloatForKey(std::string_view) { return 0; }
bool NSCoder::containsValueForKey(std::string_view) const { return false; }

void NSCoder::failWithError(Value error) {
    // The first error wins, so a failure deep in the graph keeps its own reason and is not
    // replaced by what the unwinding callers report.
    if (error_.isNil()) error_ = std::move(error);
}

// --- archiving ----------------------------------------------------------------------

struct NSKeyedArchiver::State {
    // Slot 0 is the nil marker, so UID 0 means nil and the UID of a real value is at least 1.
    std::vector<Value> objects{Value::string("$null")};
    // Maps the address of a value that already has a slot to its UID. This keeps shared values
    // shared and lets cycles end.
    std::unordered_map<const void*, uint64_t> byIdentity;
    // Strings are shared by content instead of by address: two equal strings take one slot.
    std::unordered_map<std::string, uint64_t> strings;
    std::unordered_map<std::string, uint64_t> classes;
    // Zero can stand for "not written yet" because slot 0 is taken by the nil marker.
    uint64_t nullUID = 0;          // the null object is one object
    // An address identifies a value just as long as that value lives. If a temporary were released
    // during encoding, another value could get its address and be mistaken for it.
    std::vector<Value> keepAlive;  // values whose identity is recorded
    std::vector<std::pair<Value, Value>> top;
    // Entries of the object being encoded by an NSCoding class (innermost last).
    std::vector<std::vector<std::pair<Value, Value>>*> records;
    // Kept here and not in ArchiveWriter, because a nested encodeObjectForKey makes a new writer
    // over the same State and must go on counting.
    int depth = 0;
    bool finished = false;
    Value data;
};

NSKeyedArchiver::NSKeyedArchiver() : state_(std::make_unique<State>()) {}
NSKeyedArchiver::~NSKeyedArchiver() = default;

namespace {

// A short-lived view made for one call. It holds references and no data of its own, so nested
// calls from encodeWithCoder can build their own and still share slots, records and depth.
struct ArchiveWriter {
    NSKeyedArchiver::State& s;
    NSKeyedArchiver& coder;

    // UIDs are indexes into objects, so entries may be added or overwritten in place but not
    // removed or reordered.
    uint64_t append(Value v) {
        s.objects.push_back(std::move(v));
        return s.objects.size() - 1;
    }

    // The name alone is the lookup key. The chain is used when a name first appears and ignored
    // afterwards, so one name must go with one chain.
    uint64_t classUID(const std::string& name, std::vector<Value> chain) {
        auto it = s.classes.find(name);
        if (it != s.classes.end()) return it->second;
        uint64_t uid = append(D({{"$classname", name}, {"$classes", Value::array(std::move(chain))}}));
        s.classes.emplace(name, uid);
        return uid;
    }

    // Builds the chain from the class up to NSObject. "NSMutableArray" with "NSArray" gives
    // [NSMutableArray, NSArray, NSObject]; "NSDate" alone gives [NSDate, NSObject].
    uint64_t valueClassUID(const std::string& name, const std::string& immutableName = "") {
        std::vector<Value> chain{Value::string(name)};
        if (!immutableName.empty()) chain.push_back(Value::string(immutableName));
        chain.push_back(Value::string("NSObject"));
        return classUID(name, std::move(chain));
    }

    // Lists the class and its ancestors by following superclass to the root. The reader searches
    // this list for a value class when the name itself is neither built in nor allowed.
    uint64_t objectClassUID(Class cls) {
        std::vector<Value> chain;
        for (Class c = cls; c; c = c->superclass) chain.push_back(Value::string(c->name));
        return classUID(cls->name, std::move(chain));
    }

    void fail(std::string reason) {
        coder.failWithError(makeError(NSKeyedArchiver::kArchiveErrorCode, std::move(reason)));
    }

    std::vector<Value> encodeAll(const std::vector<Value>& items) {
        std::vector<Value> uids;
        uids.reserve(items.size());
        for (const Value& item : items) uids.push_back(uidValue(encode(item)));
        return uids;
    }

    // Returns the slot of v, adding v and what it reaches if they are new. For a first root array
    // holding "a" twice, the array reserves slot 1, "a" takes 2, the second "a" finds 2 again and
    // the NSArray class record takes 3. Slot 1 then ends as references [2, 2] with class 3.
    uint64_t encode(const Value& v) {
        // After an error this also answers 0, which skips the rest of the graph. Those zeros are
        // not written out, because finishEncoding produces no data once an error is set.
        if (v.isNil() || !coder.error().isNil()) return 0;
        // A number takes a new slot each time it is met; sharing applies to strings, null and
        // values with an identity.
        if (isNumberKind(v.kind())) return append(v);
        if (v.isNull()) {
            // Building the argument appends the class record before the null record itself. In a
            // fresh archive the class takes slot 1 and null takes slot 2.
            if (!s.nullUID) s.nullUID = append(D({{"$class", uidValue(valueClassUID("NSNull"))}}));
            return s.nullUID;
        }
        if (v.isString()) {
            auto it = s.strings.find(v.str());
            if (it != s.strings.end()) return it->second;
            uint64_t uid = append(v);
            s.strings.emplace(v.str(), uid);
            return uid;
        }
        // Objects are identified by their NSObject address, other values by what ValueAccess
        // reports. A value without an identity is written again each time it is met.
        const void* identity = v.isObject() ? static_cast<const void*>(v.obj().get()) : ValueAccess::identity(v);
        if (identity) {
            auto it = s.byIdentity.find(identity);
            if (it != s.byIdentity.end()) return it->second;
        }
        // Comes after the lookups, so at the limit a reference to something already written still
        // works and just a new nested value fails. It bounds the recursion, which uses the native
        // call stack.
        if (s.depth >= NSKeyedArchiver::kMaxDepth) {
            fail("Object graph nested too deeply to archive");
            return 0;
        }
        // Reserve the slot first so that a value reaching itself refers back.
        uint64_t uid = append(Value::string("$null"));
        if (identity) {
            s.byIdentity.emplace(identity, uid);
            s.keepAlive.push_back(v);
        }
        ++s.depth;
        Value record = encodeRecord(v);
        --s.depth;
        // Stored by index because encodeRecord may have grown the vector and moved its elements,
        // so a reference taken when the slot was reserved could dangle. A nil record leaves the
        // nil marker in the slot.
        s.objects[uid] = record.isNil() ? Value::string("$null") : std::move(record);
        return uid;
    }

    Value encodeRecord(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Data:
                // Immutable data is a plain property list value and fills its slot without a
                // record. The record with a class is there to carry mutability.
                if (!v.isMutable()) return v;
                return D({{"NS.data", Value::data(v.bytes())},
                          {"$class", uidValue(valueClassUID("NSMutableData", "NSData"))}});
            case Value::Kind::Date:
                // Times count from the start of 2001: that instant is stored as 0 and earlier
                // dates are negative. decodeBuiltin adds the same constant back.
                return D({{"NS.time", Value::real(v.timeIntervalSince1970() - kSecondsFrom1970To2001)},
                          {"$class", uidValue(valueClassUID("NSDate"))}});
            case Value::Kind::Array:
            case Value::Kind::Set: {
                bool isArray = v.isArray();
                Value objects = Value::array(encodeAll(v.items()));
                // Mutable and immutable collections differ in the archive just by this class name,
                // and the reader picks the form to build from it.
                uint64_t cls = v.isMutable() ? valueClassUID(isArray ? "NSMutableArray" : "NSMutableSet",
                                                             isArray ? "NSArray" : "NSSet")
                                             : valueClassUID(isArray ? "NSArray" : "NSSet");
                return D({{"NS.objects", objects}, {"$class", uidValue(cls)}});
            }
            case Value::Kind::Dictionary: {
                std::vector<Value> keys, values;
                // Position i in one list belongs to position i in the other, so both must be
                // pushed in the same pass. The reader refuses lists of different lengths.
                for (const auto& [key, value] : v.entries()) {
                    keys.push_back(uidValue(encode(key)));
                    values.push_back(uidValue(encode(value)));
                }
                uint64_t cls = v.isMutable() ? valueClassUID("NSMutableDictionary", "NSDictionary")
                                             : valueClassUID("NSDictionary");
                return D({{"NS.keys", Value::array(std::move(keys))},
                          {"NS.objects", Value::array(std::move(values))},
                          {"$class", uidValue(cls)}});
            }
            case Value::Kind::URL: {
                // The text is already absolute, so the base is the nil slot. Passing it through
                // encode lets a URL share a slot with an equal string.
                uint64_t relative = encode(Value::string(v.absoluteString()));
                return D({{"NS.base", uidValue(0)},
                          {"NS.relative", uidValue(relative)},
                          {"$class", uidValue(valueClassUID("NSURL"))}});
            }
            case Value::Kind::Object: return encodeObject(v);
            case Value::Kind::Boxed: return encodeBox(v);
            default: fail("Values of this kind cannot be archived: " + v.description()); return {};
        }
    }

    Value encodeBox(const Value& v) {
        const BoxLayout* layout = boxLayoutForType(v.objCType());
        const Bytes& bytes = v.boxedBytes();
        // The size must match exactly, since the loop below copies 8 bytes per field: 16 for a
        // point, 32 for a rect. A shorter box would be read past its end.
        if (!layout || bytes.size() != layout->fields.size() * 8) {
            fail("Values of this kind cannot be archived: " + v.description());
            return {};
        }
        std::vector<std::pair<Value, Value>> entries;
        entries.emplace_back(Value::string("NS.special"), Value::integer(layout->special));
        for (size_t i = 0; i < layout->fields.size(); ++i) {
            Value field;
            if (layout->unsignedFields) {
                uint64_t u = 0;
                // Copied with memcpy because the byte buffer need not be aligned for an 8-byte
                // read through a pointer cast.
                std::memcpy(&u, bytes.data() + i * 8, 8);
                // The list writer keeps only signed 64-bit integers; a larger
                // field would read back negative, so it is refused here.
                if (u > static_cast<uint64_t>(INT64_MAX)) {
                    fail("A range field is too large to archive: " + v.description());
                    return {};
                }
                field = Value::integer(static_cast<int64_t>(u));
            } else {
                double d = 0;
                std::memcpy(&d, bytes.data() + i * 8, 8);
                field = Value::real(d);
            }
            entries.emplace_back(Value::string(layout->fields[i]), std::move(field));
        }
        entries.emplace_back(Value::string("$class"), uidValue(valueClassUID("NSValue")));
        return SerializationSupport::dictionaryFromEntries(std::move(entries), false);
    }

    Value encodeObject(const Value& v) {
        auto* coding = dynamic_cast<NSCoding*>(v.obj().get());
        if (!coding) {
            fail("This class does not support keyed archiving: " + v.obj()->className());
            return {};
        }
        std::vector<std::pair<Value, Value>> entries;
        // While this pointer is on the stack, put sends the coder's keys into entries. Nested
        // objects push their own and pop it again before they return. It points at a local, so it
        // must be popped before this method ends.
        s.records.push_back(&entries);
        coding->encodeWithCoder(coder);
        s.records.pop_back();
        // Added directly and without escapeKey, so it stays one of the archive's own keys.
        entries.emplace_back(Value::string("$class"), uidValue(objectClassUID(v.obj()->getClass())));
        return SerializationSupport::dictionaryFromEntries(std::move(entries), false);
    }

    // Stores into the innermost object being encoded, or into the top level if there is none. A
    // repeated key replaces the value and keeps its position: "a" = 1, "b" = 2, "a" = 3 leaves "a"
    // = 3, then "b" = 2.
    void put(std::string_view key, Value v) {
        auto& target = s.records.empty() ? s.top : *s.records.back();
        std::string k = escapeKey(key);
        for (auto& e : target) {
            if (e.first.str() == k) {
                e.second = std::move(v);
                return;
            }
        }
        target.emplace_back(Value::string(std::move(k)), std::move(v));
    }
};

}  // namespace

void NSKeyedArchiver::encodeObjectForKey(const Value& object, std::string_view key) {
    if (state_->finished) return;
    ArchiveWriter w{*state_, *this};
    // encode pushes and pops records for nested objects, so when it returns the innermost record
    // is the caller's own again, and put writes there.
    uint64_t uid = w.encode(object);
    w.put(key, uidValue(uid));
}

void NSKeyedArchiver::encodeBoolForKey(bool value, std::string_view key) {
    // Scalars go inline into the record and get no UID. They must be read back with a scalar
    // decode method, because decodeObjectForKey reports an error for a value that is not a
    // reference.
    if (!state_->finished) ArchiveWriter{*state_, *this}.put(key, Value::boolean(value));
}

void NSKeyedArchiver::encodeInt64ForKey(int64_t value, std::string_view key) {
    if (!state_->finished) ArchiveWriter{*state_, *this}.put(key, Value::integer(value));
}

void NSKeyedArchiver::encodeDoubleForKey(double value, std::string_view key) {
    if (!state_->finished) ArchiveWriter{*state_, *this}.put(key, Value::real(value));
}

void NSKeyedArchiver::encodeFloatForKey(float value, std::string_view key) {
    if (!state_->finished) ArchiveWriter{*state_, *this}.put(key, Value::realFloat(value));
}

void NSKeyedArchiver::finishEncoding() {
    // The lists are moved out below, so a second run would serialize emptied ones.
    if (state_->finished) return;
    // Set before the error check, so a failed archive is closed as well and its data stays nil.
    state_->finished = true;
    if (!error_.isNil()) return;
    Value archive = D({
        {"$version", Value::integer(kArchiveVersion)},
        {"$archiver", "NSKeyedArchiver"},
        {"$top", SerializationSupport::dictionaryFromEntries(std::move(state_->top), false)},
        {"$objects", Value::array(std::move(state_->objects))},
    });
    Value err;
    state_->data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        archive, NSPropertyListBinaryFormat_v1_0, 0, &err);
    if (state_->data.isNil()) failWithError(makeError(kArchiveErrorCode, err.description()));
    state_->keepAlive.clear();
}

Value NSKeyedArchiver::encodedData() const { return state_->data; }

Value NSKeyedArchiver::archivedDataWithRootObject(const Value& root, Value* error) {
    NSKeyedArchiver archiver;
    archiver.encodeObjectForKey(root, "root");
    archiver.finishEncoding();
    // Nil data covers an encoding error as well as a serializer failure, and both are recorded in
    // error(). A nil root is no failure here: it archives as UID 0, though reading it back reports
    // a missing root object.
    if (archiver.encodedData().isNil()) {
        if (error) *error = archiver.error();
        return {};
    }
    return archiver.encodedData();
}

bool NSKeyedArchiver::archiveRootObjectToFile(const Value& root, const std::string& path) {
    Value data = archivedDataWithRootObject(root);
    // If archiving fails, nothing is written and an existing file at path stays as it was.
    return data.isData() && NSData_File::writeToFileAtomically(data.bytes(), path, true);
}

// --- unarchiving --------------------------------------------------------------------

namespace {

// The classes that decodeBuiltin rebuilds without a runtime class lookup and without consulting
// the allowed list. None makes decodeRaw go on to its other rules.
enum class Builtin {
    None,
    String,
    Data,
    MutableData,
    Date,
    Array,
    MutableArray,
    Set,
    MutableSet,
    Dictionary,
    MutableDictionary,
    Null,
    URL,
    Box
};

Builtin builtinNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Builtin> table[] = {
        {"NSString", Builtin::String},
        {"NSMutableString", Builtin::String},
        {"NSData", Builtin::Data},
        {"NSMutableData", Builtin::MutableData},
        {"NSDate", Builtin::Date},
        {"NSArray", Builtin::Array},
        {"NSMutableArray", Builtin::MutableArray},
        {"NSSet", Builtin::Set},
        {"NSMutableSet", Builtin::MutableSet},
        {"NSDictionary", Builtin::Dictionary},
        {"NSMutableDictionary", Builtin::MutableDictionary},
        {"NSNull", Builtin::Null},
        {"NSURL", Builtin::URL},
        {"NSValue", Builtin::Box},
    };
    for (const auto& [builtin, kind] : table) {
        if (builtin == name) return kind;
    }
    return Builtin::None;
}

}  // namespace

struct NSKeyedUnarchiver::State {
    Value objects;  // the archive's "$objects"
    Value top;      // the archive's "$top"
    // Class names accepted anywhere in the graph; the per-call lists named extra add to them.
    std::unordered_set<std::string> allowed;
    // Results by UID, parallel to objects and status. An NSCoding object is already here while its
    // status is still 1.
    std::vector<Value> decoded;
    std::vector<uint8_t> status;        // 0 not yet, 1 in progress, 2 done
    std::vector<const Value*> records;  // object records being read (innermost last)
    int depth = 0;
};

NSKeyedUnarchiver::NSKeyedUnarchiver() : state_(std::make_unique<State>()) {}
NSKeyedUnarchiver::~NSKeyedUnarchiver() = default;

namespace {

struct ArchiveReader {
    NSKeyedUnarchiver::State& s;
    NSKeyedUnarchiver& coder;

    // Returns nil so that a caller can record an error and leave in one statement. Nil by itself
    // does not prove failure, since UID 0 decodes to nil too, so callers test coder.error().
    Value fail(std::string reason) {
        coder.failWithError(makeError(NSKeyedUnarchiver::kUnarchiveErrorCode, std::move(reason)));
        return {};
    }

    bool isAllowed(const std::string& name, const std::vector<std::string>& extra) const {
        if (s.allowed.count(name)) return true;
        for (const auto& e : extra) {
            if (e == name) return true;
        }
        return false;
    }

    // A reference stored in a record: a UID, nil for UID 0.
    Value decodeReference(const Value& ref, const std::vector<std::string>& extra) {
        // A missing field also gives -1. It is refused before the cast, which would turn it into a
        // huge index.
        int64_t uid = uidOf(ref);
        if (uid < 0) return fail("Expected an object reference, found " + ref.description());
        return decodeUID(static_cast<uint64_t>(uid), extra);
    }

    // A slot's status goes from 0 to 1 to 2. A finished slot returns the stored value, so two
    // references to UID 5 yield the same object.
    Value decodeUID(uint64_t uid, const std::vector<std::string>& extra) {
        if (!coder.error().isNil()) return {};
        // status and decoded have the same length as objects, so this one check covers the
        // indexing below.
        if (uid >= s.objects.count()) return fail("Reference to a missing object " + std::to_string(uid));
        if (s.status[uid] == 2) return s.decoded[uid];
        if (s.status[uid] == 1) {
            // An object that refers back to itself gets the instance made so far.
            if (s.decoded[uid].isObject()) return s.decoded[uid];
            // Collections are built after their members, so there is no instance to hand out yet:
            // an array that contains itself ends here, while an NSCoding object that refers to
            // itself does not.
            return fail("The archive's values refer to themselves");
        }
        if (s.depth >= NSKeyedUnarchiver::kMaxDepth) return fail("Archive nested too deeply");
        s.status[uid] = 1;
        ++s.depth;
        Value v = decodeRaw(uid, s.objects[uid], extra);
        --s.depth;
        // On failure the slot stays at status 1. Later calls do not reach that status, because the
        // error makes this method return at its first line.
        if (!coder.error().isNil()) return {};
        s.decoded[uid] = v;
        s.status[uid] = 2;
        return v;
    }

    // The order of tests is the class policy: bare values first, then built-in names, then allowed
    // names, then the nearest built-in ancestor. A built-in name is therefore decoded as such even
    // if the caller also lists it.
    Value decodeRaw(uint64_t uid, const Value& raw, const std::vector<std::string>& extra) {
        if (raw.isString()) return raw.str() == "$null" ? Value() : raw;
        if (isNumberKind(raw.kind()) || raw.isData()) return raw;
        if (!raw.isDictionary()) return fail("Unexpected value in the archive's objects");
        Value classRef = raw["$class"];
        if (classRef.isNil()) return fail("An archived object has no class");
        int64_t classUID = uidOf(classRef);
        if (classUID < 0 || static_cast<uint64_t>(classUID) >= s.objects.count()) {
            return fail("An archived object has a broken class reference");
        }
        Value classRecord = s.objects[static_cast<size_t>(classUID)];
        Value className = classRecord["$classname"];
        if (!className.isString()) return fail("An archived class has no name");
        const std::string& name = className.str();

        Builtin builtin = builtinNamed(name);
        if (builtin != Builtin::None) return decodeBuiltin(builtin, raw, extra);
        if (isAllowed(name, extra)) return decodeObject(uid, name, raw);
        // A private subclass of a value class reads as that value class.
        for (const Value& super : classRecord["$classes"].items()) {
            if (!super.isString()) continue;
            // The first match wins. With the chain [Playlist, NSMutableArray, NSArray, NSObject]
            // the object reads as a mutable array.
            Builtin b = builtinNamed(super.str());
            if (b != Builtin::None) return decodeBuiltin(b, raw, extra);
        }
        return fail("The archive holds an object of class '" + name + "', which is not allowed");
    }

    // An empty result can mean an empty collection or a failure, so callers must check
    // coder.error() before using it.
    std::vector<Value> decodeList(const Value& list, const std::vector<std::string>& extra) {
        std::vector<Value> out;
        if (!list.isArray()) {
            fail("An archived collection has no member list");
            return out;
        }
        out.reserve(list.count());
        for (const Value& ref : list.items()) {
            Value v = decodeReference(ref, extra);
            if (!coder.error().isNil()) return {};
            // Collections cannot hold nil, so a reference to UID 0 is refused. An explicit null
            // member is archived as NSNull and decodes to a non-nil value.
            if (v.isNil()) {
                fail("An archived collection holds nil");
                return {};
            }
            out.push_back(std::move(v));
        }
        return out;
    }

    Value decodeBuiltin(Builtin kind, const Value& raw, const std::vector<std::string>& extra) {
        switch (kind) {
            case Builtin::String: {
                Value text = raw["NS.string"];
                // The text may be inline or behind a reference. ArchiveWriter stores strings as
                // bare slots and does not produce this record form.
                if (text.isString()) return text;
                if (uidOf(text) >= 0) {
                    Value v = decodeReference(text, extra);
                    if (v.isString()) return v;
                }
                return fail("An archived string has no text");
            }
            case Builtin::Data:
            case Builtin::MutableData: {
                Value bytes = raw["NS.data"];
                if (uidOf(bytes) >= 0) bytes = decodeReference(bytes, extra);
                if (!bytes.isData()) return fail("Archived data has no bytes");
                return Value::data(bytes.bytes(), kind == Builtin::MutableData);
            }
            case Builtin::Date: {
                Value t = raw["NS.time"];
                // A missing "NS.time" fails the first test; NaN and the infinities fail the
                // second.
                if (!isNumberKind(t.kind()) || !std::isfinite(t.doubleValue())) {
                    return fail("An archived date has no time");
                }
                return Value::date(t.doubleValue() + kSecondsFrom1970To2001);
            }
            case Builtin::Array:
            case Builtin::MutableArray:
            case Builtin::Set:
            case Builtin::MutableSet: {
                std::vector<Value> items = decodeList(raw["NS.objects"], extra);
                if (!coder.error().isNil()) return {};
                switch (kind) {
                    case Builtin::Array: return Value::array(std::move(items));
                    case Builtin::MutableArray: return Value::mutableArray(std::move(items));
                    case Builtin::Set: return Value::set(std::move(items));
                    default: return Value::mutableSet(std::move(items));
                }
            }
            case Builtin::Dictionary:
            case Builtin::MutableDictionary: {
                Value keyRefs = raw["NS.keys"];
                Value valueRefs = raw["NS.objects"];
                if (!keyRefs.isArray() || !valueRefs.isArray() || keyRefs.count() != valueRefs.count()) {
                    return fail("An archived dictionary has broken key or value lists");
                }
                std::vector<Value> keys = decodeList(keyRefs, extra);
                std::vector<Value> values = decodeList(valueRefs, extra);
                // One check serves both lists: if the keys fail, the values stop at their first
                // reference. Without it the loop could index past the end of an emptied list.
                if (!coder.error().isNil()) return {};
                std::vector<std::pair<Value, Value>> entries;
                entries.reserve(keys.size());
                for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], values[i]);
                return SerializationSupport::dictionaryFromEntries(std::move(entries),
                                                                   kind == Builtin::MutableDictionary);
            }
            case Builtin::Null: return Value::null();
            case Builtin::URL: {
                // decodeReference fails on an absent field, so "NS.base" must be present even when
                // it just points to the nil slot.
                Value base = decodeReference(raw["NS.base"], extra);
                Value relative = decodeReference(raw["NS.relative"], extra);
                if (!coder.error().isNil()) return {};
                if (!relative.isString()) return fail("An archived URL has no text");
                Value url = Value::url(relative.str());
                // The text is tried by itself first, which is the form encodeRecord writes; the
                // base comes in when that gives no URL.
                if (url.isNil() && base.isURL()) url = Value::url(base.absoluteString() + relative.str());
                if (url.isNil()) return fail("An archived URL is not a URL");
                return url;
            }
            case Builtin::Box: return decodeBox(raw);
            case Builtin::None: break;
        }
        return fail("Unsupported archived value");
    }

    Value decodeBox(const Value& raw) {
        Value special = raw["NS.special"];
        const BoxLayout* layout = special.kind() == Value::Kind::Int || special.kind() == Value::Kind::UInt
                                      ? boxLayoutForSpecial(special.integerValue())
                                      : nullptr;
        if (!layout) return fail("An archived value box is of an unknown kind");
        Bytes bytes(layout->fields.size() * 8);
        for (size_t i = 0; i < layout->fields.size(); ++i) {
            Value field = raw[layout->fields[i]];
            if (layout->unsignedFields) {
                // Negative counts never were ranges.
                bool whole = field.kind() == Value::Kind::UInt ||
                             (field.kind() == Value::Kind::Int && field.integerValue() >= 0);
                if (!whole) return fail("An archived range has a broken field");
                uint64_t u = field.unsignedValue();
                std::memcpy(bytes.data() + i * 8, &u, 8);
            } else {
                // Integers are accepted beside reals, so 3 reads as 3.0. Bool is a number kind as
                // well and has to be ruled out by name.
                if (!isNumberKind(field.kind()) || field.kind() == Value::Kind::Bool) {
                    return fail("An archived geometry value has a broken field");
                }
                double d = field.doubleValue();
                std::memcpy(bytes.data() + i * 8, &d, 8);
            }
        }
        // Uses the layout's own type code, the one encodeBox matches, so a decoded box can be
        // archived again.
        return Value::boxed(layout->typeCode, bytes.data(), bytes.size());
    }

    // Takes no extra list: the object's fields are read by its own initWithCoder calls, which name
    // the classes they expect.
    Value decodeObject(uint64_t uid, const std::string& name, const Value& raw) {
        Class cls = NSClassFromString(name);
        if (!cls) return fail("Cannot decode object of class (" + name + "): no such class");
        std::shared_ptr<NSObject> object = cls->createInstance();
        auto* coding = dynamic_cast<NSCoding*>(object.get());
        if (!coding) return fail("Cannot decode object of class (" + name + "): not codable");
        Value v = Value::object(object);
        // An object that receives this instance through a back reference may store it but cannot
        // rely on its fields, because initWithCoder has not finished.
        s.decoded[uid] = v;  // visible to references back to it while it reads itself
        s.records.push_back(&raw);
        bool ok = coding->initWithCoder(coder);
        s.records.pop_back();
        // An error in a nested decode fails this object even if initWithCoder returned true.
        if (!coder.error().isNil()) return {};
        if (!ok) return fail("An object of class " + name + " refused its archived form");
        return v;
    }

    // Mirrors the choice of target in put, so a key is looked up at the level where it was
    // written.
    const Value* currentRecord() const { return s.records.empty() ? &s.top : s.records.back(); }

    Value field(std::string_view key) const { return (*currentRecord())[Value::string(escapeKey(key))]; }

    // A missing key gives nil without an error, while a key that holds an inline scalar is an
    // error.
    Value decodeForKey(std::string_view key, const std::vector<std::string>& extra) {
        Value raw = field(key);
        if (raw.isNil()) return {};
        if (uidOf(raw) < 0) {
            return fail("The value under '" + std::string(key) + "' is not an object");
        }
        return decodeReference(raw, extra);
    }
};

// Checks the outer shape and changes s after the checks have passed. Records inside "$objects" are
// examined when they are decoded, so a broken one that nothing reaches goes unreported.
bool parseArchive(NSKeyedUnarchiver::State& s, const Value& data, Value* error) {
    auto failed = [&](std::string reason) {
        if (error) *error = makeError(NSKeyedUnarchiver::kUnarchiveErrorCode, std::move(reason));
        return false;
    };
    if (!data.isData()) return failed("No archive data");
    Value plistError;
    Value archive = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data, NSPropertyListImmutable,
                                                                                        nullptr, &plistError);
    if (!archive.isDictionary()) return failed("The data is not a keyed archive (not a property list dictionary)");
    Value objects = archive["$objects"];
    Value top = archive["$top"];
    if (!objects.isArray()) return failed("The archive's objects are missing or not a list");
    if (!top.isDictionary()) return failed("The archive's top is missing or not a dictionary");
    Value version = archive["$version"];
    if (!version.isNil() && !isNumberKind(version.kind())) return failed("The archive's version is not a number");
    s.objects = objects;
    s.top = top;
    s.decoded.assign(objects.count(), Value());
    s.status.assign(objects.count(), 0);
    return true;
}

}  // namespace

std::unique_ptr<NSKeyedUnarchiver> NSKeyedUnarchiver::initForReadingFromDataError(
    const Value& data, const std::vector<std::string>& allowedClassNames, Value* error) {
    std::unique_ptr<NSKeyedUnarchiver> u(new NSKeyedUnarchiver());
    if (!parseArchive(*u->state_, data, error)) return nullptr;
    u->state_->allowed.insert(allowedClassNames.begin(), allowedClassNames.end());
    return u;
}

Value NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(const std::vector<std::string>& allowedClassNames,
                                                                const Value& data, Value* error) {
    auto u = initForReadingFromDataError(data, allowedClassNames, error);
    if (!u) return {};
    Value root = u->decodeObjectForKey("root");
    if (!u->error().isNil()) {
        if (error) *error = u->error();
        return {};
    }
    // An absent root, or one archived as nil, decodes to nil without setting an error, so it needs
    // this separate test.
    if (root.isNil() && error) {
        *error = makeError(kUnarchiveErrorCode, "The archive has no root object");
    }
    return root;
}

Value NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(const std::string& className, const Value& data,
                                                              Value* error) {
    Value root = unarchivedObjectOfClassesFromDataError({className}, data, error);
    // The allowed list does not settle this. Built-in classes decode without being listed, so a
    // request for NSString could otherwise return an array.
    if (!root.isNil() && !root.isKindOfClass(className)) {
        if (error) {
            *error = makeError(kUnarchiveErrorCode, "The archive's root is not of class '" + className + "'");
        }
        return {};
    }
    return root;
}

Value NSKeyedUnarchiver::unarchivedObjectOfClassesFromFile(const std::vector<std::string>& allowedClassNames,
                                                           const std::string& path, Value* error) {
    Value data = NSData_File::dataWithContentsOfFile(path, error);
    if (!data.isData()) return {};
    return unarchivedObjectOfClassesFromDataError(allowedClassNames, data, error);
}

Value NSKeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    return ArchiveReader{*state_, *this}.decodeForKey(key, {});
}

Value NSKeyedUnarchiver::decodeObjectOfClassesForKey(const std::vector<std::string>& classNames, std::string_view key) {
    ArchiveReader reader{*state_, *this};
    Value v = reader.decodeForKey(key, classNames);
    // Nil covers a missing key, an archived nil and a failed decode, and passes through. An empty
    // list puts no condition on the result.
    if (v.isNil() || classNames.empty()) return v;
    // The names both widen what may be decoded and limit the result. With {"NSArray", "Track"} an
    // array of Track objects passes, while a dictionary decodes but is then refused here.
    for (const auto& name : classNames) {
        if (v.isKindOfClass(name)) return v;
    }
    return reader.fail("The value under '" + std::string(key) + "' is of an unexpected class");
}

Value NSKeyedUnarchiver::decodeObjectOfClassForKey(std::string_view className, std::string_view key) {
    return decodeObjectOfClassesForKey({std::string(className)}, key);
}

bool NSKeyedUnarchiver::decodeBoolForKey(std::string_view key) {
    Value v = ArchiveReader{*state_, *this}.field(key);
    // An object under this key is a reference dictionary, not a number, so it reads as false
    // without an error. The integer and double readers answer 0 in the same case.
    return isNumberKind(v.kind()) && v.boolValue();
}

int64_t NSKeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
    Value v = ArchiveReader{*state_, *this}.field(key);
    if (!isNumberKind(v.kind())) return 0;
    if (v.kind() == Value::Kind::Float || v.kind() == Value::Kind::Double) {
        double d = v.doubleValue();
        // The bound is 2^63, one more than the largest int64_t, hence >=; -2^63 itself fits, hence
        // <. Casting a double outside the range is undefined in C++. So 3.9 becomes 3 and 1e19
        // becomes 0.
        if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return 0;
        return static_cast<int64_t>(d);
    }
    return v.integerValue();
}

double NSKeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    Value v = ArchiveReader{*state_, *this}.field(key);
    return isNumberKind(v.kind()) ? v.doubleValue() : 0;
}

float NSKeyedUnarchiver::decodeFloatForKey(std::string_view key) {
    double d = decodeDoubleForKey(key);
    constexpr double kMax = 3.4028234663852886e38;
    // NaN has no place in an ordered range, so it is passed on before the clamp.
    if (std::isnan(d)) return static_cast<float>(d);
    // Values beyond the range of float are pinned to its largest finite value: 1e39 gives about
    // 3.4028e38, and infinity ends there too.
    return static_cast<float>(std::clamp(d, -kMax, kMax));
}

bool NSKeyedUnarchiver::containsValueForKey(std::string_view key) const {
    // field does not modify the State, so the cast just satisfies the reader's non-const
    // reference. A key archived as nil counts as present, because it holds a reference to UID 0.
    return !ArchiveReader{*state_, const_cast<NSKeyedUnarchiver&>(*this)}.field(key).isNil();
}
