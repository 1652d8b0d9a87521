/*
 * Carries a payment from its order text to the caller's result block. The pay entries check the
 * order and lead to payWithType, which records the payment, tries to open a wallet app by URL
 * scheme and otherwise asks the processor for a route to open. A wallet answers through
 * processResultUrlCallback, a route through the numbered block made in payWithType, and both end
 * in callbackWithResult, which shapes the result, calls the waiting block and clears the state.
 * One payment is held at a time: completionBlock_ is the waiting caller, payment_ tells late
 * answers from current ones, and the type kept in the user defaults decides the result's shape.
 * Beside this stand the auth requests, the blocking tid lookup and the config fetch.
 */
#include "payment/AmbrepaySDK.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "payment/AMPayAuthInfo.h"
#include "payment/AMPayProcessor.h"
#include "payment/AMPayRoute.h"
#include "payment/AMPayServices.h"
#include "payment/APConfig.h"
#include "payment/BizContext.h"
#include "payment/MQPTrackManager.h"
#include "payment/UIDevice+APEX.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSLock.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

constexpr const char* kBecomeActive = "UIApplicationDidBecomeActiveNotification";
// The patterns in withoutSign spell this key out again, so the two must change together.
constexpr const char* kSignKey = "ambrepay_exterface_invoke_assign_sign";

std::shared_ptr<NSUserDefaults> sdkDefaults() { return NSUserDefaults::standardUserDefaults(); }

// Gives empty text when nothing is stored, which matches none of the types the callers compare
// with.
std::string storedType() {
    Value t = sdkDefaults()->stringForKey("amb_type");
    return t.isString() ? std::string(t.str()) : std::string();
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes above 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty pieces are kept: "a&&b" split at "&" gives "a", "" and "b", and an empty text gives one
// empty piece. The separator must not be empty, or start would never advance and the loop would
// not end.
std::vector<std::string> sdkSplit(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + sep.size();
    }
}

// Text that cannot be decoded becomes empty, so callers test for emptiness and not for failure.
std::string decoded(const std::string& text) { return NSString::stringByRemovingPercentEncoding(text).value_or(""); }

// Removes the sign entry so that two signings of one order compare equal:
// "a=1&ambrepay_exterface_invoke_assign_sign=X&b=2" becomes "a=1&b=2". The order must contain the
// key, because substr throws when find has returned npos.
std::string withoutSign(const std::string& order) {
    size_t at = order.find(kSignKey);
    std::string head = order.substr(0, at), tail = order.substr(at);
    // With an "&" after the sign, the lazy pattern stops at the first one and takes it along;
    // without one, the sign runs to the end of the text.
    const bool more = tail.find('&') != std::string::npos;
    auto regex = NSRegularExpression::regularExpressionWithPattern(more ? "ambrepay_exterface_invoke_assign_sign=(.+?)&"
                                                                        : "ambrepay_exterface_invoke_assign_sign=(.+)");
    return head + (regex ? regex->stringByReplacingMatchesInString(tail, "") : tail);
}

// Reads the form key={value};key={value}, the fallback for answers that are not JSON.
// "memo={ok};result={a=1}" gives memo "ok" and result "a=1". A closing brace ends a value only
// before ";" or the end of the text, so other braces inside a value survive.
Value dictionaryFromRegular(const std::string& text) {
    Value dict = Value::mutableDictionary();
    auto regex = NSRegularExpression::regularExpressionWithPattern("(\\w+)=\\{(.+?)(?=\\}(;|$))",
                                                                   NSRegularExpressionCaseInsensitive);
    if (!regex) return dict;
    for (const NSTextCheckingResult& m : regex->matchesInString(text))
        dict.set(Value(NSString::substringWithRange(text, m.rangeAtIndex(1))),
                 Value(NSString::substringWithRange(text, m.rangeAtIndex(2))));
    return dict;
}

// Schemes are compared in lower case because URL schemes ignore case; a URL without a scheme is
// refused.
bool isWebURL(const Value& url) {
    auto scheme = NSURL::scheme(Value::url(url.str()));
    return scheme && (lower(*scheme) == "http" || lower(*scheme) == "https");
}

}  // namespace

AmbrepaySDK::AmbrepaySDK() : route_(AMPayRoute::create()), processor_(make<AMPayProcessor>()) {}

// The handler is set here and not in the constructor, since a weak pointer to the service exists
// only once a shared pointer owns it. It must stay weak: the service owns the route, and a strong
// capture in the route's handler would make a cycle.
std::shared_ptr<AmbrepaySDK> AmbrepaySDK::create() {
    auto service = make<AmbrepaySDK>();
    std::weak_ptr<AmbrepaySDK> weak = service;
    service->route_->setWalletOpenedHandler([weak] {
        // The scheme is read when the wallet opens, so it is the current payment's and not the one
        // known at set-up.
        if (auto self = weak.lock()) self->walletOpened(self->schemeStr().str());
    });
    return service;
}

std::shared_ptr<AmbrepaySDK> AmbrepaySDK::defaultService() {
    static NeverDestroyed<std::shared_ptr<AmbrepaySDK>> service(create());  // lives as long as the process
    return *service;
}

