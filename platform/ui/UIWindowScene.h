// UIWindowScene: the scene that holds the application's windows on the main
// screen. Its windows are the application's windows (in the same order).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UIScene.h"

class UIWindow;
class UIScreen;

class UIWindowScene : public UIScene {
    RT_CLASS_DECLARED(UIWindowScene, UIScene)

public:
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const;
    std::shared_ptr<UIScreen> screen() const;
    UIInterfaceOrientation interfaceOrientation() const;
};
