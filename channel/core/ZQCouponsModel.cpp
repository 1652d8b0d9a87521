#include "channel/core/ZQCouponsModel.h"

#include "platform/foundation/Format.h"

std::shared_ptr<ZQCouponsModel> ZQCouponsModel::initWithDictionary(const Value& d) {
    auto m = make<ZQCouponsModel>();
    auto text = [](const Value& v) { return Value(NSStringWithFormat("%@", v)); };
    m->setGamename(d["gamename"]);
    m->setCid(text(d["cid"]));
    m->setCoupon_name(d["coupon_name"]);
    m->setPay_money(text(d["pay_money"]));
    m->setCoupon_money(text(d["coupon_money"]));
    m->setAv_time(d["av_time"]);
    m->setAv(d["av"]);
    m->setGid(d["gid"]);
    return m;
}

RT_REGISTER(ZQCouponsModel, RT_CLASS_OP("initWithDictionary:", &ZQCouponsModel::initWithDictionary));
