/*
 * Looks the application up by class name at run time and forwards background-task and indicator
 * calls to it. Each of those calls fetches the object anew through sharedApp, which gives null
 * when the availability test fails, and a null turns a query into false or the invalid identifier
 * and a command into nothing.
 */
#include "imagekit/cache/ZQSharedApplication.h"

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Object.h"
#include "platform/ui/UIApplication.h"

namespace {

// Decided once: an extension has no application to ask.
bool applicationClassAnswers() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for the result.
    static const bool available = [] {
        Class c = NSClassFromString("UIApplication");
        if (!c || !c->respondsToSelector("sharedApplication")) return false;
        std::string path = NSBundle::mainBundle()->bundlePath();
        const std::string ext = ".appex";
        // The length is compared first, because for a path shorter than the suffix the unsigned
        // subtraction would wrap around.
        return !(path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0);
    }();
    return available;
}

std::shared_ptr<UIApplication> sharedApp() {
    if (!applicationClassAnswers()) return nullptr;
    return std::dynamic_pointer_cast<UIApplication>(
        NSClassFromString("UIApplication")->performClassSelector("sharedApplication").obj());
}

}  // namespace

bool ZQSharedApplication::isAvailable() { return applicationClassAnswers(); }

std::shared_ptr<NSObject> ZQSharedApplication::application() { return sharedApp(); }

ZQSharedApplication::TaskIdentifier ZQSharedApplication::beginBackgroundTask(std::function<void()> expirationHandler) {
    auto app = sharedApp();
    if (!app) return kInvalidTask;
    // An empty handler is replaced by one that does nothing, so the application gets something
    // callable.
    return app->beginBackgroundTaskWithExpirationHandler(expirationHandler ? std::move(expirationHandler)
                                                                           : std::function<void()>([] {}));
}

void ZQSharedApplication::endBackgroundTask(TaskIdentifier task) {
    if (task == kInvalidTask) return;
    if (auto app = sharedApp()) app->endBackgroundTask(task);
}

bool ZQSharedApplication::networkActivityIndicatorVisible() {
    auto app = sharedApp();
    return app && app->networkActivityIndicatorVisible();
}

void ZQSharedApplication::setNetworkActivityIndicatorVisible(bool visible) {
    if (auto app = sharedApp()) app->setNetworkActivityIndicatorVisible(visible);
}
