// The channel screens' contact sheet (a program, not a test: nothing here
// checks pixels): every screen in its states, each tile labelled, drawn into
// one PNG for a person to look at. It runs on the screens' test fixture, so
// the screen (844 x 390 landscape), the assembled SDK bundle, the fake
// channel API and the virtual clock are the tests' own.
//
// Adding screens: write a file here with a function that puts the screens
// of one group on the sheet (the helpers below show the whole screen or one
// view, on a fresh game window each time), declare it in the list below and
// call it from the sheet's test in ScreensContactSheet.cpp.
//
// Main thread only.
#pragma once

#include <string>

#include "channel/screens/ScreensTestSupport.h"
#include "platform/ui/UIContactSheet.h"

class ScreensContactSheet : public screens_test::ScreensTest {
public:
    // Every window, hidden, and a fresh game window shown in their place
    // (the screen turned back to landscape).
    void freshScreen();
    // The whole screen as shown now, after an update pass.
    void addScreen(const std::string& caption);
    // One view as it looks now in its own bounds, after an update pass.
    void addView(const std::string& caption, UIView& view);
    // Moves the virtual clock on (animations end, delays run).
    void wait(double seconds) { advance(seconds); }
    // What the groups use of the fixture.
    using ScreensTest::driver;
    using ScreensTest::gameWindow;
    using ScreensTest::portrait;
    using ScreensTest::server;
    using ScreensTest::userCenter;
    using ScreensTest::waitFor;

    UIContactSheet sheet{3, 420};
    std::string sdkBundle() const { return sdkBundlePath(); }
};

void addLoginScreens(ScreensContactSheet& sheet);  // LoginSheet.cpp: the login card and what follows a login

// The groups of screens (one file each).
void addBaseViews(ScreensContactSheet& sheet);     // BaseViewsSheet.cpp: update, game-over, base page
void addAccountViews(ScreensContactSheet& sheet);  // AccountViewsSheet.cpp: helper, sub-accounts, forms, H5 pay
void addPayScreens(ScreensContactSheet& sheet);    // PaySheet.cpp: pay list, notice, coupons, coin top-up
