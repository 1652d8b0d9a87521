// ASSJsonWrapper: dictionaries to compact JSON and back. Stateless; any thread.
#pragma once

#include "platform/runtime/Value.h"

class ASSJsonWrapper {
public:
    // nil when the object cannot be written as JSON.
    static Value convertToJsonDataWithDictionary(const Value& object);
    static Value convertToJsonStringWithDictionary(const Value& object);
    // nil for no data or text that does not parse.
    static Value convertoDictionaryWithJsonData(const Value& data);
    // The text's UTF-8 bytes up to the first zero byte, parsed; nil for nil.
    static Value convertoDictionaryWithJsonString(const Value& text);
};
