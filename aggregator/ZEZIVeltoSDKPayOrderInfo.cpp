/*
 * Turns order fields into text as they are set, creates orders for whichever class is asked, and
 * prints an order for the logs. Registration makes the factory callable by name.
 */
#include "aggregator/ZEZIVeltoSDKPayOrderInfo.h"

#include "aggregator/VeltoSDKText.h"
#include "platform/foundation/Format.h"

using VeltoSDKText::textForm;

void ZEZIVeltoSDKPayOrderInfo::setGoodsID(Value v) { goodsID_ = Value(textForm(v)); }
void ZEZIVeltoSDKPayOrderInfo::setProductName(Value v) { productName_ = Value(textForm(v)); }
void ZEZIVeltoSDKPayOrderInfo::setCpOrderID(Value v) { cpOrderID_ = Value(textForm(v)); }
// Null is tested first, so it never reaches the text conversion.
void ZEZIVeltoSDKPayOrderInfo::setQuantifier(Value v) { quantifier_ = v.isNull() ? Value("") : Value(textForm(v)); }

std::shared_ptr<ZEZIVeltoSDKPayOrderInfo> ZEZIVeltoSDKPayOrderInfo::info(rt::ReceivingClass cls) {
    return rt::makeInstance<ZEZIVeltoSDKPayOrderInfo>(cls);
}

std::string ZEZIVeltoSDKPayOrderInfo::description() const {
    return NSStringWithFormat(
        "订单信息：\n商品ID:%@\n商品名称:%@\ncp订单ID:%@\n数量:%lu\n总价:%.2f\n回调地址:%@\n扩展参数:%@", goodsID(),
        productName(), cpOrderID(), count(), amount(), callbackUrl(), extrasParams());
}

// The cast picks the overload that takes a class; without it the name is ambiguous.
RT_REGISTER(ZEZIVeltoSDKPayOrderInfo,
            RT_CLASS_OP("info", static_cast<std::shared_ptr<ZEZIVeltoSDKPayOrderInfo> (*)(rt::ReceivingClass)>(
                                    &ZEZIVeltoSDKPayOrderInfo::info)));
RT_CLASS_DEFINED(ZEZIVeltoSDKPayOrderInfo)
