/*
 * Answers each request for settings with a copy of the explicitly set ones when there are any, and
 * otherwise with fresh defaults overlaid key by key from the main bundle.
 */
#include "aggregator/VeltoSDKSettings.h"

#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

std::mutex& settingsMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

std::optional<VeltoSDKSettings>& explicitSettings() {
    static NeverDestroyed<std::optional<VeltoSDKSettings>> s;
    return *s;
}

// Leaves the field's default in place when the bundle gives no text for the key.
void take(const Value& dictionary, const char* key, std::string& into) {
    if (auto text = NSBundle::mainBundle()->stringSettingIn(dictionary, "VeltoSDKSettings", key)) into = *text;
}

}  // namespace

VeltoSDKSettings VeltoSDKSettings::current() {
    {
        std::lock_guard lock(settingsMutex());
        // The copy is made while the lock is held, and the lock is released before the bundle is
        // read.
        if (explicitSettings()) return *explicitSettings();
    }
    VeltoSDKSettings s;
    Value fromBundle = NSBundle::mainBundle()->dictionarySettingForKey("VeltoSDKSettings");
    if (fromBundle.isDictionary()) {
        take(fromBundle, "apiHost", s.apiHost);
        take(fromBundle, "reportHost", s.reportHost);
        take(fromBundle, "serverListBase", s.serverListBase);
        take(fromBundle, "watchedHostName", s.watchedHostName);
        take(fromBundle, "configKey", s.configKey);
    }
    return s;
}

void VeltoSDKSettings::setCurrent(std::optional<VeltoSDKSettings> settings) {
    std::lock_guard lock(settingsMutex());
    // An explicit set wins as a whole: with only apiHost changed in it, the bundle's reportHost is
    // no longer consulted.
    explicitSettings() = std::move(settings);
}
