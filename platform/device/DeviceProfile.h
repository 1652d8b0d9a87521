// DeviceProfile: the facts of the simulated phone, kept in the device folder
// (device-profile.plist) so that they survive restarts.
//
// Each fact has a default; the profile file overrides it; tests change facts
// with the setters, which write the file at once. Where Linux can tell, a fact
// left at its default is read from the machine: the IPv4 address (getifaddrs),
// the battery (/sys/class/power_supply), disk sizes (statvfs of the device
// folder), memory, CPU count and boot time. The model identifier
// ("hw.machine") is always the profile's: the host's machine name says nothing
// about the phone (it is offered separately as hostMachine()).
//
// The advertising identifier is drawn once and stored; vendor identifiers are
// drawn once per vendor (the bundle identifier without its last component)
// and stored, so both stay stable across restarts and app reinstalls.
//
// The shared profile is loaded lazily from the current device folder; making
// it also makes bundles' strings tables follow its preferred languages, so the
// app touches it at start-up (after choosing the device folder).
// `reset()` forgets it (a new device folder or a "restart" in tests).
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"

struct DeviceInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};

class DeviceProfile {
public:
    static std::shared_ptr<DeviceProfile> shared();
    // Forgets the loaded profile; the next shared() reads the file again.
    static void reset();

    explicit DeviceProfile(std::string filePath);

    // --- generic access ---------------------------------------------------------
    // The stored value or the default (nil for facts without one).
    Value value(const std::string& key);
    // Stores (nil removes, back to the default) and writes the file.
    void setValue(const std::string& key, const Value& value);
    const std::string& filePath() const { return path_; }

    // --- identifiers ------------------------------------------------------------
    std::string advertisingIdentifier();  // UUID text, drawn once
    bool advertisingTrackingEnabled();    // default YES
    void setAdvertisingTrackingEnabled(bool enabled);
    // Per vendor (bundle id minus its last component); drawn once each.
    std::string vendorIdentifier(const std::string& bundleIdentifier);

    // --- system and model -------------------------------------------------------
    std::string systemName();     // "iOS"
    std::string systemVersion();  // "15.0"
    // The leading "major.minor" of systemVersion as a number ("13.4.1" -> 13.4).
    double systemVersionFloat();
    std::string machine();             // "hw.machine": "iPhone14,2"
    std::string hardwareModel();       // "hw.model": "D63AP"
    std::string model();               // "iPhone"
    std::string localizedModel();      // "iPhone"
    std::string deviceName();          // user-assigned name; default: the host name
    static std::string hostMachine();  // uname's machine field of the Linux host

    // --- screen (the UI layer's screen reads these) ------------------------------
    double screenWidth();           // points, portrait: 390
    double screenHeight();          // 844
    double screenScale();           // 3
    int orientation();              // UIDeviceOrientation: 1 portrait (default)
    DeviceInsets safeAreaInsets();  // portrait default {47, 0, 34, 0}

    // --- telephony and network ---------------------------------------------------
    bool hasCarrier();                    // default YES; NO = no SIM
    std::string carrierName();            // "中国移动"
    std::string mobileCountryCode();      // "460"
    std::string mobileNetworkCode();      // "00"
    std::string isoCountryCode();         // "cn"
    std::string radioAccessTechnology();  // "CTRadioAccessTechnologyLTE"
    std::string wifiSSID();               // "" = not on Wi-Fi (default)
    std::string wifiBSSID();
    // The profile's "ipv4", else the first non-loopback IPv4 address of the
    // host, else "127.0.0.1".
    std::string ipv4Address();

    // --- power ---------------------------------------------------------------------
    // The profile's level, else a battery under /sys, else 1.0. 0...1.
    double batteryLevel();
    // UIDeviceBatteryState: 0 unknown, 1 unplugged, 2 charging, 3 full.
    int batteryState();

    // --- locale ----------------------------------------------------------------------
    std::string localeIdentifier();                 // "zh_CN"
    std::vector<std::string> preferredLanguages();  // {"zh-Hans-CN"}
    // The profile's, else the host's (TZ, /etc/timezone, /etc/localtime), else "Asia/Shanghai".
    std::string timeZoneName();

    // --- storage and hardware ----------------------------------------------------------
    uint64_t diskTotalBytes();  // statvfs of the device folder
    uint64_t diskFreeBytes();
    uint64_t physicalMemory();
    int processorCount();
    double bootTime();  // seconds since 1970

private:
    Value storedLocked(const std::string& key);
    void saveLocked();
    std::string stringFact(const std::string& key);
    double numberFact(const std::string& key);
    std::string drawnIdentifier(const std::string& key);

    std::mutex mutex_;
    std::string path_;
    bool loaded_ = false;
    Value values_;  // mutable dictionary
};
