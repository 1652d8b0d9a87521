// ZQPayPlug: hands a signed order to the payment SDK and turns the payment
// result into one callback for the screen that started the payment.
//
// A screen sets `payWay` and `ambrepayInfo` and calls doPay:. The result
// comes back through the app's return URL (QuorinSDK's open-URL entry points
// pass it to setAmbrepayResultDic:), or through the payment SDK's own
// callback for a result that ends inside it (a refusal, a gateway failure,
// the H5 cashier), and only while a payment is pending: the plug reports
// once, then drops its callback, so a replayed return URL or a second result
// cannot report a payment twice. Both are logged by their status only.
//
// Threads: main thread.
#pragma once

#include <functional>
#include <memory>

#include "channel/core/ZQBaseResponse.h"
#include "platform/runtime/Object.h"

class ZQPayPlug : public NSObject {
    RT_CLASS(ZQPayPlug, NSObject)

    // (pay way, message, error or absent)
    using Block = std::function<void(uint64_t payWay, const Value& message, const Value& error)>;

    // 0: Ambrepay, the only way this plug handles.
    RT_PROPERTY(uint64_t, payWay, setPayWay)
    RT_PROPERTY(std::shared_ptr<AmbrepayInfo>, ambrepayInfo, setAmbrepayInfo)

    static std::shared_ptr<ZQPayPlug> sharedInstance();

    // Keeps the callback; for pay way 0 starts the payment.
    void doPay(Block block);
    void Ambrepay();
    // The return scheme: "QuorinAmbrePayScheme" + the game id.
    static std::string returnScheme();

    Value ambrepayResultDic() const { return ambrepayResultDic_; }
    // Stores the result and reports it to the pending payment, if any.
    void setAmbrepayResultDic(const Value& result);
    RT_PROPERTY_ACCESSORS(ambrepayResultDic, ambrepayResultDic, setAmbrepayResultDic,
                          rt::objectTypeCode("NSDictionary"))

    const Block& block() const { return block_; }
    // Drops the pending payment's callback without reporting (a pay screen
    // that closed).
    void cancelPendingPayment() { block_ = nullptr; }
    // True from doPay: until the result has been reported.
    bool isPaymentPending() const { return static_cast<bool>(block_); }

private:
    Value ambrepayResultDic_;
    Block block_;
};
