/*
 * Cuts type codes out of property attribute texts and asks classes for their containers' element
 * class, answering null and logging when that question raises.
 */
#include "rpc/MGJsonHelper.h"

#include "platform/foundation/Format.h"
#include "platform/runtime/NSException.h"

std::string MGJsonHelper::typeStringForProperty(const PropertyInfo& property) {
    const std::string& attributes = property.attributes;
    if (attributes.size() < 2) return "";
    // The search starts after the leading character: in Tq,N the comma is at 2, so one character
    // is taken, q.
    size_t end = attributes.find(',', 1);
    std::string type = attributes.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (type.size() > 63) type.resize(63);
    return type;
}

Class MGJsonHelper::elementClassForContainerOfObject(std::string_view property, const NSObject& object) {
    Class cls = object.getClass();
    const std::string selector = std::string(property) + "ElementClass";
    try {
        // A missing operation is raised into the catch below, so it is logged like an operation
        // that itself raises.
        if (!cls->respondsToSelector(selector))
            NSException(NSInvalidArgumentException,
                        Value(NSStringWithFormat("+[%@ %@]: unrecognized selector sent to class", cls->name, selector)))
                .raise();
        Value name = cls->performClassSelector(selector);
        return name.isString() ? NSClassFromString(name.str()) : nullptr;
    } catch (const NSException& e) {
        NSLog("%@", e.description());
        return nullptr;
    }
}
