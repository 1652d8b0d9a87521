// ShareVale: the channel SDK's one shared state: the channel's identifiers
// (app, game and channel ids, device type, OS version, advertising id), the
// signed-in account and a few switches of the user centre.
//
// Storage per property: user defaults under "ZQ_" keys (each setter writes
// and synchronises at once, each getter reads again, nothing is cached); the
// keychain for the password (item "ZQ_pwd": a password left in the defaults
// by an older build moves there on first read); lazily from "ZQ.plist" or the
// device for the identifiers; memory for the rest.
//
// Text properties keep a number as its decimal text (replies and plists may
// carry numbers where texts are meant): set 123456 and read "123456", also
// for the password; a number found under a text key reads as its text too.
//
// Threads: the instance is created and dropped under a lock; its properties
// are used from the main thread.
#pragma once

#include <memory>
#include <mutex>

#include "platform/runtime/Object.h"

class ShareVale : public NSObject {
    RT_CLASS_DECLARED(ShareVale, NSObject)

    static std::shared_ptr<ShareVale> sharedInstance();
    static void distroyInstance();

    // "ZQ.plist" of the main bundle, read on every call; absent when missing.
    Value getZQPlist() const;

    // 1 after a login by the login screen, 2 after LoginOut.
    uint64_t loginStyle() const;
    void setLoginStyle(uint64_t style);
    RT_PROPERTY_ACCESSORS(loginStyle, loginStyle, setLoginStyle)
    Value appID() const;
    void setAppID(Value v) { appID_ = asText(v).copy(); }
    RT_PROPERTY_ACCESSORS(appID, appID, setAppID, rt::objectTypeCode("NSString"))
    Value gameID() const;
    void setGameID(Value v) { gameID_ = asText(v).copy(); }
    RT_PROPERTY_ACCESSORS(gameID, gameID, setGameID, rt::objectTypeCode("NSString"))
    Value chanelid() const;
    void setChanelid(Value v) { chanelid_ = asText(v).copy(); }
    RT_PROPERTY_ACCESSORS(chanelid, chanelid, setChanelid, rt::objectTypeCode("NSString"))
    Value phoneType() const;
    void setPhoneType(Value v) { phoneType_ = asText(v).copy(); }
    RT_PROPERTY_ACCESSORS(phoneType, phoneType, setPhoneType, rt::objectTypeCode("NSString"))
    // The OS version text.
    Value version() const;
    void setVersion(Value v) { version_ = asText(v).copy(); }
    RT_PROPERTY_ACCESSORS(version, version, setVersion, rt::objectTypeCode("NSString"))
    Value appKey() const;
    void setAppKey(Value v) { appKey_ = asText(v).copy(); }
    RT_PROPERTY_ACCESSORS(appKey, appKey, setAppKey, rt::objectTypeCode("NSString"))
    Value userName() const { return stringDefault("ZQ_username"); }
    void setUserName(Value v) { setDefault("ZQ_username", asText(v)); }
    RT_PROPERTY_ACCESSORS(userName, userName, setUserName, rt::objectTypeCode("NSString"))
    // Kept in the keychain, never in the defaults.
    Value passWord() const;
    void setPassWord(Value v);
    RT_PROPERTY_ACCESSORS(passWord, passWord, setPassWord, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY_DIDSET(userID, setUserID, keepNumberAsText, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY_DIDSET(productName, setProductName, keepNumberAsText, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY_DIDSET(productDesc, setProductDesc, keepNumberAsText, rt::objectTypeCode("NSString"))
    Value noticeId() const { return stringDefault("ZQ_noticeId"); }
    void setNoticeId(Value v) { setDefault("ZQ_noticeId", asText(v)); }
    RT_PROPERTY_ACCESSORS(noticeId, noticeId, setNoticeId, rt::objectTypeCode("NSString"))
    Value ptbValue() const { return stringDefault("ZQ_ptbValue"); }
    void setPtbValue(Value v) { setDefault("ZQ_ptbValue", asText(v)); }
    RT_PROPERTY_ACCESSORS(ptbValue, ptbValue, setPtbValue, rt::objectTypeCode("NSString"))
    Value subUserName() const { return stringDefault("ZQ_subUserName"); }
    void setSubUserName(Value v) { setDefault("ZQ_subUserName", asText(v)); }
    RT_PROPERTY_ACCESSORS(subUserName, subUserName, setSubUserName, rt::objectTypeCode("NSString"))
    Value isRz() const { return stringDefault("ZQ_isRz"); }
    void setIsRz(Value v) { setDefault("ZQ_isRz", asText(v)); }
    RT_PROPERTY_ACCESSORS(isRz, isRz, setIsRz, rt::objectTypeCode("NSString"))
    Value sid() const { return stringDefault("ZQ_sid"); }
    void setSid(Value v) { setDefault("ZQ_sid", asText(v)); }
    RT_PROPERTY_ACCESSORS(sid, sid, setSid, rt::objectTypeCode("NSString"))
    int64_t suHomeCount() const { return integerDefault("ZQ_suHomeCount"); }
    void setSuHomeCount(int64_t v) { setDefault("ZQ_suHomeCount", Value(v)); }
    RT_PROPERTY_ACCESSORS(suHomeCount, suHomeCount, setSuHomeCount)
    int64_t suGiftCount() const { return integerDefault("ZQ_suGiftCount"); }
    void setSuGiftCount(int64_t v) { setDefault("ZQ_suGiftCount", Value(v)); }
    RT_PROPERTY_ACCESSORS(suGiftCount, suGiftCount, setSuGiftCount)
    int64_t suCouponCount() const { return integerDefault("ZQ_suCouponCount"); }
    void setSuCouponCount(int64_t v) { setDefault("ZQ_suCouponCount", Value(v)); }
    RT_PROPERTY_ACCESSORS(suCouponCount, suCouponCount, setSuCouponCount)
    Value loginToken() const { return stringDefault("ZQ_loginToken"); }
    void setLoginToken(Value v) { setDefault("ZQ_loginToken", asText(v)); }
    RT_PROPERTY_ACCESSORS(loginToken, loginToken, setLoginToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY(bool, isHideSuspend, setIsHideSuspend)
    bool isNotAutoLogin() const;
    void setIsNotAutoLogin(bool v) { setDefault("ZQ_isNotAutoLogin", Value(v)); }
    RT_PROPERTY_ACCESSORS(isNotAutoLogin, isNotAutoLogin, setIsNotAutoLogin)
    RT_PROPERTY_COPY_DIDSET(iosWapBoxUrl, setIosWapBoxUrl, keepNumberAsText, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, xiaohao_id, setXiaohao_id, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY_COPY_DIDSET(xiaohao_nickName, setXiaohao_nickName, keepNumberAsText, rt::objectTypeCode("NSString"))
    // The advertising id while tracking is on, else the keychain UUID.
    Value idfaStr() const;
    void setIdfaStr(Value v) { idfaStr_ = asText(v).copy(); }
    RT_PROPERTY_ACCESSORS(idfaStr, idfaStr, setIdfaStr, rt::objectTypeCode("NSString"))

    // The remembered accounts ([[name, password], ...], most recent last),
    // kept in the keychain item "ZQ_accounts"; a plain default of that name
    // moves there on first read. Never absent: an empty array when none.
    Value accounts() const;
    void setAccounts(const Value& list);

private:
    // A number as its decimal text; anything else as it is.
    static Value asText(const Value& v);
    // After a stored text property was set: a number there becomes its text.
    void keepNumberAsText();
    Value stringDefault(const char* key) const;
    int64_t integerDefault(const char* key) const;
    void setDefault(const char* key, const Value& value);
    Value plistValue(const char* key) const;

    mutable Value appID_, gameID_, chanelid_, phoneType_, version_, appKey_, idfaStr_;
};
