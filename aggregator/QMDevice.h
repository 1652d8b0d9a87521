// QMDevice: the device values the aggregator reports to its server
// (identifiers, model, OS, locale, screen, carrier, Wi-Fi, disk, battery, push
// token), collected once per process when the profile is first used, and the
// aggregator's own device id, kept in the keychain across launches and
// reinstalls.
//
// Keychain item of the device id: a generic password whose service and
// account are both "com.morvelnet.deviceid", accessible after first unlock,
// its data a keyed archive of {"com.morvelnet.data": id}.
//
// Device id rule (updateDeviceID): a stored id that is a non-empty text other
// than the all-zero UUID is kept; otherwise the advertising identifier while
// tracking is allowed, else "IDFV" followed by the vendor identifier; the new
// id is stored.
//
// Threads: made once, in practice on the main thread; afterwards only
// savePushToken writes, on the main thread. The keychain calls may run on any
// thread.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

inline constexpr const char* kQMDeviceIdKeychainItem = "com.morvelnet.deviceid";
inline constexpr const char* kQMDeviceDataKey = "com.morvelnet.data";
inline constexpr const char* kQMPushTokenDefaultsKey = "KEY_PUSH_TOKEN_KEY";

class QMDevice : public NSObject {
    RT_CLASS_DECLARED(QMDevice, NSObject)
    RT_PROPERTY(int64_t, platform, setPlatform)
    RT_PROPERTY(std::string, deviceImei, setDeviceImei)
    RT_PROPERTY(std::string, deviceImsi, setDeviceImsi)
    RT_PROPERTY(std::string, bluetoothMac, setBluetoothMac)
    RT_PROPERTY(std::string, osDefaultbrowser, setOsDefaultbrowser)
    RT_PROPERTY(std::string, osFlashversion, setOsFlashversion)
    RT_PROPERTY(double, deviceDpi, setDeviceDpi)
    RT_PROPERTY(double, deviceLongitude, setDeviceLongitude)
    RT_PROPERTY(double, deviceLatitude, setDeviceLatitude)
    RT_PROPERTY(int64_t, osJavasupport, setOsJavasupport)
    RT_PROPERTY(std::string, deviceID, setDeviceID)
    RT_PROPERTY(std::string, idfa, setIdfa)
    RT_PROPERTY(std::string, deviceName, setDeviceName)
    RT_PROPERTY(int64_t, deviceIsMobile, setDeviceIsMobile)
    RT_PROPERTY(std::string, deviceWifiMac, setDeviceWifiMac)
    RT_PROPERTY(std::string, netType, setNetType)
    RT_PROPERTY(float, screen_Height, setScreen_Height)
    RT_PROPERTY(float, screen_Width, setScreen_Width)
    RT_PROPERTY(std::string, device_pushToken, setDevice_pushToken)
    RT_PROPERTY(std::string, osName, setOsName)
    RT_PROPERTY(std::string, os_version, setOs_version)
    RT_PROPERTY(std::string, osLanguage, setOsLanguage)
    RT_PROPERTY(std::string, osCountryCode, setOsCountryCode)
    RT_PROPERTY(std::string, deviceCustomeName, setDeviceCustomeName)
    RT_PROPERTY(std::string, mobileProviderCode, setMobileProviderCode)
    RT_PROPERTY(std::string, wifiName, setWifiName)
    RT_PROPERTY(std::string, wifiIP, setWifiIP)
    RT_PROPERTY(float, capacityAll, setCapacityAll)
    RT_PROPERTY(float, capacityLast, setCapacityLast)
    RT_PROPERTY(float, powerLast, setPowerLast)

public:
    static std::shared_ptr<QMDevice> sharedInstance();
    static void resetSharedInstanceForTesting();

    // Reads every value (done by sharedInstance, once).
    void setData();

    // The kept device id (see the rule above).
    static std::string updateDeviceID();
    // The keychain store, read and removal of a one-entry archived value.
    static void saveMessageWithDataIdentifier(const std::string& value, const std::string& identifier);
    static Value getDataWithIdentifier(const std::string& identifier);
    static void removeDataWithIdentifier(const std::string& identifier);

    // Keeps a non-empty token (and writes it to the user defaults at once).
    void savePushToken(const std::string& token);

    // The value readers setData uses.
    static std::string updateIDFA();
    static std::string updateDeviceName();
    static int64_t updateDeviceIsMobile(const std::string& deviceName);
    static std::string localNetworkType();
    static float updateDeviceScreenHeight();
    static float updateDeviceScreenWidth();
    static std::string updateOsName();
    static std::string updateOsVersion();
    static std::string updateOsLanguage();
    static std::string updateOsCountryCode();
    static std::string mobileNetProvider();
    static std::string getWifiName();
    static std::string getDeviceIPAddress();
    static float getTotalDiskSize();
    static float getAvailableDiskSize();
    static float getBatteryQuantity();
};
