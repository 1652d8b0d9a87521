// The device-information collectors of the security SDK's profile:
// AmbSecXDeviceInfoMXXTIY (the public getters), internal_DeviceInfoMXXTIY
// (their workings), AmbSecXPhoneInfoHolderMXXTIY (the one telephony object
// of the process). Every getter reads the device profile of the device
// folder (platform/device), so that every value but the dynamic ones (the
// battery, the free disk space) stays the same for a device folder and the
// profile hash only changes when the device does.
//
// Class operations; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/device/CTTelephonyNetworkInfo.h"
#include "platform/runtime/Object.h"

class AmbSecXPhoneInfoHolderMXXTIY {
public:
    // Made once, also when threads race for it.
    static std::shared_ptr<CTTelephonyNetworkInfo> sharedInstance();
};

class internal_DeviceInfoMXXTIY : public NSObject {
    RT_CLASS_DECLARED(internal_DeviceInfoMXXTIY, NSObject)
    RT_PROPERTY(Value, assets, setAssets, rt::objectTypeCode("NSMutableArray"))
    RT_PROPERTY(Value, record, setRecord, rt::objectTypeCode("NSMutableDictionary"))

public:
    internal_DeviceInfoMXXTIY() {
        setAssets(Value::mutableArray());
        setRecord(Value::mutableDictionary());
    }
    // The subscriber's carrier name, or "WiFi" without a SIM.
    static std::string carrierName();
    // Calls the operation named `selector` on `target` with 1 and nil and
    // answers its Boolean result; NO when the call raises.
    static bool checkPolicySelector(NSObject& target, const std::string& selector);
};

class AmbSecXDeviceInfoMXXTIY {
public:
    // internal_DeviceInfoMXXTIY's, "" when reading it raises.
    static std::string carrierName();

    static std::string systemVersion();          // IE2
    static bool hasCellularProvider();           // IE3
    static std::string systemName();             // IE4
    static std::string localeIdentifier();       // IE5
    static std::string timeZoneName();           // IE6
    static std::string deviceName();             // IE7, never nil
    static std::string machine();                // ID3, the model identifier
    static std::string sensorDescription();      // hashed into ID5
    static std::string hardwareModel();          // ID7
    static std::string vendorIdentifier();       // ID8
    static std::string advertisingIdentifier();  // ID9
    static long screenWidthPixels();             // ID10
    static long screenHeightPixels();            // ID11
    static uint64_t physicalMemory();            // ID12
    static Value processorCount();               // ID13
    static std::string localizedModel();         // ID17
    static std::string preferredLanguage();      // ID18
    static std::string screenScale();            // ID19
    static std::string bundleIdentifier();       // IA1
    static std::string appVersion();             // IA2
    // Dynamic values: left out of the profile hash.
    static std::string batteryLevel();   // IL3
    static std::string freeDiskSpace();  // IE11
    static std::string batteryState();   // IE12
};
