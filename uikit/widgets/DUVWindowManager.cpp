/*
 * Searches the application's windows from front to back for one that can carry overlays, and falls
 * back on the key window.
 */
#include "uikit/widgets/DUVWindowManager.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {
bool fillsScreenShownAndOpaque(const std::shared_ptr<UIWindow>& window) {
    // The null test must stay first because the later ones dereference the window. The keyboard's
    // window is ruled out by type, since it could pass the other tests.
    return window && !std::dynamic_pointer_cast<UIKeyboardWindow>(window) &&
           CGRectEqualToRect(window->bounds(), UIScreen::mainScreen()->bounds()) && !window->isHidden() &&
           window->isOpaque();
}
}  // namespace

std::shared_ptr<UIWindow> DUVWindowManager::topWindow() {
    auto app = UIApplication::sharedApplication();
    // The application lists its windows by level, then in the order they were shown.
    auto windows = app->windows();
    // The list runs from back to front, so walking it in reverse makes the first match the
    // frontmost.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (fillsScreenShownAndOpaque(*it)) return *it;
    return app->keyWindow();
}

RT_REGISTER(DUVWindowManager, RT_CLASS_OP("topWindow", &DUVWindowManager::topWindow));
RT_CLASS_DEFINED(DUVWindowManager)
