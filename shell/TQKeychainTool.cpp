#include "shell/TQKeychainTool.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUUID.h"
#include "platform/runtime/Log.h"
#include "platform/security/SecItem.h"

Value TQKeychainTool::getKeychainQuery(const std::string& name) {
    return Value::mutableDictionary({{kSecClass, kSecClassGenericPassword},
                                     {kSecAttrService, Value(name)},
                                     {kSecAttrAccount, Value(name)},
                                     {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock}});
}

void TQKeychainTool::saveData(const std::string& name, const Value& object) {
    Value query = getKeychainQuery(name);
    SecItemDelete(query);
    query.set(kSecValueData, NSKeyedArchiver::archivedDataWithRootObject(object));
    SecItemAdd(query, nullptr);
}

Value TQKeychainTool::load(const std::string& name) {
    Value query = getKeychainQuery(name);
    query.set(kSecReturnData, Value::boolean(true));
    query.set(kSecMatchLimit, kSecMatchLimitOne);
    Value data;
    if (SecItemCopyMatching(query, &data) != errSecSuccess || !data.isData()) return Value();
    Value error;
    Value object = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, data, &error);
    if (object.isNil()) {
        LogWrite(NSStringWithFormat("Unarchive of %@ failed: %@", Value(name), error));
        return Value();
    }
    return object;
}

void TQKeychainTool::loadDeviceIDInBackground() {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] { getDeviceIDInKeychain(); });
}

void TQKeychainTool::deleteItem(const std::string& name) { SecItemDelete(getKeychainQuery(name)); }

namespace {
// Finding the id missing and making one is one step: two threads at once would
// store two ids, and the later one would replace the id the earlier caller sent.
std::mutex gDeviceIdMutex;
}  // namespace

std::string TQKeychainTool::getDeviceIDInKeychain() {
    std::lock_guard lock(gDeviceIdMutex);
    // The id is a device identifier: only its redacted form reaches the log.
    Value stored = load(kDeviceIdItem);
    if (stored.isString() && !stored.str().empty()) {
        LogWrite("device id: " + LogRedact(stored.str().str()));
        return stored.str();
    }
    std::string fresh = NSUUID::UUID().UUIDString();
    LogWrite("device id made: " + LogRedact(fresh));
    saveData(kDeviceIdItem, Value(fresh));
    Value reread = load(kDeviceIdItem);
    if (!reread.isString()) {
        LogWrite("device id could not be kept in the keychain");
        return "";
    }
    return reread.str();
}
