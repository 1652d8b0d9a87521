// UIDevice(APEX): how the payment SDK describes the device and the client to
// the gateway: the "Msp/15.5.7 (...)" user agent of 25 fields, the tid and
// client key the gateway assigns, the 30-character device id and the two
// 15-character virtual ids (keychain, through APKKeychainBindings), and the
// device facts the tracking record reads.
//
// A tid counts only while a client key of at least 10 characters is stored
// with it. Random ids come from the platform's DRBG; when it fails they are
// "" (and imei, imsi with them) and nothing is stored, so the next call draws
// again: never an id every failing device would share.
//
// Stateless apart from the stores; any thread (the gateway's requests on the
// main thread, log uploads and tracking records on a global queue).
#pragma once

#include <string>

#include "platform/runtime/Value.h"

namespace UIDevice_APEX {

inline constexpr const char* kSDKVersion = "15.5.7";

std::string userAgent();
// "" for a non-text or empty value; otherwise the text without ";", "(" and ")".
std::string getSafeString(const Value& value);
std::string imei();  // the last 15 characters of udid()
std::string imsi();  // the first 15 characters of udid()
// The stored client key, or 10 fresh random characters (not stored).
std::string clientKey();
std::string osVersion();
std::string kernelName();
// The first non-empty Wi-Fi network dictionary, else the last answer (nil or empty).
Value wifiInterface();
std::string networkType();
std::string networkType(bool wifi);
std::string virtualImei();
std::string virtualImsi();
std::string udid();
std::string getPlatform();
// The stored tid, or nil; clears tid and client key when the client key is
// missing or shorter than 10 characters.
Value tid();
void clearTid();
void saveTidClientKey(const Value& tid, const Value& clientKey);
std::string currentVersion();
// Field 16 of the user agent: the device profile's "deviceStatusFlag" (default NO).
bool deviceStatusFlag();

}  // namespace UIDevice_APEX
