#include "platform/runtime/Object.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/runtime/Log.h"

namespace {

struct Observation {
    std::weak_ptr<NSObject> observer;
    const NSObject* observerAddress = nullptr;
    std::string keyPath;
    std::string firstKey;  // the key this object reports for the path
    unsigned options = 0;
    void* context = nullptr;
    std::atomic<bool> active{true};
};
using ObservationRef = std::shared_ptr<Observation>;

// One open willChangeValueForKey.
struct PendingChange {
    std::string key;
    std::thread::id thread;
    struct Delivery {
        ObservationRef observation;
        Value old;
    };
    std::vector<Delivery> deliveries;
};

std::string firstKeyOf(std::string_view keyPath) {
    size_t dot = keyPath.find('.');
    return std::string(dot == std::string_view::npos ? keyPath : keyPath.substr(0, dot));
}

Value orNull(const Value& v) { return v.isNil() ? Value::null() : v; }

}  // namespace

struct NSObjectExtras {
    std::map<const void*, Value> slots;
    std::vector<ObservationRef> observations;
    std::vector<PendingChange> pending;
};

// --- class --------------------------------------------------------------------------

NSObject::NSObject() = default;
NSObject::~NSObject() = default;

Class NSObject::staticClass() {
    static const Class cls = rt::ensureClass("NSObject", nullptr);
    return cls;
}

Class NSObject::getClass() const { return staticClass(); }

std::string NSObject::className() const { return NSStringFromClass(getClass()); }

bool NSObject::isKindOfClass(Class cls) const { return cls && getClass()->isSubclassOfClass(cls); }

bool NSObject::isKindOfClass(std::string_view name) const { return isKindOfClass(NSClassFromString(name)); }

bool NSObject::isMemberOfClass(Class cls) const { return cls && getClass() == cls; }

bool NSObject::respondsToSelector(std::string_view selector) const {
    return respondsToSelectorOverride(selector, getClass()->instancesRespondToSelector(selector));
}

bool NSObject::respondsToSelectorOverride(std::string_view, bool inherited) const { return inherited; }

Value NSObject::performSelector(std::string_view selector, const std::vector<Value>& args) {
    if (const Operation* op = getClass()->instanceOperation(selector)) return (*op)(this, args);
    // Property accessors answer by their selectors too.
    for (const PropertyInfo* p : getClass()->allProperties()) {
        if (p->getterName == selector && p->get && args.empty()) return p->get(*this);
        if (!p->setterName.empty() && p->setterName == selector && args.size() == 1) {
            setValueForKey(args[0], p->name);
            return Value();
        }
    }
    LogWrite("-[" + className() + " " + std::string(selector) + "]: unrecognized selector sent to instance");
    return Value();
}

bool NSObject::isEqual(const NSObject* other) const { return other == this; }

size_t NSObject::hash() const { return std::hash<const void*>()(this); }

std::string NSObject::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

Value NSObject::selfValue() {
    auto self = weak_from_this().lock();
    return Value::object(std::move(self));
}

NSObjectExtras& NSObject::extras() const {
    if (!extras_) extras_ = std::make_unique<NSObjectExtras>();
    return *extras_;
}

// --- key-value coding -----------------------------------------------------------------

Value NSObject::valueForKey(std::string_view key) {
    if (const PropertyInfo* p = getClass()->propertyNamed(key); p && p->get) return p->get(*this);
    if (const Operation* op = getClass()->instanceOperation(key)) return (*op)(this, {});
    return valueForUndefinedKey(key);
}

void NSObject::setValueForKey(const Value& value, std::string_view key) {
    const PropertyInfo* p = getClass()->propertyNamed(key);
    if (!p || !p->set) {
        setValueForUndefinedKey(value, key);
        return;
    }
    if (p->isScalar() && value.isNilOrNull()) {
        setNilValueForKey(key);
        return;
    }
    if (!p->set(*this, value))
        LogWrite("[<" + className() + ">] cannot store a value of class " + NSStringFromClass(value.classOf()) +
                 " for the key " + std::string(key));
}

static Value valueForKeyOf(const Value& target, std::string_view key);

static Value valueForKeyPathOf(const Value& target, std::string_view keyPath) {
    size_t dot = keyPath.find('.');
    if (dot == std::string_view::npos) return valueForKeyOf(target, keyPath);
    Value next = valueForKeyOf(target, keyPath.substr(0, dot));
    std::string_view rest = keyPath.substr(dot + 1);
    if (next.isArray()) {
        Value results = Value::mutableArray();
        for (const Value& item : next.items()) results.add(orNull(valueForKeyPathOf(item, rest)));
        return results.copy();
    }
    return valueForKeyPathOf(next, rest);
}

