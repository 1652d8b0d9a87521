/*
 * Stores one archived value per service name in the keychain. Saving, loading and deleting all
 * start from the same query, so they address the same item; changing its attributes would leave
 * items already stored out of reach.
 */
#include "channel/core/ZQKeyChain.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/security/SecItem.h"

Value ZQKeyChain::getKeychainQuery(const std::string& service) {
    return Value::mutableDictionary({{kSecClass, kSecClassGenericPassword},
                                     {kSecAttrService, service},
                                     {kSecAttrAccount, service},
                                     {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock}});
}

void ZQKeyChain::saveData(const std::string& service, const Value& object) {
    Value query = getKeychainQuery(service);
    // SecItemAdd refuses an item that already exists, so the old one has to go before the new one
    // is added.
    SecItemDelete(query);
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(object);
    if (!archive) return;
    query.set(kSecValueData, archive);
    SecItemAdd(query, nullptr);
}

Value ZQKeyChain::load(const std::string& service) {
    Value query = getKeychainQuery(service);
    // Without this the search would report a match but hand back no bytes to unarchive.
    query.set(kSecReturnData, Value(true));
    query.set(kSecMatchLimit, kSecMatchLimitOne);
    Value data;
    if (SecItemCopyMatching(query, &data) != errSecSuccess || !data.isData()) return Value();
    Value error;
    Value object = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, data, &error);
    if (!object) NSLog("Unarchive of %@ failed: %@", service, error);
    return object;
}

// Goes through load, so a stored number 12 comes back as "12".
Value ZQKeyChain::loadString(const std::string& service) { return NSString_URLEncode::textValue(load(service)); }

void ZQKeyChain::deleteKeyData(const std::string& service) { SecItemDelete(getKeychainQuery(service)); }
