// NSArray(Extend): the aggregator's JSON reading for arrays (the server-list
// page). Parses with mutable containers and does not check that the top is an
// array; bytes that are not JSON give nil and log lines.
//
// Stateless; any thread.
#pragma once

#include "platform/runtime/Value.h"

namespace NSArray_Extend {

Value arrayFromJsonData(const Value& data);

}  // namespace NSArray_Extend
