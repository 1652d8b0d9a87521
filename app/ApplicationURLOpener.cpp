/*
 * Passes the payment SDK's URL questions and opens on to the shared UIApplication. Both answer
 * false while no application object exists, and the start-up step puts a fresh opener into
 * AMPayServices when the sequence runs.
 */
#include "app/ApplicationURLOpener.h"

#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"

bool ApplicationURLOpener::canOpenURL(const std::string& url) {
    auto app = UIApplication::sharedApplication();
    return app && app->canOpenURL(NSURL::URLWithString(url));
}

bool ApplicationURLOpener::openURL(const std::string& url) {
    auto app = UIApplication::sharedApplication();
    return app && app->openURL(NSURL::URLWithString(url));
}

void ApplicationURLOpener::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("Ambrepay URL opener",
                     [] { AMPayServices::setURLOpener(std::make_shared<ApplicationURLOpener>()); });
}
