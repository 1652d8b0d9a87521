// ZQKeyChain: the channel SDK's keychain items. Each item is a generic
// password whose service and account are the item's name, readable after
// the first unlock, holding a keyed archive of one value.
//
// Unarchiving never instantiates anything but the plain value kinds; `load`
// answers what the archive holds, `loadString` only a text (a number as its
// decimal text). Keychain errors
// are not reported: a failed save leaves the item as it was, a failed load
// answers absent. Any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class ZQKeyChain {
public:
    static Value getKeychainQuery(const std::string& service);
    // Replaces the item with the archive of `object`.
    static void saveData(const std::string& service, const Value& object);
    // The archived value; absent when there is no item or it does not unarchive.
    static Value load(const std::string& service);
    // The archived text (a number as its decimal text); absent for anything else.
    static Value loadString(const std::string& service);
    static void deleteKeyData(const std::string& service);
};
