// NSString(ZQExtension): the mapping kit's text helpers: camel case and
// underscores, first-letter case, a whole-integer test and URL making.
// Case changes work one UTF-16 unit at a time on ASCII letters only (the kit
// maps property names). Stateless; any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

namespace NSString_ZQExtension {

std::string kv_underlineFromCamel(const std::string& text);  // userName -> user_name
std::string kv_camelFromUnderline(const std::string& text);  // user_name -> userName
std::string kv_firstCharLower(const std::string& text);
std::string kv_firstCharUpper(const std::string& text);
// A whole 32-bit integer, optionally after blanks and a sign, and nothing else.
bool kv_isPureInt(const std::string& text);
// Percent-escaped as UTF-8 (leaving !$&'()*+,-./:;=?@_~%#[] and letters and
// digits), then parsed as a URL; absent when even that is not one.
Value kv_url(const std::string& text);

}  // namespace NSString_ZQExtension
