// ZQSharedApplication: the application object as the kit reaches it, by name.
//
// The kit asks the application for background execution time (the key-value
// storage's teardown, web loads with the background-task option) and drives
// its network activity indicator. It is "available" when the class named
// "UIApplication" exists and answers `sharedApplication`, and the main bundle
// is not an extension (its path does not end in ".appex"); this is decided
// once per process. When it is not (an extension) every operation here does
// nothing (begin answers the invalid identifier).
//
// Thread safety: any thread. The indicator operations must be called on the
// main thread (as the application's own accessors).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class NSObject;

class ZQSharedApplication {
public:
    using TaskIdentifier = uint64_t;
    static constexpr TaskIdentifier kInvalidTask = 0;

    static bool isAvailable();
    // The shared application, or null when unavailable.
    static std::shared_ptr<NSObject> application();

    // beginBackgroundTaskWithExpirationHandler: / endBackgroundTask:.
    static TaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    static void endBackgroundTask(TaskIdentifier task);

    // The application's networkActivityIndicatorVisible. Main thread only.
    static bool networkActivityIndicatorVisible();
    static void setNetworkActivityIndicatorVisible(bool visible);
};
