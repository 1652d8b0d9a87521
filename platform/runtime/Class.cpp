/*
 * Keeps the process-wide table of class records by name and answers questions about a class by
 * walking from its record up the superclass chain, so the nearest class wins. ensureClass makes a
 * record, registerMembers adds its factory and operations, and the first call of properties()
 * turns the declared bindings into property records. One registry mutex covers the table and
 * registration, while operation lookups take no lock and so need registration to be over.
 * Functions that produce bindings run with that mutex released, because they may look up classes
 * and it is not recursive.
 */
#include "platform/runtime/Class.h"

#include <unordered_map>

#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/Object.h"

namespace {

struct Registry {
    std::mutex mutex;
    // Records are held by pointer, so a Class stays valid when the map grows and rehashes.
    std::unordered_map<std::string, std::unique_ptr<ClassInfo>> classes;
    // Held while a shared slot is made (associatedValueOnce); recursive, so
    // that making one may ask for another.
    std::recursive_mutex onceMutex;
};

// Never destroyed: worker threads may still look classes up while the
// process exits, after static destructors have run.
Registry& registry() {
    static NeverDestroyed<Registry> r;
    return *r;
}

// count becomes setCount:, while a name such as URL keeps its first letter and becomes setURL:.
std::string selectorForSetter(const std::string& property) {
    if (property.empty()) return "";
    std::string sel = "set" + property + ":";
    if (sel[3] >= 'a' && sel[3] <= 'z') sel[3] = static_cast<char>(sel[3] - 'a' + 'A');
    return sel;
}

// A read-only q property named count with no flag gives Tq,R,N,V_count.
std::string attributesFor(const PropertyInfo& p, const std::string& flag) {
    std::string text = "T" + p.typeCode;
    if (p.readOnly) text += ",R";
    if (!flag.empty()) text += "," + flag;
    text += ",N,V_" + p.name;
    return text;
}

// The flag of the attribute text: only object codes carry one; a block is
// always copied.
std::string flagFor(const PropertyInfo& p, const std::string& bindingFlag) {
    if (!p.isObject()) return "";
    std::string flag = bindingFlag.empty() ? "&" : bindingFlag;
    if (p.typeCode == "@?" && flag == "&") flag = "C";
    return flag;
}

PropertyInfo propertyFrom(const rt::PropertyBinding& b) {
    PropertyInfo p;
    p.name = b.name;
    p.typeCode = b.typeCode;
    p.readOnly = b.readOnly;
    p.getterName = b.name;
    if (!b.readOnly) p.setterName = selectorForSetter(b.name);
    // Reads typeCode, readOnly and name from p, so those are filled in first.
    p.attributes = attributesFor(p, flagFor(p, b.flag));
    p.get = b.get;
    p.set = b.set;
    return p;
}

}  // namespace

std::string PropertyInfo::objectClassName() const {
    // @"NSString" has 11 characters; skipping two and taking 11 - 3 = 8 leaves NSString. The
    // minimum of 4 rules out a pair of quotes with nothing between them.
    if (typeCode.size() >= 4 && typeCode.compare(0, 2, "@\"") == 0 && typeCode.back() == '"')
        return typeCode.substr(2, typeCode.size() - 3);
    return "";
}

bool ClassInfo::isSubclassOfClass(Class other) const {
    for (Class c = this; c; c = c->superclass)
        if (c == other) return true;
    return false;
}

const Operation* ClassInfo::instanceOperation(std::string_view selector) const {
    std::string key(selector);
    for (Class c = this; c; c = c->superclass) {
        auto it = c->instanceOperations.find(key);
        if (it != c->instanceOperations.end()) return &it->second;
    }
    return nullptr;
}

const ClassOperation* ClassInfo::classOperation(std::string_view selector) const {
    std::string key(selector);
    for (Class c = this; c; c = c->superclass) {
        auto it = c->classOperations.find(key);
        if (it != c->classOperations.end()) return &it->second;
    }
    return nullptr;
}

// Accessors of properties count even without an entry in instanceOperations. The test for an empty
// setterName keeps an empty selector from matching a read-only property.
bool ClassInfo::instancesRespondToSelector(std::string_view selector) const {
    if (instanceOperation(selector)) return true;
    for (Class c = this; c; c = c->superclass)
        for (const auto& p : c->properties())
            if (p.getterName == selector || (!p.setterName.empty() && p.setterName == selector)) return true;
    return false;
}

bool ClassInfo::respondsToSelector(std::string_view selector) const { return classOperation(selector) != nullptr; }

Value ClassInfo::performClassSelector(std::string_view selector, const std::vector<Value>& args) const {
    const ClassOperation* op = classOperation(selector);
    if (!op) {
        LogWrite("+[" + name + " " + std::string(selector) + "]: unrecognized selector sent to class");
        return Value();
    }
    // Passes the class that was asked, even when the operation was found on a superclass.
    return (*op)(this, args);
}

std::shared_ptr<NSObject> ClassInfo::createInstance() const { return factory ? factory() : nullptr; }

const PropertyInfo* ClassInfo::propertyNamed(std::string_view property) const {
    for (Class c = this; c; c = c->superclass)
        for (const auto& p : c->properties())
            if (p.name == property) return &p;
    return nullptr;
}

// A property redeclared by a subclass appears twice, the subclass's first; propertyNamed returns
// that first one.
std::vector<const PropertyInfo*> ClassInfo::allProperties() const {
    std::vector<const PropertyInfo*> list;
    for (Class c = this; c; c = c->superclass)
        for (const auto& p : c->properties()) list.push_back(&p);
    return list;
}

Value ClassInfo::associatedValue(const void* key) const {
    std::lock_guard lock(slotsMutex_);
    auto it = slots_.find(key);
    return it == slots_.end() ? Value() : it->second;
}