Value AmbrepaySDK::defaultServiceValue(rt::ReceivingClass) { return Value(defaultService()); }

Value AmbrepaySDK::processorValue() { return Value(processor_); }

// Answers the block it is given, not the waiting completionBlock_, so refusing a new order leaves
// the running payment alone. The keys follow the stored type: "pay" uses resultStatus, "urlpay"
// uses resultCode, and any other type gets the memo alone.
void AmbrepaySDK::callbackWithMemoAndResultStatus(const AmbrepayResultBlock& block, const char* memo,
                                                  const char* status) {
    if (!block) return;
    Value dict = Value::mutableDictionary({{"memo", memo}});
    std::string type = storedType();
    if (type == "pay") {
        dict.set("result", "");
        dict.set("resultStatus", status);
    } else if (type == "urlpay") {
        dict.set("isProcessUrlPay", "1");
        dict.set("returnUrl", "");
        dict.set("resultCode", status);
    }
    block(dict.copy());
}

// Returns true when the order may start, and then also opens the two-second window that refuses
// further orders. On false the callback has already been answered. A refusal does not open or
// extend the window.
bool AmbrepaySDK::checkValidityWithOrderStrCallback(const Value& order, const AmbrepayResultBlock& callback) {
    if (!order.isString() || order.str().empty()) {
        callbackWithMemoAndResultStatus(callback, "订单缺失", "4000");
        return false;
    }
    // The duplicate test comes before the window test, so a repeated order hears 5000 even within
    // the two seconds, where a different order would hear 4000.
    Value running = executingOrderStr();
    if (running.isString()) {
        // Orders also count as equal when they differ just in their sign. Both must hold the key
        // before withoutSign may be called, which the short-circuiting conditions ensure.
        const std::string now = order.str(), before = running.str();
        if (now == before || (now.find(kSignKey) != std::string::npos && before.find(kSignKey) != std::string::npos &&
                              withoutSign(now) == withoutSign(before))) {
            callbackWithMemoAndResultStatus(callback, "订单重复", "5000");
            return false;
        }
    }
    if (stopPayIn2S()) {
        callbackWithMemoAndResultStatus(callback, "重复请求(2S)", "4000");
        return false;
    }
    setStopPayIn2S(true);
    // The strong capture keeps the service alive until the timer has reopened the window.
    auto self = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), dispatch_get_main_queue(),
                   [self] { self->setStopPayIn2S(false); });
    return true;
}

void AmbrepaySDK::payOrderFromSchemeCallback(const Value& order, const Value& scheme, AmbrepayResultBlock callback) {
    payOrderDynamicLaunchFromSchemeCallback(order, false, scheme, std::move(callback));
}

// The order is checked before payWithType touches any state, so a refused order does not replace
// the payment that waits. With dynamicLaunch the wallet schemes come from the user defaults when a
// list is stored there.
void AmbrepaySDK::payOrderDynamicLaunchFromSchemeCallback(const Value& order, bool dynamicLaunch, const Value& scheme,
                                                          AmbrepayResultBlock callback) {
    if (!checkValidityWithOrderStrCallback(order, callback)) return;
    payWithType("pay", order.str(), scheme, dynamicLaunch, std::move(callback));
}

// Differs from the plain payment by the stored type, which makes callbackWithResult build a result
// with a returnUrl and a resultCode.
void AmbrepaySDK::payUrlOrderFromSchemeCallback(const Value& order, const Value& scheme, AmbrepayResultBlock callback) {
    if (!checkValidityWithOrderStrCallback(order, callback)) return;
    payWithType("urlpay", order.str(), scheme, false, std::move(callback));
}

// Returns 1 for the "hk" area and 0 otherwise, and stores the reduced name. For
// payment_inst="ambrepayHK"& the value loses its quotes, becomes "ambrepayhk" in lower case and,
// with "ambrepay" taken out, "hk". Without the entry an empty name is stored, so an earlier
// order's area does not linger.
uint64_t AmbrepaySDK::area4OrderStr(const std::string& order) {
    size_t at = order.find("payment_inst=");
    if (at == std::string::npos) {
        sdkDefaults()->setObjectForKey("", "amb_paymenttype");
        return 0;
    }
    // 13 is the length of "payment_inst=".
    std::string value = order.substr(at + 13);
    value = value.substr(0, value.find('&'));
    std::erase(value, '"');
    value = lower(value);
    // The search restarts from the beginning after each removal, so text that a removal joins
    // together is caught too: "ambreambrepaypay" ends up empty.
    for (size_t p = value.find("ambrepay"); p != std::string::npos; p = value.find("ambrepay")) value.erase(p, 8);
    sdkDefaults()->setObjectForKey(Value(value), "amb_paymenttype");
    return value == "hk" ? 1 : 0;
}

Value AmbrepaySDK::replacedResult() { return D({{"memo", kReplacedMemo}, {"result", ""}, {"resultStatus", "4000"}}); }

// Finds the order's own trade number, or gives empty text. The key counts only at the start or
// after one of the characters tested below: in x_out_trade_no=1&out_trade_no="A7" the first hit
// follows "_" and is skipped, the second follows "&" and yields A7.
std::string AmbrepaySDK::tradeNumberOf(const std::string& text) {
    constexpr std::string_view key = "out_trade_no=";
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '&' || text[at - 1] == '"' || text[at - 1] == '{') break;
        at += key.size();
    }
    if (at == std::string::npos) return {};
    std::string value = text.substr(at + key.size());
    value = value.substr(0, value.find('&'));
    std::erase(value, '"');
    return value;
}

