// The page's records: a role report (TQRoleResult) and an order (TQPayResult),
// both filled from the page's JSON objects by MPModel, and the shell's user
// record (TQUserInfo) whose user id the API calls send.
//
// Every field is a text kept in a Value, so that a field the page left out
// (nil) and one it sent as null stay apart. Both records take one extra key,
// "xinServerId", through the undefined-key entry (the bridge stores the page's
// "newServerId" that way); other unknown keys are ignored without a log line.
//
// Main thread only.
#pragma once

#include "platform/foundation/NSCoder.h"
#include "shell/MPModel.h"

#define TQ_TEXT(name, setter) RT_PROPERTY_COPY(name, setter, rt::objectTypeCode("NSString"))

class TQRoleResult : public MPModel {
    RT_CLASS(TQRoleResult, MPModel)
    TQ_TEXT(Balance, setBalance)
    TQ_TEXT(FightingCapacity, setFightingCapacity)
    TQ_TEXT(PartyName, setPartyName)
    TQ_TEXT(Reincarnation, setReincarnation)
    TQ_TEXT(RoleCTime, setRoleCTime)
    TQ_TEXT(RoleId, setRoleId)
    TQ_TEXT(RoleLevel, setRoleLevel)
    TQ_TEXT(RoleName, setRoleName)
    TQ_TEXT(RoleVip, setRoleVip)
    TQ_TEXT(ServerId, setServerId)
    TQ_TEXT(gameName, setGameName)
    TQ_TEXT(ServerName, setServerName)
    TQ_TEXT(UploadType, setUploadType)
    TQ_TEXT(account, setAccount)
    TQ_TEXT(isCreateRole, setIsCreateRole)
    TQ_TEXT(sex, setSex)
    TQ_TEXT(isLogin, setIsLogin)
    TQ_TEXT(gameId, setGameId)
    TQ_TEXT(profession, setProfession)
    TQ_TEXT(xinServerId, setXinServerId)

    void setValueForUndefinedKey(const Value& value, std::string_view key) override;
    static std::shared_ptr<TQRoleResult> withDictionary(const Value& dictionary) {
        return std::static_pointer_cast<TQRoleResult>(initWithDictionary(staticClass(), dictionary));
    }
};

class TQPayResult : public MPModel {
    RT_CLASS(TQPayResult, MPModel)
    TQ_TEXT(gameId, setGameId)
    TQ_TEXT(Money, setMoney)
    TQ_TEXT(PartyName, setPartyName)
    TQ_TEXT(ProductCount, setProductCount)
    TQ_TEXT(ProductDec, setProductDec)
    TQ_TEXT(ProductId, setProductId)
    TQ_TEXT(ProductName, setProductName)
    TQ_TEXT(RoleId, setRoleId)
    TQ_TEXT(RoleLevel, setRoleLevel)
    TQ_TEXT(RoleName, setRoleName)
    TQ_TEXT(RoleVip, setRoleVip)
    TQ_TEXT(ServerId, setServerId)
    TQ_TEXT(ServerName, setServerName)
    TQ_TEXT(account, setAccount)
    TQ_TEXT(ExtInfo, setExtInfo)
    TQ_TEXT(CurrencyName, setCurrencyName)
    TQ_TEXT(Balance, setBalance)
    TQ_TEXT(ExchangeRate, setExchangeRate)
    TQ_TEXT(payWayId, setPayWayId)
    TQ_TEXT(xinServerId, setXinServerId)

    void setValueForUndefinedKey(const Value& value, std::string_view key) override;
    static std::shared_ptr<TQPayResult> withDictionary(const Value& dictionary) {
        return std::static_pointer_cast<TQPayResult>(initWithDictionary(staticClass(), dictionary));
    }
};

// The shell's user. Only userId is used; it is set after each login check.
// Stored (by save) as a keyed archive under "userinfo" in the user defaults.
class TQUserInfo : public NSObject, public NSCoding {
    RT_CLASS(TQUserInfo, NSObject)
    TQ_TEXT(userId, setUserId)
    TQ_TEXT(mobile, setMobile)
    TQ_TEXT(passWord, setPassWord)
    TQ_TEXT(token, setToken)
    TQ_TEXT(msgcode, setMsgcode)
    TQ_TEXT(username, setUsername)
    TQ_TEXT(hotVersion, setHotVersion)
    TQ_TEXT(isFrist, setIsFrist)

    // The process's user: the stored one when the defaults hold a readable one, else empty.
    static std::shared_ptr<TQUserInfo> sharedUser();
    // Tests only: forget the shared user (the next sharedUser reads the defaults again).
    static void resetSharedUserForTesting();
    void save();

    static bool supportsSecureCoding() { return true; }
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
};

#undef TQ_TEXT