void ClassInfo::setAssociatedValue(const void* key, Value value) const {
    std::lock_guard lock(slotsMutex_);
    // Nil means an empty slot, so storing nil erases it and inheritedAssociatedValue looks further
    // up again.
    if (value.isNil()) slots_.erase(key);
    else slots_[key] = std::move(value);
}

Value ClassInfo::inheritedAssociatedValue(const void* key) const {
    for (Class c = this; c; c = c->superclass) {
        Value v = c->associatedValue(key);
        if (!v.isNil()) return v;
    }
    return Value();
}

Value ClassInfo::associatedValueOnce(const void* key, const std::function<Value()>& make) const {
    Value v = associatedValue(key);
    if (!v.isNil()) return v;
    // The first look spares the common case this lock; the second catches a value stored while
    // waiting for it. slotsMutex_ is free during make, which may therefore use slots itself. A nil
    // from make leaves the slot empty, so the next call runs make again.
    std::lock_guard once(registry().onceMutex);
    v = associatedValue(key);
    if (v.isNil()) {
        v = make();
        setAssociatedValue(key, v);
    }
    return v;
}

Class NSClassFromString(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(std::string(name));
    return it == r.classes.end() ? nullptr : it->second.get();
}

std::string NSStringFromClass(Class cls) { return cls ? cls->name : std::string(); }

std::vector<Class> RuntimeAllClasses() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Class> list;
    for (const auto& [name, cls] : r.classes) list.push_back(cls.get());
    return list;
}

namespace rt {

// Registration's access to a class record. Callers hold the registry lock,
// but bindings are made outside it: making one may look up other classes.
struct ClassEditor {
    // The declared properties, in declaration order.
    static void readProperties(ClassInfo& c, const std::vector<PropertyBinding>& declared) {
        std::vector<PropertyInfo> list;
        for (const PropertyBinding& b : declared) list.push_back(propertyFrom(b));
        c.properties_ = std::move(list);
        c.propertiesRead_.store(true, std::memory_order_release);
    }

    // Whether `declared` is new for the record and its properties were
    // already read (a record read before its registrar ran).
    static bool setDeclared(ClassInfo& c, DeclaredProperties declared) {
        // The first declaration given stays. True tells the caller that properties() ran too early
        // and the list must be merged.
        if (!declared || c.declared_) return false;
        c.declared_ = declared;
        return c.propertiesRead_.load(std::memory_order_acquire);
    }

    // A late arrival replaces the (empty) list read before it.
    static void mergeLate(ClassInfo& c, const std::vector<PropertyBinding>& declared) {
        std::vector<PropertyInfo> list;
        for (const PropertyBinding& b : declared) list.push_back(propertyFrom(b));
        c.properties_ = std::move(list);
    }

    static DeclaredProperties declared(const ClassInfo& c) { return c.declared_; }
};

namespace {

void setDeclaredProperties(ClassInfo& c, DeclaredProperties declared) {
    bool late;
    {
        std::lock_guard lock(registry().mutex);
        late = ClassEditor::setDeclared(c, declared);
    }
    if (!late) return;
    std::vector<PropertyBinding> bindings = declared();
    std::lock_guard lock(registry().mutex);
    ClassEditor::mergeLate(c, bindings);
}

}  // namespace

}  // namespace rt

const std::vector<PropertyInfo>& ClassInfo::properties() const {
    // call_once makes rival threads wait until the list is complete. The declaring function must
    // not ask for this same class's properties(), as that nested call would never return.
    std::call_once(propertiesOnce_, [this] {
        DeclaredProperties declared;
        {
            std::lock_guard lock(registry().mutex);
            declared = rt::ClassEditor::declared(*this);
        }
        std::vector<rt::PropertyBinding> bindings;
        if (declared) bindings = declared();
        std::lock_guard lock(registry().mutex);
        rt::ClassEditor::readProperties(*const_cast<ClassInfo*>(this), bindings);
    });
    return properties_;
}

namespace rt {

ClassInfo* ensureClass(std::string_view name, Class superclass, DeclaredProperties declared) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.classes[std::string(name)];
    if (!slot) {
        slot = std::make_unique<ClassInfo>();
        slot->name = std::string(name);
    }
    // A class named as its own superclass is ignored, since a walk up the chain might then never
    // end. A null superclass leaves the stored one alone.
    if (superclass && superclass != slot.get()) slot->superclass = superclass;
    ClassInfo* c = slot.get();
    if (declared && ClassEditor::setDeclared(*c, declared)) {
        // The lock must be taken again before leaving this block, because the guard unlocks at the
        // end. c stays usable meanwhile, as records are never removed.
        r.mutex.unlock();
        std::vector<PropertyBinding> bindings = declared();
        r.mutex.lock();
        ClassEditor::mergeLate(*c, bindings);
    }
    return c;
}

ClassInfo* mutableClass(Class cls) { return const_cast<ClassInfo*>(cls); }

void registerMembers(Class cls, std::function<std::shared_ptr<NSObject>()> factory, const std::vector<Member>& members,
                     DeclaredProperties declared) {
    ClassInfo* c = mutableClass(cls);
    // Comes before the lock below because it takes the same non-recursive mutex itself.
    setDeclaredProperties(*c, declared);
    std::lock_guard lock(registry().mutex);
    if (factory) c->factory = std::move(factory);
    for (const Member& m : members) {
        switch (m.kind) {
            // A selector registered again replaces the earlier operation, and a superclass's
            // operation of that name is hidden, not changed.
            case Member::Kind::InstanceOp: c->instanceOperations[m.selector] = m.operation; break;
            case Member::Kind::ClassOp: c->classOperations[m.selector] = m.classOperation; break;
        }
    }
}

}  // namespace rt
