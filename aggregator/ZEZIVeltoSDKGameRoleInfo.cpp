/*
 * Holds a game role's facts as text, so that values of mixed kinds read alike. Some fields are
 * turned to text when set, others when read, where a nil or null gets a default. The creation time
 * goes through both: its setter brings it to whole seconds, its getter fills in "0". The
 * description is built from the getters, so it shows those defaults.
 */
#include "aggregator/ZEZIVeltoSDKGameRoleInfo.h"

#include "aggregator/VeltoSDKText.h"
#include "platform/foundation/Format.h"

using VeltoSDKText::textForm;

namespace {

// Makes no nil check of its own: what a nil becomes is up to textForm.
Value textOf(const Value& v) { return Value(textForm(v)); }
Value emptySafe(const Value& v) { return v.isNilOrNull() ? Value("") : textOf(v); }
Value orDefault(const Value& v, const char* dflt) { return v.isNilOrNull() ? Value(dflt) : textOf(v); }

}  // namespace

Value ZEZIVeltoSDKGameRoleInfo::creatTime() const { return orDefault(creatTime_, "0"); }

void ZEZIVeltoSDKGameRoleInfo::setCreatTime(Value v) {
    if (v.isNilOrNull()) {
        creatTime_ = Value("");
        return;
    }
    std::string text = textForm(v);
    double seconds = Value(text).doubleValue();
    // Eleven or more characters are taken as milliseconds: "1700000000999" becomes 1700000000.999
    // and is stored, rounded, as "1700000001", while the ten-digit "1700000000" stays as it is.
    if (text.size() >= 11) seconds /= 1000;
    creatTime_ = Value(NSStringWithFormat("%.0f", seconds));
}

void ZEZIVeltoSDKGameRoleInfo::setServerId(Value v) { serverId_ = textOf(v); }
void ZEZIVeltoSDKGameRoleInfo::setServerName(Value v) { serverName_ = textOf(v); }
void ZEZIVeltoSDKGameRoleInfo::setGameRoleName(Value v) { gameRoleName_ = textOf(v); }
void ZEZIVeltoSDKGameRoleInfo::setGameRoleID(Value v) { gameRoleID_ = textOf(v); }
// The default is applied on each read and not written back, so the field itself stays nil.
Value ZEZIVeltoSDKGameRoleInfo::gameUserBalance() const { return orDefault(gameUserBalance_, "0"); }
Value ZEZIVeltoSDKGameRoleInfo::vipLevel() const { return orDefault(vipLevel_, "0"); }
Value ZEZIVeltoSDKGameRoleInfo::gameUserLevel() const { return orDefault(gameUserLevel_, "0"); }
void ZEZIVeltoSDKGameRoleInfo::setPartyName(Value v) { partyName_ = textOf(v); }
void ZEZIVeltoSDKGameRoleInfo::setPartyId(Value v) { partyId_ = textOf(v); }
Value ZEZIVeltoSDKGameRoleInfo::fightPower() const { return orDefault(fightPower_, "0"); }
void ZEZIVeltoSDKGameRoleInfo::setProfessionId(Value v) { professionId_ = emptySafe(v); }
void ZEZIVeltoSDKGameRoleInfo::setProfession(Value v) { profession_ = emptySafe(v); }
Value ZEZIVeltoSDKGameRoleInfo::roleGender() const { return orDefault(roleGender_, "男"); }
void ZEZIVeltoSDKGameRoleInfo::setPartyRoleId(Value v) { partyRoleId_ = emptySafe(v); }
void ZEZIVeltoSDKGameRoleInfo::setPartyRoleName(Value v) { partyRoleName_ = emptySafe(v); }

std::string ZEZIVeltoSDKGameRoleInfo::description() const {
    // Arguments are matched to the %@ marks by position, so a new field must go in at the same
    // place in both lists.
    return NSStringWithFormat(
        "角色信息:\n服务器ID:%@\n服务器名称:%@\n角色名:%@\n角色ID:%@\n虚拟货品余额:%@\nVIP等级:%@\n玩家等级:%@"
        "\n公会名称:%@"
        "\n公会id:%@\n公会角色id:%@\n公会角色名:%@\n职业名称:%@\n职业id:%@\n角色性别:%@\n角色战力值:%@\n角色创建时间:%"
        "@",
        serverId(), serverName(), gameRoleName(), gameRoleID(), gameUserBalance(), vipLevel(), gameUserLevel(),
        partyName(), partyId(), partyRoleId(), partyRoleName(), profession(), professionId(), roleGender(),
        fightPower(), creatTime());
}

RT_REGISTER(ZEZIVeltoSDKGameRoleInfo);
RT_CLASS_DEFINED(ZEZIVeltoSDKGameRoleInfo)
