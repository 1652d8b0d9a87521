// ZEZIVeltoProductInfo: the product of a payment as the aggregator hands it to
// its channel adapter, built field by field from the game's order; the
// product order id is the game's own order id. Amounts are doubles (the
// channel's money text is "%.2f" of the amount).
//
// A plain record; used on the main thread.
#pragma once

#include <cstdint>

#include "platform/runtime/Object.h"

class ZEZIVeltoProductInfo : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoProductInfo, NSObject)
    RT_PROPERTY_COPY(goodsID, setGoodsID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(productName, setProductName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(productOrderID, setProductOrderID, rt::objectTypeCode("NSString"))
    RT_PROPERTY(int64_t, count, setCount)
    RT_PROPERTY(double, amount, setAmount)
    RT_PROPERTY_COPY(callbackUrl, setCallbackUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(extrasParams, setExtrasParams, rt::objectTypeCode("NSString"))
    RT_PROPERTY(double, price, setPrice)
    RT_PROPERTY_COPY(quantifier, setQuantifier, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(productDesc, setProductDesc, rt::objectTypeCode("NSString"))
};
