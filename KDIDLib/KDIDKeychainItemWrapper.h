// KDIDKeychainItemWrapper: one generic-password keychain item, found by its
// generic attribute (the identifier), seen as a dictionary of attributes with
// the item's data as a text under the value-data key. Setting a changed
// value writes the item at once.
//
// Used by one configuration under its lock (KDIDPersistentConf); not locked
// itself.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"
#include "platform/security/SecBase.h"

class KDIDKeychainItemWrapper : public NSObject {
    RT_CLASS_DECLARED(KDIDKeychainItemWrapper, NSObject)
    RT_PROPERTY(Value, genericPasswordQuery, setGenericPasswordQuery, rt::objectTypeCode("NSMutableDictionary"))
    RT_PROPERTY(Value, keychainItemData, setKeychainItemData, rt::objectTypeCode("NSMutableDictionary"))

public:
    // Looks the item up; a missing item starts as an empty one (not yet written).
    static std::shared_ptr<KDIDKeychainItemWrapper> initWithIdentifierAccessGroup(const std::string& identifier,
                                                                                  const Value& accessGroup);

    // Ignores nil; a value equal to the current one writes nothing. Answers
    // whether the keychain holds the value now (a failed write leaves the
    // previous value in place, so that the next set tries again).
    bool setObjectForKey(const Value& object, const std::string& key);
    Value objectForKey(const std::string& key) const;
    // Deletes the item described by the current data, then empties account,
    // label, description and data.
    void resetKeychainItem();

    Value dictionaryToSecItemFormat(const Value& dictionary) const;
    Value secItemFormatToDictionary(const Value& attributes) const;
    // Adds the item, or updates the one found; the keychain's status.
    OSStatus writeToKeychain();
};
