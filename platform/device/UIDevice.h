// UIDevice: the running device as the app sees it (system, model, name,
// vendor identifier, battery, orientation), read from the DeviceProfile.
//
// One shared object (`currentDevice()`); facts are read afresh at each call,
// so tests may change the profile at any time. Battery readings follow the
// platform: level -1 and state unknown until battery monitoring is enabled.
// Thread safety: any thread (the original is main-thread only; we are lenient).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSUUID.h"

enum UIDeviceOrientation : int {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};

enum UIDeviceBatteryState : int {
    UIDeviceBatteryStateUnknown = 0,
    UIDeviceBatteryStateUnplugged = 1,
    UIDeviceBatteryStateCharging = 2,
    UIDeviceBatteryStateFull = 3,
};

enum UIUserInterfaceIdiom : int {
    UIUserInterfaceIdiomPhone = 0,
    UIUserInterfaceIdiomPad = 1,
};

class UIDevice {
public:
    static std::shared_ptr<UIDevice> currentDevice();

    std::string systemName() const;     // "iOS"
    std::string systemVersion() const;  // "15.0"
    std::string model() const;
    std::string localizedModel() const;
    std::string name() const;  // user-assigned device name
    UIUserInterfaceIdiom userInterfaceIdiom() const { return UIUserInterfaceIdiomPhone; }
    // Stable per vendor (the main bundle identifier without its last part).
    std::optional<NSUUID> identifierForVendor() const;

    bool isBatteryMonitoringEnabled() const { return batteryMonitoring_; }
    void setBatteryMonitoringEnabled(bool enabled) { batteryMonitoring_ = enabled; }
    // 0...1; -1 while monitoring is off.
    float batteryLevel() const;
    UIDeviceBatteryState batteryState() const;

    UIDeviceOrientation orientation() const;
    // Tests and the UI layer turn the device (kept in the profile).
    void setOrientation(UIDeviceOrientation orientation);

private:
    std::atomic<bool> batteryMonitoring_{false};
};