// The route is dropped first, then the old caller is answered. callbackWithResult also clears the
// payment state, so payWithType has to call this before it records anything of the new payment.
void AmbrepaySDK::replacePendingPayment() {
    LogWrite("AmbrepaySDK: a new payment replaces the one that waits for its result");
    route_->abandon();
    callbackWithResult(replacedResult());
}

void AmbrepaySDK::closeCashierForOrder(const Value& order) {
    // Compares with pendingOrder_ and not with executingOrderStr, because cleanInfoWhenGoPortal
    // empties the latter when the app becomes active while the payment still waits.
    if (!completionBlock_ || !order.isString() || order.str() != pendingOrder_) return;
    // This method leaves the waiting block and the pending order in place here, so that a wallet's
    // return can still be matched and delivered.
    if (route_->webService()->isOpen() || awaitingWallet_) {
        // A wallet's return still comes and is the payment's true answer.
        route_->webService()->closeWithResult(Value());
        return;
    }
    // The gateway has not answered yet: its answer would open a cashier over
    // the game for a screen that is gone. The payment ends as a cashier the
    // player leaves does, and what the gateway still sends reaches nobody.
    LogWrite("AmbrepaySDK: the payment's screen went before its cashier opened; the payment ends");
    // The new number makes the blocks that payWithType handed out stale: both the route config and
    // the result compare their number with payment_ and stop.
    ++payment_;
    route_->abandon();
    callbackWithResult(AMPayRoute::leftCashierResult());
}

// Starts a payment of the given type. The state is recorded before a wallet or the processor is
// called, since their answers are checked against it. If a wallet opens, the method returns with
// completionBlock_ waiting for the return URL; otherwise the processor's config decides how to go
// on.
void AmbrepaySDK::payWithType(const std::string& type, const std::string& order, const Value& scheme,
                              bool dynamicLaunch, AmbrepayResultBlock callback) {
    // One payment at a time: the one that waits hears it was replaced.
    if (completionBlock_) replacePendingPayment();
    // Captured by the blocks below as this payment's identity.
    const uint64_t payment = ++payment_;
    pendingOrder_ = order;
    setExecutingOrderStr(Value(order));
    completionBlock_ = std::move(callback);
    setSchemeStr(scheme);
    awaitingWallet_ = false;  // a new payment: an older hand-over's return no longer counts
    setAreaType(area4OrderStr(order));
    // Express gateway orders skip the wallet: the scheme list stays empty and the order goes
    // straight to the processor.
    const bool express = order.find("paymethod=\"expressGateway\"") != std::string::npos;
    // Written only after a replaced payment has been answered, so that payment's result still took
    // the shape of its own type. callbackWithResult reads this value when the new payment ends.
    sdkDefaults()->setObjectForKey(Value(type.empty() ? "pay" : type), "amb_type");
    // Orders with this prefix were built by fetchOrderInfoFromH5PayUrl, which has already put the
    // biz context inside.
    std::string full =
        order.starts_with("new_external_info==") ? order : BizContext::appendBizContextIntoOrderStr(order);

    std::weak_ptr<AmbrepaySDK> weak = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    // An answer is passed on only while its payment is the current one: if payment 3 answers after
    // payment 4 began, the numbers differ and the answer is logged and dropped.
    AmbrepayResultBlock resultBlock = [weak, payment](const Value& result) {
        auto self = weak.lock();
        if (!self) return;
        if (self->payment_ != payment) {
            LogWrite("AmbrepaySDK: a result of a replaced payment ignored");
            return;
        }
        self->callbackWithResult(result);
    };
    MQPTrackManager::shared()->transactionWillStart(Value(full));
    // Read again in processResultUrlCallback, where it decides whether return_url is copied from
    // the wallet's answer.
    sdkDefaults()->setBoolForKey(full.find("service=ambrepay.acquire.mr.ord.createandpay") != std::string::npos,
                                 "amb_is12306");

    std::vector<std::string> schemes;
    // Without a stored list, a dynamic launch falls back to the built-in schemes below.
    Value launch = sdkDefaults()->arrayForKey("amb_launch_scheme");
    if (dynamicLaunch && launch.isArray()) {
        if (!express)
            for (const Value& s : launch.items()) schemes.push_back(s.description());
    } else if (!express) {
        // Area 1 is the "hk" result of area4OrderStr. The schemes are tried in the order given
        // here.
        schemes = areaType() == 1 ? std::vector<std::string>{"ambrepayhkmatrixbwf0cml3", "ambrepayhk"}
                                  : std::vector<std::string>{"ambrepaymatrixbwf0cml3", "ambminipayauth"};
    }
    if (!schemes.empty()) {
        const std::string payload = AMPayRoute::walletPayload(full, scheme.str());
        bool opened = false;
        // dispatch_sync waits for the block to finish, which is why it may capture the locals by
        // reference and why opened can be read right after. The first scheme that opens ends the
        // search.
        dispatch_sync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
            for (const std::string& s : schemes)
                if (AMPayServices::openURL(AMPayRoute::walletURL(s, payload))) {
                    opened = true;
                    break;
                }
        });
        // The payment goes on in the wallet. walletOpened arms processResultUrlCallback, which
        // ignores return URLs until then.
        if (opened) {
            addBecomeActiveObserver();
            walletOpened(scheme.str());
            return;
        }
    }
    // Reached when no wallet opened or none was to be tried. The config is acted on only if this
    // payment is still current.
    processor_->processOrderCallback(Value(full), [weak, resultBlock, payment](const Value& config) {
        auto self = weak.lock();
        // A replaced payment's route opens nothing.
        if (self && self->payment_ == payment) self->handleRouteConfigWithBlock(config, resultBlock);
    });
}

