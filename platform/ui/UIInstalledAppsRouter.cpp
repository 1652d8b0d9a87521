/*
 * Finds the app for a URL by its lower-cased scheme and records each open asked for, whether taken
 * or not. The app list and the record share one mutex, which is not recursive, so findForScheme
 * relies on its caller's lock. Reactions and URLs opened back into the application are queued on
 * the main queue and run without that lock.
 */
#include "platform/ui/UIInstalledAppsRouter.h"

#include <algorithm>
#include <cctype>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"

namespace {

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string schemeOf(const Value& url) {
    if (!url.isURL()) return "";
    const std::string text = url.absoluteString();
    const size_t colon = text.find(':');
    return colon == std::string::npos ? "" : lower(text.substr(0, colon));
}

}  // namespace

UIInstalledAppsRouter::UIInstalledAppsRouter() {
    installApp("browser", {"http", "https"});
    installApp("settings", {"app-settings"});
    installApp("store", {"store"});
}

std::shared_ptr<UIInstalledAppsRouter> UIInstalledAppsRouter::installDefault() {
    auto router = std::make_shared<UIInstalledAppsRouter>();
    UIApplication::sharedApplication()->setURLRouter(router);
    return router;
}

void UIInstalledAppsRouter::installApp(const std::string& name, const std::vector<std::string>& schemes,
                                       Reaction reaction, const std::string& bundleIdentifier) {
    App app{name, {}, std::move(reaction), bundleIdentifier.empty() ? "device." + name : bundleIdentifier};
    for (auto& s : schemes) app.schemes.push_back(lower(s));
    std::lock_guard lock(mutex_);
    // Erasing and appending moves a reinstalled app to the back, so it counts as the latest for a
    // scheme that others claim too.
    std::erase_if(apps_, [&](const App& a) { return a.name == name; });
    apps_.push_back(std::move(app));
}

void UIInstalledAppsRouter::removeApp(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(apps_, [&](const App& a) { return a.name == name; });
}

// The pointer leads into apps_ and holds only while the caller keeps the lock, so callers copy
// what they need.
const UIInstalledAppsRouter::App* UIInstalledAppsRouter::findForScheme(const std::string& scheme) const {
    if (scheme.empty()) return nullptr;
    // The latest installed app wins a scheme two apps claim.
    for (auto it = apps_.rbegin(); it != apps_.rend(); ++it)
        if (std::find(it->schemes.begin(), it->schemes.end(), scheme) != it->schemes.end()) return &*it;
    return nullptr;
}

std::string UIInstalledAppsRouter::appForURL(const Value& url) const {
    std::lock_guard lock(mutex_);
    const App* app = findForScheme(schemeOf(url));
    return app ? app->name : "";
}

// Asking records nothing. appForURL takes the lock itself, so this must not be called with it
// held.
bool UIInstalledAppsRouter::canOpenURL(const Value& url) { return !appForURL(url).empty(); }

bool UIInstalledAppsRouter::openURL(const Value& url, const Value& options) {
    Reaction reaction;
    std::string name;
    {
        std::lock_guard lock(mutex_);
        const App* app = findForScheme(schemeOf(url));
        // Copied out so that the reaction can run after the lock is released, even if the app has
        // been removed by then. It may call back into this router, which locks again.
        if (app) name = app->name, reaction = app->reaction;
        opens_.push_back({url, options, name});
    }
    // An empty name stands for no taker, so an installed app needs a name.
    if (name.empty()) return false;
    if (reaction) dispatch_async(dispatch_get_main_queue(), [reaction, url, options] { reaction(url, options); });
    return true;
}

std::vector<UIInstalledAppsRouter::Open> UIInstalledAppsRouter::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

std::vector<Value> UIInstalledAppsRouter::openedBy(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Value> out;
    for (auto& o : opens_)
        if (o.app == name) out.push_back(o.url);
    return out;
}

void UIInstalledAppsRouter::clearOpens() {
    std::lock_guard lock(mutex_);
    opens_.clear();
}

void UIInstalledAppsRouter::openIntoApplication(const Value& url, const std::string& fromApp) const {
    // Stays empty when fromApp is not installed; the URL is opened all the same.
    std::string source;
    {
        std::lock_guard lock(mutex_);
        for (auto& a : apps_)
            if (a.name == fromApp) source = a.bundleIdentifier;
    }
    const Value options = D({{"UIApplicationOpenURLOptionsSourceApplicationKey", Value(source)}});
    dispatch_async(dispatch_get_main_queue(), [url, options] {
        if (auto app = UIApplication::sharedApplication()) app->openURLIntoApplication(url, options);
    });
}
