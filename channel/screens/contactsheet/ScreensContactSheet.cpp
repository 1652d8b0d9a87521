// Usage: screens_contact_sheet <out.png>. Exit status 0 when the sheet was written.
#include "channel/screens/contactsheet/ScreensContactSheet.h"

#include <cstdio>

namespace {
const char* gOutput = "";  // argv[1], alive for the whole run
}  // namespace

void ScreensContactSheet::freshScreen() {
    // The older windows are hidden and the screen is turned first, so the new game window is made
    // while the phone being drawn is already in force.
    for (auto& window : app()->windows()) window->setHidden(true);
    landscape_test::holdInLandscape(profile);
    gameWindow = showGameWindow();
}

namespace {
// Plain turns "Login" into "Login (no notch)"; a caption holding lower-case "portrait" is returned
// unchanged.
std::string onPhone(const std::string& caption, landscape_test::Profile profile) {
    if (caption.find("portrait") != std::string::npos) return caption;
    return caption + (profile == landscape_test::Profile::Plain ? " (no notch)" : " (notch)");
}
}  // namespace

void ScreensContactSheet::addScreen(const std::string& caption) {
    updateScreen();
    sheet.addScreen(onPhone(caption, profile));
}

void ScreensContactSheet::addView(const std::string& caption, UIView& view) {
    updateScreen();
    sheet.addView(onPhone(caption, profile), view);
}

bool ScreensContactSheet::waitForWebPicture(const std::function<std::shared_ptr<UIWebView>()>& web) {
    const bool drawn = runUntil(
        [&] {
            // The view is asked for again on each poll, since it may not exist yet when the
            // waiting starts.
            auto view = web();
            if (!view || view->isLoading() || !view->contentView()) return false;
            return view->contentView()->layer()->contents() != nullptr;
        },
        30);
    if (!drawn) std::fprintf(stderr, "a web page's picture did not come\n");
    // This runs after a timeout too, which prints a message but does not fail the test.
    wait(0.5);
    return drawn;
}

TEST_F(ScreensContactSheet, Draw) {
    for (const auto phone : landscape_test::kProfiles) {
        // Set before the groups run, because freshScreen and the captions read it.
        profile = phone;
        addLoginScreens(*this);
        addLoginRoad(*this);
        addBaseViews(*this);
        addAccountViews(*this);
        addPayScreens(*this);
    }
    ASSERT_TRUE(sheet.writePNG(gOutput)) << gOutput;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Counted after InitGoogleTest, which takes its own flags out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    gOutput = argv[1];
    return RUN_ALL_TESTS();
}