// Any command other than the two named ones, including an absent one, gives 4, the type for which
// the callers pass a url and params.
int64_t AmbrepaySDK::routeTypeWithConfig(const Value& config) {
    std::string command = config["command"].str();
    if (command == "ambminipayauth") return 1;
    if (command == "safepay") return 2;
    return 4;
}

// Picks the text shown for a failed request: the busy text for a non-error value or the busy
// error, then the error's own description, and last its domain and code, as in "NSURLErrorDomain
// -1001".
std::string AmbrepaySDK::failureMemo(const Value& error) {
    if (!error.isError()) return AMPayBusyErrorDomain;
    if (error.code() == AMPayBusyErrorCode && error.domain() == AMPayBusyErrorDomain) return AMPayBusyErrorDomain;
    // The short description only: the error's other entries may hold a whole error page.
    Value text = error.userInfo()[NSLocalizedDescriptionKey];
    if (text.isString() && !text.str().empty()) return text.str();
    return NSStringWithFormat("%@ %lld", error.domain(), static_cast<long long>(error.code()));
}

// Turns the gateway's config into one of three steps: an error ends the payment, "confirm" shows
// an alert and ends the payment as well, and anything else opens a route that answers through the
// block later.
void AmbrepaySDK::handleRouteConfigWithBlock(const Value& config, const AmbrepayResultBlock& block) {
    if (Value error = config["error"]) {
        // The busy code reports 4000, every other failure 6002.
        const char* status = error.isError() && error.code() == AMPayBusyErrorCode ? "4000" : "6002";
        block(D({{"memo", Value(failureMemo(error))}, {"result", ""}, {"resultStatus", status}}));
        return;
    }
    if (config["command"].str() == "confirm") {
        Value param = config.dictionaryForKey("confirm_param");
        // Passed as a weak pointer, so an alert left on screen does not keep the service alive.
        std::weak_ptr<AMPayAlertViewDelegate> delegate = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
        auto alert = AMPayAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
            param["title"], param["message"], delegate, param["cancel"], {param["ok"]});
        // Held, with its own actions, until answered: the result's clean-up
        // below must not take the answer's actions away.
        pendingAlert_ = alert;
        pendingOkAction_ = param["ok_action"];
        pendingCancelAction_ = param["cancel_action"];
        setAlertOkAction(pendingOkAction_);
        setAlertCancelAction(pendingCancelAction_);
        alert->show();
        // The caller is answered at once, while the alert is still showing. The player's choice
        // then decides only whether the download address opens.
        block(D({{"memo", "需要下载钱包"}, {"result", ""}, {"resultStatus", "4000"}}));
        return;
    }
    const int64_t type = routeTypeWithConfig(config);
    Value extern_;
    // Only type 4 carries extra data; missing params are sent as empty text, not as nil.
    if (type == 4) extern_ = D({{"url", config["url"]}, {"params", config["params"] ? config["params"] : Value("")}});
    route_->callWithInfoSchemeConfigExternInfoResult(executingOrderStr(), schemeStr(), type, extern_, block);
}

void AmbrepaySDK::alertViewClickedButtonAtIndex(AMPayAlertView& alert, long index) {
    // Only the alert now held is answered. It is let go below, so a second click on it, or a click
    // on an older alert, does nothing.
    if (!pendingAlert_ || &alert != pendingAlert_.get()) return;
    // The actions are copied out before the fields are cleared. The reset may destroy the alert,
    // so the alert parameter must not be used after it.
    Value ok = pendingOkAction_, cancel = pendingCancelAction_;
    pendingAlert_.reset();
    pendingOkAction_ = pendingCancelAction_ = Value();
    if (index == 1 && ok["command"].str() == "download") {
        Value url = ok["url"];
        // The address comes from the config, so it is limited to http and https; another scheme
        // would launch some other app.
        if (url.isString() && isWebURL(url)) AMPayServices::openURL(url.str());
        else LogWrite("AmbrepaySDK: download address refused (not a web address)");
    }
    // The cancel action's command is read and has nothing to do.
}

// The scheme is kept apart from schemeStr because cleanInfoWhenGoPortal clears that one when the
// app becomes active, while the return URL still has to be compared with it.
void AmbrepaySDK::walletOpened(const std::string& scheme) {
    awaitingWallet_ = true;
    awaitingScheme_ = scheme;
}

