// UIInstalledAppsRouter: the other applications of the device, as
// stand-ins, for UIApplication's canOpenURL and openURL. Each installed app
// takes some URL schemes; opening a URL of such a scheme records the open
// (never reaching the host's own opener) and then lets the app react on the
// main queue - a wallet stand-in may answer by opening a return URL into
// this application (openIntoApplication).
//
// installDefault() puts a router with the device's usual apps in place of
// the recording one: "browser" (http, https), "settings" (app-settings) and
// "store" (store). Tests and sandbox fakes install more (the box app,
// wallets) with their schemes.
//
// Threads: every operation is locked and may be called from any thread, also
// while the main thread waits for the caller (a payment asks to open wallet
// URLs synchronously on a global queue); reactions always run on the main
// queue, after the open was answered.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/UIApplicationURLRouter.h"

class UIInstalledAppsRouter : public UIApplicationURLRouter {
public:
    // What an app does when a URL opens it (on the main queue).
    using Reaction = std::function<void(const Value& url, const Value& options)>;

    struct Open {
        Value url;
        Value options;
        std::string app;  // the app that took it; "" when none did
    };

    // A router with the browser, settings and store installed.
    UIInstalledAppsRouter();
    // Makes a new router with the usual apps the application's router.
    static std::shared_ptr<UIInstalledAppsRouter> installDefault();

    // Installs (or replaces) the app `name` taking `schemes` (compared
    // without case). `bundleIdentifier` ("device.<name>" when empty) is what
    // it reports as the source application when it opens a URL into this one.
    void installApp(const std::string& name, const std::vector<std::string>& schemes, Reaction reaction = nullptr,
                    const std::string& bundleIdentifier = "");
    void removeApp(const std::string& name);
    // The installed app taking the URL's scheme, or "".
    std::string appForURL(const Value& url) const;

    bool canOpenURL(const Value& url) override;
    bool openURL(const Value& url, const Value& options) override;

    // Every open asked for, in order (also those no app took).
    std::vector<Open> opens() const;
    // The URLs the app `name` was opened with, in order.
    std::vector<Value> openedBy(const std::string& name) const;
    void clearOpens();

    // Opens `url` into this application as app `fromApp` would: on the main
    // queue, UIApplication::openURLIntoApplication with the source
    // application in the options.
    void openIntoApplication(const Value& url, const std::string& fromApp) const;

private:
    struct App {
        std::string name;
        std::vector<std::string> schemes;
        Reaction reaction;
        std::string bundleIdentifier;
    };
    const App* findForScheme(const std::string& scheme) const;  // caller holds mutex_

    mutable std::mutex mutex_;
    std::vector<App> apps_;
    std::vector<Open> opens_;
};
