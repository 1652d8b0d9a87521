// UITestSupport: the fixture for UI tests (test code only). On top of
// PlatformTest (fresh device folder, virtual clock, log capture) each test
// gets a fresh application and a main screen read from its device profile,
// and helpers: windows that fill the screen, a TouchDriver, pixel reads of
// rendered contexts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/graphics/CGContext.h"
#include "platform/testing/PlatformTest.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

class UITest : public PlatformTest {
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

    std::shared_ptr<UIApplication> app() const { return UIApplication::sharedApplication(); }

    // A window the size of the screen, shown (and key unless asked not to).
    std::shared_ptr<UIWindow> makeShownWindow(bool key = true) {
        auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        if (key) window->makeKeyAndVisible();
        else window->setHidden(false);
        return window;
    }

    TouchDriver& driver() {
        if (!driver_) driver_ = std::make_unique<TouchDriver>();
        return *driver_;
    }

    // Runs the main loop's update pass (layout and display) now.
    void updateScreen() { UIUpdateCycle::runPass(); }

    // Straight RGBA (0xRRGGBBAA) of the pixel at (x, y) in points of a
    // context made by the renderers (row 0 at the top).
    static uint32_t pixelAt(const CGContextRef& context, double x, double y) {
        const size_t px = static_cast<size_t>(x * context->scale());
        const size_t py = static_cast<size_t>(y * context->scale());
        if (px >= context->width() || py >= context->height()) return 0;
        context->applyMasks();
        const uint8_t* row = static_cast<const uint8_t*>(context->data()) + py * context->bytesPerRow();
        uint32_t v;
        std::memcpy(&v, row + px * 4, 4);
        uint32_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
        if (context->bitmapInfo() == (kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host)) a = 255;
        if (a && a < 255) r = (r * 255 + a / 2) / a, g = (g * 255 + a / 2) / a, b = (b * 255 + a / 2) / a;
        return r << 24 | g << 16 | b << 8 | a;
    }
    // Whether two colours are within `tolerance` per channel.
    static bool near(uint32_t a, uint32_t b, int tolerance = 3) {
        for (int s = 0; s < 32; s += 8)
            if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
        return true;
    }

private:
    std::unique_ptr<TouchDriver> driver_;
};
