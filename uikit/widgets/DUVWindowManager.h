// DUVWindowManager: picks the window on which the channel SDK shows its
// toasts, floating button, result covers and screenshots: the frontmost
// window that is shown, opaque and as large as the screen (the highest
// window level first, then the one shown most recently), never the
// keyboard's window; the key window only when no window qualifies. The SDK's
// own windows (login, pay, user centre) are never made key, so taking the
// key window first would put toasts beneath them.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class UIWindow;

class DUVWindowManager : public NSObject {
    RT_CLASS_DECLARED(DUVWindowManager, NSObject)

public:
    // Null only when no window qualifies and the application has no key window.
    static std::shared_ptr<UIWindow> topWindow();
};
