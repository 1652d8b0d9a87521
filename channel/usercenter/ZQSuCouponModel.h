// ZQSuCouponModel: one discount coupon of the coupon centre and of the
// player's own coupons, from a row of "Sdkdetailxiaov2/couponlists" or
// "Sdkhomexiao/mycoupon" (the keys are the property names). Texts may come
// as numbers and are kept as their text; a value of the wrong kind is kept
// as no value.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class ZQSuCouponModel : public NSObject {
    RT_CLASS_DECLARED(ZQSuCouponModel, NSObject)
    RT_PROPERTY(Value, gamename, setGamename)
    RT_PROPERTY(Value, time, setTime)
    RT_PROPERTY(Value, cid, setCid)
    RT_PROPERTY(Value, coupon_money, setCoupon_money)
    RT_PROPERTY(Value, pay_money, setPay_money)
    RT_PROPERTY(Value, is_get, setIs_get)
    RT_PROPERTY(Value, end_time, setEnd_time)
    RT_PROPERTY(Value, condition, setCondition)
    RT_PROPERTY(Value, remain_counts, setRemain_counts)

public:
    // Null for a row that is no dictionary.
    static std::shared_ptr<ZQSuCouponModel> withRow(const Value& row);
    // The sub-account has claimed it ("is_get" reads as true).
    bool isGet() const;
};
