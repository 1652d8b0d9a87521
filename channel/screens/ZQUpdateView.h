// ZQUpdateView: the forced-update notice the channel SDK's start-up shows
// when the SDK is out of date. Its layout, texts and button come from the
// nib "ZQUpdateView" of the SDK bundle (loaded by the view helpers' start-up
// code, centred on the screen on the key window); it has no close action,
// so it stays. Its button opens the update address in the system.
//
// Main thread only.
#pragma once

#include "platform/ui/UIView.h"

class ZQUpdateView : public UIView {
    RT_CLASS_DECLARED(ZQUpdateView, UIView)

public:
    // The button's action: opens ZQSdkInitUtil's updateUrl with the
    // application when it is an http(s) address with a host; anything else
    // (none yet, or another scheme) is logged and opens nothing.
    void goToUrl();
};
