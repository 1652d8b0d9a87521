// ZQAmbrepayService: how the pay plug and the return-URL handlers reach the
// payment SDK. The base forwards to the payment SDK's shared service
// (`AmbrepaySDK::defaultService()`); tests install recording doubles in its
// place.
//
// Result dictionaries: "resultStatus" ("9000" success, "4000" failure,
// "5000" duplicate order, "6001" cancelled by the user, "6002" network
// failure), "memo" and "result" (texts). The SDK runs one payment at a time:
// a new order's start tells the callback of the one it ran that it was
// replaced ("4000", memo AmbrepaySDK::kReplacedMemo).
//
// Threads: called on the main thread; callbacks arrive on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class ZQAmbrepayService : public NSObject {
    RT_CLASS_DECLARED(ZQAmbrepayService, NSObject)

    using Callback = std::function<void(const Value& resultDic)>;

    // The installed double, else the forwarder to the payment SDK; never null.
    static std::shared_ptr<ZQAmbrepayService> current();
    // Tests only; null goes back to the payment SDK.
    static void install(std::shared_ptr<ZQAmbrepayService> service);

    // Checks the signed order string and starts the payment in the wallet app
    // or the SDK's own pages; results that end inside the SDK go to the
    // callback, results through the wallet app come back later as a URL with
    // `scheme`.
    virtual void payOrderFromSchemeCallback(const std::string& orderString, const std::string& scheme,
                                            Callback callback);
    // Reads the result from the wallet's return URL (host "safepay") and calls
    // the callback with the result dictionary.
    virtual void processOrderWithPaymentResultStandbyCallback(const Value& url, Callback callback);
    // The screen that paid `orderString` went away: the SDK's cashier of that
    // payment closes as the player's close does (its callback hears it).
    virtual void closeCashierForOrder(const std::string& orderString);
};
