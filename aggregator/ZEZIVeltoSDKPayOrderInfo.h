// ZEZIVeltoSDKPayOrderInfo: the order the shell hands to the facade for a
// payment (goods, product, the shell's own order number as the game order id,
// count, amount, extra parameters).
//
// Amounts are kept as doubles, so a price of 0.1 travels as 0.1 (not as the
// nearest single-precision number). Goods id, product name and game order id
// store their text form; the callback URL, extra parameters and description
// keep what they are given; the quantifier stores "" for the null object.
//
// A plain record; used on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class ZEZIVeltoSDKPayOrderInfo : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoSDKPayOrderInfo, NSObject)
    // The order's total.
    RT_PROPERTY(double, amount, setAmount)
    // The unit price (filled by the facade when 0).
    RT_PROPERTY(double, price, setPrice)
    RT_PROPERTY(uint64_t, count, setCount)
    RT_PROPERTY(Value, callbackUrl, setCallbackUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, extrasParams, setExtrasParams, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, productDesc, setProductDesc, rt::objectTypeCode("NSString"))

public:
    Value goodsID() const { return goodsID_; }
    void setGoodsID(Value v);
    Value productName() const { return productName_; }
    void setProductName(Value v);
    Value cpOrderID() const { return cpOrderID_; }
    void setCpOrderID(Value v);
    Value quantifier() const { return quantifier_; }
    void setQuantifier(Value v);
    RT_PROPERTY_ACCESSORS(goodsID, goodsID, setGoodsID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(productName, productName, setProductName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(cpOrderID, cpOrderID, setCpOrderID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(quantifier, quantifier, setQuantifier, rt::objectTypeCode("NSString"))

    // A new, empty order.
    static std::shared_ptr<ZEZIVeltoSDKPayOrderInfo> info(rt::ReceivingClass cls);
    static std::shared_ptr<ZEZIVeltoSDKPayOrderInfo> info() { return info(staticClass()); }

    // "订单信息：\n商品ID:..." for the logs.
    std::string description() const override;

private:
    Value goodsID_, productName_, cpOrderID_, quantifier_;
};
