// Usage: screens_contact_sheet <out.png>. Exit status 0 when the sheet was written.
#include "channel/screens/contactsheet/ScreensContactSheet.h"

#include <cstdio>

namespace {
const char* gOutput = "";  // argv[1], alive for the whole run
}  // namespace

void ScreensContactSheet::freshScreen() {
    for (auto& window : app()->windows()) window->setHidden(true);
    UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
    gameWindow = showGameWindow();
}

void ScreensContactSheet::addScreen(const std::string& caption) {
    updateScreen();
    sheet.addScreen(caption);
}

void ScreensContactSheet::addView(const std::string& caption, UIView& view) {
    updateScreen();
    sheet.addView(caption, view);
}

TEST_F(ScreensContactSheet, Draw) {
    addLoginScreens(*this);
    addBaseViews(*this);
    addAccountViews(*this);
    addPayScreens(*this);
    ASSERT_TRUE(sheet.writePNG(gOutput)) << gOutput;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    gOutput = argv[1];
    return RUN_ALL_TESTS();
}
