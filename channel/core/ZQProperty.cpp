/*
 * Describes declared properties for the mapping kit and stores, per model class, where their
 * values come from. cachedPropertyWithProperty() builds one shared description and takes its type
 * from cachedTypeWithCode(), which classifies a type code once. Key texts are parsed into steps by
 * propertyKeysWithStringKey() and stored by setOriginKeyForClass(); a reader follows the steps
 * with valueInObject() and writes the outcome with setValueForObject(). The caches and per-class
 * tables share one non-recursive lock, so code holding it must not call back into a function that
 * takes it.
 */
#include "channel/core/ZQProperty.h"

#include <mutex>
#include <unordered_map>

#include "channel/core/ZQFoundation.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/NeverDestroyed.h"

// Never destroyed, so code that still runs while the program's statics are torn down can take it.
std::mutex& zq_kit::lock() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

namespace {
std::atomic<uint64_t> generation{0};
}  // namespace

uint64_t zq_kit::settingsGeneration() { return generation.load(std::memory_order_acquire); }

// Call this after the new setting is stored: a thread that reads the raised count through the
// acquire load then also sees the writes made before it.
void zq_kit::settingsChanged() { generation.fetch_add(1, std::memory_order_acq_rel); }

// --- ZQPropertyType -------------------------------------------------------------

std::shared_ptr<ZQPropertyType> ZQPropertyType::cachedTypeWithCode(const std::string& code) {
    static NeverDestroyed<std::unordered_map<std::string, std::shared_ptr<ZQPropertyType>>> types;
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    auto& slot = (*types)[code];
    if (!slot) {
        // The slot is filled while the lock is held, so no other thread gets a half-classified
        // type. For the same reason setCode() must not take zq_kit::lock() itself.
        slot = make<ZQPropertyType>();
        slot->setCode(code);
    }
    return slot;
}

void ZQPropertyType::setCode(const std::string& code) {
    code_ = code;
    if (code == "@") {
        idType_ = true;
    } else if (code.empty()) {
        kvcDisabled_ = true;
    } else if (code.size() >= 4 && code.compare(0, 2, "@\"") == 0) {
        // Strips the leading @" and the closing quote: @"NSString" has 11 characters, so 8 are
        // taken from position 2, giving NSString.
        code_ = code.substr(2, code.size() - 3);
        typeClass_ = NSClassFromString(code_);
        fromFoundation_ = ZQFoundation::isClassFromFoundation(typeClass_);
        Class number = NSClassFromString("NSNumber");
        // A class name the runtime does not know leaves typeClass_ null and the number flag false;
        // the name itself is still kept as the code.
        numberType_ = typeClass_ && number && typeClass_->isSubclassOfClass(number);
    } else if (code == ":" || code == "^{objc_ivar=}" || code == "^{objc_method=}") {
        kvcDisabled_ = true;
    }
    // Lowercasing lets one test cover the signed and unsigned forms, such as "i" and "I" or "q"
    // and "Q". Both "c" and "B" count as boolean as well as number.
    std::string lower = NSString::lowercaseString(code_);
    if (lower == "i" || lower == "s" || lower == "c" || lower == "b" || lower == "f" || lower == "d" || lower == "l" ||
        lower == "q") {
        numberType_ = true;
        if (lower == "c" || lower == "b") boolType_ = true;
    }
}

// --- ZQPropertyKey --------------------------------------------------------------

ZQPropertyKey::ZQPropertyKey(std::string name, Type type)
    : name_(std::move(name)), type_(type), key_(name_), index_(key_.integerValue()) {}

// A step never crosses kinds: an array step on a dictionary gives an absent value even if the
// dictionary has that key. The index is tested for a negative value before the cast to unsigned.
Value ZQPropertyKey::valueInObject(const Value& object) const {
    if (type_ == Dictionary && object.isDictionary()) return object[key_];
    if (type_ == Array && object.isArray() && index_ >= 0 && static_cast<uint64_t>(index_) < object.count())
        return object[static_cast<size_t>(index_)];
    return Value();
}

// --- ZQProperty -----------------------------------------------------------------

namespace {

// The code between "T" and the first "," of the attribute text.
std::string typeCodeOf(const PropertyInfo& info) {
    const std::string& a = info.attributes;
    if (a.empty()) return info.typeCode;
    size_t comma = a.find(',');
    // With the attributes T@"NSString",C,N the comma is at 12, so 11 characters from position 1
    // give @"NSString".
    return comma == std::string::npos ? a.substr(1) : a.substr(1, comma - 1);
}

}  // namespace

