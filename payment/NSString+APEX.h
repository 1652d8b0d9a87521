// NSString(APEX): the payment SDK's text helpers: random texts for ids and
// client keys, the wallet payload's URL escaping, order-pair parsing and a
// lenient JSON read.
//
// Stateless; any thread. Random texts come from the platform's DRBG (the
// process-wide generator of platform/security/SecRandom.h), never from a
// clock-seeded generator, so two calls never repeat each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

namespace NSString_APEX {

// `count` characters, each from "0123456789abcdefghijklmnopqrstuvwxyz"; ""
// when the platform's random generator fails (never a predictable text).
std::string randomNumWithCount(size_t count);
// A text as it is, a number as its decimal text (an Info.plist may hold
// its versions as integers), "" for anything else.
std::string plainText(const Value& value);
// UTF-8 percent-encoding of everything the platform escapes in a URL, and
// also every character of "!*'();:@&=+$,/?%#[]".
std::string urlStrWithUnencode(std::string_view text);
// The order's key=value pairs split at "&" (values without double quotes);
// nil for a nil text, an empty dictionary when no pair qualifies.
Value parseOrder(const Value& text);
// The JSON value of the text (mutable containers); nil when it is not JSON.
Value objectWithString(const Value& text);

}  // namespace NSString_APEX
