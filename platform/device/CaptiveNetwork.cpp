/*
 * Answers Wi-Fi queries for the single interface en0, with the network's details taken from the
 * shared DeviceProfile.
 */
#include "platform/device/CaptiveNetwork.h"

#include "platform/device/DeviceProfile.h"

Value CNCopySupportedInterfaces() { return A({"en0"}); }

Value CNCopyCurrentNetworkInfo(const std::string& interfaceName) {
    if (interfaceName != "en0") return {};
    auto profile = DeviceProfile::shared();
    std::string ssid = profile->wifiSSID();
    // An empty SSID means no network, even if a BSSID is set.
    if (ssid.empty()) return {};
    return D({{kCNNetworkInfoKeySSID, ssid},
              {kCNNetworkInfoKeyBSSID, profile->wifiBSSID()},
              {kCNNetworkInfoKeySSIDData, Value::data(ssid.data(), ssid.size())}});
}