std::shared_ptr<ZQProperty> ZQProperty::cachedPropertyWithProperty(const PropertyInfo* property) {
    static NeverDestroyed<std::unordered_map<const PropertyInfo*, std::shared_ptr<ZQProperty>>> described;
    if (!property) return nullptr;
    {
        std::lock_guard<std::mutex> guard(zq_kit::lock());
        auto it = described->find(property);
        if (it != described->end()) return it->second;
    }
    // Built with the lock released, because cachedTypeWithCode() takes the same lock. Two threads
    // may both get here for one property; emplace() keeps the first description and both callers
    // return that one.
    auto p = make<ZQProperty>();
    p->property_ = property;
    p->name_ = property->name;
    p->type_ = ZQPropertyType::cachedTypeWithCode(typeCodeOf(*property));
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    auto [it, inserted] = described->emplace(property, p);
    return it->second;
}

Class ZQProperty::srcClass() const {
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    return srcClass_;
}

void ZQProperty::setSrcClass(Class cls) {
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    srcClass_ = cls;
}

Value ZQProperty::valueForObject(NSObject& object) const {
    if (type_->KVCDisabled()) return Value::null();
    return object.valueForKey(name_);
}

bool ZQProperty::setValueForObject(const Value& value, NSObject& object, std::string* reason) const {
    // Having nothing to write counts as success, so a caller sees false just when the property has
    // no setter or its setter refused the value.
    if (!value || type_->KVCDisabled()) return true;
    if (property_->set && property_->set(object, value)) return true;
    if (reason)
        *reason = "[<" + object.className() + "> setValue:forKey:]: the value for the key " + name_ +
                  " cannot be taken (" + (property_->set ? "wrong kind" : "not writable") + ")";
    return false;
}

ZQKeyPath ZQProperty::propertyKeysWithStringKey(const std::string& key) {
    ZQKeyPath path;
    if (key.empty()) return path;
    for (const std::string& part : NSString::componentsSeparatedByString(key, ".")) {
        size_t bracket = part.find('[');
        if (bracket == std::string::npos) {
            path.push_back(make<ZQPropertyKey>(part, ZQPropertyKey::Dictionary));
            continue;
        }
        std::string head = part.substr(0, bracket);
        if (!head.empty()) path.push_back(make<ZQPropertyKey>(head, ZQPropertyKey::Dictionary));
        std::string rest;
        for (char c : part.substr(head.size()))
            if (c != '[') rest += c;
        // For "a[1][2]" the head is "a" and the rest becomes "1]2]", which splits into "1", "2"
        // and an empty last piece. The loop stops before that last piece, leaving the steps a,
        // [1], [2].
        auto pieces = NSString::componentsSeparatedByString(rest, "]");
        for (size_t i = 0; i + 1 < pieces.size(); ++i)
            path.push_back(make<ZQPropertyKey>(pieces[i], ZQPropertyKey::Array));
    }
    return path;
}

// Replaces the class's whole list of alternatives, in the order given. A key that yields no path,
// such as an empty text or a value of another kind, leaves the earlier list in place. Parsing
// happens before the lock is taken.
void ZQProperty::setOriginKeyForClass(const Value& key, Class cls) {
    std::vector<ZQKeyPath> paths;
    if (key.isString()) {
        auto path = propertyKeysWithStringKey(key.str());
        if (!path.empty()) paths.push_back(std::move(path));
    } else if (key.isArray()) {
        for (const Value& k : key.items()) {
            if (!k.isString()) continue;
            auto path = propertyKeysWithStringKey(k.str());
            if (!path.empty()) paths.push_back(std::move(path));
        }
    } else {
        return;
    }
    if (paths.empty()) return;
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    propertyKeysDict_[cls] = std::move(paths);
}

// Returns a copy, so the caller can walk the paths without the lock while another thread replaces
// them. A class that was never set up gets an empty list.
std::vector<ZQKeyPath> ZQProperty::propertyKeysForClass(Class cls) const {
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    auto it = propertyKeysDict_.find(cls);
    return it == propertyKeysDict_.end() ? std::vector<ZQKeyPath>{} : it->second;
}

void ZQProperty::setObjectClassInArrayForClass(Class elementClass, Class cls) {
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    if (elementClass) objectClassInArrayDict_[cls] = elementClass;
    else objectClassInArrayDict_.erase(cls);
}

Class ZQProperty::objectClassInArrayForClass(Class cls) const {
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    auto it = objectClassInArrayDict_.find(cls);
    return it == objectClassInArrayDict_.end() ? nullptr : it->second;
}

RT_REGISTER(ZQPropertyType);
RT_CLASS_DEFINED(ZQPropertyType)
RT_REGISTER(ZQPropertyKey);
RT_CLASS_DEFINED(ZQPropertyKey)
RT_REGISTER(ZQProperty);
RT_CLASS_DEFINED(ZQProperty)