// Takes returns for the two payment types only; auth results have their own entry,
// processAuth_V2ResultStandbyCallback.
void AmbrepaySDK::processOrderWithPaymentResultStandbyCallback(const Value& url, AmbrepayResultBlock standby) {
    std::string type = storedType();
    if (type != "pay" && type != "urlpay") return;
    processResultUrlCallback(url, std::move(standby));
}

// Checks a wallet's return URL in steps: the host, a hand-over that waits, the scheme, the shape
// of the answer and the order it names. A URL that fails a step calls no block and leaves the
// payment waiting. For a query that decodes to {"memo":{"ResultStatus":9000}} the caller of a
// "pay" order gets resultStatus "9000".
void AmbrepaySDK::processResultUrlCallback(const Value& urlValue, AmbrepayResultBlock block) {
    Value url = urlValue.isURL() ? urlValue : Value::url(urlValue.str());
    auto host = NSURL::host(url);
    auto scheme = NSURL::scheme(url);
    if (!host || *host != "safepay") return;
    auto ignore = [&](const char* why) {
        LogWrite(NSStringWithFormat("AmbrepaySDK: return URL of %@ ignored (%@)", scheme.value_or(""), why));
    };
    if (!awaitingWallet_) return ignore("no wallet hand-over awaits a result");
    if (!scheme || lower(*scheme) != lower(awaitingScheme_)) return ignore("not this payment's scheme");

    // The raw query is kept beside the decoded one because return_url must be cut out before
    // decoding.
    const std::string rawQuery = NSURL::query(url).value_or("");
    const std::string query = decoded(rawQuery);
    Value dict;
    Value json = NSJSONSerialization::JSONObjectWithBytes(query, NSJSONReadingMutableContainers);
    if (json) {
        // An object without a memo is a result of nothing (the block gets nil); any other shape is no result.
        if (!json.isDictionary() || !(json["memo"].isNil() || json["memo"].isDictionary()))
            return ignore("no result object");
        // A mutable copy, because entries are renamed and added below.
        if (json["memo"].isDictionary()) dict = json["memo"].mutableCopy();
    } else {
        dict = dictionaryFromRegular(query);
    }
    // The answer of another order (an old return replayed, another app's) is
    // not this payment's, which goes on waiting for its own.
    if (Value text = dict["result"]; text.isString()) {
        // An answer without a trade number cannot be compared and is accepted.
        const std::string named = tradeNumberOf(text.str());
        if (!named.empty() && named != tradeNumberOf(pendingOrder_)) return ignore("it names another order");
    }
    // The block given with the URL takes the place of the stored one, except for a "urlpay" order
    // whose own caller still waits. An empty block changes nothing.
    if (block && !(completionBlock_ && storedType() == "urlpay")) completionBlock_ = std::move(block);
    // Both the key and the value are normalised: callbackWithResult reads "resultStatus" and
    // compares it as text, so a number 9000 has to become "9000".
    if (Value status = dict["ResultStatus"]) {
        dict.removeKey("ResultStatus");
        dict.set("resultStatus", Value(status.description()));
    }
    if (dict.isDictionary() && sdkDefaults()->boolForKey("amb_is12306")) {
        // Splitting comes before decoding so that an escaped "&" inside the address does not cut
        // it: return_url=a%26b gives "a&b".
        for (const std::string& piece : sdkSplit(rawQuery, "&")) {
            auto parts = sdkSplit(piece, "=");
            if (parts.size() >= 2 && parts[0] == "return_url") {
                dict.set("return_url", Value(decoded(parts[1])));
                break;
            }
        }
    }
    callbackWithResult(dict.copy());
}

// The new form quotes its values, and the character after the first "=" decides: trade_token="T"
// is new, trade_token=T is old. Text without "=", or ending at it, counts as old.
bool AmbrepaySDK::isNewModelResult(const std::string& result) {
    size_t eq = result.find('=');
    if (eq == std::string::npos || eq + 1 >= result.size()) return false;
    return result[eq + 1] == '"';
}

// In the new form the text is cut at a quote followed by "&", so an "&" inside a quoted value does
// not split it. From a="1"&trade_token="T9"&b="2" the second piece is trade_token="T9, and
// dropping the key, the "=" and the opening quote leaves T9. A key that is absent or has no value
// gives nil.
Value AmbrepaySDK::valueFromResultWithKeyIsNewModel(const std::string& result, const std::string& key,
                                                    bool isNewModel) {
    for (std::string piece : sdkSplit(result, isNewModel ? "\"&" : "&")) {
        if (!piece.starts_with(key) || piece.size() <= key.size() + 1) continue;
        std::string value = piece.substr(key.size() + 1);
        if (isNewModel) {
            if (value.starts_with("\"")) value.erase(0, 1);
            // Only the last piece still has its closing quote; the split removed it from the
            // others.
            if (value.ends_with("\"")) value.pop_back();
        }
        return Value(value);
    }
    return {};
}

// Keeps the token of the latest result that had one, for fetchTradeToken to read. A result without
// a token leaves the stored one as it is.
void AmbrepaySDK::processTradeToken(const Value& result) {
    Value text = result["result"];
    if (!text.isString() || text.str().empty()) return;
    const std::string r = text.str();
    Value token = valueFromResultWithKeyIsNewModel(r, "trade_token", isNewModelResult(r));
    if (token.isString() && !token.str().empty())
        sdkDefaults()->setObjectForKey(token, "com.ambrepay.ambrepaySDK.tradeToken");
}

