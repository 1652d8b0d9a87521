/*
 * Turns dynamic values into text for records and requests, and rebuilds nested dictionaries and
 * arrays with their secret entries masked before describing them for the logs.
 */
#include "aggregator/VeltoSDKText.h"

#include "platform/runtime/Log.h"

namespace VeltoSDKText {

namespace {

Value redacted(const Value& v) {
    if (v.isDictionary()) {
        std::vector<std::pair<Value, Value>> entries;
        for (const auto& [key, value] : v.entries()) {
            // The key is tested before the value is descended into, so a dictionary under "token"
            // becomes one text and is redacted whole.
            if (key.isString() && isSecretKey(key.str())) entries.emplace_back(key, Value(LogRedact(textForm(value))));
            else entries.emplace_back(key, redacted(value));
        }
        return Value::dictionaryFromEntries(std::move(entries));
    }
    if (v.isArray()) {
        std::vector<Value> items;
        for (const Value& item : v.items()) items.push_back(redacted(item));
        return Value::array(std::move(items));
    }
    return v;
}

}  // namespace

std::string textForm(const Value& v) { return v.isString() ? std::string(v.str()) : v.description(); }

bool isNonEmptyText(const Value& v) { return v.isString() && !v.str().empty(); }

std::string nonEmptyTextOr(const Value& v, std::string_view fallback) {
    return isNonEmptyText(v) ? std::string(v.str()) : std::string(fallback);
}

// Nil becomes "" here, where textForm gives "(null)", so callers can test the result for empty.
std::string plainText(const Value& v) {
    if (v.isString()) return v.str();
    if (v.isNumber()) return v.description();
    return "";
}

// The match is exact and case-sensitive, so each spelling, such as sessionId and session_id, needs
// its own entry.
bool isSecretKey(std::string_view key) {
    static const std::string_view secrets[] = {"token",     "user_token", "sessionId", "session_id",  "sign",
                                               "device_id", "deviceId",   "checkkey",  "product_key", "productKey"};
    for (auto s : secrets)
        if (key == s) return true;
    return false;
}

std::string redactedDescription(const Value& v) { return redacted(v).description(); }

}  // namespace VeltoSDKText
