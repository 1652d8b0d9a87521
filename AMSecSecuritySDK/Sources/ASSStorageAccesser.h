// ASSStorageAccesser: the security SDK's enciphered records in the keychain
// (ASSCommonUtils' record cipher, AmbSecXLocalStorage's service) and its
// reading of two legacy sources: the shared keychain item
// ("sec_sdk_shared"/"password", the earlier apdid) and the file
// "SecureSdkPrivateStore.store" in Documents (the earlier client id).
// A record that does not decipher reads as missing; legacy sources are never
// written; the working directory is never changed.
//
// Class operations without locks: the security SDK calls them from its task
// queue, and once from the thread that first makes its manager.
#pragma once

#include <memory>
#include <string>

#include "AMSecSecuritySDK/Sources/ASSStorageModel.h"

class ASSStorageAccesser {
public:
    static constexpr const char* kStorageRecord = "com.ambrepay.securesdk.storage";
    static constexpr const char* kLastLoginRecord = "com.ambrepay.asssecuritySDK.lastlogintime";
    static constexpr const char* kRandomRecord = "com.ambrepay.securesdk.ranstr";
    static constexpr const char* kApdidcRecord = "com.ambrepay.asssecuresdk.apdidc";
    static constexpr const char* kConfigRecord = "com.ambrepay.asssecuresdk.config";
    static constexpr const char* kListRecord = "com.ambrepay.asssecuresdk.list";
    static constexpr const char* kGidRecord = "com.ambrepay.asssecuresdk.gid";
    static constexpr const char* kTrustRecord = "com.ambrepay.asssecuresdk.trust";
    static constexpr const char* kDfpRecord = "com.ambrepay.asssecuresdk.dfp";
    static constexpr const char* kLegacyService = "sec_sdk_shared";
    static constexpr const char* kLegacyAccount = "password";
    static constexpr const char* kLegacyFile = "SecureSdkPrivateStore.store";

    static void saveStorageModel(const ASSStorageModel& model);
    static std::shared_ptr<ASSStorageModel> loadStorageModelFromKeychain();
    static Value loadPreviousApdid();
    static std::string getRandomizedID();
    static std::string getNewRadomizedID();
    static Value loadLastLoginTime();
    static void saveCurrentLoginTime(const Value& time);
    static Value loadApdidc();
    static void saveApdidc(const Value& apdidc);
    static Value loadTrustData();
    static void saveTrustData(const Value& data);
    static Value loadGID();
    static void saveGID(const Value& gid);
    static void clearStorage();
    static Value getFromFile();
    static Value getApdidcFromFile();

    // A record deciphered, or nil.
    static Value loadRecord(const std::string& name);
    // A text enciphered and stored; false when enciphering or storing fails.
    static bool saveRecord(const std::string& name, const Value& text);
};
