// NSArray(Log): the array form of NSDictionary(Log): "[\n", "\t<element>,\n"
// per element, "]", the last "," removed. Stateless; any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

namespace NSArray_Log {
std::string descriptionWithLocale(const Value& array);
}  // namespace NSArray_Log
