// AmbrepaySDK: the payment SDK's interface as the channel core calls it. The
// payment SDK (payment/) implements it and installs its service at start-up
// (AmbrepaySDK::installDefaultService in a StartupSequence step); tests
// install recording doubles; the product ships no fake.
//
// Result dictionaries: "resultStatus" ("9000" success, "4000" failure,
// "5000" duplicate order, "6001" cancelled by the user, "6002" network
// failure), "memo" and "result" (texts).
//
// Threads: called on the main thread; callbacks arrive on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class AmbrepaySDK : public NSObject {
    RT_CLASS(AmbrepaySDK, NSObject)

    using Callback = std::function<void(const Value& resultDic)>;

    // The installed service; null until one is installed.
    static std::shared_ptr<AmbrepaySDK> defaultService();
    // Start-up or tests only; null removes it.
    static void installDefaultService(std::shared_ptr<AmbrepaySDK> service);

    // Checks the signed order string and starts the payment in the wallet app
    // or the SDK's own pages; results that end inside the SDK go to the
    // callback, results through the wallet app come back later as a URL with
    // `scheme`.
    virtual void payOrderFromSchemeCallback(const std::string& orderString, const std::string& scheme,
                                            Callback callback) = 0;
    // Reads the result from the wallet's return URL (host "safepay") and calls
    // the callback with the result dictionary.
    virtual void processOrderWithPaymentResultStandbyCallback(const Value& url, Callback callback) = 0;
};
