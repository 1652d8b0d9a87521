/*
 * Hands out the device identifier and, built on it, the server-issued id of an app name. kdid runs
 * KDIDMain's testInit, takes the text from KDIDFreeUDID and, once per process, resets a value of
 * the wrong form; the aid operations pass its result on to AidManager. Standard exceptions end
 * here, as a fixed text, an empty one or a log line.
 */
#include "KDIDLib/KDDevice.h"

#include <mutex>

#include "KDIDLib/AidManager.h"
#include "KDIDLib/KDIDFreeUDID.h"
#include "KDIDLib/KDIDMain.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/NSException.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/security/SecItem.h"

// Callers by name use these texts, so they must stay as they are even if a C++ function is
// renamed.
RT_REGISTER(KDDevice, RT_CLASS_OP("kdid", &KDDevice::kdid), RT_CLASS_OP("bundleSeedID", &KDDevice::bundleSeedID),
            RT_CLASS_OP("aid:token:", &KDDevice::aidToken))
RT_CLASS_DEFINED(KDDevice)

namespace {

struct OnceCheck {
    std::mutex mutex;
    bool done = false;
};

// Never destroyed, so a thread still running while the process exits can lock the mutex.
OnceCheck& onceCheck() {
    static NeverDestroyed<OnceCheck> check;
    return *check;
}

// The length matters as much as the decoding: 40 hexadecimal digits or 40 zeros are valid Base64
// too.
bool isValid(const std::string& v) { return v.size() == 24 && Base64::decode(v).has_value(); }

}  // namespace

bool KDDevice::isSentinel(const std::string& text) { return KDIDMain::isSentinel(text); }

std::string KDDevice::kdid() {
    try {
        make<KDIDMain>()->testInit();
        std::string v = KDIDFreeUDID::value();
        {
            auto& check = onceCheck();
            std::lock_guard lock(check.mutex);  // concurrent first callers wait here
            if (!check.done) {
                if (!isValid(v)) {
                    KDIDFreeUDID::reset();
                    v = KDIDFreeUDID::value();
                }
                // Set only after the repair has returned, so an exception in it leaves the check
                // to be done by the next call.
                check.done = true;
            }
        }
        return v.empty() ? KDIDMain::kNoValue : v;
    } catch (const NSException& e) {
        NSLog("KDDevice kdid: %@", e.name());
    } catch (const std::exception&) {
        NSLog("KDDevice kdid: exception");
    }
    return KDIDMain::kException;
}

void KDDevice::forgetProcessState() {
    {
        auto& check = onceCheck();
        std::lock_guard lock(check.mutex);
        check.done = false;
    }
    KDIDFreeUDID::forgetCachedValue();
    KDIDMain::forgetCachedValue();
}

Value KDDevice::bundleSeedID() {
    Value query = Value::mutableDictionary();
    query.set(kSecClass, kSecClassGenericPassword);
    query.set(kSecAttrAccount, "bundleSeedID");
    query.set(kSecAttrService, "");
    query.set(kSecReturnAttributes, true);
    Value result;
    OSStatus status = SecItemCopyMatching(query, &result);
    // The same query serves to add the missing item; as it asks for attributes, the add fills
    // result as a successful lookup would.
    if (status == errSecItemNotFound) status = SecItemAdd(query, &result);
    if (status != errSecSuccess || !result.isDictionary()) return Value();
    Value group = result[kSecAttrAccessGroup];
    if (!group.isString()) return Value();
    // "ABCDE12345.com.test.app" gives "ABCDE12345".
    auto parts = NSString::componentsSeparatedByString(group.str(), ".");
    return Value(parts.empty() ? std::string() : parts.front());
}

std::string KDDevice::aidToken(const std::string& appName, const std::string& token) {
    try {
        return AidManager::instance()->valueTokenKdid(appName, token, kdid());
    } catch (const std::exception&) {
        return "";
    }
}

void KDDevice::aidAsyncTokenAidDelegate(const std::string& appName, const std::string& token,
                                        std::shared_ptr<AidDelegate> delegate) {
    try {
        AidManager::instance()->requestAidTokenKdidAidDelegate(appName, token, kdid(), std::move(delegate));
    } catch (const std::exception& e) {
        // After an exception the delegate may hear nothing; the log line is the only trace.
        NSLog("KDDevice aidAsync: %s", e.what());
    }
}
