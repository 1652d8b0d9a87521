// NSMutableDictionary(HTTP): request-parameter setters that differ only in
// what an absent value becomes: "" (field), the null object (FK field), 0
// (TM field) or nothing stored (OP field). Refused (false) when `dictionary`
// is not a mutable dictionary. Same thread rules as the dictionary itself.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

namespace NSMutableDictionary_HTTP {

bool setObjectForField(Value& dictionary, const Value& value, const std::string& key);
bool setObjectForFKField(Value& dictionary, const Value& value, const std::string& key);
bool setObjectForTMField(Value& dictionary, const Value& value, const std::string& key);
bool setObjectForOPField(Value& dictionary, const Value& value, const std::string& key);

}  // namespace NSMutableDictionary_HTTP
