// APKKeychainBindings: the payment SDK's small keychain store of texts
// ("public_key", "vimei", "vimsi", "udid", "tid"): one generic-password item
// per key, service = the main bundle's identifier, account = the key, data =
// the text's UTF-8 bytes. The controller keeps an in-memory copy of every
// value it has read or written (`values`); a read gives the keychain's text
// when the item exists, else the copy.
//
// Thread safety: any thread. The copy is guarded by its own lock; keychain
// reads run outside it, so a read racing a write of the same key may see
// either value.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/Object.h"

class APKKeychainBindings;

class APKKeychainBindingsController : public NSObject {
    RT_CLASS_DECLARED(APKKeychainBindingsController, NSObject)
public:
    static std::shared_ptr<APKKeychainBindingsController> sharedKeychainBindingsController();

    std::shared_ptr<APKKeychainBindings> keychainBindings();
    // A copy of the in-memory values (key to text).
    Value values();
    std::string serviceName() const;
    // Empties the in-memory copy, as a new process starts (restarts in tests).
    void forgetValues();

    // The keychain's text for the key; nil when there is none or the keychain refuses.
    Value stringForKey(const std::string& key) const;
    bool storeStringForKey(const Value& string, const std::string& key);
    // Replaces the item's data and accessibility, adds it, or (nil) deletes it;
    // true when the keychain call succeeded.
    bool storeStringForKeyAccessibleAttribute(const Value& string, const std::string& key,
                                              const std::string& accessible);

    // "values.<key>" reaches the keychain; other paths are plain key-value coding.
    Value valueForKeyPath(std::string_view keyPath);
    void setValueForKeyPath(const Value& value, std::string_view keyPath);
    void setValueForKeyPathAccessibleAttribute(const Value& value, std::string_view keyPath,
                                               const std::string& accessible);

private:
    std::mutex mutex_;
    Value buffer_ = Value::mutableDictionary();
    std::shared_ptr<APKKeychainBindings> bindings_;
};

class APKKeychainBindings : public NSObject {
    RT_CLASS_DECLARED(APKKeychainBindings, NSObject)
public:
    static std::shared_ptr<APKKeychainBindings> sharedKeychainBindings();

    Value objectForKey(const std::string& key);
    Value stringForKey(const std::string& key) { return objectForKey(key); }
    // Texts only; stored "when unlocked, this device only" unless told otherwise.
    void setObjectForKey(const Value& object, const std::string& key);
    void setStringForKey(const Value& string, const std::string& key) { setObjectForKey(string, key); }
    void setObjectForKeyAccessibleAttribute(const Value& object, const std::string& key, const std::string& accessible);
    void removeObjectForKey(const std::string& key);
};
