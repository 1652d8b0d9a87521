/*
 * Turns the outcome of a channel init, login, logout or recharge into a notification and posts it.
 * A factory returns a record with default values in state 1 (2 for a logout); the caller sets
 * state and fields, and post() then asks the record's virtual methods for name and user info. The
 * state picks the error code, the text and, for logins, the notification name. Writer and reader
 * share one set of key constants: each getNotifyDic goes through a UserInfo struct, whose read()
 * takes the same dictionary apart again.
 */
#include "aggregator/ZEZIVeltoChannelNotifyInfo.h"

#include "aggregator/VeltoSDKText.h"
#include "platform/dispatch/NSNotificationCenter.h"

namespace {

// The report keys, for the records that write them and the core that reads them.
constexpr const char* kErrorKey = "error";
// These texts are the contract between dictionary() and read(); use the constant on both sides, or
// a field is written under one key and looked up under another.
constexpr const char* kNotifyMsgKey = "msg";
constexpr const char* kUserIdKey = "userId";
constexpr const char* kSessionIdKey = "sessionId";
constexpr const char* kExtInfoKey = "extInfo";
constexpr const char* kNotifyOrderIdKey = "orderId";
constexpr const char* kNotifyCpOrderIdKey = "cpOrderId";
constexpr const char* kNotifySdkOrderIdKey = "sdkOrderId";
constexpr const char* kNotifyExtraParamsKey = "extraParams";

}  // namespace

// The loop does no nil check of its own; it relies on Value::set to leave the key out for a nil
// value.
Value ZEZIVeltoChannelNotifyInfo::userInfoDictionary(std::initializer_list<std::pair<const char*, Value>> entries) {
    Value dic = Value::mutableDictionary();
    for (const auto& [key, value] : entries) dic.set(key, value);
    return dic;
}

Value ZEZIVeltochannelInitNotifyInfo::UserInfo::dictionary() const {
    // The error is wrapped as an integer value, so it is written even when it is 0, while a nil
    // msg disappears.
    return userInfoDictionary({{kErrorKey, Value(error)}, {kNotifyMsgKey, msg}});
}

ZEZIVeltochannelInitNotifyInfo::UserInfo ZEZIVeltochannelInitNotifyInfo::UserInfo::read(const Value& userInfo) {
    // The braces fill the struct by position, so the order here must follow the declaration:
    // error, then msg.
    return {userInfo[kErrorKey].integerValue(), userInfo[kNotifyMsgKey]};
}

Value ZEZIVeltoChanneLoginNotifyInfo::UserInfo::dictionary() const {
    return userInfoDictionary({{kErrorKey, Value(error)},
                               {kNotifyMsgKey, msg},
                               {kUserIdKey, userId},
                               {kSessionIdKey, sessionId},
                               {kExtInfoKey, extInfo}});
}

ZEZIVeltoChanneLoginNotifyInfo::UserInfo ZEZIVeltoChanneLoginNotifyInfo::UserInfo::read(const Value& userInfo) {
    // Filled by position again. A logout dictionary holds just "error" and "msg", so the last
    // three fields come back nil.
    return {userInfo[kErrorKey].integerValue(), userInfo[kNotifyMsgKey], userInfo[kUserIdKey], userInfo[kSessionIdKey],
            userInfo[kExtInfoKey]};
}

// The entries are in a different order from the struct's fields, which does no harm because each
// is written under its own key.
Value ZEZIVeltoChannelRechargeNotiInfo::UserInfo::dictionary() const {
    return userInfoDictionary({{kNotifyMsgKey, msg},
                               {kNotifyOrderIdKey, orderId},
                               {kNotifyCpOrderIdKey, cpOrderId},
                               {kNotifySdkOrderIdKey, sdkOrderId},
                               {kErrorKey, Value(error)},
                               {kNotifyExtraParamsKey, extraParams}});
}

ZEZIVeltoChannelRechargeNotiInfo::UserInfo ZEZIVeltoChannelRechargeNotiInfo::UserInfo::read(const Value& userInfo) {
    // The five fields after error share the type Value, so swapping two here would still compile
    // and would exchange, say, orderId and cpOrderId. Keep the declaration order.
    return {userInfo[kErrorKey].integerValue(), userInfo[kNotifyMsgKey],        userInfo[kNotifyOrderIdKey],
            userInfo[kNotifyCpOrderIdKey],      userInfo[kNotifySdkOrderIdKey], userInfo[kNotifyExtraParamsKey]};
}

