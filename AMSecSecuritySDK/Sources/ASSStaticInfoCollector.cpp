/*
 * Gathers device, app and task values as texts into dictionaries held as properties, then flattens
 * them into one profile and hashes it. The methods that fill the dictionaries take a property's
 * Value and set keys on it, which changes the stored dictionary itself. The hash is computed from
 * whatever the dictionaries hold at that moment, so a key counts only if it was set before
 * getCurrentStaticInfoHash ran.
 */
#include "AMSecSecuritySDK/Sources/ASSStaticInfoCollector.h"

#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"
#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXDeviceInfoMXXTIY.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"

RT_REGISTER(ASSStaticInfoCollector)
RT_CLASS_DEFINED(ASSStaticInfoCollector)

using Info = AmbSecXDeviceInfoMXXTIY;

std::string ASSStaticInfoCollector::parameter(const Value& parameters, const char* key) {
    Value v = parameters[key];
    // Numbers are not converted: a "kdid" of 5 gives "", not "5".
    return v.isString() ? v.str().str() : "";
}

std::string ASSStaticInfoCollector::verifyStringNotNil(const Value& text) {
    return text.isString() ? text.str().str() : "";
}

void ASSStaticInfoCollector::generateStaticInfo(const Value& parameters) {
    // The new dictionaries must be in place before the generate calls, which only add keys. A
    // second run therefore drops the earlier IC4, IC5 and battery, disk and clock entries.
    setEnvironmentInfo(Value::mutableDictionary());
    setDeviceInfo(Value::mutableDictionary());
    setAppInfo(Value::mutableDictionary());
    setCustomInfo(Value::mutableDictionary());
    setDynamicInfo(Value::mutableDictionary());
    generateEnvironmentInfo();
    generateDeviceInfo(parameters);
    generateApplicationInfo();
    generateCustomInfo(parameters);
}

void ASSStaticInfoCollector::generateEnvironmentInfo() {
    Value e = environmentInfo();
    e.set("IE1", "ios");
    e.set("IE2", Info::systemVersion());
    e.set("IE3", Info::hasCellularProvider() ? "1" : "0");
    e.set("IE4", Info::systemName());
    e.set("IE5", Info::localeIdentifier());
    e.set("IE6", Info::timeZoneName());
    e.set("IE7", Info::deviceName());
    e.set("IE8", Info::carrierName());
    e.set("IE10", "deviceinfo-iossdk-v1001");
}

void ASSStaticInfoCollector::generateDeviceInfo(const Value& parameters) {
    Value d = deviceInfo();
    d.set("ID1", "");
    d.set("ID2", "");
    d.set("ID3", Info::machine());
    d.set("ID4", parameter(parameters, "kdid"));
    d.set("ID5", generateHashForSensors());
    d.set("ID7", Info::hardwareModel());
    d.set("ID8", Info::vendorIdentifier());
    d.set("ID9", Info::advertisingIdentifier());
    d.set("ID10", NSStringWithFormat("%ld", Info::screenWidthPixels()));
    d.set("ID11", NSStringWithFormat("%ld", Info::screenHeightPixels()));
    d.set("ID12", NSStringWithFormat("%llu", static_cast<unsigned long long>(Info::physicalMemory())));
    d.set("ID13", NSStringWithFormat("%@", Info::processorCount()));
    d.set("ID15", "");
    d.set("ID16", "");
    d.set("ID17", Info::localizedModel());
    d.set("ID18", Info::preferredLanguage());
    d.set("ID19", Info::screenScale());
}

void ASSStaticInfoCollector::generateApplicationInfo() {
    Value a = appInfo();
    a.set("IA1", Info::bundleIdentifier());
    a.set("IA2", Info::appVersion());
    a.set("IA3", kSDKName);
    a.set("IA4", kSDKVersion);
}

void ASSStaticInfoCollector::generateCustomInfo(const Value& parameters) {
    Value c = customInfo();
    c.set("IC1", parameter(parameters, "tid"));
    c.set("IC2", parameter(parameters, "kdid"));
    c.set("IC3", "");
}

void ASSStaticInfoCollector::updateIC4(const std::string& clientKey) { customInfo().set("IC4", clientKey); }

// Battery, disk and clock readings vary from run to run, so setting them before the hash would
// make an unchanged device look changed.
void ASSStaticInfoCollector::updateDynamicInfo() {
    Value e = environmentInfo();
    e.set("IL3", Info::batteryLevel());
    e.set("IE11", Info::freeDiskSpace());
    e.set("IE12", Info::batteryState());
    e.set("IE13", NSStringWithFormat("%f", NSDate::now()));
}

// IC5 is kept in deviceInfo, apart from IC1 to IC4; once flattened, the profile shows no
// difference.
void ASSStaticInfoCollector::updateUserID(const std::string& userId) { deviceInfo().set("IC5", userId); }

// The flat result has one place per key, so a key must not be used in two of the dictionaries.
Value ASSStaticInfoCollector::collectAllStaticData() const {
    std::vector<std::pair<Value, Value>> entries;
    for (const Value& part : {environmentInfo(), deviceInfo(), appInfo(), customInfo(), dynamicInfo()})
        for (const auto& entry : part.entries()) entries.push_back(entry);
    return Value::dictionaryFromEntries(std::move(entries));
}

// Sorting makes the text independent of dictionary order, so equal entries give an equal hash.
std::string ASSStaticInfoCollector::getCurrentStaticInfoHash() const {
    return ASSCommonUtils::sha1FromString(Value(ASSCommonUtils::stringFromSortedDictionary(collectAllStaticData())));
}

std::string ASSStaticInfoCollector::generateHashForSensors() const {
    return ASSCommonUtils::sha1FromString(Value(Info::sensorDescription()));
}
