// ZEZIVeltoChannelCooperater: the channel adapter's state: the channel login
// in effect and its identity, the configuration handed over at init, and the
// payment in progress.
//
// userId, userNick and sessionId follow the last login record: the success's
// values, empty texts after a logout, nil before the first login.
//
// One shared instance; main thread only.
#pragma once

#include <memory>

#include "aggregator/ZEZIVeltoChannelNotifyInfo.h"
#include "aggregator/ZEZIVeltoProductInfo.h"
#include "aggregator/ZEZIVeltoRoleInfo.h"
#include "platform/runtime/Object.h"

class ZEZIVeltoChannelCooperater : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoChannelCooperater, NSObject)
    RT_PROPERTY(bool, isLogin, setIsLogin)
    RT_PROPERTY(bool, isOnLogin, setIsOnLogin)
    RT_PROPERTY(Value, channelCfgDic, setChannelCfgDic)
    RT_PROPERTY_COPY(orderId, setOrderId, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(userExtInfo, setUserExtInfo)
    RT_PROPERTY(std::shared_ptr<ZEZIVeltoProductInfo>, productInfo, setProductInfo)
    RT_PROPERTY(std::shared_ptr<ZEZIVeltoRoleInfo>, roleInfo, setRoleInfo)
    RT_PROPERTY_COPY(userId, setUserId, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(userNick, setUserNick, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sessionId, setSessionId, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, userDict, setUserDict, rt::objectTypeCode("NSMutableDictionary"))
    RT_PROPERTY(Value, payDict, setPayDict, rt::objectTypeCode("NSMutableDictionary"))

public:
    static std::shared_ptr<ZEZIVeltoChannelCooperater> defaultCooperater();
    static void resetSharedInstanceForTesting();

    ZEZIVeltoChannelCooperater();
    // Does nothing (the adapter observes nothing).
    void addNotifications() {}

    // State 1 sets isLogin, state 2 clears it, any other state changes
    // nothing; then the record's identity is kept and its notification posted
    // on the calling thread.
    void loginStateChange(const std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo>& info);
    // Keeps a login record's identity; isLogin = its state is 1.
    void updateLoginInfo(const std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo>& info);

    // The four orientation flags as a mask: all four "0" give 30; else each
    // flag "1" adds 2 (portrait), 4 (upside down), 16 (home left), 8 (home right).
    static int64_t intValueToInterfaceOrientationMask(const Value& configuration);
    // 3 when the mask holds a landscape bit (8 or 16), else 1 for portrait (2),
    // else 2 for upside down (4), else 3.
    static int64_t interfaceOrientationMaskToInterfaceOrientation(int64_t mask);
    // How many of the bits 2, 4, 8 and 16 are set.
    static int64_t countOfUIinterfaceOrientationMask(int64_t mask);
};
