// AmbSecXKCKeychain: texts kept as keychain passwords by service and
// account (class operations over AmbSecXKCKeychainQuery). Any thread: the
// keychain serialises single calls.
#pragma once

#include "AMSecSecuritySDK/Sources/AmbSecXKCKeychainQuery.h"

class AmbSecXKCKeychain {
public:
    static Value passwordForServiceAccount(const Value& service, const Value& account, Value* error = nullptr);
    static bool setPasswordForServiceAccount(const Value& password, const Value& service, const Value& account,
                                             Value* error = nullptr);
    static bool deletePasswordForServiceAccount(const Value& service, const Value& account, Value* error = nullptr);
    // The attributes of every item of the service, or nil.
    static Value accountsForService(const Value& service);
    // Held for callers; saving always uses "after first unlock, this device only".
    static Value accessibilityType();
    static void setAccessibilityType(const Value& type);
};
