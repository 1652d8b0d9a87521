/*
 * Stores texts as keychain items and mirrors them in memory. The bindings object is a thin front:
 * it turns a key into a "values.<key>" path and passes it to the shared controller, whose key-path
 * methods call the keychain and update the mirror. Reads through those paths ask the keychain
 * first, so the mirror serves only as the fallback when no text comes back.
 */
#include "payment/APKKeychainBindings.h"

#include "platform/foundation/NSBundle.h"
#include "platform/security/SecItem.h"

namespace {
constexpr std::string_view kValuesPrefix = "values.";

// These three attributes identify one item and are the common base of the read, update, add and
// delete calls. Callers that need more add it to the returned dictionary.
Value query(const std::string& service, const std::string& key) {
    return Value::dictionaryFromEntries(
        {{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, Value(key)}, {kSecAttrService, Value(service)}},
        true);
}
}  // namespace

std::shared_ptr<APKKeychainBindingsController> APKKeychainBindingsController::sharedKeychainBindingsController() {
    return rt::sharedInstance<APKKeychainBindingsController>(staticClass());
}

std::shared_ptr<APKKeychainBindings> APKKeychainBindingsController::keychainBindings() {
    std::lock_guard lock(mutex_);
    // Created on first use under the lock, so that threads arriving together share one object.
    if (!bindings_) bindings_ = make<APKKeychainBindings>();
    return bindings_;
}

Value APKKeychainBindingsController::values() {
    std::lock_guard lock(mutex_);
    return buffer_.copy();
}

void APKKeychainBindingsController::forgetValues() {
    std::lock_guard lock(mutex_);
    buffer_ = Value::mutableDictionary();
}

std::string APKKeychainBindingsController::serviceName() const {
    auto bundle = NSBundle::mainBundle();
    return bundle ? std::string(bundle->bundleIdentifier().str()) : "";
}

Value APKKeychainBindingsController::stringForKey(const std::string& key) const {
    Value q = query(serviceName(), key);
    q.set(kSecReturnData, true);
    q.set(kSecMatchLimit, kSecMatchLimitOne);
    Value result;
    // Every failure gives nil, so an item that cannot be read at the moment, as on a locked
    // device, looks the same as one that does not exist.
    if (SecItemCopyMatching(q, &result) != errSecSuccess || !result.isData()) return {};
    const Bytes& b = result.bytes();
    return Value(std::string(b.begin(), b.end()));
}

bool APKKeychainBindingsController::storeStringForKey(const Value& string, const std::string& key) {
    // This default lets the item move to another device with an encrypted backup, whereas
    // setValueForKeyPath() ties it to this device.
    return storeStringForKeyAccessibleAttribute(string, key, kSecAttrAccessibleWhenUnlocked);
}

bool APKKeychainBindingsController::storeStringForKeyAccessibleAttribute(const Value& string, const std::string& key,
                                                                         const std::string& accessible) {
    Value q = query(serviceName(), key);
    // Anything but a string deletes the item. Deleting one that does not exist gives false,
    // because the keychain reports it as not found.
    if (!string.isString()) return SecItemDelete(q) == errSecSuccess;
    const std::string& text = string.str();
    Value data = Value::data(Bytes(text.begin(), text.end()));
    // Adding an item that exists fails as a duplicate and updating a missing one fails as not
    // found, so a read chooses the call. For the update the query must only identify the item; the
    // new values go in a separate dictionary.
    if (stringForKey(key)) {
        Value change = Value::dictionaryFromEntries({{kSecAttrAccessible, Value(accessible)}, {kSecValueData, data}});
        return SecItemUpdate(q, change) == errSecSuccess;
    }
    q.set(kSecAttrAccessible, Value(accessible));
    q.set(kSecValueData, data);
    return SecItemAdd(q, nullptr) == errSecSuccess;
}

Value APKKeychainBindingsController::valueForKeyPath(std::string_view keyPath) {
    if (!keyPath.starts_with(kValuesPrefix)) return NSObject::valueForKeyPath(keyPath);
    // Only the leading prefix is removed, so "values.tid" gives "tid" and "values.a.b" gives the
    // single key "a.b".
    std::string key(keyPath.substr(kValuesPrefix.size()));
    Value stored = stringForKey(key);
    std::lock_guard lock(mutex_);
    // A text found in the keychain refreshes the mirror. If none was found, the mirror's last
    // value is returned, or nil when the key has none.
    if (stored && !buffer_[Value(key)].isEqual(stored)) buffer_.set(Value(key), stored);
    return buffer_[Value(key)];
}

void APKKeychainBindingsController::setValueForKeyPath(const Value& value, std::string_view keyPath) {
    setValueForKeyPathAccessibleAttribute(value, keyPath, kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
}

void APKKeychainBindingsController::setValueForKeyPathAccessibleAttribute(const Value& value, std::string_view keyPath,
                                                                          const std::string& accessible) {
    if (!keyPath.starts_with(kValuesPrefix)) {
        NSObject::setValueForKeyPath(value, keyPath);
        return;
    }
    std::string key(keyPath.substr(kValuesPrefix.size()));
    Value stored = stringForKey(key);
    {
        std::lock_guard lock(mutex_);
        // An equal text is not written again, so the item also keeps its present accessibility.
        // The store's result is not consulted: the mirror takes the new text even if the keychain
        // refuses it, and later reads can then fall back on it. A nil value never equals a stored
        // text, so it reaches the delete.
        if (!(stored && stored.isEqual(value))) storeStringForKeyAccessibleAttribute(value, key, accessible);
        // Only texts are kept, as only texts are stored.
        buffer_.set(Value(key), value.isString() ? value : Value());
    }
}

std::shared_ptr<APKKeychainBindings> APKKeychainBindings::sharedKeychainBindings() {
    return APKKeychainBindingsController::sharedKeychainBindingsController()->keychainBindings();
}

Value APKKeychainBindings::objectForKey(const std::string& key) {
    return APKKeychainBindingsController::sharedKeychainBindingsController()->valueForKeyPath("values." + key);
}

void APKKeychainBindings::setObjectForKey(const Value& object, const std::string& key) {
    APKKeychainBindingsController::sharedKeychainBindingsController()->setValueForKeyPath(object, "values." + key);
}

void APKKeychainBindings::setObjectForKeyAccessibleAttribute(const Value& object, const std::string& key,
                                                             const std::string& accessible) {
    APKKeychainBindingsController::sharedKeychainBindingsController()->setValueForKeyPathAccessibleAttribute(
        object, "values." + key, accessible);
}

// The nil travels the normal write path, which deletes the item and clears the mirrored value, so
// a later read cannot bring the old text back from memory.
void APKKeychainBindings::removeObjectForKey(const std::string& key) { setObjectForKey(Value(), key); }

RT_REGISTER(APKKeychainBindingsController);
RT_CLASS_DEFINED(APKKeychainBindingsController)
RT_REGISTER(APKKeychainBindings);
RT_CLASS_DEFINED(APKKeychainBindings)
