// The channel screens' contact sheet (a program, not a test: nothing here
// checks pixels): every screen in its states, each tile labelled, drawn into
// one PNG for a person to look at. It runs on the screens' test fixture, so
// the screen, the assembled SDK bundle, the fake channel API and the virtual
// clock are the tests' own. The game is held in landscape: every group is
// drawn on both phones (no insets; the notch and the home indicator), the
// portrait tiles once.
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
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIContactSheet.h"
#include "platform/webkit/UIWebView.h"

class ScreensContactSheet : public screens_test::ScreensTest {
public:
    // Every window, hidden, and a fresh game window shown in their place
    // (the screen held in landscape on the phone being drawn).
    void freshScreen();
    // The whole screen as shown now, after an update pass (the caption
    // names the phone).
    void addScreen(const std::string& caption);
    // One view as it looks now in its own bounds, after an update pass.
    void addView(const std::string& caption, UIView& view);
    // The phone the groups are drawn on now; portrait tiles are drawn on the
    // first one only.
    landscape_test::Profile profile = landscape_test::Profile::Plain;
    bool drawsPortrait() const { return profile == landscape_test::Profile::Plain; }
    // Until the web view has loaded its page and holds its picture (at most
    // 30 s of real time: the browser starts with the first page); false
    // when it did not come, and the tile shows what there is.
    bool waitForWebPicture(const std::function<std::shared_ptr<UIWebView>()>& web);
    // Moves the virtual clock on (animations end, delays run).
    void wait(double seconds) { advance(seconds); }
    // What the groups use of the fixture.
    using ScreensTest::driver;
    using ScreensTest::gameWindow;
    using ScreensTest::outlet;
    using ScreensTest::typeInto;
    using ScreensTest::updateScreen;
    using ScreensTest::portrait;
    using ScreensTest::server;
    using ScreensTest::userCenter;
    using ScreensTest::waitFor;

    // The whole sheet is one test on one fake server, which on a loaded
    // machine runs past the server's usual two minutes and can sit silent for
    // a minute while a page's browser starts: it lives as long as the test may.
    void configureServer(sandbox::channel::ChannelServerOptions& options) override {
        options.lifetime = std::chrono::minutes(10);
        options.idleTimeout = options.lifetime;
    }

    UIContactSheet sheet{3, 420};
    std::string sdkBundle() const { return sdkBundlePath(); }
};

void addLoginScreens(ScreensContactSheet& sheet);  // LoginSheet.cpp: the login card and what follows a login
void addLoginRoad(ScreensContactSheet& sheet);     // LoginRoadSheet.cpp: the login road walked by taps

// The groups of screens (one file each).
void addBaseViews(ScreensContactSheet& sheet);     // BaseViewsSheet.cpp: update, game-over, base page
void addAccountViews(ScreensContactSheet& sheet);  // AccountViewsSheet.cpp: helper, sub-accounts, forms
void addPayScreens(ScreensContactSheet& sheet);    // PaySheet.cpp: pay list, notice, H5 pay, coupons, coin top-up
