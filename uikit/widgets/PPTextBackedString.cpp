/*
 * Wraps a string in an object that can be copied and archived; copying goes through the same
 * factory as creation.
 */
#include "uikit/widgets/PPTextBackedString.h"

std::shared_ptr<PPTextBackedString> PPTextBackedString::stringWithString(rt::ReceivingClass cls, Value string) {
    auto backed = rt::makeInstance<PPTextBackedString>(cls);
    if (backed) backed->setString(std::move(string));
    return backed;
}

// Passing getClass() makes the copy of a subclass object one of that subclass.
std::shared_ptr<PPTextBackedString> PPTextBackedString::copy() const { return stringWithString(getClass(), string()); }

void PPTextBackedString::encodeWithCoder(NSCoder& coder) { coder.encodeObjectForKey(string(), "string"); }

bool PPTextBackedString::initWithCoder(NSCoder& coder) {
    setString(coder.decodeObjectOfClassForKey("NSString", "string"));
    return true;
}

// The cast picks the overload that takes the receiving class, as the name alone is ambiguous.
RT_REGISTER(PPTextBackedString,
            RT_CLASS_OP("stringWithString:",
                        static_cast<std::shared_ptr<PPTextBackedString> (*)(rt::ReceivingClass, Value)>(
                            &PPTextBackedString::stringWithString)));
RT_CLASS_DEFINED(PPTextBackedString)