void ZEZIVeltoChannelNotifyInfo::post() const {
    // Both calls are virtual and run at posting time, so state and fields must be set before
    // post(). The base class itself would post under an empty name.
    NSNotificationCenter::defaultCenter()->postNotificationName(getNotifyName(), Value(), getNotifyDic());
}

std::shared_ptr<ZEZIVeltochannelInitNotifyInfo> ZEZIVeltochannelInitNotifyInfo::info() {
    auto r = make<ZEZIVeltochannelInitNotifyInfo>();
    // State 1 means success, so a caller that reports a failed init must change it before posting.
    r->setState(1);
    r->setMessage("init message");
    return r;
}

Value ZEZIVeltochannelInitNotifyInfo::getNotifyDic() const {
    // The texts are fixed per outcome and message() is not read here. State 0, for example, gives
    // "error" -1 and "channel init fail".
    if (state() == 1) return UserInfo{0, "channel init success"}.dictionary();
    return UserInfo{-1, "channel init fail"}.dictionary();
}

std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo> ZEZIVeltoChanneLoginNotifyInfo::info() {
    auto r = make<ZEZIVeltoChanneLoginNotifyInfo>();
    r->setState(1);
    // The texts start empty, not nil; getNotifyDic filters empty ones out, so an unset id adds no
    // key.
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
    // Uses the same test as getNotifyDic: state 1 is a login and any other value a logout. Change
    // both together, or the name and the body of one notification disagree.
    return state() == 1 ? kZeziQCLoginNotification : kZeziQCLogoutNotification;
}

Value ZEZIVeltoChanneLoginNotifyInfo::getNotifyDic() const {
    if (state() != 1) return UserInfo{0, "logout"}.dictionary();
    UserInfo info{0, "login success"};
    // With uid "u-1" and an empty session id, the result has "error", "msg" and "userId" but no
    // "sessionId". The nick is not part of the report.
    if (VeltoSDKText::isNonEmptyText(uid())) info.userId = uid();
    if (VeltoSDKText::isNonEmptyText(sessionId())) info.sessionId = sessionId();
    return info.dictionary();
}

std::shared_ptr<ZEZIVeltoChannelRechargeNotiInfo> ZEZIVeltoChannelRechargeNotiInfo::info() {
    auto r = make<ZEZIVeltoChannelRechargeNotiInfo>();
    r->setState(1);
    // Empty texts are not nil, so an id that nobody sets is still reported as "". Setting an id to
    // nil is what removes its key.
    r->setVeltoSDKOrderID("");
    r->setCpOrderID("");
    r->setChannelSDKOrderID("");
    r->setMessage("recharge message");
    return r;
}

Value ZEZIVeltoChannelRechargeNotiInfo::getNotifyDic() const {
    UserInfo info;
    // State 1 gives 0, state 2 gives -32, and anything else, such as 0 or 3, gives -31. The
    // message does not depend on the state.
    info.error = state() == 1 ? 0 : state() == 2 ? -32 : -31;
    info.msg = message();
    info.orderId = veltoSDKOrderID();
    info.cpOrderId = cpOrderID();
    info.sdkOrderId = channelSDKOrderID();
    return info.dictionary();
}

// The factories below are registered under text names such as "zhuxiaoInfo"; renaming the C++
// function does not change the text, so callers by name keep using the old one.
RT_REGISTER(ZEZIVeltoChannelNotifyInfo);
RT_CLASS_DEFINED(ZEZIVeltoChannelNotifyInfo)
RT_REGISTER(ZEZIVeltochannelInitNotifyInfo, RT_CLASS_OP("info", &ZEZIVeltochannelInitNotifyInfo::info),
            RT_CLASS_OP("successInfo", &ZEZIVeltochannelInitNotifyInfo::successInfo));
RT_CLASS_DEFINED(ZEZIVeltochannelInitNotifyInfo)
RT_REGISTER(ZEZIVeltoChanneLoginNotifyInfo, RT_CLASS_OP("info", &ZEZIVeltoChanneLoginNotifyInfo::info),
            RT_CLASS_OP("zhuxiaoInfo", &ZEZIVeltoChanneLoginNotifyInfo::zhuxiaoInfo));
RT_CLASS_DEFINED(ZEZIVeltoChanneLoginNotifyInfo)
RT_REGISTER(ZEZIVeltoChannelRechargeNotiInfo, RT_CLASS_OP("info", &ZEZIVeltoChannelRechargeNotiInfo::info));
RT_CLASS_DEFINED(ZEZIVeltoChannelRechargeNotiInfo)
