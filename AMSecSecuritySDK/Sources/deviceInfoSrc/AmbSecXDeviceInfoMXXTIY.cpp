/*
 * Answers facts about the device and the app by reading the shared DeviceProfile, the main bundle
 * and, for the carrier, the shared telephony object. The getters keep no values of their own; only
 * the telephony object is held, for the life of the process. Numbers that leave as text get a
 * fixed format here, and a bundle value that is not a string becomes "".
 */
#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXDeviceInfoMXXTIY.h"

#include <cinttypes>
#include <cstdio>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/runtime/NSException.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(internal_DeviceInfoMXXTIY)
RT_CLASS_DEFINED(internal_DeviceInfoMXXTIY)

std::shared_ptr<CTTelephonyNetworkInfo> AmbSecXPhoneInfoHolderMXXTIY::sharedInstance() {
    // NeverDestroyed skips the destructor at exit, so a thread still running then can go on using
    // the object.
    static NeverDestroyed<std::shared_ptr<CTTelephonyNetworkInfo>> info(CTTelephonyNetworkInfo::create());
    return *info;
}

std::string internal_DeviceInfoMXXTIY::carrierName() {
    auto provider = AmbSecXPhoneInfoHolderMXXTIY::sharedInstance()->subscriberCellularProvider();
    return provider ? provider->carrierName : "WiFi";
}

bool internal_DeviceInfoMXXTIY::checkPolicySelector(NSObject& target, const std::string& selector) {
    try {
        return target.performSelector(selector, {Value(1), Value()}).boolValue();
    } catch (const NSException&) {
        // Only NSException and what derives from it becomes false; other C++ exceptions go on to
        // the caller.
        return false;
    }
}

std::string AmbSecXDeviceInfoMXXTIY::carrierName() {
    try {
        return internal_DeviceInfoMXXTIY::carrierName();
    } catch (const NSException&) {
        // Keeps two cases apart: "WiFi" means there is no provider, "" means that reading it
        // raised.
        return "";
    }
}

namespace {
// Asked for at each call and not kept, so the getters follow whatever shared() answers at the
// time.
std::shared_ptr<DeviceProfile> profile() { return DeviceProfile::shared(); }
}  // namespace

std::string AmbSecXDeviceInfoMXXTIY::systemVersion() { return profile()->systemVersion(); }
bool AmbSecXDeviceInfoMXXTIY::hasCellularProvider() { return profile()->hasCarrier(); }
std::string AmbSecXDeviceInfoMXXTIY::systemName() { return profile()->systemName(); }
std::string AmbSecXDeviceInfoMXXTIY::localeIdentifier() { return profile()->localeIdentifier(); }
std::string AmbSecXDeviceInfoMXXTIY::timeZoneName() { return profile()->timeZoneName(); }
std::string AmbSecXDeviceInfoMXXTIY::deviceName() { return profile()->deviceName(); }
std::string AmbSecXDeviceInfoMXXTIY::machine() { return profile()->machine(); }

// The sensor list is fixed text, not a probe of the hardware; only the part after "model=" varies.
std::string AmbSecXDeviceInfoMXXTIY::sensorDescription() {
    // What the model carries, named by the model: the same for the device.
    return "accelerometer,gyroscope,magnetometer,barometer,proximity;model=" + profile()->machine();
}

std::string AmbSecXDeviceInfoMXXTIY::hardwareModel() { return profile()->hardwareModel(); }

// The identifier depends on the app as well: it is looked up by bundle identifier, which is ""
// when the bundle has none.
std::string AmbSecXDeviceInfoMXXTIY::vendorIdentifier() { return profile()->vendorIdentifier(bundleIdentifier()); }

std::string AmbSecXDeviceInfoMXXTIY::advertisingIdentifier() { return profile()->advertisingIdentifier(); }

long AmbSecXDeviceInfoMXXTIY::screenWidthPixels() {
    // The cast drops a fraction instead of rounding. A width of 414 at scale 3 gives 1242.
    return static_cast<long>(profile()->screenWidth() * profile()->screenScale());
}

long AmbSecXDeviceInfoMXXTIY::screenHeightPixels() {
    return static_cast<long>(profile()->screenHeight() * profile()->screenScale());
}

uint64_t AmbSecXDeviceInfoMXXTIY::physicalMemory() { return profile()->physicalMemory(); }
Value AmbSecXDeviceInfoMXXTIY::processorCount() { return Value(profile()->processorCount()); }
std::string AmbSecXDeviceInfoMXXTIY::localizedModel() { return profile()->localizedModel(); }

std::string AmbSecXDeviceInfoMXXTIY::preferredLanguage() {
    auto languages = profile()->preferredLanguages();
    // Calling front() on an empty list would be undefined behaviour, hence the check.
    return languages.empty() ? "" : languages.front();
}

// "%g" drops trailing zeros: 3.0 reads "3" and 2.5 reads "2.5".
std::string AmbSecXDeviceInfoMXXTIY::screenScale() { return NSStringWithFormat("%g", profile()->screenScale()); }

std::string AmbSecXDeviceInfoMXXTIY::bundleIdentifier() {
    Value id = NSBundle::mainBundle()->bundleIdentifier();
    return id.isString() ? id.str().str() : "";
}

std::string AmbSecXDeviceInfoMXXTIY::appVersion() {
    Value v = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString");
    return v.isString() ? v.str().str() : "";
}

// Two decimals are kept even when they are zero: 0.5 reads "0.50".
std::string AmbSecXDeviceInfoMXXTIY::batteryLevel() { return NSStringWithFormat("%.2f", profile()->batteryLevel()); }

std::string AmbSecXDeviceInfoMXXTIY::freeDiskSpace() {
    // The cast matches the argument to "%llu", whatever integer type diskFreeBytes() answers.
    return NSStringWithFormat("%llu", static_cast<unsigned long long>(profile()->diskFreeBytes()));
}

std::string AmbSecXDeviceInfoMXXTIY::batteryState() { return NSStringWithFormat("%d", profile()->batteryState()); }
