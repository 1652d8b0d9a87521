/*
 * Collects what the payment SDK tells about the device and the installation, and joins it into one
 * user-agent text. Random ids are made on first use and kept in the keychain bindings, while the
 * client key lives in the user defaults. The tid and the client key form a pair: reading the tid
 * drops both when the key is missing or too short. userAgent draws on most of the other functions
 * and also hands the tid to the device identity before asking it for a key id.
 */
#include "payment/UIDevice+APEX.h"

#include <mutex>

#include "payment/AMPayServices.h"
#include "payment/APKKeychainBindings.h"
#include "payment/NSString+APEX.h"
#include "platform/device/CTTelephonyNetworkInfo.h"
#include "platform/device/CaptiveNetwork.h"
#include "platform/device/DeviceProfile.h"
#include "platform/device/NSLocale.h"
#include "platform/device/SystemControl.h"
#include "platform/device/UIDevice.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NeverDestroyed.h"

namespace UIDevice_APEX {

namespace {

std::shared_ptr<APKKeychainBindings> keychain() { return APKKeychainBindings::sharedKeychainBindings(); }
std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

// `length` matters only for a new text; a stored one is returned whatever its length.
std::string storedOrNew(const std::string& key, size_t length) {
    Value stored = keychain()->objectForKey(key);
    if (stored.isString()) return stored.str();
    std::string made = NSString_APEX::randomNumWithCount(length);
    // A failed generator makes nothing: an empty id is not kept, so the next call draws again.
    if (!made.empty()) keychain()->setObjectForKey(Value(made), key);
    return made;
}

double systemVersionNumber() { return DeviceProfile::shared()->systemVersionFloat(); }

// One object serves the whole process, made at the first call and never destroyed, so a late
// caller during exit still finds it.
std::shared_ptr<CTTelephonyNetworkInfo> telephony() {
    static NeverDestroyed<std::shared_ptr<CTTelephonyNetworkInfo>> info(CTTelephonyNetworkInfo::create());
    return *info;
}

std::string formatScreen() {
    auto profile = DeviceProfile::shared();
    return NSStringWithFormat("%.0f*%.0f", profile->screenWidth(), profile->screenHeight());
}

}  // namespace

// The user agent separates its fields with ";" and encloses them in parentheses, so a value
// holding these would shift the fields after it. "a;b(1)" becomes "ab1".
std::string getSafeString(const Value& value) {
    if (!value.isString()) return "";
    std::string out;
    for (char c : value.str())
        if (c != ';' && c != '(' && c != ')') out.push_back(c);
    return out;
}

// A stored id is kept only if it has at least 30 characters and no hyphen. A 36-character UUID
// with hyphens is therefore replaced by a new 30-character text, which later calls then find. If
// the random generator fails, nothing is stored and the result is empty.
std::string udid() {
    Value stored = keychain()->objectForKey("udid");
    if (stored.isString() && stored.str().size() >= 30 && stored.str().find('-') == std::string::npos)
        return stored.str();
    std::string made = NSString_APEX::randomNumWithCount(30);
    if (!made.empty()) keychain()->setObjectForKey(Value(made), "udid");
    return made;
}

std::string imei() {
    std::string id = udid();
    // The size check comes first because size() - 15 would wrap around for a shorter id. For a
    // 30-character id this is characters 15 to 29, and imsi() gives 0 to 14, so the two halves do
    // not overlap.
    return id.size() < 15 ? std::string() : id.substr(id.size() - 15);
}

std::string imsi() { return udid().substr(0, 15); }

std::string clientKey() {
    Value stored = defaults()->objectForKey("clientKey");
    if (stored.isString()) return stored.str();
    // The new key is not stored here, so until saveTidClientKey keeps one, each call returns a
    // different text.
    return NSString_APEX::randomNumWithCount(10);
}

std::string osVersion() {
    auto device = UIDevice::currentDevice();
    const char* idiom = device->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? "iPad" : "iOS";
    return NSStringWithFormat("%@ %@", idiom, device->systemVersion());
}

// Chosen from the system version, not asked of the kernel: 6.1 gives "Darwin 13.0.0", and 7 or
// later gives "Darwin 14.0.0".
std::string kernelName() {
    double version = systemVersionNumber();
    if (version < 6) return "Darwin 11.0.0";
    if (version < 7) return "Darwin 13.0.0";
    return "Darwin 14.0.0";
}

// The first interface with a non-empty description wins. Otherwise the result is the last answer
// received, which may be nil or empty, or nil when there are no interfaces.
Value wifiInterface() {
    Value last;
    const Value interfaces = CNCopySupportedInterfaces();
    for (const Value& name : interfaces.items()) {
        last = CNCopyCurrentNetworkInfo(name.str());
        if (last.isDictionary() && last.count() > 0) return last;
    }
    return last;
}

// Wi-Fi counts only when a network name can be read; otherwise the overload below answers from the
// cellular radio.
std::string networkType() {
    Value wifi = wifiInterface();
    Value ssid = wifi[kCNNetworkInfoKeySSID];
    return networkType(ssid.isString() && !ssid.str().empty());
}

std::string networkType(bool wifi) {
    if (wifi) return "wifi";
    // The radio technology query came with iOS 7, so earlier systems get a fixed answer without
    // asking.
    if (systemVersionNumber() < 7) return "3g";
    Value tech = telephony()->currentRadioAccessTechnology();
    static const std::pair<const char*, const char*> kNames[] = {
        {CTRadioAccessTechnologyGPRS, "gprs"},
        {CTRadioAccessTechnologyEdge, "edge"},
        {CTRadioAccessTechnologyWCDMA, "wcdma"},
        {CTRadioAccessTechnologyHSDPA, "hsdpa"},
        {CTRadioAccessTechnologyHSUPA, "hsupa"},
        {CTRadioAccessTechnologyCDMA1x, "cdma1x"},
        {CTRadioAccessTechnologyCDMAEVDORev0, "cdmaev0"},
        {CTRadioAccessTechnologyCDMAEVDORevA, "cdmaeva"},
        {CTRadioAccessTechnologyCDMAEVDORevB, "cdmaevb"},
        {CTRadioAccessTechnologyeHRPD, "hrpd"},
        {CTRadioAccessTechnologyLTE, "lte"},
    };
    if (!tech.isString() || tech.str().empty()) return "unknown";
    for (auto [constant, name] : kNames)
        if (tech.str() == constant) return name;
    // A technology missing from the table goes out under the platform's own constant.
    return tech.str();
}

std::string virtualImei() { return storedOrNew("vimei", 15); }
std::string virtualImsi() { return storedOrNew("vimsi", 15); }

std::string getPlatform() {
    size_t size = 0;
    // The first call has no buffer and only asks for the size; the second fills a buffer of that
    // size.
    if (sysctlbyname("hw.machine", nullptr, &size, nullptr, 0) != 0 || size == 0) return "";
    std::string buffer(size, '\0');
    if (sysctlbyname("hw.machine", buffer.data(), &size, nullptr, 0) != 0) return "";
    // The reported size includes the terminating zero, which would otherwise stay inside the
    // string.
    buffer.resize(strnlen(buffer.c_str(), buffer.size()));
    return getSafeString(Value(buffer));
}

// Reading can erase: a client key that is missing or has nine characters or fewer clears the pair
// first, so the lookup that follows finds no tid. The ten-character keys made by clientKey() pass
// this test once stored.
Value tid() {
    Value key = defaults()->objectForKey("clientKey");
    if (!key.isString() || key.str().size() <= 9) clearTid();
    Value stored = keychain()->objectForKey("tid");
    return stored.isString() ? stored : Value();
}

void clearTid() {
    keychain()->removeObjectForKey("tid");
    defaults()->removeObjectForKey("clientKey");
    defaults()->synchronize();
}

// Each value is saved on its own, and a nil or empty one leaves what was stored before untouched.
void saveTidClientKey(const Value& tidValue, const Value& clientKeyValue) {
    if (tidValue.isString() && !tidValue.str().empty()) keychain()->setObjectForKey(tidValue, "tid");
    if (clientKeyValue.isString() && !clientKeyValue.str().empty()) {
        defaults()->setObjectForKey(clientKeyValue, "clientKey");
        defaults()->synchronize();
    }
}

std::string currentVersion() { return kSDKVersion; }

bool deviceStatusFlag() { return DeviceProfile::shared()->value("deviceStatusFlag").boolValue(); }

std::string userAgent() {
    std::string locale = NSLocale::currentLocale()->localeIdentifier();
    std::string screen = formatScreen();
    std::string id = udid();
    Value paymentType = defaults()->stringForKey("amb_paymenttype");
    // Read before tid() below, which may remove the stored key.
    std::string key = clientKey();
    std::string os = osVersion();
    Value wifi = wifiInterface();
    std::string ssid = getSafeString(wifi[kCNNetworkInfoKeySSID]);
    std::string bssid = getSafeString(wifi[kCNNetworkInfoKeyBSSID]);
    std::string network = networkType();
    std::string kernel = kernelName();
    std::string vImsi = virtualImsi();
    std::string vImei = virtualImei();
    std::string platform = getPlatform();
    const char* status = deviceStatusFlag() ? "true" : "false";
    Value storedTid = tid();
    std::string tidText = storedTid.isString() ? storedTid.str() : std::string();

    auto identity = AMPayServices::deviceIdentity();
    // The token is set up with the tid before its key id is read. A missing tid is passed as an
    // empty text, not as nil.
    identity->initToken(0, D({{"tid", Value(tidText)}, {"userid", ""}}));
    std::string keyId = getSafeString(Value(identity->tokenKeyId()));

    // A stored payment type "x" makes this "sdk-ios-lite_x".
    std::string lite = "sdk-ios-lite";
    if (paymentType.isString() && !paymentType.str().empty()) lite += "_" + paymentType.str();
    // Fields are told apart by position alone, so the twenty placeholders and twenty arguments
    // must stay in step, with the fixed fields between them. The two halves are cut from the `id`
    // already read, as imsi() and imei() would cut them, so both come from the same id even if
    // storing it failed.
    return NSStringWithFormat("Msp/%@ (%@;%@;%@;%@;%@;%@;%@;-1;-1;1;%@;%@;%@;APPLE;%@;%@;%@;-1;-1;%@;%@;%@;%@;%@;%@)",
                              kSDKVersion, os, kernel, locale, "http", screen, "16.0", network, id.substr(0, 15),
                              id.size() < 15 ? std::string() : id.substr(id.size() - 15), key, platform, status,
                              "00:00:00:00:00:00", lite, vImsi, vImei, ssid, bssid, keyId);
}

}  // namespace UIDevice_APEX
