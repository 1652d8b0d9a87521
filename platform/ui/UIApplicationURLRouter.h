// UIApplicationURLRouter: where UIApplication sends the URLs it is asked to
// open in other applications (openURL, canOpenURL). The router decides which
// installed application (a stand-in) takes a URL; nothing ever reaches the
// host's own opener.
//
// The default, UIRecordingURLRouter, records every question and refuses:
// no other application is installed. A richer router (installed-app
// stand-ins) replaces it with UIApplication::setURLRouter.
//
// Routers are called on the thread that asks (normally the main thread);
// the recording router is locked and may be asked from any thread.
#pragma once

#include <mutex>
#include <vector>

#include "platform/runtime/Value.h"

class UIApplicationURLRouter {
public:
    virtual ~UIApplicationURLRouter() = default;
    // Whether some installed application takes the URL.
    virtual bool canOpenURL(const Value& url) = 0;
    // Opens the URL in the application that takes it; false when none does.
    virtual bool openURL(const Value& url, const Value& options) = 0;
};

class UIRecordingURLRouter : public UIApplicationURLRouter {
public:
    bool canOpenURL(const Value& url) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(url);
        return false;
    }
    bool openURL(const Value& url, const Value& options) override {
        (void)options;
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return false;
    }
    // The URLs asked about and asked to open, in order.
    std::vector<Value> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::vector<Value> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Value> asked_, opened_;
};