static Value valueForKeyOf(const Value& target, std::string_view key) {
    if (target.isObject()) return target.obj()->valueForKey(key);
    if (target.isDictionary()) return target[Value(key)];
    if (target.isArray()) {
        Value results = Value::mutableArray();
        for (const Value& item : target.items()) results.add(orNull(valueForKeyOf(item, key)));
        return results.copy();
    }
    return Value();
}

Value NSObject::valueForKeyPath(std::string_view keyPath) {
    size_t dot = keyPath.find('.');
    if (dot == std::string_view::npos) return valueForKey(keyPath);
    Value next = valueForKey(keyPath.substr(0, dot));
    std::string_view rest = keyPath.substr(dot + 1);
    if (next.isArray()) {
        Value results = Value::mutableArray();
        for (const Value& item : next.items()) results.add(orNull(valueForKeyPathOf(item, rest)));
        return results.copy();
    }
    return valueForKeyPathOf(next, rest);
}

void NSObject::setValueForKeyPath(const Value& value, std::string_view keyPath) {
    size_t dot = keyPath.rfind('.');
    if (dot == std::string_view::npos) {
        setValueForKey(value, keyPath);
        return;
    }
    Value target = valueForKeyPath(keyPath.substr(0, dot));
    std::string_view last = keyPath.substr(dot + 1);
    if (target.isObject()) target.obj()->setValueForKey(value, last);
    else if (target.isDictionary() && target.isMutable()) target.set(Value(last), value);
}

Value NSObject::valueForUndefinedKey(std::string_view key) {
    LogWrite("[<" + className() + ">] valueForUndefinedKey: this class is not key value coding-compliant for the key " +
             std::string(key) + ".");
    return Value();
}

void NSObject::setValueForUndefinedKey(const Value&, std::string_view key) {
    LogWrite("[<" + className() +
             ">] setValue:forUndefinedKey: this class is not key value coding-compliant for the key " +
             std::string(key) + ".");
}

void NSObject::setNilValueForKey(std::string_view key) {
    LogWrite("[<" + className() + ">] could not set nil as the value for the key " + std::string(key) + ".");
}

void NSObject::setValuesForKeysWithDictionary(const Value& keyedValues) {
    for (const auto& [k, v] : keyedValues.entries()) {
        if (!k.isString()) continue;
        setValueForKey(v.isNull() ? Value() : v, k.str());
    }
}

Value NSObject::dictionaryWithValuesForKeys(const std::vector<std::string>& keys) {
    Value out = Value::mutableDictionary();
    for (const auto& key : keys) out.set(Value(key), orNull(valueForKey(key)));
    return out.copy();
}

// --- key-value observing ----------------------------------------------------------------

static Value changeDictionary(unsigned options, bool prior, const Value* old, const Value* now) {
    Value change = Value::mutableDictionary();
    change.set(Value(NSKeyValueChangeKindKey), Value::integer(NSKeyValueChangeSetting));
    if (old && (options & NSKeyValueObservingOptionOld)) change.set(Value(NSKeyValueChangeOldKey), orNull(*old));
    if (now && (options & NSKeyValueObservingOptionNew)) change.set(Value(NSKeyValueChangeNewKey), orNull(*now));
    if (prior) change.set(Value(NSKeyValueChangeNotificationIsPriorKey), Value::boolean(true));
    return change.copy();
}

static void deliver(const ObservationRef& o, NSObject* object, const Value& change) {
    if (!o->active.load()) return;
    auto observer = o->observer.lock();
    if (!observer) return;  // gone: dropped silently
    observer->observeValueForKeyPathOfObjectChangeContext(o->keyPath, object, change, o->context);
}

void NSObject::addObserverForKeyPathOptionsContext(NSObject* observer, std::string_view keyPath, unsigned options,
                                                   void* context) {
    if (!observer || keyPath.empty()) return;
    auto weak = observer->weak_from_this();
    if (weak.expired()) {
        LogWrite("KVO: an observer of " + std::string(keyPath) + " must be made with make<T>(); not added");
        return;
    }
    auto o = std::make_shared<Observation>();
    o->observer = std::move(weak);
    o->observerAddress = observer;
    o->keyPath = std::string(keyPath);
    o->firstKey = firstKeyOf(keyPath);
    o->options = options;
    o->context = context;
    {
        std::lock_guard lock(mutex_);
        auto& list = extras().observations;
        // Observers that went away without removing themselves are pruned here.
        list.erase(
            std::remove_if(list.begin(), list.end(), [](const ObservationRef& r) { return r->observer.expired(); }),
            list.end());
        list.push_back(o);
        observed_.store(true, std::memory_order_release);
    }
    if (options & NSKeyValueObservingOptionInitial) {
        Value now = valueForKeyPath(keyPath);
        deliver(o, this, changeDictionary(options, false, nullptr, &now));
    }
}

