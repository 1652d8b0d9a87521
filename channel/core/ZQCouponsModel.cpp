#include "channel/core/ZQCouponsModel.h"

#include "channel/core/NSString+URLEncode.h"

std::shared_ptr<ZQCouponsModel> ZQCouponsModel::initWithDictionary(const Value& d) {
    auto m = make<ZQCouponsModel>();
    // A member the reply leaves out (or sends as null) stays absent: never
    // the text "(null)", which would be shown and sent as an id.
    auto text = [](const Value& v) { return NSString_URLEncode::textValue(v); };
    m->setGamename(text(d["gamename"]));
    m->setCid(text(d["cid"]));
    m->setCoupon_name(text(d["coupon_name"]));
    m->setPay_money(text(d["pay_money"]));
    m->setCoupon_money(text(d["coupon_money"]));
    m->setAv_time(text(d["av_time"]));
    m->setAv(text(d["av"]));
    m->setGid(text(d["gid"]));
    return m;
}

RT_REGISTER(ZQCouponsModel, RT_CLASS_OP("initWithDictionary:", &ZQCouponsModel::initWithDictionary));
RT_CLASS_DEFINED(ZQCouponsModel)
