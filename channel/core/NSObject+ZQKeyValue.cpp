/*
 * Maps between untyped values and model objects by walking the properties that reflection reports
 * for a class. Filling starts at kv_JSONObject, which turns text, data or a model into a
 * dictionary; fill then follows the class's cached FillPlan, where fillProperty looks a value up,
 * converted shapes it to the declared type and the property stores it. Nested models and arrays
 * re-enter the public functions. The opposite direction reads the properties and writes them along
 * their key paths. Both directions share the error slot of a class, and the plan cache is guarded
 * by the kit's lock.
 */
#include "channel/core/NSObject+ZQKeyValue.h"

#include <mutex>
#include <unordered_map>

#include "channel/core/NSObject+ZQClass.h"
#include "channel/core/NSObject+ZQProperty.h"
#include "channel/core/NSString+ZQExtension.h"
#include "channel/core/ZQFoundation.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runtime/NeverDestroyed.h"

namespace NSObject_ZQKeyValue {

namespace {

// As with the slots of the name lists, the address is the key under which the value hangs on the
// class.
char kErrorSlot;
char kReferenceSlot;

Value makeError(const std::string& message) { return Value::error(message, kErrorCode); }

const NSNumberFormatter& numberFormatter() {
    static const NeverDestroyed<NSNumberFormatter> formatter;
    return *formatter;
}

// The platform classes the fill step asks about, looked up once.
struct Classes {
    Class mutableArray = NSClassFromString("NSMutableArray"),
          mutableDictionary = NSClassFromString("NSMutableDictionary"),
          mutableString = NSClassFromString("NSMutableString"), mutableData = NSClassFromString("NSMutableData"),
          url = NSClassFromString("NSURL"), string = NSClassFromString("NSString"),
          decimal = NSClassFromString("NSDecimalNumber");
};
const Classes& classes() {
    static const NeverDestroyed<Classes> c;
    return *c;
}

// An absent list contains nothing, which callers rely on when they pass Value() for the ignored
// keys.
bool contains(const Value& list, const std::string& name) { return list.containsObject(Value(name)); }

// The first key path of the property that leads to a value.
Value lookup(const Value& dictionary, const std::vector<ZQKeyPath>& paths) {
    // Paths are tried in order and the first one that yields a value wins. A null object counts as
    // a value here, so it ends the search and later paths are not tried. For "data.list[1]" and
    // {"data":{"list":["a","b"]}} the steps give the inner dictionary, then the array, then "b";
    // with a one-element list the last step gives nothing and the next path follows.
    for (const ZQKeyPath& path : paths) {
        Value v = dictionary;
        for (const auto& step : path) {
            v = step->valueInObject(v);
            if (!v) break;
        }
        if (v) return v;
    }
    return Value();
}

// Gives a property declared with a mutable class its own mutable copy, so that changing it does
// not alter the dictionary it came from. A value of another kind passes through unchanged and is
// left to the class check at the end of converted.
Value mutableFor(Class c, const Value& value) {
    if (!c) return value;
    if (c == classes().mutableArray && value.isArray()) return value.mutableCopy();
    if (c == classes().mutableDictionary && value.isDictionary()) return value.mutableCopy();
    if (c == classes().mutableString && value.isString()) return Value::mutableString(value.str());
    if (c == classes().mutableData && value.isData()) return value.mutableCopy();
    return value;
}

// What a fill of one class does, worked out once from the reflection and
// rebuilt when any class's set-up changes: the properties the name lists let
// through with their key paths and element classes for the class, where
// replaced values come from, and whether the class answers the finishing hook.
struct FillStep {
    std::shared_ptr<ZQProperty> property;
    std::vector<ZQKeyPath> paths;
    // Stays null when the property has no element class; its array is then stored without
    // converting the elements.
    Class element = nullptr;
};
struct FillPlan {
    // The settings generation the plan was built under; the plan is used only while that is still
    // the current one.
    uint64_t generation = 0;
    std::vector<FillStep> steps;
    NSObject_ZQProperty::NewValueSource newValue;
    bool didFinish = false;
};

// Answers the cached plan of the class or builds a new one. The plan is const once shared and held
// by shared_ptr, so a fill that is still running keeps its plan when another thread replaces the
// map entry.
std::shared_ptr<const FillPlan> fillPlan(Class cls) {
    static NeverDestroyed<std::unordered_map<Class, std::shared_ptr<const FillPlan>>> plans;
    // Read before the reflection: a set-up during the build leaves the plan stale.
    uint64_t generation = zq_kit::settingsGeneration();
    {
        std::lock_guard<std::mutex> guard(zq_kit::lock());
        auto it = plans->find(cls);
        if (it != plans->end() && it->second->generation == generation) return it->second;
    }
    // The build runs without the lock, because the name lists below take the same non-recursive
    // mutex. Two threads may therefore build the same plan at once; the later one simply replaces
    // the earlier.
    auto plan = std::make_shared<FillPlan>();
    plan->generation = generation;
    Value allowed = NSObject_ZQClass::kv_totalAllowedPropertyNames(cls);
    Value ignored = NSObject_ZQClass::kv_totalIgnoredPropertyNames(cls);
    for (const auto& property : NSObject_ZQProperty::properties(cls)) {
        // An empty allowed list lets every property through. A name on both lists is left out,
        // since the ignored list is asked separately.
        if (allowed.count() && !contains(allowed, property->name())) continue;
        if (contains(ignored, property->name())) continue;
        plan->steps.push_back(
            {property, property->propertyKeysForClass(cls), property->objectClassInArrayForClass(cls)});
    }
    plan->newValue = NSObject_ZQProperty::newValueSource(cls);
    plan->didFinish = cls->instancesRespondToSelector("kv_keyValuesDidFinishConvertingToObject");
    std::lock_guard<std::mutex> guard(zq_kit::lock());
    (*plans)[cls] = plan;
    return plan;
}

// Shapes a found value to the declared type of the property. A model class is converted by
// recursion, an array with an element class goes element by element, and text, numbers and URLs
// are adapted to each other. An absent result means the value does not fit, and the property then
// keeps what it had.
Value converted(const ZQProperty& property, Class element, Value value) {
    const ZQPropertyType& type = *property.type();
    Class c = type.typeClass();
    value = mutableFor(c, value);
    if (c && !type.fromFoundation()) {
        return Value(kv_objectWithKeyValues(c, value));
    }
    if (element) {
        if (element == classes().url && value.isArray()) {
            Value urls = Value::mutableArray();
            for (const Value& v : value.items())
                if (v.isString())
                    if (Value u = NSString_ZQExtension::kv_url(v.str())) urls.add(u);
            return urls;
        }
        return kv_objectArrayWithKeyValuesArray(element, value);
    }
    // A number becomes its description, so 12 is stored as "12". An array or dictionary is not
    // turned into text; it falls through to the class check below and is dropped.
    if (c == classes().string) {
        if (value.isNumber()) value = Value(value.description());
        else if (value.isURL()) value = Value(value.absoluteString());
    } else if (value.isString()) {
        std::string text = value.str();
        if (c == classes().url) {
            value = NSString_ZQExtension::kv_url(text);
        } else if (type.numberType()) {
            if (c == classes().decimal) {
                // A text that is not a number leaves the property alone, NaN included.
                auto decimal = NSDecimalNumber::decimalNumberWithString(text);
                value = decimal.isNaN() ? Value() : decimal.toValue();
            } else {
                // The formatter takes the whole text or nothing: "2.5e1" gives 25, while "abc" and
                // " 25" give an absent value.
                value = numberFormatter().numberFromString(text);
            }
            // The words are looked at after the number parse and override its result. "1" and "0"
            // keep their parsed numbers, "True" becomes true through the lowercase copy, and
            // "maybe" stays absent, so the property is not touched.
            if (type.boolType()) {
                std::string lower = NSString::lowercaseString(text);
                if (lower == "yes" || lower == "true") value = Value(true);
                else if (lower == "no" || lower == "false") value = Value(false);
            }
        }
    }
    // The last gate for typed properties: a value of the wrong class is dropped without an error.
    // Scalars and untyped properties have no class and skip it, so a dictionary meant for an int
    // goes on to the property, which refuses it with a reason.
    if (c && value && !value.isKindOfClass(c)) return Value();
    return value;
}

// One property of a fill; false with the reason when the property refused its value.
bool fillProperty(NSObject& object, const FillPlan& plan, const FillStep& step, const Value& dictionary,
                  std::string& reason) {
    const ZQProperty& property = *step.property;
    Value value = lookup(dictionary, step.paths);
    // The hook is asked before the null check, so it can supply a value for a key that was
    // missing. A replacement is recognized by identity, not equality, and is stored as it is,
    // without passing through converted.
    if (plan.newValue.kind != NSObject_ZQProperty::NewValueSource::None) {
        Value replaced = NSObject_ZQProperty::newValue(plan.newValue, object, value, property);
        if (!replaced.isIdenticalTo(value)) return property.setValueForObject(replaced, object, &reason);
    }
    // A missing or null value counts as success and leaves the property unchanged; null in a reply
    // therefore does not reset anything.
    if (value.isNilOrNull()) return true;
    return property.setValueForObject(converted(property, step.element, std::move(value)), object, &reason);
}

// Fills `object` from a dictionary; the caller has cleared the class's error.
void fill(NSObject& object, Class cls, const Value& dictionary) {
    // The local shared_ptr keeps the plan alive through the hooks, which may change the set-up and
    // cause a rebuild.
    auto plan = fillPlan(cls);
    for (const FillStep& step : plan->steps) {
        std::string reason;
        // A later refusal overwrites an earlier one, so after several the slot holds the last
        // reason.
        if (!fillProperty(object, *plan, step, dictionary, reason)) setKv_error(cls, makeError(reason));
    }
    if (plan->didFinish) object.performSelector("kv_keyValuesDidFinishConvertingToObject");
}

// Puts a value into a container at one step. For an array, an index inside it replaces and an
// index equal to the count appends: with two elements, 1 replaces, 2 appends, and 3 or a negative
// index stores nothing.
void store(Value& container, const ZQPropertyKey& step, const Value& value) {
    if (step.type() == ZQPropertyKey::Dictionary) {
        container.set(step.key(), value);
        return;
    }
    int64_t index = step.index();
    if (!container.isArray() || index < 0) return;
    if (static_cast<size_t>(index) < container.count()) container.replaceAt(static_cast<size_t>(index), value);
    else if (static_cast<size_t>(index) == container.count()) container.add(value);
}

// Creates the containers a key path needs and stores the value at its end. For "data.list[1]" and
// "s" it makes a dictionary under "data", an array under "list", pads that to two nulls and
// replaces the second. Copies of a container Value share its storage, so writing through the local
// container changes out.
void writeAlongPath(Value& out, const ZQKeyPath& path, const Value& value) {
    Value container = out;
    for (size_t i = 0; i < path.size(); ++i) {
        const ZQPropertyKey& step = *path[i];
        if (i + 1 == path.size()) {
            store(container, step, value);
            return;
        }
        const ZQPropertyKey& next = *path[i + 1];
        // A container left by an earlier property is reused, which lets two paths with the same
        // beginning meet. A null counts as missing, so a padding element can later become a
        // container.
        Value inner = step.valueInObject(container);
        if (inner.isNilOrNull()) {
            // The kind of the new container follows from the next step: an index step needs an
            // array, a key step a dictionary.
            inner = next.type() == ZQPropertyKey::Array ? Value::mutableArray() : Value::mutableDictionary();
            store(container, step, inner);
        }
        // Padding up to and including the index guarantees that store finds a slot to replace;
        // without it an index beyond the count would be ignored.
        if (inner.isArray() && inner.isMutable() && next.type() == ZQPropertyKey::Array) {
            int64_t index = next.index();
            while (index >= 0 && inner.count() <= static_cast<size_t>(index)) inner.add(Value::null());
        }
        container = inner;
    }
}

// A file that cannot be read ends up as an absent value, which the conversion functions then
// report as not being a dictionary or array.
Value fileList(const Value& path) { return path.isString() ? PlistFile::read(path.str()) : Value(); }

Value resourcePath(const Value& filename) { return NSBundle::mainBundle()->pathForResourceOfType(filename.str(), ""); }

}  // namespace

Value kv_error(Class cls) { return cls ? cls->associatedValue(&kErrorSlot) : Value(); }

void setKv_error(Class cls, const Value& error) {
    if (cls) cls->setAssociatedValue(&kErrorSlot, error);
}

// The setting is inherited, so it also holds for subclasses that have none of their own.
void kv_referenceReplacedKeyWhenCreatingKeyValues(Class cls, bool reference) {
    if (cls) cls->setAssociatedValue(&kReferenceSlot, Value(reference));
}

bool kv_isReferenceReplacedKeyWhenCreatingKeyValues(Class cls) {
    // The root class says yes unless told otherwise.
    Value flag = cls ? cls->inheritedAssociatedValue(&kReferenceSlot) : Value();
    return flag ? flag.boolValue() : true;
}

// Properties without a matching key keep their values, so this works as an update of an existing
// object. When the input is not a dictionary the object is returned untouched.
NSObject& kv_setKeyValues(NSObject& object, const Value& keyValues) {
    Class cls = object.getClass();
    Value dictionary = kv_JSONObject(keyValues);
    // Cleared after kv_JSONObject, not before: given a model, that call runs a conversion of its
    // own, which may write to this same slot.
    setKv_error(cls, Value());
    if (!dictionary.isDictionary()) {
        setKv_error(cls, makeError("keyValues参数不是一个字典"));
        return object;
    }
    fill(object, cls, dictionary);
    return object;
}

// Answers null when no dictionary can be had from the input. Properties that refuse their values
// do not make the call fail; the object comes back with the rest filled in and the reason in the
// error slot.
std::shared_ptr<NSObject> kv_objectWithKeyValues(Class cls, const Value& keyValues) {
    if (!cls) return nullptr;
    Value dictionary = kv_JSONObject(keyValues);
    setKv_error(cls, Value());
    if (!dictionary.isDictionary()) {
        setKv_error(cls, makeError("keyValues参数不是一个字典"));
        return nullptr;
    }
    auto object = cls->createInstance();
    if (!object) return nullptr;
    // The class of the created instance, not cls, chooses the plan and receives the errors of the
    // fill.
    fill(*object, object->getClass(), dictionary);
    return object;
}

std::shared_ptr<NSObject> kv_objectWithFilename(Class cls, const Value& filename) {
    setKv_error(cls, Value());
    if (!filename.isString()) {
        setKv_error(cls, makeError("filename参数为nil"));
        return nullptr;
    }
    // The path is checked again in the next function, so a resource that gives no path string is
    // reported with the message for the file argument.
    return kv_objectWithFile(cls, resourcePath(filename));
}

std::shared_ptr<NSObject> kv_objectWithFile(Class cls, const Value& path) {
    setKv_error(cls, Value());
    if (!path.isString()) {
        setKv_error(cls, makeError("file参数为nil"));
        return nullptr;
    }
    return kv_objectWithKeyValues(cls, fileList(path));
}

// Converts the elements one by one and keeps the nesting: [{"name":"a"},[{"name":"b"},7],7]
// becomes a model followed by an array holding one model, and both 7s are left out.
Value kv_objectArrayWithKeyValuesArray(Class cls, const Value& keyValuesArray) {
    Value array = kv_JSONObject(keyValuesArray);
    setKv_error(cls, Value());
    if (!array.isArray()) {
        setKv_error(cls, makeError("keyValuesArray参数不是一个数组"));
        return Value();
    }
    // Foundation classes have no properties to fill, so the elements are passed on unconverted,
    // whatever their kind.
    if (ZQFoundation::isClassFromFoundation(cls)) return array.mutableCopy();
    Value out = Value::mutableArray();
    for (const Value& element : array.items()) {
        if (element.isArray()) {
            Value nested = kv_objectArrayWithKeyValuesArray(cls, element);
            // The nested result replaces the inner array even when it is empty, so inner arrays
            // keep their place in the order.
            out.add(nested ? nested : Value::mutableArray());
        } else if (auto object = kv_objectWithKeyValues(cls, element)) {
            out.add(Value(object));
        }
    }
    return out;
}

Value kv_objectArrayWithFilename(Class cls, const Value& filename) {
    setKv_error(cls, Value());
    if (!filename.isString()) {
        setKv_error(cls, makeError("filename参数为nil"));
        return Value();
    }
    return kv_objectArrayWithFile(cls, resourcePath(filename));
}

Value kv_objectArrayWithFile(Class cls, const Value& path) {
    setKv_error(cls, Value());
    if (!path.isString()) {
        setKv_error(cls, makeError("file参数为nil"));
        return Value();
    }
    return kv_objectArrayWithKeyValuesArray(cls, fileList(path));
}

Value kv_keyValues(const Value& object) { return kv_keyValuesWithKeysIgnoredKeys(object, Value(), Value()); }

Value kv_keyValuesWithKeys(const Value& object, const Value& keys) {
    return kv_keyValuesWithKeysIgnoredKeys(object, keys, Value());
}

Value kv_keyValuesWithIgnoredKeys(const Value& object, const Value& ignoredKeys) {
    return kv_keyValuesWithKeysIgnoredKeys(object, Value(), ignoredKeys);
}

// The four name filters all have to let a property through: the class's allowed and ignored lists
// first, then the caller's keys and ignored keys. They compare property names, not the replaced
// key paths.
Value kv_keyValuesWithKeysIgnoredKeys(const Value& object, const Value& keys, const Value& ignoredKeys) {
    Class cls = object.classOf();
    setKv_error(cls, Value());
    auto model = object.obj();
    // A plain value is handed back as it is, which lets array conversion pass texts and numbers
    // through. The error then lands on the class of that value, not on a model class.
    if (!object.isObject() || !model || ZQFoundation::isClassFromFoundation(cls)) {
        setKv_error(cls, makeError("不是自定义的模型类"));
        return object;
    }
    Value out = Value::mutableDictionary();
    Value allowed = NSObject_ZQClass::kv_totalAllowedPropertyNames(cls);
    Value ignored = NSObject_ZQClass::kv_totalIgnoredPropertyNames(cls);
    bool reference = kv_isReferenceReplacedKeyWhenCreatingKeyValues(cls);
    for (const auto& property : NSObject_ZQProperty::properties(cls)) {
        const std::string& name = property->name();
        if (allowed.count() && !contains(allowed, name)) continue;
        if (contains(ignored, name)) continue;
        if (keys.count() && !contains(keys, name)) continue;
        if (contains(ignoredKeys, name)) continue;
        Value value = property->valueForObject(*model);
        // An absent value produces no key at all, while a null object passes this test and is
        // written as null.
        if (!value) continue;
        Class c = property->type()->typeClass();
        if (!c || property->type()->fromFoundation()) {
            // The class argument only says whose error slot is used; the elements are converted
            // according to their own classes, so NSObject does for any mix.
            if (value.isArray()) value = kv_keyValuesArrayWithObjectArray(NSObject::staticClass(), value);
            else if (c == classes().url && value.isURL()) value = Value(value.absoluteString());
        } else {
            // The property is declared as a model, so its value becomes a nested dictionary under
            // the rules of its own class.
            value = kv_keyValues(value);
        }
        // Reading tries all key paths of a property, but writing uses the first one only, so the
        // output has one place per property.
        auto paths = property->propertyKeysForClass(cls);
        if (reference && !paths.empty()) writeAlongPath(out, paths.front(), value);
        else out.set(Value(name), value);
    }
    // The hook runs on the model after the dictionary is complete; it is not given the dictionary.
    if (model->respondsToSelector("kv_objectDidFinishConvertingToKeyValues"))
        model->performSelector("kv_objectDidFinishConvertingToKeyValues");
    return out;
}

Value kv_keyValuesArrayWithObjectArray(Class cls, const Value& objectArray) {
    return kv_keyValuesArrayWithObjectArrayKeysIgnoredKeys(cls, objectArray, Value(), Value());
}

Value kv_keyValuesArrayWithObjectArrayKeys(Class cls, const Value& objectArray, const Value& keys) {
    return kv_keyValuesArrayWithObjectArrayKeysIgnoredKeys(cls, objectArray, keys, Value());
}

Value kv_keyValuesArrayWithObjectArrayIgnoredKeys(Class cls, const Value& objectArray, const Value& ignoredKeys) {
    return kv_keyValuesArrayWithObjectArrayKeysIgnoredKeys(cls, objectArray, Value(), ignoredKeys);
}

// cls is used for the error slot alone. An element that is not a model is added unchanged.
Value kv_keyValuesArrayWithObjectArrayKeysIgnoredKeys(Class cls, const Value& objectArray, const Value& keys,
                                                      const Value& ignoredKeys) {
    setKv_error(cls, Value());
    if (!objectArray.isArray()) {
        setKv_error(cls, makeError("objectArray参数不是一个数组"));
        return Value();
    }
    Value out = Value::mutableArray();
    // When keys are given they decide alone and ignoredKeys is not consulted; without keys,
    // ignoredKeys applies.
    for (const Value& element : objectArray.items())
        out.add(keys ? kv_keyValuesWithKeys(element, keys) : kv_keyValuesWithIgnoredKeys(element, ignoredKeys));
    return out;
}

// The common entrance of the conversions. Text or data that does not parse gives an absent value,
// which callers detect by their check for a dictionary or array.
Value kv_JSONObject(const Value& object) {
    if (object.isString()) return NSJSONSerialization::JSONObjectWithBytes(object.str());
    if (object.isData()) return NSJSONSerialization::JSONObjectWithDataOptionsError(object);
    if (object.isObject()) return kv_keyValues(object);
    return object;
}

Value kv_JSONData(const Value& object) {
    // Text is taken to be JSON already, so its bytes are used without parsing or quoting: "ab"
    // gives two bytes.
    if (object.isString()) return Value::data(object.str().data(), object.str().size());
    if (object.isData()) return object;
    return NSJSONSerialization::dataWithJSONObjectOptionsError(kv_JSONObject(object));
}

Value kv_JSONString(const Value& object) {
    if (object.isString()) return object;
    Value data = object.isData() ? object : kv_JSONData(object);
    if (!data.isData()) return Value();
    std::string_view text(reinterpret_cast<const char*>(data.bytes().data()), data.bytes().size());
    // Bytes that are not valid UTF-8 give an absent value, so a text Value is never made from
    // them.
    return NSString::isValidUTF8(text) ? Value(std::string(text)) : Value();
}

// Archives under the plain property names; key paths play no part. Absent values are not written,
// which lets decoding tell them from stored ones.
void kv_encode(NSObject& object, NSCoder& coder) {
    Class cls = object.getClass();
    Value allowed = NSObject_ZQClass::kv_totalAllowedCodingPropertyNames(cls);
    Value ignored = NSObject_ZQClass::kv_totalIgnoredCodingPropertyNames(cls);
    for (const auto& property : NSObject_ZQProperty::properties(cls)) {
        if (allowed.count() && !contains(allowed, property->name())) continue;
        if (contains(ignored, property->name())) continue;
        Value value = property->valueForObject(object);
        if (value) coder.encodeObjectForKey(value, property->name());
    }
}

// Should run under the same coding lists as kv_encode, since a name filtered out here is not read
// even if the archive has it.
void kv_decode(NSObject& object, NSCoder& coder) {
    Class cls = object.getClass();
    Value allowed = NSObject_ZQClass::kv_totalAllowedCodingPropertyNames(cls);
    Value ignored = NSObject_ZQClass::kv_totalIgnoredCodingPropertyNames(cls);
    for (const auto& property : NSObject_ZQProperty::properties(cls)) {
        if (allowed.count() && !contains(allowed, property->name())) continue;
        if (contains(ignored, property->name())) continue;
        Value value = coder.decodeObjectForKey(property->name());
        // The underscore key is tried second, so a value under the plain name wins. When both are
        // missing the property keeps its current value.
        if (!value) value = coder.decodeObjectForKey("_" + property->name());
        if (value) property->setValueForObject(value, object);
    }
}

}  // namespace NSObject_ZQKeyValue
