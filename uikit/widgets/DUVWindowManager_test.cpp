#include "uikit/widgets/DUVWindowManager.h"

#include <gtest/gtest.h>

#include "platform/ui/UITestSupport.h"

namespace {

class DUVWindowManagerTest : public UITest {};

TEST_F(DUVWindowManagerTest, AFullScreenShownOpaqueKeyWindowWinsEvenBelowAnother) {
    auto key = makeShownWindow();
    auto above = makeShownWindow(false);
    above->setWindowLevel(UIWindowLevelAlert);
    EXPECT_EQ(DUVWindowManager::topWindow(), key);
}

TEST_F(DUVWindowManagerTest, OtherwiseTheFrontmostQualifyingWindowElseTheKeyWindow) {
    struct Case {
        const char* what;
        std::function<void(UIWindow&)> spoil;
    } cases[] = {
        {"hidden", [](UIWindow& w) { w.setHidden(true); }},
        {"transparent", [](UIWindow& w) { w.setOpaque(false); }},
        {"smaller", [](UIWindow& w) { w.setFrame(CGRectMake(0, 0, 100, 100)); }},
    };
    for (const auto& c : cases) {
        UIApplication::resetSharedApplicationForTesting();
        auto key = makeShownWindow();
        c.spoil(*key);
        EXPECT_EQ(DUVWindowManager::topWindow(), key) << c.what << ": none other qualifies";
        auto back = makeShownWindow(false);
        auto front = makeShownWindow(false);
        auto spoiled = makeShownWindow(false);
        spoiled->setOpaque(false);
        EXPECT_EQ(DUVWindowManager::topWindow(), front) << c.what;
        (void)back;
    }
}

}  // namespace
