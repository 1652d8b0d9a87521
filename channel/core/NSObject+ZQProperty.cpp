/*
 * Builds, for a model class, the list of properties the mapping walks, with the key path and array
 * element class already resolved on each one. Resolution asks the class's selector hooks first and
 * then the tables or blocks that the setup functions attach to a class. Finished lists sit in one
 * cache shared by all classes under the kit's lock, which is released while hooks and blocks run.
 * Replaced values take a separate path: newValueSource finds where they come from, and newValue
 * applies that source to an object.
 */
#include "channel/core/NSObject+ZQProperty.h"

#include <mutex>
#include <unordered_map>

#include "channel/core/NSObject+ZQClass.h"
#include "channel/core/ZQFoundation.h"
#include "platform/runtime/NeverDestroyed.h"

namespace NSObject_ZQProperty {

namespace {

// Per-class slots: distinct objects, so distinct addresses.
char kReplacedKeySlot;
char kReplacedKey121Slot;
char kObjectClassInArraySlot;
char kNewValueSlot;

using PropertyList = std::vector<std::shared_ptr<ZQProperty>>;

// Takes no lock itself: the caller must hold zq_kit::lock() for as long as it uses the returned
// map.
std::unordered_map<Class, PropertyList>& propertyCache() {
    static NeverDestroyed<std::unordered_map<Class, PropertyList>> cache;
    return *cache;
}

// Drops every class's list, not just that of the class being set up, because subclasses also
// resolve through what is attached to their superclasses.
void clearPropertyCache() {
    {
        std::lock_guard<std::mutex> guard(zq_kit::lock());
        propertyCache().clear();
    }
    // Runs after the guard's scope has closed, so it is not entered with the non-recursive mutex
    // held here.
    zq_kit::settingsChanged();
}

// Sig must be the very signature blockValue stored; otherwise, as with an empty slot, the result
// is an empty function, which callers test before calling.
template <class Sig>
std::function<Sig> blockIn(const Value& v) {
    auto block = v.as<rt::BlockObject<Sig>>();
    return block ? block->fn : nullptr;
}

template <class Sig>
Value blockValue(std::function<Sig> fn) {
    if (!fn) return Value();
    return Value(make<rt::BlockObject<Sig>>(std::move(fn)));
}

// No replacement: nothing, or the name itself.
bool noKey(const Value& key, const std::string& name) { return !key || (key.isString() && key.str() == name); }

}  // namespace

// Two threads may miss and build the same list at once; emplace keeps the first one stored, and
// both return that. The caller gets its own vector, but the ZQProperty objects in it are shared.
PropertyList properties(Class cls) {
    if (!cls) return {};
    {
        std::lock_guard<std::mutex> guard(zq_kit::lock());
        auto it = propertyCache().find(cls);
        if (it != propertyCache().end()) return it->second;
    }
    PropertyList list;
    // Built without the lock, since resolving keys calls hooks and blocks of model classes, which
    // may come back into this cache.
    NSObject_ZQClass::kv_enumerateClasses(cls, [&](Class c, bool&) {
        for (const PropertyInfo& info : c->properties()) {
            auto property = ZQProperty::cachedPropertyWithProperty(&info);
            // Must precede setSrcClass, which replaces the class tested here.
            if (ZQFoundation::isClassFromFoundation(property->srcClass())) continue;
            property->setSrcClass(cls);
            // Resolved for cls, the class being listed, not for c, which declares the property, so
            // a subclass can map an inherited property to another key.
            property->setOriginKeyForClass(propertyKey(cls, property->name()), cls);
            property->setObjectClassInArrayForClass(propertyObjectClassInArray(cls, property->name()), cls);
            list.push_back(property);
        }
    });
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    return propertyCache().emplace(cls, std::move(list)).first->second;
}

void kv_enumerateProperties(Class cls, const PropertyVisitor& visit) {
    bool stop = false;
    // The loop walks its own copy of the list, so a visitor that triggers a cache clear does not
    // disturb it.
    for (const auto& p : properties(cls)) {
        visit(p, stop);
        if (stop) break;
    }
}

// Tries sources in order, moving on while the answer is null or the name itself. If the name hook
// returns "ID" for "ID", that counts as no replacement, and a table holding "ID" -> "id" can still
// supply "id".
Value propertyKey(Class cls, const std::string& name) {
    Value key;
    if (cls->respondsToSelector("kv_replacedKeyFromPropertyName121:"))
        key = cls->performClassSelector("kv_replacedKeyFromPropertyName121:", {Value(name)});
    // Not guarded by noKey: when a class answers both hook names, this answer replaces the earlier
    // one, even with null.
    if (cls->respondsToSelector("replacedKeyFromPropertyName121:"))
        key = cls->performClassSelector("replacedKeyFromPropertyName121:", {Value(name)});
    if (noKey(key, name)) {
        NSObject_ZQClass::kv_enumerateAllClasses(cls, [&](Class c, bool& stop) {
            auto block = blockIn<Value(const std::string&)>(c->associatedValue(&kReplacedKey121Slot));
            if (!block) return;
            Value k = block(name);
            if (!noKey(k, name)) {
                key = k;
                stop = true;
            }
        });
    }
    if (noKey(key, name) && cls->respondsToSelector("kv_replacedKeyFromPropertyName"))
        key = cls->performClassSelector("kv_replacedKeyFromPropertyName")[Value(name)];
    if (noKey(key, name) && cls->respondsToSelector("replacedKeyFromPropertyName"))
        key = cls->performClassSelector("replacedKeyFromPropertyName")[Value(name)];
    if (noKey(key, name)) {
        NSObject_ZQClass::kv_enumerateAllClasses(cls, [&](Class c, bool& stop) {
            Value k = c->associatedValue(&kReplacedKeySlot)[Value(name)];
            if (!noKey(k, name)) {
                key = k;
                stop = true;
            }
        });
    }
    return noKey(key, name) ? Value(name) : key;
}

Class propertyObjectClassInArray(Class cls, const std::string& name) {
    Value found;
    if (cls->respondsToSelector("kv_objectClassInArray"))
        found = cls->performClassSelector("kv_objectClassInArray")[Value(name)];
    // Here the older hook wins only when it has an entry for the name; otherwise the newer hook's
    // answer stays.
    if (cls->respondsToSelector("objectClassInArray")) {
        Value old = cls->performClassSelector("objectClassInArray")[Value(name)];
        if (old) found = old;
    }
    if (!found) {
        NSObject_ZQClass::kv_enumerateAllClasses(cls, [&](Class c, bool& stop) {
            Value v = c->associatedValue(&kObjectClassInArraySlot)[Value(name)];
            if (v) {
                found = v;
                stop = true;
            }
        });
    }
    // Classes travel by name here.
    return found.isString() ? NSClassFromString(found.str()) : nullptr;
}

// An instance hook takes precedence over attached blocks, which are not even searched when one
// exists. A null class gives None.
NewValueSource newValueSource(Class cls) {
    NewValueSource source;
    if (!cls) return source;
    if (cls->instancesRespondToSelector("kv_newValueFromOldValue:property:")) {
        source.kind = NewValueSource::Hook;
    } else if (cls->instancesRespondToSelector("newValueFromOldValue:property:")) {
        source.kind = NewValueSource::OldHook;
    } else {
        NSObject_ZQClass::kv_enumerateAllClasses(cls, [&](Class c, bool& stop) {
            auto block = blockIn<Value(NSObject&, const Value&, const ZQProperty&)>(c->associatedValue(&kNewValueSlot));
            if (!block) return;
            source.kind = NewValueSource::Block;
            source.block = std::move(block);
            stop = true;
        });
    }
    return source;
}

Value newValue(const NewValueSource& source, NSObject& object, const Value& oldValue, const ZQProperty& property) {
    switch (source.kind) {
        case NewValueSource::None: return oldValue;
        case NewValueSource::Block: return source.block(object, oldValue, property);
        case NewValueSource::Hook:
        case NewValueSource::OldHook: break;
    }
    // The hook receives the property as a Value holding a non-const pointer, hence the cast.
    // shared_from_this requires that a shared_ptr already owns the property.
    Value propertyValue(
        std::const_pointer_cast<ZQProperty>(std::static_pointer_cast<const ZQProperty>(property.shared_from_this())));
    return object.performSelector(
        source.kind == NewValueSource::Hook ? "kv_newValueFromOldValue:property:" : "newValueFromOldValue:property:",
        {oldValue, propertyValue});
}

Value kv_getNewValueFromObjectOldValueProperty(Class cls, NSObject& object, const Value& oldValue,
                                               const ZQProperty& property) {
    return newValue(newValueSource(cls), object, oldValue, property);
}

// The table is built once, here, and stored before the cache is emptied, so a list started after
// the clear reads the new table.
void kv_setupReplacedKeyFromPropertyName(Class cls, const std::function<Value()>& replacements) {
    cls->setAssociatedValue(&kReplacedKeySlot, replacements ? replacements() : Value());
    clearPropertyCache();
}

void kv_setupReplacedKeyFromPropertyName121(Class cls, KeyBlock block) {
    cls->setAssociatedValue(&kReplacedKey121Slot, blockValue<Value(const std::string&)>(std::move(block)));
    clearPropertyCache();
}

void kv_setupObjectClassInArray(Class cls, const std::function<Value()>& classes) {
    cls->setAssociatedValue(&kObjectClassInArraySlot, classes ? classes() : Value());
    clearPropertyCache();
}

void kv_setupNewValueFromOldValue(Class cls, NewValueBlock block) {
    cls->setAssociatedValue(&kNewValueSlot,
                            blockValue<Value(NSObject&, const Value&, const ZQProperty&)>(std::move(block)));
    // Cached lists hold nothing about replaced values, so they are kept and only the settings
    // change is announced.
    zq_kit::settingsChanged();
}

}  // namespace NSObject_ZQProperty
