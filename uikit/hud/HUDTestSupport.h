// The UI kit's HUD tests: the UI fixture with the kit's generated resources
// copied into the test bundle (test code only).
#pragma once

#include <filesystem>

#include "platform/ui/UITestSupport.h"

class HUDTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        std::filesystem::copy(std::filesystem::path(UIKIT_RESOURCE_DIR) / "KPProgressHUD.bundle",
                              std::filesystem::path(bundlePath()) / "KPProgressHUD.bundle",
                              std::filesystem::copy_options::recursive);
    }
};
