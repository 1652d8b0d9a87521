// The screen's size class by its sides in points, whatever the orientation:
// 320 x 480 is 0, 320 x 568 is 1, 375 x 667 is 2, 414 x 736 is 3,
// 375 x 812 is 4, anything else -1.
// Main thread only (pp_isIPhoneX: any thread; computed once per process).
#pragma once

#include <cstdint>

#include "platform/ui/UIScreen.h"

namespace UIScreen_PPAddition {
int64_t zui_physicalSize(const UIScreen& screen);
// Whether the main screen is of class 4, cached on first use.
bool pp_isIPhoneX();
}  // namespace UIScreen_PPAddition
