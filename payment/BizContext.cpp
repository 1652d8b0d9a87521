/*
 * Builds a small dictionary about the SDK and its host application and splices it, as compact
 * JSON, into an order string. An order without a context gets the SDK's own appended; an existing
 * field is cut out, merged through getBizContextWithExBizContext and put back at the end. The
 * order's quoting decides how fields are split and how the result is written. Nothing is kept
 * between calls: the dictionary is rebuilt each time from the settings, user defaults and main
 * bundle.
 */
#include "payment/BizContext.h"

#include <vector>

#include "payment/AMPaySettings.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PercentEscape.h"

namespace {

std::string compactJSON(const Value& object) {
    Value data = NSJSONSerialization::dataWithJSONObjectOptionsError(object);
    const Bytes& b = data.bytes();
    return std::string(b.begin(), b.end());
}

// Text after the last separator is kept even when empty, so "a&" split at "&" gives "a" and "".
// `sep` must not be empty, or the search would never advance.
std::vector<std::string> splitAt(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

void removeAll(std::string& text, const std::string& piece) {
    // An empty piece is found at every position and erases nothing, so the loop would not end.
    if (piece.empty()) return;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

std::string appended(const std::string& order, const std::string& context, bool quoted) {
    return quoted ? order + "&bizcontext=\"" + context + "\"" : order + "&bizcontext=" + context;
}

}  // namespace

Value BizContext::getBizContextDict() const {
    Value dict = Value::mutableDictionary();
    dict.set("appkey", Value(AMPaySettings::current().appKey));
    dict.set("ty", "ios_lite");
    dict.set("sv", "h.a.3.5.7");
    if (NSUserDefaults::standardUserDefaults()->stringForKey("amb_type").str() == "urlpay")
        dict.set("sc", "h5tonative");
    auto bundle = NSBundle::mainBundle();
    Value info = bundle ? bundle->infoDictionary() : Value();
    // Without an info dictionary both members are present but empty; with one, a missing key
    // leaves its member out.
    if (!info.isDictionary()) {
        dict.set("an", "");
        dict.set("av", "");
    } else {
        if (Value an = info["CFBundleIdentifier"]) dict.set("an", an);
        if (Value av = info["CFBundleVersion"]) dict.set("av", av);
    }
    return dict;
}

std::string BizContext::description() const { return compactJSON(getBizContextDict()); }

std::string BizContext::getBizContext() { return make<BizContext>()->description(); }

Value BizContext::getBizContextWithExBizContext(const std::string& text) const {
    if (text.empty()) return {};
    // The shortest match ends at the first closing brace, so {"n":{"k":1}} yields {"n":{"k":1},
    // which does not parse and gives nil.
    auto regex = NSRegularExpression::regularExpressionWithPattern("\\{.*?\\}", 0, nullptr);
    if (!regex) return {};
    auto match = regex->firstMatchInString(text);
    if (!match) return {};
    Value parsed = NSJSONSerialization::JSONObjectWithBytes(NSString::substringWithRange(text, match->range()));
    if (!parsed.isDictionary()) return {};
    Value merged = getBizContextDict();
    for (const auto& [k, v] : parsed.entries()) merged.set(k, v);
    return Value(compactJSON(merged));
}

std::string BizContext::appendBizContextIntoOrderStr(const std::string& order) {
    const bool quoted = order.find("\"&") != std::string::npos;
    auto context = make<BizContext>();
    if (order.find("bizcontext=") == std::string::npos) return appended(order, context->description(), quoted);

    std::vector<std::string> pieces = splitAt(order, quoted ? "\"&" : "&");
    if (pieces.size() < 2) return order;
    std::string field;
    for (const std::string& p : pieces)
        if (p.find("bizcontext=") != std::string::npos) {
            field = p;
            break;
        }
    if (field.empty()) return order;
    // Splitting took the separators off; they go back on so that the removal below takes them too.
    // In a="1"&bizcontext="{}"&b="2" the piece bizcontext="{} becomes &bizcontext="{}", leaving
    // a="1"&b="2".
    if (!order.starts_with(field)) field = "&" + field;
    if (quoted && !field.ends_with("\"")) field += "\"";

    std::string rest = order;
    removeAll(rest, field);
    if (rest.starts_with("&")) rest.erase(0, 1);
    if (rest.ends_with("&")) rest.pop_back();

    Value merged;
    if (quoted) {
        merged = context->getBizContextWithExBizContext(field);
    } else {
        std::string value = field.substr(field.find("bizcontext=") + 11);
        if (value.starts_with("{")) {
            merged = context->getBizContextWithExBizContext(field);
        } else {
            // The name is decoded along with the value, which does no harm because the merge looks
            // only for the braces.
            auto decoded = NSString::stringByRemovingPercentEncoding(field);
            merged = context->getBizContextWithExBizContext(decoded.value_or(""));
        }
        // A merged context in a plain order is escaped even if the merchant's JSON came unescaped.
        if (merged.isString())
            merged = Value(
                NSString::stringByAddingPercentEscapesUsingEncoding(merged.str(), NSUTF8StringEncoding).value_or(""));
    }
    // The merchant's field is already cut out here, so a failed merge sends the order on with no
    // context.
    if (!merged.isString() || merged.str().empty()) return rest;
    return appended(rest, merged.str(), quoted);
}

RT_REGISTER(BizContext);
RT_CLASS_DEFINED(BizContext)
