/*
 * Registers the role record and converts values given to its setters into text.
 */
#include "aggregator/ZEZIVeltoRoleInfo.h"

#include "aggregator/VeltoSDKText.h"

Value ZEZIVeltoRoleInfo::storedText(const Value& v, const char* dflt) {
    return v.isNilOrNull() ? Value(dflt) : Value(VeltoSDKText::textForm(v));
}

RT_REGISTER(ZEZIVeltoRoleInfo);
RT_CLASS_DEFINED(ZEZIVeltoRoleInfo)
