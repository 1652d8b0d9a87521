#include "shell/TQPayResult.h"

RT_REGISTER(TQPayResult);

void TQPayResult::setValueForUndefinedKey(const Value& value, std::string_view key) {
    if (key == "xinServerId") setXinServerId(value);
}
