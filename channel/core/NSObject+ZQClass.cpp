/*
 * Gathers property-name lists for a class from two sources, the class's own answer and the names
 * stored on it and its superclasses, and keeps the result in caches() by class name. A set-up call
 * replaces the stored names, empties that list's cache and then signals the change. The caches are
 * touched under zq_kit::lock() only, while class operations and callbacks run outside it.
 */
#include "channel/core/NSObject+ZQClass.h"

#include <array>
#include <mutex>
#include <unordered_map>

#include "channel/core/ZQFoundation.h"
#include "channel/core/ZQProperty.h"
#include "platform/runtime/NeverDestroyed.h"

namespace NSObject_ZQClass {

namespace {

enum List { Allowed, Ignored, AllowedCoding, IgnoredCoding, ListCount };

const char* const kListOperation[ListCount] = {"kv_allowedPropertyNames", "kv_ignoredPropertyNames",
                                               "kv_allowedCodingPropertyNames", "kv_ignoredCodingPropertyNames"};
// The addresses serve as keys for the associated values; the chars themselves are not read.
char kListSlot[ListCount];

std::array<std::unordered_map<std::string, Value>, ListCount>& caches() {
    static NeverDestroyed<std::array<std::unordered_map<std::string, Value>, ListCount>> c;
    return *c;
}

Value total(Class cls, List list) {
    if (!cls) return Value::array();
    std::string name = NSStringFromClass(cls);
    {
        std::lock_guard<std::mutex> guard(zq_kit::lock());
        auto it = caches()[list].find(name);
        if (it != caches()[list].end()) return it->second;
    }
    Value names = Value::mutableArray();
    // The lists are held while walked: items() views their storage.
    if (cls->respondsToSelector(kListOperation[list])) {
        Value answered = cls->performClassSelector(kListOperation[list]);
        for (const Value& n : answered.items()) names.add(n);
    }
    // The walk goes up to the root, Foundation classes included, so names set up on a root class
    // reach every class below it.
    kv_enumerateAllClasses(cls, [&](Class c, bool&) {
        Value stored = c->associatedValue(&kListSlot[list]);
        for (const Value& n : stored.items()) names.add(n);
    });
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    // emplace keeps an entry that another thread added while this one was gathering, so both
    // callers get the same list.
    return caches()[list].emplace(name, names).first->second;
}

// The names are copied, so later changes to the callback's array do not reach the class. The whole
// list cache is emptied because cached lists of subclasses contain these names too. cls must not
// be null.
void setup(Class cls, List list, const std::function<Value()>& names) {
    cls->setAssociatedValue(&kListSlot[list], names ? names().copy() : Value());
    {
        std::lock_guard<std::mutex> guard(zq_kit::lock());
        caches()[list].clear();
    }
    // Signalled after the cache is emptied, so that a rebuild started by the new generation reads
    // fresh lists.
    zq_kit::settingsChanged();
}

}  // namespace

void kv_enumerateClasses(Class cls, const ClassVisitor& visit) {
    bool stop = false;
    for (Class c = cls; c && !stop && !ZQFoundation::isClassFromFoundation(c); c = c->superclass) visit(c, stop);
}

void kv_enumerateAllClasses(Class cls, const ClassVisitor& visit) {
    bool stop = false;
    for (Class c = cls; c && !stop; c = c->superclass) visit(c, stop);
}

Value kv_totalAllowedPropertyNames(Class cls) { return total(cls, Allowed); }
Value kv_totalIgnoredPropertyNames(Class cls) { return total(cls, Ignored); }
Value kv_totalAllowedCodingPropertyNames(Class cls) { return total(cls, AllowedCoding); }
Value kv_totalIgnoredCodingPropertyNames(Class cls) { return total(cls, IgnoredCoding); }

void kv_setupAllowedPropertyNames(Class cls, const std::function<Value()>& n) { setup(cls, Allowed, n); }
void kv_setupIgnoredPropertyNames(Class cls, const std::function<Value()>& n) { setup(cls, Ignored, n); }
void kv_setupAllowedCodingPropertyNames(Class cls, const std::function<Value()>& n) { setup(cls, AllowedCoding, n); }
void kv_setupIgnoredCodingPropertyNames(Class cls, const std::function<Value()>& n) { setup(cls, IgnoredCoding, n); }

}  // namespace NSObject_ZQClass
