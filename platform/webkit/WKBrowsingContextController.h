// WKBrowsingContextController: the routing switch of the web views, reached by
// name ("WKBrowsingContextController", or a page's value for the key
// "browsingContextController").
//
// While a scheme is registered (process-wide), page requests of that scheme
// are loaded through the app's URL protocols (NSURLProtocol::
// startLoadingRequest) with method, headers and body kept; otherwise http and
// https go to a plain session and other schemes are not loaded.
//
// Threads: the class operations may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class WKBrowsingContextController : public NSObject {
    RT_CLASS_DECLARED(WKBrowsingContextController, NSObject)

    // registerSchemeForCustomProtocol: / unregisterSchemeForCustomProtocol:
    // Schemes compare case-insensitively; a non-text value is ignored.
    static void registerSchemeForCustomProtocol(const Value& scheme);
    static void unregisterSchemeForCustomProtocol(const Value& scheme);
    static bool isSchemeRegistered(const std::string& scheme);
    static std::vector<std::string> registeredSchemes();
    // Forgets every registration (tests).
    static void resetRegisteredSchemes();
};
