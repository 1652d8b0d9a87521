// ZQCouponsModel: one coupon row of the pay screen's coupon list. Every
// member holds the reply's value as text (a number as its decimal text);
// one the reply leaves out or sends as null is absent. Main thread.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class ZQCouponsModel : public NSObject {
    RT_CLASS_DECLARED(ZQCouponsModel, NSObject)
    RT_PROPERTY_COPY(gamename, setGamename, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(cid, setCid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(coupon_name, setCoupon_name, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(pay_money, setPay_money, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(coupon_money, setCoupon_money, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(av_time, setAv_time, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(av, setAv, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(gid, setGid, rt::objectTypeCode("NSString"))

    static std::shared_ptr<ZQCouponsModel> initWithDictionary(const Value& dictionary);
};
