#include "aggregator/ZEZIVeltoChannelNotifyInfo.h"

#include "aggregator/VeltoSDKText.h"
#include "platform/dispatch/NSNotificationCenter.h"

void ZEZIVeltoChannelNotifyInfo::post() const {
    NSNotificationCenter::defaultCenter()->postNotificationName(getNotifyName(), Value(), getNotifyDic());
}

std::shared_ptr<ZEZIVeltochannelInitNotifyInfo> ZEZIVeltochannelInitNotifyInfo::info() {
    auto r = make<ZEZIVeltochannelInitNotifyInfo>();
    r->setState(1);
    r->setMessage("init message");
    return r;
}

Value ZEZIVeltochannelInitNotifyInfo::getNotifyDic() const {
    if (state() == 1) return Value::mutableDictionary({{"error", 0}, {"msg", "channel init success"}});
    return Value::mutableDictionary({{"error", -1}, {"msg", "channel init fail"}});
}

std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo> ZEZIVeltoChanneLoginNotifyInfo::info() {
    auto r = make<ZEZIVeltoChanneLoginNotifyInfo>();
    r->setState(1);
    r->setUid("");
    r->setUserNick("");
    r->setSessionId("");
    return r;
}

std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo> ZEZIVeltoChanneLoginNotifyInfo::zhuxiaoInfo() {
    auto r = info();
    r->setState(2);
    return r;
}

std::string ZEZIVeltoChanneLoginNotifyInfo::getNotifyName() const {
    return state() == 1 ? kZeziQCLoginNotification : kZeziQCLogoutNotification;
}

Value ZEZIVeltoChanneLoginNotifyInfo::getNotifyDic() const {
    if (state() != 1) return Value::mutableDictionary({{"error", 0}, {"msg", "logout"}});
    Value dic = Value::mutableDictionary({{"error", 0}, {"msg", "login success"}});
    if (VeltoSDKText::isNonEmptyText(uid())) dic.set("userId", uid());
    if (VeltoSDKText::isNonEmptyText(sessionId())) dic.set("sessionId", sessionId());
    return dic;
}

std::shared_ptr<ZEZIVeltoChannelRechargeNotiInfo> ZEZIVeltoChannelRechargeNotiInfo::info() {
    auto r = make<ZEZIVeltoChannelRechargeNotiInfo>();
    r->setState(1);
    r->setVeltoSDKOrderID("");
    r->setCpOrderID("");
    r->setChannelSDKOrderID("");
    r->setMessage("recharge message");
    return r;
}

Value ZEZIVeltoChannelRechargeNotiInfo::getNotifyDic() const {
    Value dic = Value::mutableDictionary();
    dic.set("msg", message());
    dic.set("orderId", veltoSDKOrderID());
    dic.set("cpOrderId", cpOrderID());
    dic.set("sdkOrderId", channelSDKOrderID());
    dic.set("error", state() == 1 ? 0 : state() == 2 ? -32 : -31);
    return dic;
}

RT_REGISTER(ZEZIVeltoChannelNotifyInfo);
RT_REGISTER(ZEZIVeltochannelInitNotifyInfo, RT_CLASS_OP("info", &ZEZIVeltochannelInitNotifyInfo::info),
            RT_CLASS_OP("successInfo", &ZEZIVeltochannelInitNotifyInfo::successInfo));
RT_REGISTER(ZEZIVeltoChanneLoginNotifyInfo, RT_CLASS_OP("info", &ZEZIVeltoChanneLoginNotifyInfo::info),
            RT_CLASS_OP("zhuxiaoInfo", &ZEZIVeltoChanneLoginNotifyInfo::zhuxiaoInfo));
RT_REGISTER(ZEZIVeltoChannelRechargeNotiInfo, RT_CLASS_OP("info", &ZEZIVeltoChannelRechargeNotiInfo::info));
