// ASSStaticInfoCollector: the device profile the security SDK reports: a
// flat map of short keys ("IE1", "ID3", "IA4", ...) to texts, gathered in
// five dictionaries from the task parameters, fixed values and the
// device-information collectors (deviceInfoSrc/).
//
// The order of the calls fixes what the profile hash covers:
// generateStaticInfo, updateIC4, getCurrentStaticInfoHash, then
// updateDynamicInfo ("IL3", "IE11", "IE12", "IE13") and updateUserID
// ("IC5"), which the hash therefore leaves out.
//
// One collector serves one task on the security SDK's queue.
#pragma once

#include <string>

#include "platform/runtime/Object.h"

class ASSStaticInfoCollector : public NSObject {
    RT_CLASS_DECLARED(ASSStaticInfoCollector, NSObject)
    RT_PROPERTY(Value, environmentInfo, setEnvironmentInfo, rt::objectTypeCode("NSMutableDictionary"))
    RT_PROPERTY(Value, deviceInfo, setDeviceInfo, rt::objectTypeCode("NSMutableDictionary"))
    RT_PROPERTY(Value, appInfo, setAppInfo, rt::objectTypeCode("NSMutableDictionary"))
    RT_PROPERTY(Value, customInfo, setCustomInfo, rt::objectTypeCode("NSMutableDictionary"))
    RT_PROPERTY(Value, dynamicInfo, setDynamicInfo, rt::objectTypeCode("NSMutableDictionary"))

public:
    static constexpr const char* kSDKName = "AMSecSecuritySDK";
    static constexpr const char* kSDKVersion = "1.3.4.20180409";

    // `parameters`: the task parameters ("kdid", "tid", "umidtoken", "userid").
    void generateStaticInfo(const Value& parameters);
    void generateEnvironmentInfo();
    void generateDeviceInfo(const Value& parameters);
    void generateApplicationInfo();
    void generateCustomInfo(const Value& parameters);
    void updateIC4(const std::string& clientKey);
    void updateDynamicInfo();
    void updateUserID(const std::string& userId);
    // Every entry of the five dictionaries, environment first.
    Value collectAllStaticData() const;
    // SHA-1 of the sorted query text of collectAllStaticData.
    std::string getCurrentStaticInfoHash() const;
    std::string generateHashForSensors() const;
    static std::string verifyStringNotNil(const Value& text);

    // A task parameter's text, "" when missing or not a text.
    static std::string parameter(const Value& parameters, const char* key);
};
