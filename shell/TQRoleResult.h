// TQRoleResult: a role report of the game page, filled from the page's JSON
// object by MPModel. Every field is a text kept in a Value, so that a field
// the page left out (nil) and one it sent as null stay apart. The key
// "xinServerId" is also taken through the undefined-key entry (the bridge
// stores the page's "newServerId" that way); other unknown keys are ignored
// without a log line.
//
// Main thread only.
#pragma once

#include "shell/MPModel.h"

#define TQ_TEXT(name, setter) RT_PROPERTY_COPY(name, setter, rt::objectTypeCode("NSString"))

class TQRoleResult : public MPModel {
    RT_CLASS_DECLARED(TQRoleResult, MPModel)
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

#undef TQ_TEXT
