#include "channel/core/ZQPayPlug.h"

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

void ZQPayPlug::doPay(Block block) {
    block_ = std::move(block);
    if (payWay() == 0) Ambrepay();
}

void ZQPayPlug::Ambrepay() {
    Value order = NSString_URLEncode::textValue(ambrepayInfo() ? ambrepayInfo()->signStr() : Value());
    ZQAmbrepayService::current()->payOrderFromSchemeCallback(
        order ? order.str().str() : "", returnScheme(), [](const Value& result) {
            NSLog("回调 = %@", NSDictionary_Log::descriptionWithLocale(NSObject_ZQPayAPI::statusKeysOf(result)));
            // A result that ends inside the payment SDK (a refusal, a gateway
            // failure, the H5 cashier) reaches the screen as a wallet's does.
            sharedInstance()->setAmbrepayResultDic(result);
        });
}

void ZQPayPlug::setAmbrepayResultDic(const Value& result) {
    rtWillSet("ambrepayResultDic");
    ambrepayResultDic_ = result;
    rtDidSet("ambrepayResultDic");
    Value statusValue = result["resultStatus"];
    std::string status =
        statusValue.isString() ? statusValue.str().str() : (statusValue ? statusValue.description() : std::string());
    Block block = std::move(block_);
    block_ = nullptr;
    if (status == "9000") {
        if (block) block(payWay(), Value("充值成功"), Value());
        return;
    }
    Value memo = result["memo"];
    Value info = memo ? Value::dictionary({{"ErrorInfo", memo}}) : Value();
    int64_t code = Value(status).integerValue();
    if (status == "6001") {
        if (block) block(payWay(), Value("取消充值"), Value::error("支付失败,用户取消支付", code, info));
        return;
    }
    if (block) block(payWay(), Value("充值失败"), Value::error("支付失败", code, info));
}

RT_REGISTER(ZQPayPlug, RT_CLASS_OP("sharedInstance", &ZQPayPlug::sharedInstance));
