// VeltoSDKSettings: the aggregator's built-in defaults, kept as settings so
// that a deployment (and a test, and the demo) can point them elsewhere: the
// default API host, the report host (anti-addiction pages), the default
// server-list base, the host name the network watcher watches, and the key
// text of the enciphered configuration file.
//
// Where a value comes from, first match wins: what setCurrent() set; the main
// bundle's Info.plist dictionary "VeltoSDKSettings" (keys "apiHost",
// "reportHost", "serverListBase", "watchedHostName", "configKey"); the
// built-in default. The hosts are plain-HTTP base URLs, the server-list base
// ends with "/", the others do not.
//
// Thread safety: any thread; current() returns a copy.
#pragma once

#include <optional>
#include <string>

class VeltoSDKSettings {
public:
    std::string apiHost = "http://sdkapi.veltosdk.invalid";
    std::string reportHost = "http://report.veltosdk.invalid";
    std::string serverListBase = "http://iplist.veltosdk.invalid/";
    std::string watchedHostName = "sdkapi.veltosdk.invalid";
    std::string configKey = "quenbrisk";

    // The settings in force (see above).
    static VeltoSDKSettings current();
    // Replaces every value; nullopt goes back to the bundle and the defaults.
    static void setCurrent(std::optional<VeltoSDKSettings> settings);
};
