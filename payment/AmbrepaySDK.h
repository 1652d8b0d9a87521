// AmbrepaySDK: the payment SDK's public face, one shared object. A pay call
// checks the order, hands it to the wallet app by URL scheme or, when no
// wallet app opens (or the order asks for the express gateway), asks the
// gateway where it should go (the wallet app, the H5 cashier, or a
// confirmation that the wallet must be downloaded), and delivers at most one
// result dictionary ("resultStatus", "memo", "result") per payment.
//
// One payment at a time: a pay start while another payment still waits for
// its result ends that one first with the result "replaced" (replacedResult)
// and takes its cashier away at once; results that the replaced payment's
// gateway exchange or cashier still send are dropped.
//
// Return URLs ("<scheme>://safepay?...") count only while a wallet hand-over
// of this process awaits its result (set when a wallet app opened, cleared by
// the result or the next pay start) and only with that payment's scheme; one
// whose result names an order ("out_trade_no") other than the waiting one's
// is not its answer. Anything else is ignored and logged without its query,
// and the payment goes on waiting. A cashier's result that names another
// order is reported as the cashier closed without a result.
//
// Threads: called on the main thread. The wallet switch runs synchronously on
// a global queue while the caller waits (opening a URL never needs the main
// queue); gateway results arrive on the main queue.
//
// The channel's pay plug reaches it through its own service seam, which
// forwards here unless a test installs a double.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "payment/AMPayAlertView.h"
#include "platform/dispatch/NSLock.h"
#include "platform/runtime/Object.h"
#include "platform/ui/UIWindow.h"

class AMPayRoute;
class AMPayProcessor;
class AMPayAuthInfo;

using AmbrepayResultBlock = std::function<void(const Value& result)>;

