#include "platform/runtime/Class.h"

#include <unordered_map>

#include "platform/runtime/Log.h"
#include "platform/runtime/Object.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<ClassInfo>> classes;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::string selectorForSetter(const std::string& property) {
    if (property.empty()) return "";
    std::string sel = "set" + property + ":";
    if (sel[3] >= 'a' && sel[3] <= 'z') sel[3] = static_cast<char>(sel[3] - 'a' + 'A');
    return sel;
}

std::string attributesFor(const PropertyInfo& p, const std::string& flag) {
    std::string text = "T" + p.typeCode;
    if (p.readOnly) text += ",R";
    if (!flag.empty() && flag != "") text += "," + flag;
    text += ",N,V_" + p.name;
    return text;
}

}  // namespace

std::string PropertyInfo::objectClassName() const {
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

const Operation* ClassInfo::classOperation(std::string_view selector) const {
    std::string key(selector);
    for (Class c = this; c; c = c->superclass) {
        auto it = c->classOperations.find(key);
        if (it != c->classOperations.end()) return &it->second;
    }
    return nullptr;
}

bool ClassInfo::instancesRespondToSelector(std::string_view selector) const {
    if (instanceOperation(selector)) return true;
    for (Class c = this; c; c = c->superclass)
        for (const auto& p : c->properties)
            if (p.getterName == selector || (!p.setterName.empty() && p.setterName == selector)) return true;
    return false;
}

bool ClassInfo::respondsToSelector(std::string_view selector) const { return classOperation(selector) != nullptr; }

Value ClassInfo::performClassSelector(std::string_view selector, const std::vector<Value>& args) const {
    const Operation* op = classOperation(selector);
    if (!op) {
        LogWrite("+[" + name + " " + std::string(selector) + "]: unrecognized selector sent to class");
        return Value();
    }
    return (*op)(nullptr, args);
}

std::shared_ptr<NSObject> ClassInfo::createInstance() const { return factory ? factory() : nullptr; }

const PropertyInfo* ClassInfo::propertyNamed(std::string_view property) const {
    for (Class c = this; c; c = c->superclass)
        for (const auto& p : c->properties)
            if (p.name == property) return &p;
    return nullptr;
}

std::vector<const PropertyInfo*> ClassInfo::allProperties() const {
    std::vector<const PropertyInfo*> list;
    for (Class c = this; c; c = c->superclass)
        for (const auto& p : c->properties) list.push_back(&p);
    return list;
}

Value ClassInfo::associatedValue(const void* key) const {
    std::lock_guard lock(slotsMutex_);
    auto it = slots_.find(key);
    return it == slots_.end() ? Value() : it->second;
}

void ClassInfo::setAssociatedValue(const void* key, Value value) const {
    std::lock_guard lock(slotsMutex_);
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

ClassInfo* ensureClass(std::string_view name, Class superclass) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.classes[std::string(name)];
    if (!slot) {
        slot = std::make_unique<ClassInfo>();
        slot->name = std::string(name);
    }
    if (superclass && superclass != slot.get()) slot->superclass = superclass;
    return slot.get();
}

ClassInfo* mutableClass(Class cls) { return const_cast<ClassInfo*>(cls); }

void registerMembers(Class cls, std::function<std::shared_ptr<NSObject>()> factory,
                     const std::vector<Member>& members) {
    ClassInfo* c = mutableClass(cls);
    std::lock_guard lock(registry().mutex);
    if (factory) c->factory = std::move(factory);
    for (const Member& m : members) {
        switch (m.kind) {
            case Member::Kind::Property: {
                const PropertyBinding& b = m.property;
                PropertyInfo p;
                p.name = b.name;
                p.typeCode = b.typeCode;
                if (!m.objectClass.empty()) p.typeCode = m.objectClass == "?" ? "@?" : "@\"" + m.objectClass + "\"";
                p.readOnly = b.readOnly;
                p.getterName = b.name;
                if (!b.readOnly) p.setterName = selectorForSetter(b.name);
                std::string flag = p.isObject() ? (b.flag.empty() ? "&" : b.flag) : "";
                if (p.typeCode == "@?" && flag == "&") flag = "C";
                p.attributes = attributesFor(p, flag);
                p.get = b.get;
                p.set = b.set;
                c->properties.push_back(std::move(p));
                break;
            }
            case Member::Kind::InstanceOp: c->instanceOperations[m.selector] = m.operation; break;
            case Member::Kind::ClassOp: c->classOperations[m.selector] = m.operation; break;
        }
    }
}

}  // namespace rt
