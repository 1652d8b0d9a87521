// DUVWindowManager: picks the window on which the channel SDK shows its
// toasts, floating button and screens: the key window when it fills the
// screen, is shown and opaque; else the frontmost window that does; else the
// key window as it is. Window levels are not looked at.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class UIWindow;

class DUVWindowManager : public NSObject {
    RT_CLASS(DUVWindowManager, NSObject)

public:
    // Null only when the application has no key window and no window qualifies.
    static std::shared_ptr<UIWindow> topWindow();
};
