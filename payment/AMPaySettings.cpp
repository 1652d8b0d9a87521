/*
 * Keeps one process-wide settings value behind a mutex and hands out copies of it. The first call
 * that needs it lays the bundle's property list over the built-in defaults, and an override is
 * then applied on top by the same key rules. A reset only empties the slot, so the next use loads
 * afresh and earlier overrides are gone.
 */
#include "payment/AMPaySettings.h"

#include <mutex>
#include <optional>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlistFile.h"

namespace {

// Never destroyed: work still running on other threads at exit may read them.
std::mutex& gMutex = *new std::mutex;
std::optional<AMPaySettings>& gSettings = *new std::optional<AMPaySettings>;

AMPaySettings defaults() {
    AMPaySettings s;
    s.gatewayURL = "https://mobilegw.ambrepay.test/mgw.htm";
    s.logURL = "https://mdap.ambrepay.test/sdklog.do";
    s.storeHost = "apps.store.test";
    s.mobileSiteHost = "mclient.ambrepay.test";
    s.appKey = "9673765574917267";
    return s;
}

void apply(AMPaySettings& s, const Value& values) {
    if (!values.isDictionary()) return;
    auto take = [&](const char* key, std::string& field) {
        Value v = values[key];
        // A missing key or a value of another type leaves the field alone, but an empty string
        // does replace it.
        if (v.isString()) field = v.str();
    };
    take("GatewayURL", s.gatewayURL);
    take("LogURL", s.logURL);
    take("StoreHost", s.storeHost);
    take("MobileSiteHost", s.mobileSiteHost);
    take("AppKey", s.appKey);
    take("GatewayPublicKey", s.gatewayPublicKey);
}

// The caller must hold gMutex for as long as it uses the reference, which points into the shared
// slot.
AMPaySettings& loadedLocked() {
    if (!gSettings) {
        AMPaySettings s = defaults();
        if (auto bundle = NSBundle::mainBundle())
            apply(s, PlistFile::read(bundle->bundlePath() + "/AmbrepaySDK.bundle/AmbrepaySettings.plist"));
        gSettings = s;
    }
    return *gSettings;
}

}  // namespace

AMPaySettings AMPaySettings::current() {
    std::lock_guard lock(gMutex);
    return loadedLocked();
}

void AMPaySettings::override(const Value& values) {
    std::lock_guard lock(gMutex);
    apply(loadedLocked(), values);
}

void AMPaySettings::reset() {
    std::lock_guard lock(gMutex);
    gSettings.reset();
}
