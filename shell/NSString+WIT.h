// The shell's text helpers (its two string categories), as free functions.
//
// NSString_WIT: JSON text to containers, blank tests, URL escaping, simple
// input checks and digests. NSString_TQNString: "/"-relative slicing used by
// the asset cache, the order request's blank-to-"" and a few more. The channel
// SDK has helpers of the same names of its own; these are separate.
//
// No state; any thread. Positions count characters (code points), not bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

namespace NSString_WIT {

// The text's JSON as mutable containers (dictionary or array at the top);
// nil for nil or on a parse error (logged as "json解析失败：...").
Value dictionaryWithJsonString(const Value& text);
// Nil, the null object, or a text empty once spaces and tabs are trimmed
// from both ends (line breaks count as content).
bool isBlankString(const Value& object);
// %XX (upper-case) for every byte except ASCII letters, digits and "-_.~".
std::string URLEncodedString(std::string_view text);
// Percent escapes decoded as UTF-8 ("+" stays); nullopt when one does not decode.
std::optional<std::string> URLDecodedString(std::string_view text);
bool isMobile(std::string_view text);    // "1" then 10 more characters
bool isPassword(std::string_view text);  // 8-18 non-blanks, not all of one kind
bool isChinese(std::string_view text);   // every UTF-16 unit takes 3 UTF-8 bytes
bool isChineseName(std::string_view text);
std::string md5(std::string_view text);  // 32 lower-case hex digits
// The whole text matches the pattern.
bool baseCheckForRegEx(std::string_view pattern, std::string_view text);
// Milliseconds since 1970 (a text; not a number counts as 0) as "yyyy-MM-dd" in the device's zone.
std::string timeIntervalToDate(std::string_view milliseconds);
// Now, in whole seconds times 1000, as decimal text (ends in "000").
std::string currentTimeStamp();
// Now as "yyyy-MM-dd HH:mm:ss" in the device's zone.
std::string currentTimeString();
// A text or number of milliseconds as "yyyy-MM-dd HH:mm:ss" in the device's zone.
std::string changeTimeWithTimeNum(const Value& milliseconds);

}  // namespace NSString_WIT

namespace NSString_TQNString {

// Contains `part`, ignoring letter case.
bool contains(std::string_view text, std::string_view part);
// With a "/": the text from the first "/" plus n characters on; else the whole text.
std::string subFromIndex(std::string_view text, size_t n);
// The same from the last "/".
std::string subFromIndex1(std::string_view text, size_t n);
// With a "/": the text before the last "/" plus n characters; else the whole text.
std::string subToIndex(std::string_view text, size_t n);
// The same before the first "/" plus n.
std::string subToIndex1(std::string_view text, size_t n);
// The text; a number as its decimal text; "" for anything else (nil, the null object, containers).
std::string isBlank(const Value& text);
std::string md5String(std::string_view text);
std::string base64Encode(std::string_view text);
std::string urlencoding(std::string_view text);
// Now in whole seconds since 1970, as decimal text.
std::string getNowTimeTimestamp();
// The model name of the device's machine identifier ("iPhone12,1" -> "iPhone 11");
// "Simulator" for i386/x86_64; an unknown identifier as it is.
std::string getDeviceType();
std::string deviceTypeForMachine(std::string_view machine);
// "k=v" pairs joined by "&", keys in numeric-aware order ("a2" before "a10"); nothing escaped.
std::string sortedDictionary(const Value& dictionary);

}  // namespace NSString_TQNString
