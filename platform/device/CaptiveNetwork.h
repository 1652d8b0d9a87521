// The current Wi-Fi network (name and access point), from the DeviceProfile.
//
// The device has one Wi-Fi interface, "en0". Its information is a dictionary
// {"SSID": name, "BSSID": "aa:bb:cc:dd:ee:ff", "SSIDDATA": name bytes} while
// the profile names a network, nil otherwise (the default: not on Wi-Fi).
// Any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

inline constexpr const char* kCNNetworkInfoKeySSID = "SSID";
inline constexpr const char* kCNNetworkInfoKeyBSSID = "BSSID";
inline constexpr const char* kCNNetworkInfoKeySSIDData = "SSIDDATA";

// The interfaces that can report a captive network: ["en0"].
Value CNCopySupportedInterfaces();
// The network on the interface, nil when none (or an unknown interface).
Value CNCopyCurrentNetworkInfo(const std::string& interfaceName);
