// ZEZIVeltoRoleInfo: the role record the aggregator hands to its channel
// adapter for role reports and payments. Sixteen texts; every setter stores
// the text form of its value, and an absent value or the null object stores
// the field's default instead: "0" for the level, balance, VIP level, fight
// power and creation time, "" for the others. Getters answer the stored text
// (nil until set).
//
// A plain record; used on the main thread.
#pragma once

#include "platform/runtime/Object.h"

class ZEZIVeltoRoleInfo : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoRoleInfo, NSObject)

public:
#define ZEZI_ROLE_TEXT(name, setter, dflt)                                    \
    Value name() const { return name##_; }                                    \
    void setter(const Value& v) { name##_ = storedText(v, dflt); }            \
    RT_PROPERTY_ACCESSORS(name, name, setter, rt::objectTypeCode("NSString")) \
                                                                              \
private:                                                                      \
    Value name##_;                                                            \
                                                                              \
public:
    ZEZI_ROLE_TEXT(serverId, setServerId, "")
    ZEZI_ROLE_TEXT(serverName, setServerName, "")
    ZEZI_ROLE_TEXT(gameRoleName, setGameRoleName, "")
    ZEZI_ROLE_TEXT(gameRoleID, setGameRoleID, "")
    ZEZI_ROLE_TEXT(gameUserBalance, setGameUserBalance, "0")
    ZEZI_ROLE_TEXT(roleCreatTime, setRoleCreatTime, "0")
    ZEZI_ROLE_TEXT(vipLevel, setVipLevel, "0")
    ZEZI_ROLE_TEXT(gameUserLevel, setGameUserLevel, "0")
    ZEZI_ROLE_TEXT(partyName, setPartyName, "")
    ZEZI_ROLE_TEXT(partyId, setPartyId, "")
    ZEZI_ROLE_TEXT(fightPower, setFightPower, "0")
    ZEZI_ROLE_TEXT(professionId, setProfessionId, "")
    ZEZI_ROLE_TEXT(profession, setProfession, "")
    ZEZI_ROLE_TEXT(roleGender, setRoleGender, "")
    ZEZI_ROLE_TEXT(partyRoleId, setPartyRoleId, "")
    ZEZI_ROLE_TEXT(partyRoleName, setPartyRoleName, "")
#undef ZEZI_ROLE_TEXT

private:
    static Value storedText(const Value& v, const char* dflt);
};
