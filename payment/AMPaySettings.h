// AMPaySettings: the payment SDK's configuration, read from the property list
// "AmbrepaySDK.bundle/AmbrepaySettings.plist" of the main bundle: the gateway
// and log endpoints, the store and mobile-site hosts, the application key and
// the gateway's public key. A missing file or key keeps the built-in default
// (hosts under ".test", and no public key: the gateway must send one, or a
// test or the demo installs its fake's).
//
// Read once, on first use; `override` replaces the values for the rest of the
// process (tests), `reset` reads the file again on next use. Any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

struct AMPaySettings {
    std::string gatewayURL;        // the "/mgw.htm" endpoint
    std::string logURL;            // the "/sdklog.do" endpoint
    std::string storeHost;         // the app store's web host
    std::string mobileSiteHost;    // the wallet's mobile web host
    std::string appKey;            // 16 decimal digits
    std::string gatewayPublicKey;  // Base64 of a DER SubjectPublicKeyInfo; "" for none

    static AMPaySettings current();
    // Keys as in the file: "GatewayURL", "LogURL", "StoreHost", "MobileSiteHost",
    // "AppKey", "GatewayPublicKey"; absent keys keep the current value.
    static void override(const Value& values);
    static void reset();
};