// The common end of payments and auth requests. The token is saved first, from the unshaped
// result, because the "urlpay" form built below no longer holds the "result" text.
void AmbrepaySDK::callbackWithResult(const Value& result) {
    processTradeToken(result);
    Value dict = result;
    if (storedType() == "urlpay") {
        const std::string r = result["result"].str();
        const bool newModel = isNewModelResult(r);
        Value back = valueFromResultWithKeyIsNewModel(r, "call_back_url", newModel);
        // Old-form values are percent-encoded and need decoding; new-form values are used as they
        // stand.
        std::string returnUrl = back.isString() ? (newModel ? std::string(back.str()) : decoded(back.str())) : "";
        Value status = result["resultStatus"];
        // The address from the result comes first, then the stored return address, and the stored
        // success address last and only for status 9000.
        if (returnUrl.empty()) returnUrl = decoded(sdkDefaults()->stringForKey("amb_returl").str());
        if (returnUrl.empty() && status.str() == "9000")
            returnUrl = sdkDefaults()->stringForKey("amb_succreturl").str();
        // A missing or empty status is reported as 6001.
        dict = D({{"isProcessUrlPay", "1"},
                  {"returnUrl", Value(returnUrl)},
                  {"resultCode", status.isString() && !status.str().empty() ? status : Value("6001")}});
    }
    // The block is taken out before it is called, so a second result arriving during the call
    // finds nothing to answer.
    AmbrepayResultBlock block = std::move(completionBlock_);
    completionBlock_ = nullptr;
    if (block) block(dict);
    cleanData();
    MQPTrackManager::shared()->transactionDidFinish();
    processor_->processGetConfigInfo([](const Value& config) { APConfig::updateConfig(config); });
}

// Clears what belongs to one payment. Clearing awaitingWallet_ makes a later return URL count as
// unexpected. The held alert and its pending actions stay, because the player may answer after the
// payment has ended.
void AmbrepaySDK::cleanData() {
    pendingOrder_.clear();
    setExecutingOrderStr(Value());
    setSchemeStr(Value());
    completionBlock_ = nullptr;
    setAlertOkAction(Value());
    setAlertCancelAction(Value());
    awaitingWallet_ = false;
    removeAmbrepayObserver();
    sdkDefaults()->setObjectForKey("", "amb_paymenttype");
    sdkDefaults()->setObjectForKey("", "amb_endcode");
}

// Runs when the app becomes active after a hand-over to the wallet. Emptying the executing order
// lets the same order be started again without being refused as a duplicate. completionBlock_,
// pendingOrder_ and the awaited scheme are left alone, so the wallet's return can still be
// delivered.
void AmbrepaySDK::cleanInfoWhenGoPortal() {
    setExecutingOrderStr(Value());
    setSchemeStr(Value());
    removeAmbrepayObserver();
}

void AmbrepaySDK::addBecomeActiveObserver() {
    std::weak_ptr<AmbrepaySDK> weak = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    // Adding and removing both go through the serial main queue, so they take effect in the order
    // they were asked for.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The inner block holds the service weakly too, so the notification center does not keep
        // it alive.
        NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
            self,
            [weak](const NSNotification&) {
                if (auto s = weak.lock()) s->cleanInfoWhenGoPortal();
            },
            kBecomeActive);
    });
}

void AmbrepaySDK::removeAmbrepayObserver() {
    std::weak_ptr<AmbrepaySDK> weak = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) NSNotificationCenter::defaultCenter()->removeObserver(self.get());
    });
}

// --- operations nothing in the system calls -------------------------------------

Value AmbrepaySDK::fetchOrderInfoFromH5PayUrl(const Value& urlValue) {
    // Builds an order text from the address of a web payment page; nil means the address is not a
    // payment page known here. Cashier pages are wrapped whole as JSON, while the rest page yields
    // an order made from its request token.
    if (!urlValue.isString() && !urlValue.isURL()) return {};
    const std::string text = urlValue.isURL() ? urlValue.absoluteString() : std::string(urlValue.str());
    Value url = Value::url(text);
    const std::string hostAndPath = NSURL::host(url).value_or("") + NSURL::path(url);
    auto wrapped = [&] {
        // Forgets the stored return address, which callbackWithResult would otherwise give out for
        // this new order.
        sdkDefaults()->setObjectForKey("", "amb_returl");
        Value info = D({{"url", Value(text)}, {"bizcontext", Value(BizContext::getBizContext())}});
        Value json = NSJSONSerialization::dataWithJSONObjectOptionsError(info);
        return Value("new_external_info==" + std::string(json.bytes().begin(), json.bytes().end()));
    };
    // The assign page counts only together with one of the two service names; the mobile cashier
    // page counts by its path alone.
    if ((hostAndPath.find("/home/exterfaceAssign.htm") != std::string::npos &&
         (text.find("service=ambrepay.wap.create.direct.pay.by.user") != std::string::npos ||
          text.find("service=create_forex_trade_wap") != std::string::npos)) ||
        hostAndPath.find("/cashier/mobilepay.htm") != std::string::npos)
        return wrapped();
    if (hostAndPath.find("/service/rest.htm") != std::string::npos) {
        for (const std::string& piece : sdkSplit(NSURL::query(url).value_or(""), "&")) {
            if (!piece.starts_with("req_data=")) continue;
            // 9 is the length of "req_data=". Pieces are cut before decoding, so an escaped "&" in
            // the data does not split it.
            std::string data = decoded(piece.substr(9));
            size_t open = data.find("<request_token>"), close = data.find("</request_token>");
            if (open == std::string::npos || close == std::string::npos || close < open) return {};
            // 15 is the length of the opening tag. With that tag at 0 and AB as the token, the
            // closing tag is at 17, and 17 - 0 - 15 gives the 2 characters to take.
            std::string token = data.substr(open + 15, close - open - 15);
            sdkDefaults()->setObjectForKey("", "amb_returl");
            return Value("_input_charset=\"utf-8\"&ordertoken=\"" + token + "\"&pay_channel_id=\"ambrepay_sdk\"");
        }
        return {};
    }
    return {};
}

