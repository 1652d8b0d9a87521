// AMPayRoute: carries out the route the gateway chose for an order: the
// wallet app by one of two native schemes (and the wallet's store page when
// it does not open), or the H5 cashier with its URL and options; it turns the
// cashier's close into a payment result dictionary for the payment's block.
// A cashier result that names an order ("out_trade_no") other than the
// route's is not that payment's: it is reported as a close without a result.
//
// Route types: 1 the wallet by "ambminipayauth", 2 by "safepay", 4 the H5
// cashier; anything else is refused ("4000" "未知支付错误").
//
// Main thread (where the gateway's route and the cashier's close arrive).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "payment/MQPWebService.h"
#include "platform/runtime/Object.h"

class AMPayRoute : public NSObject, public MQPWebServiceDelegate {
    RT_CLASS_DECLARED(AMPayRoute, NSObject)
    RT_PROPERTY_COPY(infoStr, setInfoStr, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(schemeStr, setSchemeStr, rt::objectTypeCode("NSString"))
public:
    using ResultBlock = std::function<void(const Value&)>;

    // A router with its cashier service (delegate: the router).
    static std::shared_ptr<AMPayRoute> create();

    void callWithInfoSchemeConfigExternInfoResult(const Value& info, const Value& scheme, int64_t config,
                                                  const Value& externInfo, ResultBlock block);
    void callAmbrepay();
    void callAuth_v2();
    void callSafepay();
    void callWithNativeScheme(const std::string& walletScheme);
    void callWithWapUrlAndParams(const Value& url, const Value& params);
    void downloadAppWithScheme(const std::string& walletScheme);
    void webServiceCloseWithParams(MQPWebService& service, const Value& result) override;
    // The payment ended otherwise (a new one replaced it): its cashier goes
    // at once and nothing more is reported to its block.
    void abandon();
    // What a payment reports when the player leaves its cashier without a
    // result: the stored end code ("amb_endcode"), else "6001".
    static Value leftCashierResult();
    void webServiceAction(const Value&) {}

    void authWithInfoOfTypeExternInfoResult(const Value& info, int64_t type, const Value& externInfo,
                                            ResultBlock block);
    void authByPortalWithInfo(const Value& info);
    void authByWapWithInfoOfUrl(const Value& info, const Value& url);

    std::shared_ptr<MQPWebService> webService() const { return webService_; }
    // Told the scheme each time a wallet app opened on this road, so that the
    // payment interface awaits its return URL.
    void setWalletOpenedHandler(std::function<void()> handler) { walletOpened_ = std::move(handler); }

    // The wallet payload: the pretty JSON of {"dataString", "fromAppUrlScheme",
    // "requestType": "SafePay"}, percent-encoded.
    static std::string walletPayload(const std::string& order, const std::string& scheme);
    static std::string walletURL(const std::string& walletScheme, const std::string& payload);
    static std::string storePageURL(const std::string& walletScheme);

private:
    void report(const Value& result);

    ResultBlock resultBlock_;
    std::shared_ptr<MQPWebService> webService_;
    std::function<void()> walletOpened_;
};