void NSObject::removeObserverForKeyPath(NSObject* observer, std::string_view keyPath) {
    std::lock_guard lock(mutex_);
    auto& list = extras().observations;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->observerAddress == observer && (*it)->keyPath == keyPath) {
            (*it)->active.store(false);
            list.erase(std::next(it).base());
            observed_.store(!list.empty(), std::memory_order_release);
            return;
        }
    }
    LogWrite("KVO: cannot remove an observer for the key path \"" + std::string(keyPath) +
             "\" because it is not registered as an observer.");
}

void NSObject::removeObserverForKeyPathContext(NSObject* observer, std::string_view keyPath, void* context) {
    std::lock_guard lock(mutex_);
    auto& list = extras().observations;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->observerAddress == observer && (*it)->keyPath == keyPath && (*it)->context == context) {
            (*it)->active.store(false);
            list.erase(std::next(it).base());
            observed_.store(!list.empty(), std::memory_order_release);
            return;
        }
    }
    LogWrite("KVO: cannot remove an observer for the key path \"" + std::string(keyPath) +
             "\" because it is not registered as an observer.");
}

void NSObject::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*, const Value&, void*) {
    LogWrite("KVO: " + className() + " received a change of " + keyPath + " it does not handle");
}

bool NSObject::automaticallyNotifiesObserversForKey(std::string_view) const { return true; }

std::vector<std::string> NSObject::keyPathsForValuesAffectingValueForKey(std::string_view) const { return {}; }

void NSObject::willChangeValueForKey(std::string_view key) {
    if (!hasObservers()) return;
    std::vector<ObservationRef> observations;
    {
        std::lock_guard lock(mutex_);
        observations = extras().observations;
    }
    // Dependencies are asked outside the lock: the override may use this object.
    std::vector<ObservationRef> affected;
    std::map<std::string, bool> dependsCache;
    for (const auto& o : observations) {
        if (o->firstKey == key) {
            affected.push_back(o);
            continue;
        }
        auto [it, fresh] = dependsCache.try_emplace(o->firstKey, false);
        if (fresh) {
            for (const auto& k : keyPathsForValuesAffectingValueForKey(o->firstKey))
                if (k == key) it->second = true;
        }
        if (it->second) affected.push_back(o);
    }
    if (affected.empty()) return;

    PendingChange pending;
    pending.key = std::string(key);
    pending.thread = std::this_thread::get_id();
    std::map<std::string, Value> olds;  // one reading per observed path
    for (const auto& o : affected) {
        Value old;
        bool wantsOld = o->options & NSKeyValueObservingOptionOld;
        if (wantsOld) {
            auto it = olds.find(o->keyPath);
            if (it == olds.end()) it = olds.emplace(o->keyPath, valueForKeyPath(o->keyPath)).first;
            old = it->second;
        }
        pending.deliveries.push_back({o, old});
    }
    std::vector<PendingChange::Delivery> priors;
    for (const auto& d : pending.deliveries)
        if (d.observation->options & NSKeyValueObservingOptionPrior) priors.push_back(d);
    {
        std::lock_guard lock(mutex_);
        extras().pending.push_back(std::move(pending));
    }
    for (const auto& d : priors)
        deliver(d.observation, this, changeDictionary(d.observation->options, true, &d.old, nullptr));
}

void NSObject::didChangeValueForKey(std::string_view key) {
    PendingChange pending;
    {
        std::lock_guard lock(mutex_);
        if (!extras_) return;
        auto& list = extras_->pending;
        auto match = list.rend();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->key != key) continue;
            if (it->thread == std::this_thread::get_id()) {
                match = it;
                break;
            }
            if (match == list.rend()) match = it;
        }
        if (match == list.rend()) return;
        pending = std::move(*match);
        list.erase(std::next(match).base());
    }
    std::map<std::string, Value> nows;
    for (const auto& d : pending.deliveries) {
        const auto& o = d.observation;
        Value now;
        if (o->options & NSKeyValueObservingOptionNew) {
            auto it = nows.find(o->keyPath);
            if (it == nows.end()) it = nows.emplace(o->keyPath, valueForKeyPath(o->keyPath)).first;
            now = it->second;
        }
        deliver(o, this, changeDictionary(o->options, false, &d.old, &now));
    }
}

// --- associated slots ----------------------------------------------------------------------

Value NSObject::associatedValue(const void* key) const {
    std::lock_guard lock(mutex_);
    if (!extras_) return Value();
    auto it = extras_->slots.find(key);
    return it == extras_->slots.end() ? Value() : it->second;
}

void NSObject::setAssociatedValue(const void* key, Value value) {
    Value previous;  // released outside the lock: it may own objects that observe us
    std::lock_guard lock(mutex_);
    auto& slots = extras().slots;
    auto it = slots.find(key);
    if (it != slots.end()) {
        previous = std::move(it->second);
        slots.erase(it);
    }
    if (!value.isNil()) slots.emplace(key, std::move(value));
}

Class NSBlock::staticClass() {
    static const Class cls = rt::ensureClass("NSBlock", NSObject::staticClass());
    return cls;
}
