/*
 * Stores an undefined "xinServerId" through its setter and drops other keys.
 */
#include "shell/TQPayResult.h"

RT_REGISTER(TQPayResult);
RT_CLASS_DEFINED(TQPayResult)

void TQPayResult::setValueForUndefinedKey(const Value& value, std::string_view key) {
    if (key == "xinServerId") setXinServerId(value);
}
