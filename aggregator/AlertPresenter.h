// AlertPresenter: the one way the aggregator shows an alert, and the one way
// an alert's button ends the process. Both are hook points, because the
// windows, controllers and alerts live in the UI layer, which sits above no
// part of this library's reach yet.
//
// presentHook: the base logs that no window exists to show the alert on (the
// alert is not shown, its action never runs). The UI layer installs the real
// presenter: an alert controller in the alert style with one default-style
// action per button title, presented animated on the root view controller of
// the window the alert names (the aggregator's current window, or the
// application's first window for the prompt plug-in), the action called with
// the tapped button's index. Tests install a recorder that taps buttons.
//
// exitHook: the base ends the process with the status (std::exit); the UI
// layer's exit hook takes its place, tests install a recorder.
//
// Threads: present and exit are called on the main thread; installing may
// happen on any thread (HookPoint).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Value.h"

struct VeltoSDKAlert {
    // The window whose root view controller presents the alert.
    enum class Window { CurrentShowWindow, FirstWindow };
    Window window = Window::CurrentShowWindow;
    Value presentingController;  // nil until the UI layer passes one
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
};
