// VeltoSDKText: the small text rules the aggregator's records and requests
// share: the text form of a value (what "%@" gives), empty tests, and the
// redacted forms its logs use for secrets.
//
// Stateless; any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

namespace VeltoSDKText {

// The "%@" form: a text unchanged, a number its decimal text, nil "(null)",
// the null object "<null>".
std::string textForm(const Value& v);
// A text of at least one character.
bool isNonEmptyText(const Value& v);
// The value when it is a non-empty text, else "".
std::string nonEmptyTextOr(const Value& v, std::string_view fallback = "");
// The text of a text or number value, "" for anything else (nil and null included).
std::string plainText(const Value& v);

// The keys whose values are secrets in requests, replies and reports: tokens,
// signs, session ids, device ids.
bool isSecretKey(std::string_view key);
// A description of a value for the logs with every secret redacted (see
// LogRedact), all the way down through dictionaries and arrays.
std::string redactedDescription(const Value& v);

}  // namespace VeltoSDKText
