// The UI kit's test fixture (test code only): the UI fixture on a 375 x 667
// point screen at scale 2, with the kit's generated resources (the SDK
// bundle and the HUD's image bundle) copied into the test bundle. The HUD,
// widget and contact-sheet programs share it; each needs UIKIT_RESOURCE_DIR.
#pragma once

#include <filesystem>

#include "platform/device/DeviceProfile.h"
#include "platform/ui/UITestSupport.h"
#include "sandbox/ProgramPath.h"

class KitTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        auto profile = DeviceProfile::shared();
        profile->setValue("screenWidth", Value(375.0));
        profile->setValue("screenHeight", Value(667.0));
        profile->setValue("screenScale", Value(2.0));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        for (const char* bundle : {"ZQSDK.bundle", "KPProgressHUD.bundle"}) {
            std::filesystem::copy(std::filesystem::path(pathFromProgram(UIKIT_RESOURCE_DIR)) / bundle,
                                  std::filesystem::path(bundlePath()) / bundle,
                                  std::filesystem::copy_options::recursive);
        }
    }
};
