// NSDictionary(Log): how the channel SDK writes a dictionary into its log:
// "{\n", then "\t<key> : <value>,\n" per entry, then "}", the last "," of
// the whole text removed, nested containers in their own such form, texts
// (Chinese included) as they are rather than escaped. Stateless; any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

namespace NSDictionary_Log {
std::string descriptionWithLocale(const Value& dictionary);
}  // namespace NSDictionary_Log
