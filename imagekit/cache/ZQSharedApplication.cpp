#include "imagekit/cache/ZQSharedApplication.h"

#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Object.h"

namespace {

Class applicationClass() {
    static Class cls = [] {
        Class c = NSClassFromString("UIApplication");
        if (!c || !c->respondsToSelector("sharedApplication")) return Class(nullptr);
        std::string path = NSBundle::mainBundle()->bundlePath();
        const std::string ext = ".appex";
        if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
            return Class(nullptr);
        return c;
    }();
    return cls;
}

}  // namespace

bool ZQSharedApplication::isAvailable() { return applicationClass() != nullptr; }

std::shared_ptr<NSObject> ZQSharedApplication::application() {
    Class cls = applicationClass();
    return cls ? cls->performClassSelector("sharedApplication").obj() : nullptr;
}

ZQSharedApplication::TaskIdentifier ZQSharedApplication::beginBackgroundTask(std::function<void()> expirationHandler) {
    auto app = application();
    if (!app) return kInvalidTask;
    Value handler = rt::ValueTraits<std::function<void()>>::toValue(expirationHandler ? std::move(expirationHandler)
                                                                                      : std::function<void()>([] {}));
    return app->performSelector("beginBackgroundTaskWithExpirationHandler:", {handler}).unsignedValue();
}

void ZQSharedApplication::endBackgroundTask(TaskIdentifier task) {
    if (task == kInvalidTask) return;
    if (auto app = application()) app->performSelector("endBackgroundTask:", {Value(uint64_t(task))});
}

bool ZQSharedApplication::networkActivityIndicatorVisible() {
    auto app = application();
    return app && app->valueForKey("networkActivityIndicatorVisible").boolValue();
}

void ZQSharedApplication::setNetworkActivityIndicatorVisible(bool visible) {
    if (auto app = application()) app->setValueForKey(Value(visible), "networkActivityIndicatorVisible");
}
