#include "uikit/widgets/DUVWindowManager.h"

#include <gtest/gtest.h>

#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UITextField.h"

namespace {

class DUVWindowManagerTest : public UITest {};

TEST_F(DUVWindowManagerTest, TheFrontmostQualifyingWindowWinsOverTheKeyWindow) {
    auto key = makeShownWindow();
    EXPECT_EQ(DUVWindowManager::topWindow(), key);
    // A later window of the same level is in front of the key window.
    auto sdk = makeShownWindow(false);
    EXPECT_EQ(DUVWindowManager::topWindow(), sdk);
    // A higher level is in front whatever the order of showing.
    auto alert = makeShownWindow(false);
    alert->setWindowLevel(UIWindowLevelAlert);
    auto later = makeShownWindow(false);
    EXPECT_EQ(DUVWindowManager::topWindow(), alert);
    alert->setHidden(true);
    EXPECT_EQ(DUVWindowManager::topWindow(), later);
    // Shown again, a window comes to the front of its level.
    sdk->setHidden(true);
    sdk->setHidden(false);
    EXPECT_EQ(DUVWindowManager::topWindow(), sdk);
}

TEST_F(DUVWindowManagerTest, WindowsThatDoNotQualifyArePassedOverAndTheKeyWindowIsTheLastResort) {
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
        EXPECT_EQ(DUVWindowManager::topWindow(), nullptr) << c.what << ": no window at all";
        auto key = makeShownWindow();
        c.spoil(*key);
        EXPECT_EQ(DUVWindowManager::topWindow(), key) << c.what << ": none qualifies";
        auto back = makeShownWindow(false);
        auto front = makeShownWindow(false);
        auto spoiled = makeShownWindow(false);
        spoiled->setWindowLevel(UIWindowLevelAlert);
        c.spoil(*spoiled);
        EXPECT_EQ(DUVWindowManager::topWindow(), front) << c.what;
        (void)back;
    }
}

TEST_F(DUVWindowManagerTest, TheKeyboardsWindowIsNeverTheTopWindow) {
    UIKeyboardManager::install();
    auto game = makeShownWindow();
    auto field = makeView<UITextField>(CGRectMake(20, 100, 200, 40));
    game->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    auto keyboard = UIKeyboardManager::window();
    ASSERT_TRUE(keyboard);
    // Even if it claimed to be opaque, as large as the screen and in front.
    keyboard->setOpaque(true);
    keyboard->setFrame(UIScreen::mainScreen()->bounds());
    EXPECT_EQ(DUVWindowManager::topWindow(), game);
    ASSERT_TRUE(field->resignFirstResponder());
    advance(1);
}

}  // namespace
