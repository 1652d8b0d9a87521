/*
 * Collects a snapshot of device values into one shared object and keeps a device id in the
 * keychain. The first sharedInstance call runs setData, which calls the static readers and stores
 * their results in the properties; later calls return the same object without reading again. The
 * device id passes through getDataWithIdentifier and, when a new one is needed,
 * saveMessageWithDataIdentifier. After that only savePushToken changes a property, unless setData
 * is called again.
 */
#include "aggregator/QMDevice.h"

#include <mutex>

#include "aggregator/QMNetWorkUtil.h"
#include "platform/device/ASIdentifierManager.h"
#include "platform/device/CTTelephonyNetworkInfo.h"
#include "platform/device/CaptiveNetwork.h"
#include "platform/device/DeviceProfile.h"
#include "platform/device/NSLocale.h"
#include "platform/device/SystemControl.h"
#include "platform/device/UIDevice.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/SharedInstanceSlot.h"
#include "platform/security/SecItem.h"

namespace {

constexpr const char* kAllZeroUUID = "00000000-0000-0000-0000-000000000000";

// Saving, reading and removing all start from this dictionary, so they address the same item. A
// changed service or account would leave ids stored earlier out of reach, and devices would get
// new ones.
Value itemQuery(const std::string& identifier) {
    return Value::mutableDictionary({{kSecClass, kSecClassGenericPassword},
                                     {kSecAttrService, identifier},
                                     {kSecAttrAccount, identifier},
                                     {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock}});
}

// Divides in double and narrows last, to keep precision for large byte counts: 64,000,000,000
// bytes give about 59.6.
float gibibytes(uint64_t bytes) { return static_cast<float>(static_cast<double>(bytes) / 1024 / 1024 / 1024); }

}  // namespace

std::shared_ptr<QMDevice> QMDevice::sharedInstance() {
    std::lock_guard lock(SharedInstanceSlot<QMDevice>::mutex());
    auto& slot = SharedInstanceSlot<QMDevice>::instance();
    if (!slot) {
        slot = make<QMDevice>();
        // Runs under the lock, so another thread asking for the instance waits and gets it filled,
        // never half set.
        slot->setData();
    }
    return slot;
}

void QMDevice::resetSharedInstanceForTesting() {
    std::lock_guard lock(SharedInstanceSlot<QMDevice>::mutex());
    SharedInstanceSlot<QMDevice>::instance().reset();
}

void QMDevice::setData() {
    setPlatform(2);
    // The fields from here to osJavasupport get fixed values; they are not read from the device.
    setDeviceImei("");
    setDeviceImsi("");
    setBluetoothMac("");
    setOsDefaultbrowser("");
    setOsFlashversion("");
    setDeviceDpi(0);
    setDeviceLongitude(0);
    setDeviceLatitude(0);
    setOsJavasupport(0);
    // Not a pure read: when no usable id is stored, this writes a new one to the keychain.
    setDeviceID(updateDeviceID());
    setIdfa(updateIDFA());
    setDeviceName(updateDeviceName());
    // Uses the deviceName property, so it has to come after the line that sets it.
    setDeviceIsMobile(updateDeviceIsMobile(deviceName()));
    setDeviceWifiMac("");
    setNetType(localNetworkType());
    setScreen_Height(updateDeviceScreenHeight());
    setScreen_Width(updateDeviceScreenWidth());
    // A fixed text that stands until savePushToken supplies a token; running setData again would
    // put it back.
    setDevice_pushToken("v2");
    setOsName(updateOsName());
    setOs_version(updateOsVersion());
    setOsLanguage(updateOsLanguage());
    setOsCountryCode(updateOsCountryCode());
    setDeviceCustomeName(UIDevice::currentDevice()->name());
    setMobileProviderCode(mobileNetProvider());
    setWifiName(getWifiName());
    setWifiIP(getDeviceIPAddress());
    setCapacityAll(getTotalDiskSize());
    setCapacityLast(getAvailableDiskSize());
    setPowerLast(getBatteryQuantity());
}

std::string QMDevice::updateDeviceID() {
    Value stored = getDataWithIdentifier(kQMDeviceIdKeychainItem);
    // An unusable stored value falls through and is overwritten by the save at the end.
    if (stored.isString() && !stored.str().empty() && stored.str() != kAllZeroUUID) return stored.str();
    std::string id;
    auto manager = ASIdentifierManager::sharedManager();
    if (manager->isAdvertisingTrackingEnabled()) {
        std::string advertising = manager->advertisingIdentifier().UUIDString();
        if (!advertising.empty() && advertising != kAllZeroUUID) id = advertising;
    }
    // Reached when tracking is off, and also when the advertising identifier came back empty or
    // all zeros.
    if (id.empty()) {
        auto vendor = UIDevice::currentDevice()->identifierForVendor();
        id = NSStringWithFormat("IDFV%@", vendor ? Value(vendor->UUIDString()) : Value());
    }
    // Once stored, the id wins over both sources on later calls, so a later change of the tracking
    // permission does not alter it.
    saveMessageWithDataIdentifier(id, kQMDeviceIdKeychainItem);
    return id;
}

void QMDevice::saveMessageWithDataIdentifier(const std::string& value, const std::string& identifier) {
    Value query = itemQuery(identifier);
    // The keychain refuses to add a second item with the same service and account, so the old one
    // is deleted first. The value is put into the query only afterwards, so it plays no part in
    // the deletion.
    SecItemDelete(query);
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(D({{kQMDeviceDataKey, value}}));
    if (archive.isNil()) return;
    query.set(kSecValueData, archive);
    SecItemAdd(query, nullptr);
}

