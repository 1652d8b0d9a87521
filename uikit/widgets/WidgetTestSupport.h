// The UI kit's widget tests: the UI fixture on a 375 x 667 point screen at
// scale 2, with the SDK bundle of the kit's generated resources copied into
// the test bundle (test code only).
#pragma once

#include <filesystem>

#include "platform/device/DeviceProfile.h"
#include "platform/ui/UITestSupport.h"

class WidgetTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        auto profile = DeviceProfile::shared();
        profile->setValue("screenWidth", Value(375.0));
        profile->setValue("screenHeight", Value(667.0));
        profile->setValue("screenScale", Value(2.0));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        std::filesystem::copy(std::filesystem::path(UIKIT_RESOURCE_DIR) / "ZQSDK.bundle",
                              std::filesystem::path(bundlePath()) / "ZQSDK.bundle",
                              std::filesystem::copy_options::recursive);
    }
};
