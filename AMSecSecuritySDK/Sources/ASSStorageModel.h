// ASSStorageModel: the cached outcome of the last accepted report: apdid,
// the profile hash it was made for, the gateway's token and time. Its JSON
// form has exactly "apdid", "statichash", "token" and "time", each a text.
// A plain model; the security manager swaps whole models atomically.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class ASSStorageModel : public NSObject {
    RT_CLASS_DECLARED(ASSStorageModel, NSObject)
    RT_PROPERTY_COPY(apdid, setApdid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(staticInfoHash, setStaticInfoHash, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(localToken, setLocalToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(timeStamp, setTimeStamp, rt::objectTypeCode("NSString"))

public:
    // From the coordinator's reply dictionary and the profile hash.
    static std::shared_ptr<ASSStorageModel> storageModelWithResponseAndHash(const Value& reply,
                                                                            const std::string& hash);
    // The four keys, "" for a field without a text.
    Value dictionaryDescription() const;
    Value jsonDescription() const;
};

// The gateway's switches, one set per process (atomic; any thread).
class ASSSettingModel {
public:
    static bool getVkeySwitchInTokenMode();
    static void setVkeySwitchInTokenMode(bool on);
    static bool getVkeySwitchInDataMode();
    static void setVkeySwitchInDataMode(bool on);
    static bool getGidSwitch();
    static void setGidSwitch(bool on);
    static bool getLogUploadSwitch();
    static void setLogUploadSwitch(bool on);
    // Reads the stored switches; keys absent or a record that does not read leave them as they are.
    static void initializeSettings();
    static void saveSetting();
    // Back to the defaults in memory (token mode and log upload on, the others off).
    static void clearSetting();
};

// The app-list state, one per process (locked; any thread).
class ASSApplistModel {
public:
    static std::string getAppSchemeVersion();
    static void setAppSchemeVersion(const std::string& version);
    static std::string getAppSchemeList();
    static void setAppSchemeList(const std::string& list);
    static bool isInRequest();
    static void setInRequest(bool inRequest);
    static void initializeSettings();
    static void saveSetting();
    static void clearSetting();
};
