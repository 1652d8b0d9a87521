// AlertPresenter: the one way the aggregator shows an alert, and the one way
// an alert's button ends the process. Both are hook points, so tests can
// record alerts and exits instead of showing and ending.
//
// presentHook: the base shows an alert controller in the alert style with
// one default-style action per button title, presented animated on the
// given controller, else on the root view controller of the window the
// alert names: the aggregator's current window (baseGetCurrentShowWindow)
// or the application's first window. A tap calls the action with the
// button's index after the alert has gone. Without a window or root
// controller it logs and shows nothing (the action never runs); a root
// controller that already presents something refuses the alert (the UI
// layer logs it).
//
// exitHook: the base ends the process through the UI layer's exit
// (UIApplication::exitWithStatus); tests install a recorder here or there.
//
// Threads: present, exit and the window lookups are called on the main
// thread; installing may happen on any thread (HookPoint).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Value.h"

class UIWindow;

struct VeltoSDKAlert {
    // The window whose root view controller presents the alert.
    enum class Window { CurrentShowWindow, FirstWindow };
    Window window = Window::CurrentShowWindow;
    Value presentingController;  // a view controller, or nil: the window's root
    Value title;                 // text or nil
    Value message;               // text or nil
    std::vector<std::string> buttonTitles;
    std::function<void(int64_t index)> action;  // may be empty: the buttons only close the alert
};

class AlertPresenter {
public:
    static HookPoint<void(const VeltoSDKAlert&)>& presentHook();
    static HookPoint<void(int status)>& exitHook();

    static void present(const VeltoSDKAlert& alert) { presentHook()(alert); }
    static void exitProcess(int status) { exitHook()(status); }

    // The running system is the version the alerts need (8.0 or later), as
    // the alerts' callers ask before showing one.
    static bool systemSupportsAlertControllers();

    // The window the aggregator's alerts go on, first match wins: the key
    // window; the application delegate's "window" (when it answers it); the
    // last listed window of the normal level; from 13.0 on, the last
    // foreground-active window scene's delegate "window", else that scene's
    // first window. Null when none.
    static std::shared_ptr<UIWindow> baseGetCurrentShowWindow();
    // The application's first listed window; null when it has none.
    static std::shared_ptr<UIWindow> firstWindow();
};
