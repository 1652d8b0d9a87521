// KDIDMain: makes and keeps the device identifier's value: an 18-byte
// record built once per installation, kept packed (enciphered) in the
// identifier configuration "Zandu" (keychain and file), and handed out as
// 24 characters of standard Base64.
//
// Record (big-endian): 0-3 the time in seconds, 4-7 a random number
// (modulo 0xFFFFFFFF), 8 0x03, 9 0x00, 10-13 the hash of a new UUID text,
// 14-17 the hash of the Base64 HMAC-SHA1 of bytes 0-13 (KDIDSettings'
// key). Looked up in order: the legacy user default "PK_455469921", the
// configuration's "c", the legacy pasteboard "D_518825059" (copied into the
// configuration), else made anew and saved.
//
// The failure texts (kNoValue, kException, kUnpackFailed, and the ten-"e"
// text of the legacy readers) are sentinels: handed out, never cached or
// stored (see isSentinel).
//
// Objects are short-lived, made for one call. `value` runs wholly under the
// process-wide identifier lock ("S_KDID_OPT_LOCK"), which comes before the
// configurations' lock; any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "KDIDLib/KDIDHelper.h"
#include "KDIDLib/KDIDPersistentConf.h"
#include "platform/ui/UIPasteboard.h"

class KDIDMain : public NSObject {
    RT_CLASS_DECLARED(KDIDMain, NSObject)
public:
    static constexpr const char* kNoValue = "ffffffffffffffffffffffff";
    static constexpr const char* kException = "eeeeeeeeeeeeeeeeeeeeeeee";
    static constexpr const char* kUnpackFailed = "dddddddddddddddddddddddd";
    static constexpr const char* kLegacyUnpackFailed = "eeeeeeeeee";
    static constexpr const char* kOptedOut = "0000000000000000000000000000000000000000";
    // A failure text rather than an identifier.
    static bool isSentinel(const std::string& text);

    // The identifier text; nil when a new record failed its check.
    Value value();
    void preInit();
    void testInit();
    // The new record (18 bytes), saved packed; nil when it did not pack.
    Value generateKdidAndSave();
    bool isKdidValid(const Value& packed);
    void saveKdid(const Value& packed);
    // Removes "c", commits and forgets the process-wide value.
    void removeKdid();

    static Value generateKdid();
    static std::string uniqueGlobalDeviceIdentifier();

    // The legacy readers (nothing in the system calls them).
    Value getKDIDFromOldNSUserDefaults();
    Value getKDIDFromOldUIPasteboard();
    Value getKDIDFromOldKeyChain();
    std::string NSData2Str(const Value& packed);

    // The process-wide lock "S_KDID_OPT_LOCK".
    static std::recursive_mutex& optLock();
    // The process-wide value (empty when none); forget it for a new process (tests).
    static std::string cachedValue();
    static void forgetCachedValue();

    std::shared_ptr<KDIDPersistentConf> devicePersistentConfig() const { return config_; }

private:
    Value readLegacy(const Value& packed);

    std::shared_ptr<UIPasteboard> pasteboard_;
    std::string filePath_;
    std::shared_ptr<KDIDHelper> helper_;
    std::shared_ptr<KDIDPersistentConf> config_;
};
