/*
 * Keeps one process-wide set of scheme names behind a single mutex. Registration, removal and
 * lookup fold the name to lower case in the same way before they touch the set, so "HTTP" and
 * "http" are one entry. The runtime reaches registration and removal by selector, through the two
 * small wrappers near the end.
 */
#include "platform/webkit/WKBrowsingContextController.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "platform/runtime/NeverDestroyed.h"

namespace {

std::mutex& schemesMutex() {
    static std::mutex m;
    return m;
}

// Returns the set without locking; callers hold schemesMutex() for as long as they use the
// reference.
std::set<std::string>& schemes() {
    static NeverDestroyed<std::set<std::string>> s;
    return *s;
}

std::string lowercased(std::string text) {
    // Taking each character as unsigned matters: std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

void WKBrowsingContextController::registerSchemeForCustomProtocol(const Value& scheme) {
    // The type is tested before str() is read. Refusing empty text keeps an empty scheme out of
    // the set.
    if (!scheme.isString() || scheme.str().empty()) return;
    std::lock_guard<std::mutex> lock(schemesMutex());
    schemes().insert(lowercased(scheme.str()));
}

void WKBrowsingContextController::unregisterSchemeForCustomProtocol(const Value& scheme) {
    if (!scheme.isString()) return;
    std::lock_guard<std::mutex> lock(schemesMutex());
    schemes().erase(lowercased(scheme.str()));
}

bool WKBrowsingContextController::isSchemeRegistered(const std::string& scheme) {
    std::lock_guard<std::mutex> lock(schemesMutex());
    return schemes().count(lowercased(scheme)) > 0;
}

std::vector<std::string> WKBrowsingContextController::registeredSchemes() {
    std::lock_guard<std::mutex> lock(schemesMutex());
    // Copied while the lock is held, so the caller's list is unaffected by later changes. The
    // order is the set's: registering "HTTPS" and then "ftp" gives "ftp", "https".
    return {schemes().begin(), schemes().end()};
}

void WKBrowsingContextController::resetRegisteredSchemes() {
    std::lock_guard<std::mutex> lock(schemesMutex());
    schemes().clear();
}

namespace {
void registerScheme(const Value& scheme) { WKBrowsingContextController::registerSchemeForCustomProtocol(scheme); }
void unregisterScheme(const Value& scheme) { WKBrowsingContextController::unregisterSchemeForCustomProtocol(scheme); }
}  // namespace

RT_REGISTER(WKBrowsingContextController, RT_CLASS_OP("registerSchemeForCustomProtocol:", &registerScheme),
            RT_CLASS_OP("unregisterSchemeForCustomProtocol:", &unregisterScheme));
RT_CLASS_DEFINED(WKBrowsingContextController)
