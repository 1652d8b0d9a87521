// DTMD5Util: MD5 digests as 32 lower-case hexadecimal digits, for the reply
// cache's keys and ETags. Stateless; any thread.
#pragma once

#include <string_view>

#include "platform/runtime/Value.h"

class DTMD5Util {
public:
    // nil for no data or empty data.
    static Value MD5StringFromData(const Value& data);
    // Over the text's UTF-8 bytes up to the first zero byte; nil for an empty text.
    static Value MD5StringFromString(const Value& text);
};
