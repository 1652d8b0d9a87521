/*
 * Converts between Value trees and JSON bytes, logging failures here so that callers need only
 * test for nil. Writing goes from jsonData through jsonString, which makes the text and logs.
 */
#include "aggregator/NSDictionary+Extend.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/NSJSONSerialization.h"

namespace NSDictionary_Extend {

std::optional<std::string> jsonString(const Value& dictionary) {
    auto text = NSJSONSerialization::stringWithJSONObject(dictionary, 0);
    if (!text) NSLog("json封装错误：NSJSONSerialization #CREAT# fail");
    return text;
}

Value jsonData(const Value& dictionary) {
    auto text = jsonString(dictionary);
    if (!text) return Value();
    return Value::data(text->data(), text->size());
}

// The kind of the result is left to the caller: [1] comes back as an array, which is why
// objectFrom in the transport tests isDictionary afterwards.
Value dictionaryFromJsonData(const Value& data) {
    Value error;
    Value parsed = NSJSONSerialization::JSONObjectWithDataOptionsError(data, NSJSONReadingMutableContainers, &error);
    if (parsed.isNil()) {
        NSLog("json解析错误：NSJSONSerialization #ANALYZE# fail");
        NSLog("json解析错误：error %@", error);
    }
    return parsed;
}

}  // namespace NSDictionary_Extend
