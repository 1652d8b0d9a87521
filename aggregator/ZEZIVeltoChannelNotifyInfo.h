// ZEZIVeltoChannelNotifyInfo: the channel adapter's result records, each
// building the name and user info of the notification the adapter posts to
// the aggregator core. A value that is nil leaves its key out; "error" values
// are integers.
//
//  - ZEZIVeltochannelInitNotifyInfo: "kZeziQCInitDidFinishedNotification";
//    state 1 "error" 0 "msg" "channel init success", else -1 "channel init fail".
//  - ZEZIVeltoChanneLoginNotifyInfo: state 1 "kZeziQCLoginNotification" with
//    "error" 0, "msg" "login success", "userId" and "sessionId" (each only when
//    not empty); any other state "kZeziQCLogoutNotification" with "error" 0,
//    "msg" "logout".
//  - ZEZIVeltoChannelRechargeNotiInfo: "kZeziQCRechargeResultNotification" with
//    "msg", "orderId", "cpOrderId", "sdkOrderId" and "error" 0 (state 1),
//    -32 (state 2) or -31 (any other state).
//
// Each record's user info is also a plain typed struct, `UserInfo`: the record
// writes its dictionary through it and the aggregator core reads the
// dictionary back through it, so that the keys are named in one place. A nil
// field leaves its key out; reading gives nil for an absent key and the
// integer value of "error" (0 when absent).
//
// Plain records; used on the main thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "platform/runtime/Object.h"

inline constexpr const char* kZeziQCInitDidFinishedNotification = "kZeziQCInitDidFinishedNotification";
inline constexpr const char* kZeziQCLoginNotification = "kZeziQCLoginNotification";
inline constexpr const char* kZeziQCLogoutNotification = "kZeziQCLogoutNotification";
inline constexpr const char* kZeziQCRealAuthNotification = "kZeziQCRealAuthNotification";
inline constexpr const char* kZeziQCRechargeResultNotification = "kZeziQCRechargeResultNotification";
inline constexpr const char* kZeziQCLeavedNotification = "kZeziQCLeavedNotification";
inline constexpr const char* kZeziQCPauseDidExitNotification = "kZeziQCPauseDidExitNotification";

class ZEZIVeltoChannelNotifyInfo : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoChannelNotifyInfo, NSObject)
    RT_PROPERTY(int64_t, state, setState)
    RT_PROPERTY_COPY(message, setMessage, rt::objectTypeCode("NSString"))

public:
    virtual std::string getNotifyName() const { return ""; }
    virtual Value getNotifyDic() const { return Value::mutableDictionary(); }
    // Posts getNotifyName with getNotifyDic and no object, on the calling thread.
    void post() const;
    // A mutable dictionary of `entries` in their order; a nil value leaves its key out.
    static Value userInfoDictionary(std::initializer_list<std::pair<const char*, Value>> entries);
};

class ZEZIVeltochannelInitNotifyInfo : public ZEZIVeltoChannelNotifyInfo {
    RT_CLASS_DECLARED(ZEZIVeltochannelInitNotifyInfo, ZEZIVeltoChannelNotifyInfo)

public:
    // "error", "msg" (the core reads only "error").
    struct UserInfo {
        int64_t error = 0;
        Value msg{};
        Value dictionary() const;
        static UserInfo read(const Value& userInfo);
    };
    // State 1, message "init message".
    static std::shared_ptr<ZEZIVeltochannelInitNotifyInfo> info();
    static std::shared_ptr<ZEZIVeltochannelInitNotifyInfo> successInfo() { return info(); }
    std::string getNotifyName() const override { return kZeziQCInitDidFinishedNotification; }
    Value getNotifyDic() const override;
};

class ZEZIVeltoChanneLoginNotifyInfo : public ZEZIVeltoChannelNotifyInfo {
    RT_CLASS_DECLARED(ZEZIVeltoChanneLoginNotifyInfo, ZEZIVeltoChannelNotifyInfo)
    RT_PROPERTY_COPY(uid, setUid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(userNick, setUserNick, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sessionId, setSessionId, rt::objectTypeCode("NSString"))

public:
    // "error", "msg", "userId", "sessionId", "extInfo" (no record fills
    // "extInfo"; the core merges its entries into the login result). A logout
    // carries only "error" and "msg".
    struct UserInfo {
        int64_t error = 0;
        Value msg{};
        Value userId{};
        Value sessionId{};
        Value extInfo{};
        Value dictionary() const;
        static UserInfo read(const Value& userInfo);
    };
    // State 1, the three texts empty.
    static std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo> info();
    // The same with state 2 (a logout).
    static std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo> zhuxiaoInfo();
    std::string getNotifyName() const override;
    Value getNotifyDic() const override;
};

class ZEZIVeltoChannelRechargeNotiInfo : public ZEZIVeltoChannelNotifyInfo {
    RT_CLASS_DECLARED(ZEZIVeltoChannelRechargeNotiInfo, ZEZIVeltoChannelNotifyInfo)
    RT_PROPERTY_COPY(veltoSDKOrderID, setVeltoSDKOrderID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(cpOrderID, setCpOrderID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(channelSDKOrderID, setChannelSDKOrderID, rt::objectTypeCode("NSString"))

public:
    // "msg", "orderId", "cpOrderId", "sdkOrderId", "error", "extraParams" (no
    // record fills "extraParams"; the core copies it on).
    struct UserInfo {
        int64_t error = 0;
        Value msg{};
        Value orderId{};
        Value cpOrderId{};
        Value sdkOrderId{};
        Value extraParams{};
        Value dictionary() const;
        static UserInfo read(const Value& userInfo);
    };
    // State 1, the three ids empty, message "recharge message".
    static std::shared_ptr<ZEZIVeltoChannelRechargeNotiInfo> info();
    std::string getNotifyName() const override { return kZeziQCRechargeResultNotification; }
    Value getNotifyDic() const override;
};
