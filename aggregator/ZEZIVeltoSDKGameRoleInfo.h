// ZEZIVeltoSDKGameRoleInfo: the role the shell reports (from the page's role
// report), as the aggregator keeps it: every field a text, whatever kind of
// value the caller passed.
//
// Setter rules: most fields store the text form ("%@": an absent value becomes
// "(null)"); the four number fields and the gender keep the value as given;
// the profession and party-role fields store "" for an absent value or the
// null object; the creation time is read as seconds (11 or more characters:
// milliseconds, divided by 1000) and stored as a whole number. Getters answer
// "0" for an unset level, VIP level, balance, fight power or creation time
// and "男" for an unset gender, so the defaults travel with every reader.
//
// A plain record; used on the main thread.
#pragma once

#include <string>

#include "platform/runtime/Object.h"

class ZEZIVeltoSDKGameRoleInfo : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoSDKGameRoleInfo, NSObject)

public:
    Value creatTime() const;
    void setCreatTime(Value v);
    Value serverId() const { return serverId_; }
    void setServerId(Value v);
    Value serverName() const { return serverName_; }
    void setServerName(Value v);
    Value gameRoleName() const { return gameRoleName_; }
    void setGameRoleName(Value v);
    Value gameRoleID() const { return gameRoleID_; }
    void setGameRoleID(Value v);
    Value gameUserBalance() const;
    void setGameUserBalance(Value v) { gameUserBalance_ = std::move(v); }
    Value vipLevel() const;
    void setVipLevel(Value v) { vipLevel_ = std::move(v); }
    Value gameUserLevel() const;
    void setGameUserLevel(Value v) { gameUserLevel_ = std::move(v); }
    Value partyName() const { return partyName_; }
    void setPartyName(Value v);
    Value partyId() const { return partyId_; }
    void setPartyId(Value v);
    Value fightPower() const;
    void setFightPower(Value v) { fightPower_ = std::move(v); }
    Value professionId() const { return professionId_; }
    void setProfessionId(Value v);
    Value profession() const { return profession_; }
    void setProfession(Value v);
    Value roleGender() const;
    void setRoleGender(Value v) { roleGender_ = std::move(v); }
    Value partyRoleId() const { return partyRoleId_; }
    void setPartyRoleId(Value v);
    Value partyRoleName() const { return partyRoleName_; }
    void setPartyRoleName(Value v);

    RT_PROPERTY_ACCESSORS(creatTime, creatTime, setCreatTime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(serverId, serverId, setServerId, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(serverName, serverName, setServerName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(gameRoleName, gameRoleName, setGameRoleName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(gameRoleID, gameRoleID, setGameRoleID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(gameUserBalance, gameUserBalance, setGameUserBalance, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(vipLevel, vipLevel, setVipLevel, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(gameUserLevel, gameUserLevel, setGameUserLevel, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(partyName, partyName, setPartyName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(partyId, partyId, setPartyId, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(fightPower, fightPower, setFightPower, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(professionId, professionId, setProfessionId, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(profession, profession, setProfession, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(roleGender, roleGender, setRoleGender, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(partyRoleId, partyRoleId, setPartyRoleId, rt::objectTypeCode("NSString"))
    RT_PROPERTY_ACCESSORS(partyRoleName, partyRoleName, setPartyRoleName, rt::objectTypeCode("NSString"))

    // "角色信息:\n服务器ID:..." for the logs.
    std::string description() const override;

private:
    Value creatTime_, serverId_, serverName_, gameRoleName_, gameRoleID_, gameUserBalance_, vipLevel_, gameUserLevel_,
        partyName_, partyId_, fightPower_, professionId_, profession_, roleGender_, partyRoleId_, partyRoleName_;
};