bool AmbrepaySDK::payInterceptorWithUrlFromSchemeCallback(const Value& url, const Value& scheme,
                                                          AmbrepayResultBlock callback) {
    // False tells the caller that the URL is no payment, and the callback is not called. True
    // means the URL was taken; the order checks still come later and may refuse through the
    // callback.
    Value order = fetchOrderInfoFromH5PayUrl(url);
    if (!order.isString() || order.str().empty()) return false;
    auto self = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    // The payment is queued by way of a background queue onto the main queue, so it does not start
    // inside this call.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, order, scheme, callback] {
        dispatch_async(dispatch_get_main_queue(), [self, order, scheme, callback] {
            self->payUrlOrderFromSchemeCallback(order, scheme, callback);
        });
    });
    return true;
}

void AmbrepaySDK::auth_V2WithInfoFromSchemeCallback(const Value& info, const Value& scheme,
                                                    AmbrepayResultBlock callback) {
    // Auth requests have a two-second window of their own, apart from the one for orders. A
    // request inside it is answered at once and leaves the running one untouched.
    if (stopAuthIn2S()) {
        if (callback) callback(D({{"memo", "重复唤起"}, {"result", ""}, {"resultStatus", "4000"}}));
        return;
    }
    setStopAuthIn2S(true);
    auto self = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), dispatch_get_main_queue(),
                   [self] { self->setStopAuthIn2S(false); });
    // For the type "auth" callbackWithResult passes the result on without reshaping it.
    payWithType("auth", info.str(), scheme, false, std::move(callback));
}

void AmbrepaySDK::processAuth_V2ResultStandbyCallback(const Value& url, AmbrepayResultBlock standby) {
    if (storedType() != "auth") return;
    // The block of the original request goes first; the standby is used only when none waits, for
    // example after a restart of the app.
    processResultUrlCallback(url, completionBlock_ ? completionBlock_ : std::move(standby));
}

void AmbrepaySDK::authWithInfoCallback(const std::shared_ptr<AMPayAuthInfo>& info, AmbrepayResultBlock callback) {
    completionBlock_ = std::move(callback);
    std::string description = info ? info->description() : std::string();
    // The auth app is tried first. When its URL opens, completionBlock_ stays set until
    // processAuthResultStandbyCallback delivers the answer; otherwise the processor supplies a
    // page to open.
    if (AMPayServices::openURL(
            NSStringWithFormat("%@%@&%@", "ambrepayauth://platformapi/startapp?",
                               "appId=20000122&approveType=005&scope=kuaijie&prodcutId=WAP_FAST_LOGIN", description)))
        return;
    std::weak_ptr<AmbrepaySDK> weak = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    processor_->processAuthInfoCallback(info, [weak, description](const Value& config) {
        auto self = weak.lock();
        if (!self) return;
        if (Value error = config["error"]) {
            self->callbackWithResult(D({{"error", error}}));
            return;
        }
        if (routeTypeWithConfig(config) == 4)
            self->route_->authWithInfoOfTypeExternInfoResult(Value(description), 4,
                                                             D({{"url", config["url"]}, {"params", config["params"]}}),
                                                             [weak](const Value& result) {
                                                                 if (auto s = weak.lock())
                                                                     s->callbackWithResult(result);
                                                             });
    });
}

void AmbrepaySDK::processAuthResultStandbyCallback(const Value& urlValue, AmbrepayResultBlock standby) {
    // The standby is taken only when no request waits.
    if (!completionBlock_) completionBlock_ = std::move(standby);
    Value url = urlValue.isURL() ? urlValue : Value::url(urlValue.str());
    Value dict = Value::mutableDictionary();
    for (const std::string& piece : sdkSplit(NSURL::query(url).value_or(""), "&")) {
        auto parts = sdkSplit(piece, "=");
        // Only pieces with exactly one "=" are kept, and the values are not decoded: "a=1&b&c=2=3"
        // gives just a = 1.
        if (parts.size() == 2) dict.set(Value(parts[0]), Value(parts[1]));
    }
    callbackWithResult(dict.copy());
}

