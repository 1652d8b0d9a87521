// ZQLoginVC: the channel's login screen.
//
// STAND-IN: the login controller is not built yet. This class only holds
// the place of the real one: opening it logs and shows nothing, and neither
// block is ever called. The engineer who builds the login screen replaces
// this file and ZQLoginVC.cpp (keeping the class operation below, which the
// screens' seam ZQScreensForwarder calls) and removes isStandIn() together
// with the start-up road's use of it (app/StartupRoad.cpp).
//
// Main thread only.
#pragma once

#include "channel/core/ZQScreens.h"
#include "channel/screens/ZQBaseVC.h"

class ZQLoginVC : public ZQBaseVC {
    RT_CLASS(ZQLoginVC, ZQBaseVC)

public:
    // Opens the login screen in a window of its own with the entry's blocks.
    static void loadAlterLoginVCResultSuccessFailed(ZQScreens::LoginSuccess success, ZQScreens::LoginFailed failed);
    // True while this stand-in is in place of the login screen.
    static constexpr bool isStandIn() { return true; }
};
