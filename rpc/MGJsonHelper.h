// MGJsonHelper: the two questions the JSON decoder asks about a model class:
// a declared property's type code, and the element class of a container
// property, which the model class names through a class operation
// "<property>ElementClass" answering the element class's name.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Object.h"

class MGJsonHelper {
public:
    // The property's attribute text from its second character up to the
    // first ",", at most 63 characters ("q", "B", "@\"NSString\"").
    static std::string typeStringForProperty(const PropertyInfo& property);
    // The class named by the class operation "<property>ElementClass" of the
    // object's class; nullptr when the class does not answer it, answers no
    // class name, or the call raises (logged).
    static Class elementClassForContainerOfObject(std::string_view property, const NSObject& object);
};
