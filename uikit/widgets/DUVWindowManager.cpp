#include "uikit/widgets/DUVWindowManager.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {
bool fillsScreenShownAndOpaque(const std::shared_ptr<UIWindow>& window) {
    return window && CGRectEqualToRect(window->bounds(), UIScreen::mainScreen()->bounds()) && !window->isHidden() &&
           window->isOpaque();
}
}  // namespace

std::shared_ptr<UIWindow> DUVWindowManager::topWindow() {
    auto app = UIApplication::sharedApplication();
    auto key = app->keyWindow();
    if (fillsScreenShownAndOpaque(key)) return key;
    auto windows = app->windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (fillsScreenShownAndOpaque(*it)) return *it;
    return key;
}

RT_REGISTER(DUVWindowManager, RT_CLASS_OP("topWindow", &DUVWindowManager::topWindow));
