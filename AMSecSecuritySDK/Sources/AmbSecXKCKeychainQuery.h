// AmbSecXKCKeychainQuery: one keychain query for a generic-password item by
// service and account (and optionally access group and label), with the
// item's secret as bytes or as UTF-8 text. Items written here are made
// accessible after the first unlock, on this device only.
//
// Failures answer false or nil, with an error (domain
// "com.ambrepay.ambsecx.kckeychain", code = the keychain status) when a
// place for it is given; a missing service or account fails with -1001
// before the keychain is asked. Use one query on one thread.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"
#include "platform/security/SecBase.h"

inline constexpr const char* AmbSecXKCKeychainErrorDomain = "com.ambrepay.ambsecx.kckeychain";
inline constexpr OSStatus AmbSecXKCKeychainErrorBadArguments = -1001;

class AmbSecXKCKeychainQuery : public NSObject {
    RT_CLASS_DECLARED(AmbSecXKCKeychainQuery, NSObject)
    RT_PROPERTY_COPY(account, setAccount, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(service, setService, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(label, setLabel, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(accessGroup, setAccessGroup, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(passwordData, setPasswordData, rt::objectTypeCode("NSData"))

public:
    // The secret as UTF-8 text; nil for no or empty data.
    Value password() const;
    void setPassword(const Value& text);

    // Class generic password plus the service, account and group that are set.
    Value query() const;
    // Replaces any item of the query with one holding the data.
    bool save(Value* error = nullptr);
    bool deleteItem(Value* error = nullptr);
    // Reads the item's data into passwordData.
    bool fetch(Value* error = nullptr);
    // The attributes of every matching item, or nil.
    Value fetchAll(Value* error = nullptr);

    // The error of a status (nil for success).
    static Value errorWithCode(OSStatus status);
};
