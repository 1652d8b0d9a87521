// MPModel: the small model base of the page records. Mapping walks the
// record class's own writable properties (declaration order) and assigns each
// from the dictionary entry of exactly the same name, converting numbers,
// texts, URLs and dates where the types differ.
//
// A number mapped into a text property becomes its shortest round-trip
// decimal text in the POSIX locale ("6.5" stays 6.5, 35 gives "35", true gives
// "1"): an amount of money must keep its decimals.
//
// Records are made, mapped and read on the main thread; not locked.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class MPModel : public NSObject {
    RT_CLASS_DECLARED(MPModel, NSObject)

    // A new record of class `cls` (a subclass), mapped from the dictionary.
    static std::shared_ptr<MPModel> initWithDictionary(rt::ReceivingClass cls, const Value& dictionary);

    // Checks the input ("dictionary is nil" / "dictionary != [NSDictionary class]"), then maps.
    void mappingWithDictionary(const Value& dictionary);
    void mappingValueWithDictionary(const Value& dictionary);
    // Assigns one property from one value by the conversion rules.
    void adpterValueForKeyPropertyAtts(const Value& value, const std::string& key, const std::string& attributes);
    // Own writable property names; fills propertyAttributes in the same order.
    std::vector<std::string> propertyNames();
    const std::vector<std::string>& propertyAttributes() const { return propertyAttributes_; }

    // The class a property holds, from its attribute text; nullptr when none.
    static Class classNamePropertyUnderlyingTypes(const std::string& attributes, const Value& types);
    static Value underlyingDataTypes();
    static bool isNull(const Value& object) { return object.isNilOrNull(); }

    // The text of a number as mapped into a text property.
    static std::string decimalText(const Value& number);

private:
    std::vector<std::string> propertyAttributes_;
};
