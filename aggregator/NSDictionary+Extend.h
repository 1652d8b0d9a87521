// NSDictionary(Extend): the aggregator's JSON helpers on dictionaries, used by
// its server client for request bodies and replies.
//
// Writing is compact JSON (no white space, UTF-8); a value JSON cannot hold
// gives nothing and a log line. Reading parses with mutable containers and
// does not check that the top is a dictionary; bytes that are not JSON give
// nothing and log lines.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/Value.h"

namespace NSDictionary_Extend {

std::optional<std::string> jsonString(const Value& dictionary);
// The compact JSON bytes as a Data value, or nil.
Value jsonData(const Value& dictionary);
// The parsed top-level value (mutable containers), or nil.
Value dictionaryFromJsonData(const Value& data);

}  // namespace NSDictionary_Extend
