/*
 * Turns an order into a numbered entry in handOvers_ and later matches a wallet answer to that
 * entry. The SDK callback already knows its number, while setAmbrepayResultDic() has to find it
 * from the result text. Both routes meet in finish(), whose removal from the list makes a second
 * answer harmless, and report() then translates the status for the block. An entry must be listed
 * before its payment starts, or an early answer would find nobody.
 */
#include "channel/core/ZQPayPlug.h"

#include <algorithm>

#include "channel/core/NSDictionary+Log.h"
#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQAmbrepayService.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/NeverDestroyed.h"

std::shared_ptr<ZQPayPlug> ZQPayPlug::sharedInstance() {
    static NeverDestroyed<std::shared_ptr<ZQPayPlug>> shared(make<ZQPayPlug>());
    return *shared;
}

std::string ZQPayPlug::returnScheme() {
    return NSStringWithFormat("QuorinAmbrePayScheme%@", ShareVale::sharedInstance()->gameID());
}

// The entry is listed before Ambrepay() runs because the SDK may answer during the call. The local
// copy is passed on, since such an answer can erase from the vector and leave a reference into it
// dangling.
uint64_t ZQPayPlug::doPay(Block block) {
    HandOver handOver;
    handOver.id = nextHandOver_++;
    handOver.payWay = payWay();
    Value order = NSString_URLEncode::textValue(ambrepayInfo() ? ambrepayInfo()->signStr() : Value());
    handOver.order = order ? order.str().str() : "";
    handOver.block = std::move(block);
    handOvers_.push_back(handOver);
    if (handOver.payWay == 0) Ambrepay(handOver);
    return handOver.id;
}

// The callback captures just the number, so an answer after cancelHandOver() finds no entry and
// ends in finish() without effect.
void ZQPayPlug::Ambrepay(const HandOver& handOver) {
    const uint64_t id = handOver.id;
    ZQAmbrepayService::current()->payOrderFromSchemeCallback(handOver.order, returnScheme(), [id](const Value& result) {
        NSLog("回调 = %@", NSDictionary_Log::descriptionWithLocale(NSObject_ZQPayAPI::statusKeysOf(result)));
        // Ended inside the payment SDK: the answer of this hand-over's order.
        sharedInstance()->finish(id, result);
    });
}

bool ZQPayPlug::isHandOverPending(uint64_t handOver) const {
    return std::ranges::any_of(handOvers_, [&](const HandOver& h) { return h.id == handOver; });
}

void ZQPayPlug::cancelHandOver(uint64_t handOver) {
    std::erase_if(handOvers_, [&](const HandOver& h) { return h.id == handOver; });
}

// The entry stays listed, since the closing result still has to find it. One already answered or
// cancelled is no longer there, so nothing is asked of the SDK.
void ZQPayPlug::leaveHandOver(uint64_t handOver) {
    auto it = std::ranges::find_if(handOvers_, [&](const HandOver& h) { return h.id == handOver; });
    if (it == handOvers_.end() || it->payWay != 0) return;
    ZQAmbrepayService::current()->closeCashierForOrder(it->order);
}

void ZQPayPlug::setAmbrepayResultDic(const Value& result) {
    rtWillSet("ambrepayResultDic");
    ambrepayResultDic_ = result;
    rtDidSet("ambrepayResultDic");
    if (handOvers_.empty()) return;
    const Value text = result.isDictionary() ? result["result"] : Value();
    const std::string named = text.isString() ? tradeNumberOf(text.str().str()) : std::string();
    if (named.empty()) {
        // The wallet answers the last order it was given; the payment SDK
        // told every earlier one it was replaced.
        finish(handOvers_.back().id, result);
        return;
    }
    for (const HandOver& h : handOvers_)
        if (tradeNumberOf(h.order) == named) {
            // finish() erases from the vector being walked, so the loop must end here and not
            // touch h again.
            finish(h.id, result);
            return;
        }
    NSLog("ZQPayPlug: a result for an order nobody waits for; ignored");
}

void ZQPayPlug::finish(uint64_t id, const Value& result) {
    auto it = std::ranges::find_if(handOvers_, [&](const HandOver& h) { return h.id == id; });
    if (it == handOvers_.end()) return;  // reported already, or dropped
    // Moved out and erased before the block runs: the block may call doPay() again, and it already
    // sees this hand-over as no longer pending.
    HandOver handOver = std::move(*it);
    handOvers_.erase(it);
    report(handOver, result);
}

void ZQPayPlug::report(const HandOver& handOver, const Value& result) {
    const Block& block = handOver.block;
    Value statusValue = result.isDictionary() ? result["resultStatus"] : Value();
    // The status may arrive as text or as another kind, such as a number; both become text, so one
    // comparison with "9000" or "6001" serves.
    std::string status =
        statusValue.isString() ? statusValue.str().str() : (statusValue ? statusValue.description() : std::string());
    if (status == "9000") {
        if (block) block(handOver.payWay, Value("充值成功"), Value());
        return;
    }
    Value memo = result.isDictionary() ? result["memo"] : Value();
    Value info = memo ? Value::dictionary({{"ErrorInfo", memo}}) : Value();
    // The error carries the wallet's own status as its code: "6001" becomes 6001.
    int64_t code = Value(status).integerValue();
    if (status == "6001") {
        if (block) block(handOver.payWay, Value("取消充值"), Value::error("支付失败,用户取消支付", code, info));
        return;
    }
    if (block) block(handOver.payWay, Value("充值失败"), Value::error("支付失败", code, info));
}

RT_REGISTER(ZQPayPlug, RT_CLASS_OP("sharedInstance", &ZQPayPlug::sharedInstance));
RT_CLASS_DEFINED(ZQPayPlug)
