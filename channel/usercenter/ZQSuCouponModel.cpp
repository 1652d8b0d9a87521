/*
 * Turns one server row into a coupon model, with display texts read through textValue and cid and
 * remain_counts kept in the kind they came in.
 */
#include "channel/usercenter/ZQSuCouponModel.h"

#include "channel/core/NSString+URLEncode.h"

std::shared_ptr<ZQSuCouponModel> ZQSuCouponModel::withRow(const Value& row) {
    if (!row.isDictionary()) return nullptr;
    auto model = make<ZQSuCouponModel>();
    auto text = [&](const char* key) { return NSString_URLEncode::textValue(row[key]); };
    // The number 5 stays a number and "5" a string; null, a list or a dictionary becomes no value.
    auto number = [&](const char* key) { return row[key].isNumber() || row[key].isString() ? row[key] : Value(); };
    model->setGamename(text("gamename"));
    model->setTime(text("time"));
    model->setCid(number("cid"));
    model->setCoupon_money(text("coupon_money"));
    model->setPay_money(text("pay_money"));
    model->setIs_get(text("is_get"));
    model->setEnd_time(text("end_time"));
    model->setCondition(text("condition"));
    model->setRemain_counts(number("remain_counts"));
    return model;
}

// No value counts as not claimed.
bool ZQSuCouponModel::isGet() const { return is_get() && is_get().boolValue(); }

RT_REGISTER(ZQSuCouponModel);
RT_CLASS_DEFINED(ZQSuCouponModel)
