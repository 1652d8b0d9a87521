/*
 * Fills an object's declared properties from a dictionary whose keys are the property names. A
 * model is made from the receiving class, the dictionary is checked, the writable properties are
 * listed, and each value is then converted to suit its property's attribute text and stored
 * through the property's setter. Listing the names also refills propertyAttributes_, which the
 * mapping loop reads by the same index.
 */
#include "shell/MPModel.h"

#include <charconv>
#include <cmath>

#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Log.h"

namespace {

bool containsNoCase(std::string_view text, std::string_view part) {
    return NSString::rangeOfString(text, part, NSCaseInsensitiveSearch).location != NSNotFound;
}

const PropertyInfo* ownProperty(Class cls, const std::string& name) {
    for (const auto& p : cls->properties())
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace

RT_REGISTER(MPModel, RT_CLASS_OP("initWithDictionary:", &MPModel::initWithDictionary));
RT_CLASS_DEFINED(MPModel)

std::shared_ptr<MPModel> MPModel::initWithDictionary(rt::ReceivingClass cls, const Value& dictionary) {
    auto model = rt::makeInstance<MPModel>(cls);
    // A nil or non-dictionary argument is only logged, so the caller still gets a model, with no
    // property set by the mapping.
    if (model) model->mappingWithDictionary(dictionary);
    return model;
}

void MPModel::mappingWithDictionary(const Value& dictionary) {
    if (dictionary.isNilOrNull()) {
        LogWrite("dictionary is nil");
        return;
    }
    if (!dictionary.isDictionary()) {
        LogWrite("dictionary != [NSDictionary class]");
        return;
    }
    mappingValueWithDictionary(dictionary);
}

void MPModel::mappingValueWithDictionary(const Value& dictionary) {
    // This call must come before the loop, because it also rebuilds propertyAttributes_ to match
    // the returned names index by index.
    std::vector<std::string> names = propertyNames();
    for (size_t i = 0; i < names.size(); ++i)
        adpterValueForKeyPropertyAtts(dictionary[Value(names[i])], names[i], propertyAttributes_[i]);
}

std::vector<std::string> MPModel::propertyNames() {
    // Without the clear, mapping the same object twice would append a second run of attributes.
    propertyAttributes_.clear();
    std::vector<std::string> names;
    for (const auto& p : getClass()->properties()) {
        // Skipping before both pushes keeps the two lists the same length.
        if (p.readOnly) continue;
        propertyAttributes_.push_back(p.attributes);
        names.push_back(p.name);
    }
    return names;
}

Value MPModel::underlyingDataTypes() {
    Value table = Value::mutableDictionary();
    // Keys are type encodings without the leading T; a code absent from the table resolves to no
    // class.
    for (const char* code : {"i", "B", "q", "c", "s", "f", "d", "I", "C", "S", "Q"})
        table.set(Value(code), Value("NSNumber"));
    for (const char* code : {"{CGPoint=dd}", "{CGSize=dd}", "{CGRect={CGPoint=dd}{CGSize=dd}}", "{_NSRange=QQ}"})
        table.set(Value(code), Value("NSValue"));
    return table;
}

Class MPModel::classNamePropertyUnderlyingTypes(const std::string& attributes, const Value& types) {
    if (attributes.empty()) return nullptr;
    std::string first = attributes.substr(0, attributes.find(','));
    if (first.find('@') != std::string::npos) {
        // An untyped object, T@, has no quoted name; returning here also keeps size() - 4 from
        // wrapping around.
        if (first.size() < 4) return nullptr;
        // For T@"NSString" the size is 12, so 8 characters are taken from index 3, giving
        // NSString.
        std::string name = first.substr(3, first.size() - 4);  // T@"Name"
        return NSClassFromString(name);
    }
    // Scalars and structs drop the T: "Tq,N" gives "Tq", then "q", which the table maps to
    // NSNumber.
    Value name = types[Value(first.substr(1))];
    return name.isString() ? NSClassFromString(name.str()) : nullptr;
}

std::string MPModel::decimalText(const Value& number) {
    if (number.isDecimal()) return NSStringWithFormat("%@", number);
    // Booleans are tested before the numeric kinds so that they become 1 or 0.
    if (number.isKindOfClass("__NSCFBoolean")) return number.boolValue() ? "1" : "0";
    Value::Kind kind = number.kind();
    // Integers skip the double path, which would lose digits above 2^53.
    if (kind == Value::Kind::Int) return std::to_string(number.integerValue());
    if (kind == Value::Kind::UInt) return std::to_string(number.unsignedValue());
    double d = number.doubleValue();
    if (!std::isfinite(d)) return NSStringWithFormat("%@", number);
    // Fixed notation writes 1e21 as 22 digits; the longest finite doubles need over 300
    // characters, which still fit.
    char buffer[400];
    // A single-precision number is written as the shortest text that reads back as that float.
    auto result = kind == Value::Kind::Float
                      ? std::to_chars(buffer, buffer + sizeof buffer, number.floatValue(), std::chars_format::fixed)
                      : std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    return text == "-0" ? "0" : text;
}

void MPModel::adpterValueForKeyPropertyAtts(const Value& value, const std::string& key, const std::string& attributes) {
    if (key.empty()) return;
    const PropertyInfo* property = ownProperty(getClass(), key);
    if (!property || !property->set) return;
    Class cls = classNamePropertyUnderlyingTypes(attributes, underlyingDataTypes());
    Class number = NSClassFromString("NSNumber");
    bool numeric = cls && cls->isSubclassOfClass(number);
    if (value.isNilOrNull()) {
        // Null resets a numeric property to 0, while other properties keep their current value.
        if (numeric) property->set(*this, Value::integer(0));
        return;
    }
    if (cls && value.isKindOfClass(cls)) {
        property->set(*this, value);
        return;
    }
    // Only values that are not already numbers get here, such as the string "12" for an integer
    // property, stored as 12.
    if (cls && containsNoCase(cls->name, "NSNumber")) {
        // The tests run over the whole attribute text, as the records have always been mapped.
        if (containsNoCase(attributes, "q") || containsNoCase(attributes, "B") || containsNoCase(attributes, "i"))
            property->set(*this, Value::integer(value.integerValue()));
        else if (containsNoCase(attributes, "f") || containsNoCase(attributes, "d"))
            property->set(*this, Value::realFloat(value.floatValue()));
        return;
    }
    if (containsNoCase(attributes, "NSURL")) {
        if (value.isString()) property->set(*this, Value::url(value.str()));
        return;
    }
    if (containsNoCase(attributes, "NSDate")) {
        if (!value.isString()) return;
        NSDateFormatter formatter;
        // The fixed locale keeps parsing independent of the user's regional settings; text that
        // does not parse leaves the property unchanged.
        formatter.setLocaleIdentifier("en_US_POSIX");
        formatter.setDateFormat("yyyy-MM-dd HH:mm:sszzz");
        auto date = formatter.dateFromString(value.str());
        if (date) property->set(*this, Value::date(*date));
        return;
    }
    // A value of another type is not converted to a container; the mismatch is logged and the
    // property stays as it was.
    if (containsNoCase(attributes, "Array") || containsNoCase(attributes, "Dictionary")) {
        LogWrite(NSStringWithFormat(" %@ vs %@ 类型不一致", value, Value(key)));
        return;
    }
    // A number for a string property is stored as text, so 42 becomes "42"; remaining mismatches
    // are dropped silently.
    if (value.isNumber() && containsNoCase(attributes, "String")) property->set(*this, Value(decimalText(value)));
}
