// What the view helpers' tests share: a fresh application and main screen on
// the platform fixture, shown windows, a touch driver, and SDK bundle files
// ("ZQSDK.bundle/...") written into the test bundle.
#pragma once

#include <memory>
#include <string>

#include "platform/testing/PlatformTest.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

class ChannelViewTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        UIApplication::resetSharedApplicationForTesting();
        UIScreen::mainScreen()->reloadFromDeviceProfile();
    }
    void TearDown() override {
        driver_.reset();
        PlatformTest::TearDown();
        UIApplication::resetSharedApplicationForTesting();
    }

    std::shared_ptr<UIWindow> showWindow(bool key = true) {
        auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        auto root = make<UIViewController>();
        root->init();
        window->setRootViewController(root);
        if (key) window->makeKeyAndVisible();
        else window->setHidden(false);
        UIUpdateCycle::runPass();
        return window;
    }
    TouchDriver& driver() {
        if (!driver_) driver_ = std::make_unique<TouchDriver>();
        return *driver_;
    }
    // A file of the SDK bundle (the bundle "ZQSDK.bundle" of the main bundle).
    void writeSdkFile(const std::string& name, const std::string& contents) {
        writeBundleFile("ZQSDK.bundle/" + name, contents);
    }

private:
    std::unique_ptr<TouchDriver> driver_;
};
