// ZQPayPlug: hands a signed order to the payment SDK and turns the payment
// result into one callback for the screen that started the payment.
//
// A screen sets `payWay` and `ambrepayInfo` and calls doPay:, which makes a
// hand-over: the order and the block, kept apart from every other hand-over.
// The payment SDK runs one payment at a time: when a hand-over starts a new
// payment, the SDK tells the one it was running that it was replaced, and
// every result that ends inside the SDK (a refusal, a gateway failure, the
// H5 cashier, "replaced") comes back through the callback given with its own
// order and reaches that hand-over. A result through the app's return URL
// (QuorinSDK's open-URL entry points pass what the SDK accepted to
// setAmbrepayResultDic:) reaches the hand-over whose order number
// ("out_trade_no") it names, or the latest pending one when it names none;
// one that names an order nobody waits for is ignored and logged. Each
// hand-over reports once, then is dropped, so a replayed return URL or a
// second result cannot report a payment twice. Results are logged by their
// status only.
//
// Threads: main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/core/ZQBaseResponse.h"
#include "payment/AmbrepaySDK.h"
#include "platform/runtime/Object.h"

class ZQPayPlug : public NSObject {
    RT_CLASS_DECLARED(ZQPayPlug, NSObject)

    // (pay way, message, error or absent)
    using Block = std::function<void(uint64_t payWay, const Value& message, const Value& error)>;

    // 0: Ambrepay, the only way this plug handles.
    RT_PROPERTY(uint64_t, payWay, setPayWay)
    RT_PROPERTY(std::shared_ptr<AmbrepayInfo>, ambrepayInfo, setAmbrepayInfo)

    // The ErrorInfo of a hand-over whose payment a newer one replaced.
    static constexpr const char* kReplacedInfo = AmbrepaySDK::kReplacedMemo;

    static std::shared_ptr<ZQPayPlug> sharedInstance();

    // Makes a hand-over of the current order with the block; for pay way 0
    // starts the payment. Returns the hand-over's number (never 0).
    uint64_t doPay(Block block);
    // The return scheme: "QuorinAmbrePayScheme" + the game id.
    static std::string returnScheme();

    Value ambrepayResultDic() const { return ambrepayResultDic_; }
    // Stores a wallet's result and reports it to the hand-over it answers.
    void setAmbrepayResultDic(const Value& result);
    RT_PROPERTY_ACCESSORS(ambrepayResultDic, ambrepayResultDic, setAmbrepayResultDic,
                          rt::objectTypeCode("NSDictionary"))

    // Drops one hand-over's block without reporting (a screen that closed
    // and reports by itself).
    void cancelHandOver(uint64_t handOver);
    // The screen of a pending hand-over went away: the payment's cashier, if
    // it shows one, closes as the player's close does (or, before the
    // gateway answered, the payment ends as such a close); the result still
    // reaches the hand-over.
    void leaveHandOver(uint64_t handOver);
    // Drops every pending hand-over without reporting.
    void cancelPendingPayment() { handOvers_.clear(); }
    // True while any hand-over waits for its result.
    bool isPaymentPending() const { return !handOvers_.empty(); }
    bool isHandOverPending(uint64_t handOver) const;

    // The order number an order or result text names ("out_trade_no"), or "".
    static std::string tradeNumberOf(const std::string& text) { return AmbrepaySDK::tradeNumberOf(text); }

private:
    struct HandOver {
        uint64_t id = 0;
        uint64_t payWay = 0;
        std::string order;  // the signed order text as handed to the SDK
        Block block;
    };
    void Ambrepay(const HandOver& handOver);
    // Takes the hand-over off the list and reports the result to it.
    void finish(uint64_t handOver, const Value& result);
    static void report(const HandOver& handOver, const Value& result);

    Value ambrepayResultDic_;
    std::vector<HandOver> handOvers_;  // pending, oldest first
    uint64_t nextHandOver_ = 1;
};