class AmbrepaySDK : public NSObject, public AMPayAlertViewDelegate {
    RT_CLASS_DECLARED(AmbrepaySDK, NSObject)
    RT_PROPERTY(bool, stopPayIn2S, setStopPayIn2S)
    RT_PROPERTY(bool, stopAuthIn2S, setStopAuthIn2S)
    RT_PROPERTY(bool, stopFetchConfig, setStopFetchConfig)
    // Where SDK screens go; nil lets the current-window lookup choose.
    RT_PROPERTY_WEAK(UIWindow, targetWindow, setTargetWindow)
    RT_PROPERTY_COPY(schemeStr, setSchemeStr, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(executingOrderStr, setExecutingOrderStr, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, alertOkAction, setAlertOkAction)
    RT_PROPERTY(Value, alertCancelAction, setAlertCancelAction)
    RT_PROPERTY(uint64_t, areaType, setAreaType)
public:
    AmbrepaySDK();
    // The process's one instance.
    static std::shared_ptr<AmbrepaySDK> defaultService();
    // A new instance with its own router and processor, as a new process has
    // (tests; the system uses defaultService).
    static std::shared_ptr<AmbrepaySDK> create();
    // By name (the tracking manager): the shared instance as a Value.
    static Value defaultServiceValue(rt::ReceivingClass cls);

    void payOrderFromSchemeCallback(const Value& order, const Value& scheme, AmbrepayResultBlock callback);
    void payOrderDynamicLaunchFromSchemeCallback(const Value& order, bool dynamicLaunch, const Value& scheme,
                                                 AmbrepayResultBlock callback);
    void payUrlOrderFromSchemeCallback(const Value& order, const Value& scheme, AmbrepayResultBlock callback);
    bool payInterceptorWithUrlFromSchemeCallback(const Value& url, const Value& scheme, AmbrepayResultBlock callback);
    Value fetchOrderInfoFromH5PayUrl(const Value& url);
    // The wallet's return URL; `standby` receives the result when given.
    void processOrderWithPaymentResultStandbyCallback(const Value& url, AmbrepayResultBlock standby);
    void alertViewClickedButtonAtIndex(AMPayAlertView& alert, long index) override;

    void auth_V2WithInfoFromSchemeCallback(const Value& info, const Value& scheme, AmbrepayResultBlock callback);
    void processAuth_V2ResultStandbyCallback(const Value& url, AmbrepayResultBlock standby);
    void authWithInfoCallback(const std::shared_ptr<AMPayAuthInfo>& info, AmbrepayResultBlock callback);
    void processAuthResultStandbyCallback(const Value& url, AmbrepayResultBlock standby);

    void queryTid();
    void onAdapterFinished();
    std::string queryTidFactor(int64_t index);
    bool isLogined();
    Value fetchTradeToken();
    std::string currentVersion();
    void setUrl(const Value& url);
    void fetchSdkConfigWithBlock(std::function<void(bool)> block);

    std::shared_ptr<AMPayRoute> route() const { return route_; }
    std::shared_ptr<AMPayProcessor> processor() const { return processor_; }
    Value processorValue();
    bool hasCompletionBlock() const { return static_cast<bool>(completionBlock_); }

    // The memo of the result a waiting payment gets when a new one starts.
    static constexpr const char* kReplacedMemo = "已被新的支付取代";
    // {"resultStatus": "4000", "memo": kReplacedMemo, "result": ""}
    static Value replacedResult();
    // The order number ("out_trade_no") an order or result text names, or ""
    // (pairs joined by "&", values perhaps quoted).
    static std::string tradeNumberOf(const std::string& text);
    // The screen that started the payment of `order` went away: the
    // payment's cashier closes as the player's close does (its result
    // follows); before the gateway has answered, the payment ends at once
    // with that result and the answer opens nothing. A wallet hand-over goes
    // on waiting for its return. Nothing happens for any other order.
    void closeCashierForOrder(const Value& order);
    // Whether a wallet hand-over awaits its return URL.
    bool awaitsWalletResult() const { return awaitingWallet_; }

    // --- steps, public for tests ----------------------------------------------
    bool checkValidityWithOrderStrCallback(const Value& order, const AmbrepayResultBlock& callback);
    // 1 for a Hong Kong institution, else 0; writes "amb_paymenttype".
    uint64_t area4OrderStr(const std::string& order);
    static bool isNewModelResult(const std::string& result);
    static Value valueFromResultWithKeyIsNewModel(const std::string& result, const std::string& key, bool isNewModel);
    static int64_t routeTypeWithConfig(const Value& config);
    void callbackWithResult(const Value& result);
    // The memo of a gateway failure: the busy text for an unusable reply, else
    // the error's short description (never the body of an error page).
    static std::string failureMemo(const Value& error);

private:
    void payWithType(const std::string& type, const std::string& order, const Value& scheme, bool dynamicLaunch,
                     AmbrepayResultBlock callback);
    void handleRouteConfigWithBlock(const Value& config, const AmbrepayResultBlock& block);
    void processResultUrlCallback(const Value& url, AmbrepayResultBlock block);
    void callbackWithMemoAndResultStatus(const AmbrepayResultBlock& block, const char* memo, const char* status);
    void processTradeToken(const Value& result);
    void cleanData();
    void cleanInfoWhenGoPortal();
    void addBecomeActiveObserver();
    void removeAmbrepayObserver();
    void walletOpened(const std::string& scheme);
    // Ends the waiting payment with the "replaced" result; its cashier goes.
    void replacePendingPayment();

    std::shared_ptr<AMPayRoute> route_;
    std::shared_ptr<AMPayProcessor> processor_;
    AmbrepayResultBlock completionBlock_;
    uint64_t payment_ = 0;      // the running payment's number: what an older one sends is dropped
    std::string pendingOrder_;  // its order as the caller gave it (kept through a wallet switch)
    bool awaitingWallet_ = false;
    std::string awaitingScheme_;
    std::shared_ptr<AMPayAlertView> pendingAlert_;
    Value pendingOkAction_, pendingCancelAction_;
    // queryTidFactor's waits for the tid, one per waiting thread, each ended
    // by the next finish: `finished` (under the condition's lock) keeps a
    // finish that comes before the wait from being lost.
    struct TidWait {
        NSCondition condition;
        bool finished = false;
    };
    std::recursive_mutex monitor_;
    std::vector<std::shared_ptr<TidWait>> tidWaits_;
};
