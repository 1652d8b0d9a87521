// KDIDHelper: packs the 18-byte identifier record for the stores and
// unpacks it: AES of the device model's 4-byte hash followed by the record
// (32 bytes). A packed value whose model hash is neither zero nor this
// device's does not unpack. Each helper keeps its key text; any thread once
// made.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class KDIDHelper : public NSObject {
    RT_CLASS_DECLARED(KDIDHelper, NSObject)
public:
    KDIDHelper();

    // 32 bytes, or nil when the record cannot be enciphered.
    Value pack(const Value& record);
    // The 18-byte record, or nil.
    Value dePack(const Value& packed);

    // Base64 of the key material with line breaks: the cipher's key text.
    const std::string& AESKey() const { return aesKey_; }

private:
    std::string aesKey_;
};