// Gives nil when the item is not found, has no data or does not unpack to a dictionary. The
// entry's type is not checked here, which is why updateDeviceID tests for text itself.
Value QMDevice::getDataWithIdentifier(const std::string& identifier) {
    Value query = itemQuery(identifier);
    query.set(kSecReturnData, true);
    query.set(kSecMatchLimit, kSecMatchLimitOne);
    Value data;
    if (SecItemCopyMatching(query, &data) != errSecSuccess) return Value();
    // An item can exist without data, which is how removeDataWithIdentifier leaves it.
    if (!data.isData() || data.bytes().empty()) {
        NSLog("%@在keychain中,没有获取到数据", identifier);
        return Value();
    }
    Value error;
    Value root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, data, &error);
    if (!root.isDictionary()) {
        NSLog("Unarchive of %@ failed: %@", identifier, error);
        return Value();
    }
    return root[kQMDeviceDataKey];
}

// After this call on the device id's item, the next updateDeviceID finds no usable value and makes
// and stores a new id.
void QMDevice::removeDataWithIdentifier(const std::string& identifier) {
    Value query = itemQuery(identifier);
    SecItemDelete(query);
    SecItemAdd(query, nullptr);  // an item without data: a later read gives nil
}

void QMDevice::savePushToken(const std::string& token) {
    // An empty token leaves the earlier one in place, both in the property and in the user
    // defaults.
    if (token.empty()) return;
    setDevice_pushToken(token);
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(Value(token), kQMPushTokenDefaultsKey);
    defaults->synchronize();
}

// Empty while tracking is not allowed; otherwise the identifier is passed on as read, without the
// all-zero test updateDeviceID makes.
std::string QMDevice::updateIDFA() {
    auto manager = ASIdentifierManager::sharedManager();
    return manager->isAdvertisingTrackingEnabled() ? manager->advertisingIdentifier().UUIDString() : "";
}

std::string QMDevice::updateDeviceName() { return deviceSystemName().machine; }

int64_t QMDevice::updateDeviceIsMobile(const std::string& deviceName) {
    // Looks for the text anywhere in the model name, case-sensitively: "iPhone14,5" gives 1 and
    // "iPad13,1" gives 0.
    return deviceName.find("iPhone") != std::string::npos ? 1 : 0;
}

std::string QMDevice::localNetworkType() {
    // Maps the utility's type 1 to the text "2" and the other types to "0".
    return NSStringWithFormat("%d", QMNetWorkUtil::sharedInstance()->networkType() == 1 ? 2 : 0);
}

// The main screen's current mode in pixels: the profile's points times its scale.
float QMDevice::updateDeviceScreenHeight() {
    auto p = DeviceProfile::shared();
    return static_cast<float>(p->screenHeight() * p->screenScale());
}

float QMDevice::updateDeviceScreenWidth() {
    auto p = DeviceProfile::shared();
    return static_cast<float>(p->screenWidth() * p->screenScale());
}

std::string QMDevice::updateOsName() { return UIDevice::currentDevice()->systemName(); }
std::string QMDevice::updateOsVersion() { return UIDevice::currentDevice()->systemVersion(); }
std::string QMDevice::updateOsLanguage() { return NSLocale::currentLocale()->languageCode(); }
std::string QMDevice::updateOsCountryCode() { return NSLocale::currentLocale()->countryCode(); }

// Returns the carrier's network code, or an empty text without a carrier; the carrier's name is
// only logged.
std::string QMDevice::mobileNetProvider() {
    auto carrier = CTTelephonyNetworkInfo::create()->subscriberCellularProvider();
    if (!carrier) return "";
    NSLog("运营商:%@", carrier->carrierName);
    return carrier->mobileNetworkCode;
}

std::string QMDevice::getWifiName() {
    std::string name;
    const Value interfaces = CNCopySupportedInterfaces();
    for (const Value& interface : interfaces.items()) {
        Value info = CNCopyCurrentNetworkInfo(interface.str());
        // An interface without network information is skipped; if several have it, the last one's
        // name is kept.
        if (info.isDictionary()) name = info[kCNNetworkInfoKeySSID].str();
    }
    return name;
}

std::string QMDevice::getDeviceIPAddress() {
    std::string address;
    // Only IPv4 addresses of en0, the Wi-Fi interface on iPhones, count, so a cellular address is
    // not reported. Without one the result is empty.
    for (const auto& entry : deviceInterfaceAddresses())
        if (entry.name == "en0" && !entry.ipv4.empty()) address = entry.ipv4;
    return address;
}

// Sizes of the device's file system; 16 when it cannot be read.
float QMDevice::getTotalDiskSize() {
    uint64_t total = DeviceProfile::shared()->diskTotalBytes();
    return total ? gibibytes(total) : 16.0f;
}

float QMDevice::getAvailableDiskSize() {
    auto p = DeviceProfile::shared();
    // Tests the total, not the free bytes, so a full disk is reported as 0 and not as the fallback
    // 16.
    if (!p->diskTotalBytes()) return 16.0f;
    return gibibytes(p->diskFreeBytes());
}

float QMDevice::getBatteryQuantity() {
    auto device = UIDevice::currentDevice();
    // Must come before the read: with monitoring off, UIDevice reports the level as -1.
    device->setBatteryMonitoringEnabled(true);
    float level = device->batteryLevel();
    // A negative level means unknown and is reported as full, 100.
    if (level < 0) level = 1;
    // Turns the 0 to 1 level into a percentage with a floor of 1: 0.5 gives 50, while 0.004 gives
    // 1 and not 0.4.
    return level < 0.01f ? 1.0f : level * 100;
}

RT_REGISTER(QMDevice);
RT_CLASS_DEFINED(QMDevice)
