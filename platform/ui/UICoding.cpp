/*
 * Moves property values between an object and a keyed coder by walking the runtime's property
 * list, so a class needs no coding code for its declared properties.
 */
#include "platform/ui/UICoding.h"

#include <algorithm>

#include "platform/runtime/Object.h"

namespace UICoding {

bool decodeDeclaredProperties(NSObject& object, NSCoder& coder) {
    bool ok = true;
    for (const PropertyInfo* p : object.getClass()->allProperties()) {
        // A key the coder lacks leaves the property as it is.
        if (p->readOnly || !coder.containsValueForKey(p->name)) continue;
        Value value = coder.decodeObjectForKey(p->name);
        // A failure is reported and the loop goes on, so the remaining properties are still set.
        if (!p->set || !p->set(object, value)) {
            coder.failWithError(Value::error("UICoding", 1,
                                             D({{"NSDebugDescription", "cannot set " + object.className() + "." +
                                                                           p->name + " from the coded value"}})));
            ok = false;
        }
    }
    return ok;
}

void encodeDeclaredProperties(NSObject& object, NSCoder& coder, std::initializer_list<std::string_view> except) {
    for (const PropertyInfo* p : object.getClass()->allProperties()) {
        // ",W" in the attribute string marks a weak property.
        if (p->attributes.find(",W") != std::string::npos || !p->get) continue;
        if (std::find(except.begin(), except.end(), p->name) != except.end()) continue;
        coder.encodeObjectForKey(p->get(object), p->name);
    }
}

}  // namespace UICoding
