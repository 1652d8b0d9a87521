/*
 * Presents the profile's facts through one shared device object. Apart from the battery monitoring
 * flag it holds no state, so changes to the profile show at the next call. Values stored as plain
 * integers are range-checked before they become enum values.
 */
#include "platform/device/UIDevice.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/runtime/NeverDestroyed.h"

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    // Created on first use and never destroyed, so it stays usable while static destructors run.
    static NeverDestroyed<std::shared_ptr<UIDevice>> device(std::make_shared<UIDevice>());
    return *device;
}

std::string UIDevice::systemName() const { return DeviceProfile::shared()->systemName(); }
std::string UIDevice::systemVersion() const { return DeviceProfile::shared()->systemVersion(); }
std::string UIDevice::model() const { return DeviceProfile::shared()->model(); }
std::string UIDevice::localizedModel() const { return DeviceProfile::shared()->localizedModel(); }
std::string UIDevice::name() const { return DeviceProfile::shared()->deviceName(); }

std::optional<NSUUID> UIDevice::identifierForVendor() const {
    std::string text = DeviceProfile::shared()->vendorIdentifier(DeviceFolder::currentBundleIdentifier());
    // Empty optional when the profile's text does not parse as a UUID.
    return NSUUID::initWithUUIDString(text);
}

float UIDevice::batteryLevel() const {
    if (!batteryMonitoring_) return -1.0f;
    return static_cast<float>(DeviceProfile::shared()->batteryLevel());
}

UIDeviceBatteryState UIDevice::batteryState() const {
    if (!batteryMonitoring_) return UIDeviceBatteryStateUnknown;
    int state = DeviceProfile::shared()->batteryState();
    // A stored number outside 0 to 3, such as 7, reads as unknown instead of becoming an enum
    // value without a name.
    return state >= 0 && state <= 3 ? static_cast<UIDeviceBatteryState>(state) : UIDeviceBatteryStateUnknown;
}

UIDeviceOrientation UIDevice::orientation() const {
    int o = DeviceProfile::shared()->orientation();
    return o >= 0 && o <= 6 ? static_cast<UIDeviceOrientation>(o) : UIDeviceOrientationUnknown;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
    // Stored as an int, the form in which orientation() reads it back.
    DeviceProfile::shared()->setValue("orientation", Value(static_cast<int>(orientation)));
}
