/*
 * Carries out a payment or authorisation either by opening a wallet app through its URL scheme or
 * by showing the H5 cashier in the web service. An entry method stores the result block, and for
 * payments also the order and the caller's scheme, before it chooses the way. Refusals and the
 * cashier's closing both go through report() to that block; a wallet that opens is only announced
 * through walletOpened_. The stored order is needed again when the cashier closes, to tell whether
 * its result belongs to this payment.
 */
#include "payment/AMPayRoute.h"

#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/AmbrepaySDK.h"
#include "payment/MQPTrackManager.h"
#include "payment/NSString+APEX.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/runtime/Log.h"

namespace {

Value refusal(const char* memo) { return D({{"memo", memo}, {"result", ""}, {"resultStatus", "4000"}}); }

// Keeps empty pieces: "a&&b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the result is never empty.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace

// The web service needs a shared pointer to the route as its delegate, which a constructor cannot
// supply, so the wiring is done afterwards. The other methods use webService_ without a null check
// and rely on this step.
std::shared_ptr<AMPayRoute> AMPayRoute::create() {
    auto route = make<AMPayRoute>();
    route->webService_ = MQPWebService::initWithBundleNameSdkVersion("AmbrepaySDK.bundle", "3.5.7");
    route->webService_->setDelegate(std::static_pointer_cast<MQPWebServiceDelegate>(route));
    return route;
}

std::string AMPayRoute::walletPayload(const std::string& order, const std::string& scheme) {
    Value payload = D({{"dataString", Value(order)}, {"fromAppUrlScheme", Value(scheme)}, {"requestType", "SafePay"}});
    Value json = NSJSONSerialization::dataWithJSONObjectOptionsError(payload, NSJSONWritingPrettyPrinted);
    std::string text(json.bytes().begin(), json.bytes().end());
    return NSString_APEX::urlStrWithUnencode(text);
}

std::string AMPayRoute::walletURL(const std::string& walletScheme, const std::string& payload) {
    return NSStringWithFormat("%@://ambrepayclient/?%@", walletScheme, payload);
}

// Only "ambminipayauth" selects the first page; any other scheme, "safepay" included, gets the
// second. The host comes from the settings.
std::string AMPayRoute::storePageURL(const std::string& walletScheme) {
    const char* path = walletScheme == "ambminipayauth" ? "/cn/app/zhi-fu-bao-qian-bao-yu-e-bao/id333206289?mt=8"
                                                        : "/cn/app/kuai-jie-zhi-fu/id535715926?mt=8";
    return "https://" + AMPaySettings::current().storeHost + path;
}

// Does nothing without a block, which is the state abandon() leaves behind.
void AMPayRoute::report(const Value& result) {
    if (resultBlock_) resultBlock_(result);
}

// The order and scheme are stored before the switch because callWithNativeScheme() reads them back
// from the route. An unlisted config is refused at once with status 4000.
void AMPayRoute::callWithInfoSchemeConfigExternInfoResult(const Value& info, const Value& scheme, int64_t config,
                                                          const Value& externInfo, ResultBlock block) {
    setInfoStr(info);
    setSchemeStr(scheme);
    resultBlock_ = std::move(block);
    switch (config) {
        case 4: callWithWapUrlAndParams(externInfo["url"], externInfo["params"]); break;
        case 2: callSafepay(); break;
        case 1: callAmbrepay(); break;
        default: report(refusal("未知支付错误"));
    }
}

void AMPayRoute::callAmbrepay() { callWithNativeScheme("ambminipayauth"); }
void AMPayRoute::callAuth_v2() { callWithNativeScheme("ambminipayauth"); }
void AMPayRoute::callSafepay() { callWithNativeScheme("safepay"); }

// When the wallet opens, nothing is reported yet. When it does not, the store page is opened first
// and the block then gets status 4000.
void AMPayRoute::callWithNativeScheme(const std::string& walletScheme) {
    std::string url = walletURL(walletScheme, walletPayload(infoStr().str(), schemeStr().str()));
    if (AMPayServices::openURL(url)) {
        if (walletOpened_) walletOpened_();
        return;
    }
    downloadAppWithScheme(walletScheme);
    report(refusal("未装钱包客户端"));
}

void AMPayRoute::downloadAppWithScheme(const std::string& walletScheme) {
    AMPayServices::openURL(storePageURL(walletScheme));
}

void AMPayRoute::callWithWapUrlAndParams(const Value& url, const Value& params) {
    Value method, title;
    if (params.isDictionary()) {
        Value options = params.dictionaryForKey("ap_h5_options");
        method = options["method"];
        // A "hosts" entry that is not an array is passed on as nil, so a malformed option never
        // reaches the web service as a list.
        webService_->setWhiteHostList(options["hosts"].isArray() ? options["hosts"] : Value());
        title = params["title"];
    } else if (params.isString()) {
        webService_->setParamsStr(params);
    }
    MQPTrackManager::shared()->onTrackWarnError("calledH5pay", "");
    Value paymentType = NSUserDefaults::standardUserDefaults()->stringForKey("amb_paymenttype");
    // A stored, non-empty payment type selects mode 0; a missing or empty one selects mode 1.
    const int h5mode = paymentType.isString() && !paymentType.str().empty() ? 0 : 1;
    webService_->openWithUrlMethodTitleH5mode(url.isString() ? std::string(url.str()) : std::string(), method, title,
                                              h5mode);
}

void AMPayRoute::abandon() {
    // Cleared before closing, so that anything reported while the cashier closes no longer reaches
    // the caller.
    resultBlock_ = nullptr;
    webService_->closeWithoutResult();
}

// The result for a cashier closed without one of its own. The status is the end code the processor
// stored from a gateway reply, or "6001" when there is none.
Value AMPayRoute::leftCashierResult() {
    Value endCode = NSUserDefaults::standardUserDefaults()->stringForKey("amb_endcode");
    Value status = endCode.isString() && !endCode.str().empty() ? endCode : Value("6001");
    return D({{"result", ""}, {"memo", ""}, {"resultStatus", status}});
}

void AMPayRoute::webServiceCloseWithParams(MQPWebService&, const Value& result) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    std::string decoded;
    // Text that cannot be percent-decoded is used as it came, so a malformed escape does not lose
    // the result.
    if (result.isDictionary() && result["result"].isString())
        decoded = NSString::stringByRemovingPercentEncoding(result["result"].str()).value_or(result["result"].str());
    const std::string named = AmbrepaySDK::tradeNumberOf(decoded);
    // A result that names no trade number is accepted. Only one naming a different number than the
    // stored order is set aside, so a result for "T2" cannot complete a payment of "T1".
    const bool othersResult = !named.empty() && named != AmbrepaySDK::tradeNumberOf(infoStr().str());
    if (othersResult) LogWrite("AMPayRoute: the cashier's result names another order; closed without a result");
    if (!result.isDictionary() || othersResult) {
        report(leftCashierResult());
        return;
    }
    Value out = Value::mutableDictionary();
    out.set("result", Value(decoded));
    if (defaults->boolForKey("amb_is12306")) {
        for (const std::string& piece : split(decoded, '&')) {
            auto parts = split(piece, '=');
            if (parts.size() >= 2 && parts[0] == "return_url") {
                out.set("return_url", Value(parts[1]));
                break;
            }
        }
    }
    // The page's "end_code" wins over its "resultStatus", and the stored end code or "6001" is
    // used only when both are missing.
    Value status = result["end_code"]       ? result["end_code"]
                   : result["resultStatus"] ? result["resultStatus"]
                                            : leftCashierResult()["resultStatus"];
    out.set("resultStatus", status);
    out.set("memo", result["memo"] ? result["memo"] : Value(""));
    report(out.copy());
}

void AMPayRoute::authWithInfoOfTypeExternInfoResult(const Value& info, int64_t type, const Value& externInfo,
                                                    ResultBlock block) {
    resultBlock_ = std::move(block);
    if (type == 4) authByWapWithInfoOfUrl(info, externInfo["url"]);
    else if (type == 1) authByPortalWithInfo(info);
}

// The info text is appended after "&" as it stands, so it must already be in query form.
void AMPayRoute::authByPortalWithInfo(const Value& info) {
    AMPayServices::openURL(NSStringWithFormat("%@%@&%@", "ambrepayauth://platformapi/startapp?",
                                              "appId=20000122&approveType=005&scope=kuaijie&prodcutId=WAP_FAST_LOGIN",
                                              info));
}

// The info argument is not used: the address alone must carry what the page needs.
void AMPayRoute::authByWapWithInfoOfUrl(const Value&, const Value& url) {
    webService_->openWithUrlH5mode(url.isString() ? std::string(url.str()) : std::string(), 1);
}

RT_REGISTER(AMPayRoute);
RT_CLASS_DEFINED(AMPayRoute)
