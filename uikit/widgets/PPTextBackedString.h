// PPTextBackedString: the text a run of attributed text stands for (a
// sticker drawn as an image is backed by its characters). It is the value of
// the "PPTextBackedString" attribute that the attributed-text helpers read
// and write. A plain value object; any thread, not shared across threads
// while changed.
#pragma once

#include <memory>

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/ObjectBinding.h"

class PPTextBackedString : public NSObject, public NSCoding {
    RT_CLASS_DECLARED(PPTextBackedString, NSObject)
    RT_PROPERTY_COPY(string, setString, rt::objectTypeCode("NSString"))

public:
    static std::shared_ptr<PPTextBackedString> stringWithString(rt::ReceivingClass cls, Value string);
    static std::shared_ptr<PPTextBackedString> stringWithString(Value string) {
        return stringWithString(staticClass(), std::move(string));
    }
    // A new object of the receiver's class with the same string.
    std::shared_ptr<PPTextBackedString> copy() const;

    // The string under the key "string".
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
};
