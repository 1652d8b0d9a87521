// ApplicationURLOpener: the payment SDK's URL opener in this application. The
// SDK opens wallet apps, store pages and web pages only through its opener
// seam (AMPayServices), whose default opens nothing; the application hands
// those URLs to its own URL router (UIApplication canOpenURL/openURL), where
// the device's installed apps take them.
//
// Any thread once the application object exists (it does from launch on): the
// SDK asks from a global queue while the main thread waits, and the router
// answers there without the main queue.
#pragma once

#include <string>

#include "payment/AMPayServices.h"
#include "platform/runtime/StartupSequence.h"

class ApplicationURLOpener : public AMPayURLOpener {
public:
    bool canOpenURL(const std::string& url) override;
    bool openURL(const std::string& url) override;

    // The start-up step "Ambrepay URL opener": installs an opener as the
    // payment SDK's.
    static void addStartupStep(StartupSequence& sequence);
};
