/*
 * Mirrors one keychain item in a dictionary and writes through on change. The query built at
 * creation finds the item, and writeToKeychain runs it again before each write to choose between
 * adding and updating. Two converters stand between the forms: the dictionary holds the item's
 * data as text, the keychain wants bytes and an item class. Callers get a wrapper from
 * initWithIdentifierAccessGroup, since the other methods rely on the query and dictionary it sets.
 */
#include "KDIDLib/KDIDKeychainItemWrapper.h"

#include "platform/security/SecItem.h"

RT_REGISTER(KDIDKeychainItemWrapper)
RT_CLASS_DEFINED(KDIDKeychainItemWrapper)

namespace {

// A value that is not a text becomes empty data rather than nil, so the value-data entry is
// present in what goes to the keychain.
Value textBytes(const Value& v) {
    const std::string s = v.isString() ? v.str().str() : std::string();
    return Value::data(s.data(), s.size());
}

}  // namespace

std::shared_ptr<KDIDKeychainItemWrapper> KDIDKeychainItemWrapper::initWithIdentifierAccessGroup(
    const std::string& identifier, const Value& accessGroup) {
    auto w = make<KDIDKeychainItemWrapper>();
    Value query = Value::mutableDictionary();
    query.set(kSecClass, kSecClassGenericPassword);
    query.set(kSecAttrGeneric, identifier);
    if (accessGroup.isString()) query.set(kSecAttrAccessGroup, accessGroup);
    query.set(kSecMatchLimit, kSecMatchLimitOne);
    query.set(kSecReturnAttributes, true);
    w->setGenericPasswordQuery(query);

    Value attributes;
    if (SecItemCopyMatching(query.copy(), &attributes) == errSecSuccess && attributes.isDictionary()) {
        w->setKeychainItemData(w->secItemFormatToDictionary(attributes));
    } else {
        // With no data set yet this only creates the emptied dictionary and deletes nothing. The
        // identifier is added afterwards, because without it an item added later would not be
        // found by the query.
        w->resetKeychainItem();
        Value data = w->keychainItemData();
        data.set(kSecAttrGeneric, identifier);
        if (accessGroup.isString()) data.set(kSecAttrAccessGroup, accessGroup);
    }
    return w;
}

bool KDIDKeychainItemWrapper::setObjectForKey(const Value& object, const std::string& key) {
    if (object.isNil()) return true;
    Value data = keychainItemData();
    Value previous = data[key];
    if (previous.isEqual(object)) return true;
    data.set(key, object);
    if (writeToKeychain() == errSecSuccess) return true;
    // Without this step the next set of the same value would look unchanged and skip the keychain.
    data.set(key, previous);  // nil removes it again
    return false;
}

Value KDIDKeychainItemWrapper::objectForKey(const std::string& key) const { return keychainItemData()[key]; }

void KDIDKeychainItemWrapper::resetKeychainItem() {
    if (keychainItemData().isNil()) {
        setKeychainItemData(Value::mutableDictionary());
    } else {
        SecItemDelete(dictionaryToSecItemFormat(keychainItemData()));
    }
    Value data = keychainItemData();
    data.set(kSecAttrAccount, "");
    data.set(kSecAttrLabel, "");
    data.set(kSecAttrDescription, "");
    data.set(kSecValueData, "");
}

Value KDIDKeychainItemWrapper::dictionaryToSecItemFormat(const Value& dictionary) const {
    Value out = dictionary.mutableCopy();
    out.set(kSecClass, kSecClassGenericPassword);
    out.set(kSecValueData, textBytes(dictionary[kSecValueData]));
    return out;
}

Value KDIDKeychainItemWrapper::secItemFormatToDictionary(const Value& attributes) const {
    Value out = attributes.mutableCopy();
    out.set(kSecReturnData, true);
    out.set(kSecClass, kSecClassGenericPassword);
    Value data;
    // The first lookup returned attributes only, so they serve as the query for a second one that
    // fetches the data. The return flag belongs to the query and is taken out again on success.
    if (SecItemCopyMatching(out.copy(), &data) == errSecSuccess) {
        out.removeKey(kSecReturnData);
        const Bytes& b = data.bytes();
        out.set(kSecValueData, Value(std::string(b.begin(), b.end())));
    }
    return out;
}

OSStatus KDIDKeychainItemWrapper::writeToKeychain() {
    Value found;
    Value query = genericPasswordQuery();
    OSStatus status = SecItemCopyMatching(query.copy(), &found);
    if (status == errSecItemNotFound) return SecItemAdd(dictionaryToSecItemFormat(keychainItemData()), nullptr);
    if (status != errSecSuccess || !found.isDictionary()) return status;
    Value match = found.mutableCopy();
    // Returned attributes do not include the item class, which a query needs, so it is put back
    // here. The update below is the reverse case: SecItemUpdate takes the class in the query, not
    // among the changed attributes.
    match.set(kSecClass, query[kSecClass]);
    // The item is matched by what identifies it; dates and the like are the keychain's own.
    for (const char* key : {kSecAttrCreationDate, kSecAttrModificationDate}) match.removeKey(key);
    Value update = dictionaryToSecItemFormat(keychainItemData());
    update.removeKey(kSecClass);
    for (const char* key : {kSecAttrCreationDate, kSecAttrModificationDate, kSecReturnData}) update.removeKey(key);
    return SecItemUpdate(match, update);
}
