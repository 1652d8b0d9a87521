/*
 * Stores an undefined "xinServerId" through its setter and drops other keys.
 */
#include "shell/TQRoleResult.h"

RT_REGISTER(TQRoleResult);
RT_CLASS_DEFINED(TQRoleResult)

void TQRoleResult::setValueForUndefinedKey(const Value& value, std::string_view key) {
    if (key == "xinServerId") setXinServerId(value);
}