// Both ways end in onAdapterFinished, which wakes the threads waiting in queryTidFactor. The reply
// itself is not passed on: a woken thread reads the tid from the device again.
void AmbrepaySDK::queryTid() {
    if (Value tid = UIDevice_APEX::tid(); tid.isString() && !tid.str().empty()) {
        onAdapterFinished();
        return;
    }
    std::weak_ptr<AmbrepaySDK> weak = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    processor_->processGenTid([weak](const Value&) {
        if (auto self = weak.lock()) self->onAdapterFinished();
    });
}

void AmbrepaySDK::onAdapterFinished() {
    std::vector<std::shared_ptr<TidWait>> waits;
    {
        // The list is emptied under the monitor and the waits are signalled outside it, so the
        // monitor is never held together with a condition's lock.
        std::lock_guard lock(monitor_);
        waits.swap(tidWaits_);
    }
    for (auto& wait : waits) {
        wait->condition.lock();
        // Set under the condition's lock, so a waiter cannot check the flag and then miss the
        // signal before it sleeps.
        wait->finished = true;
        wait->condition.signal();
        wait->condition.unlock();
    }
}

// Looks up one device value by index; an unknown index gives empty text. Index 2 may block a
// background thread for up to about 15 seconds while a tid is fetched.
std::string AmbrepaySDK::queryTidFactor(int64_t index) {
    auto text = [](const Value& v) { return v.isString() ? std::string(v.str()) : std::string(); };
    switch (index) {
        case 0: return UIDevice_APEX::imei();
        case 1: return UIDevice_APEX::imsi();
        case 2: {
            std::string tid = text(UIDevice_APEX::tid());
            // The main thread gets the present value, even an empty one. The request below runs on
            // the main queue, so waiting here would hold up the very work waited for.
            if (!tid.empty() || NSThread::isMainThread()) return tid;
            // The monitor guards the slot only: the finisher takes it too, so
            // holding it through the wait would stall both until the deadline.
            auto wait = std::make_shared<TidWait>();
            {
                std::lock_guard lock(monitor_);
                tidWaits_.push_back(wait);
            }
            auto self = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
            // The tid request must start on the main thread, where the gateway's blocks run.
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_MSEC), dispatch_get_main_queue(),
                           [self] { self->queryTid(); });
            // A fixed point in time, so waking early does not lengthen the total wait.
            const double deadline = PlatformClock::now() + 15;
            wait->condition.lock();
            // The flag is tested before each sleep: a signal sent before the wait began is still
            // noticed, and an early wake goes back to sleep. A false return means the deadline has
            // passed.
            while (!wait->finished && wait->condition.waitUntilDate(deadline)) {
            }
            wait->condition.unlock();
            {
                std::lock_guard lock(monitor_);
                // Needed after a timeout, when the entry is still listed; after a normal finish
                // the list was already swapped out and this removes nothing. The shared pointer
                // keeps the entry alive for a finisher still holding it.
                std::erase(tidWaits_, wait);
            }
            return text(UIDevice_APEX::tid());
        }
        case 3: return UIDevice_APEX::clientKey();
        case 4: return UIDevice_APEX::virtualImei();
        case 5: return UIDevice_APEX::virtualImsi();
        case 6: return UIDevice_APEX::imei() + "|" + UIDevice_APEX::imsi();
        default: return "";
    }
}

// Being logged in means here that the device has a non-empty tid.
bool AmbrepaySDK::isLogined() {
    Value tid = UIDevice_APEX::tid();
    return tid.isString() && !tid.str().empty();
}

Value AmbrepaySDK::fetchTradeToken() { return sdkDefaults()->stringForKey("com.ambrepay.ambrepaySDK.tradeToken"); }

std::string AmbrepaySDK::currentVersion() { return UIDevice_APEX::currentVersion(); }

void AmbrepaySDK::setUrl(const Value&) {}

// A call within the waiting time returns without calling its block, so callers must not depend on
// an answer.
void AmbrepaySDK::fetchSdkConfigWithBlock(std::function<void(bool)> block) {
    if (stopFetchConfig()) return;
    setStopFetchConfig(true);
    Value seconds = sdkDefaults()->stringForKey("amb_stop_fetch_config_time");
    // The waiting time in seconds comes from the user defaults, or is 10 when none is stored.
    const int64_t wait = seconds.isString() ? seconds.integerValue() : 10;
    processor_->processGetConfigInfo([block](const Value& config) {
        APConfig::updateConfig(config);
        // The block hears false only for a dictionary with an error entry.
        if (block) block(!(config.isDictionary() && config["error"]));
    });
    auto self = std::static_pointer_cast<AmbrepaySDK>(shared_from_this());
    // The timer reopens fetching, not the reply, so a request that is never answered does not
    // block later ones.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, wait * static_cast<int64_t>(NSEC_PER_SEC)),
                   dispatch_get_main_queue(), [self] { self->setStopFetchConfig(false); });
}

RT_REGISTER(AmbrepaySDK, RT_CLASS_OP("defaultService", &AmbrepaySDK::defaultServiceValue),
            RT_OP("processor", &AmbrepaySDK::processorValue));
RT_CLASS_DEFINED(AmbrepaySDK)
