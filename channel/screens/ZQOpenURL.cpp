/*
 * Decides by scheme whether an address may go to another application, and opens it if so.
 * openInSystem asks isAllowed first, and both of its log lines use the address already cut by
 * withoutQuery.
 */
#include "channel/screens/ZQOpenURL.h"

#include <algorithm>
#include <cctype>

#include "channel/core/ZQRouteTable.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"

namespace ZQOpenURL {

namespace {
std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, so the lambda takes each byte as
    // unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

bool isAllowed(const Value& url) {
    if (!url.isString()) return false;
    const std::string text = url.str();
    const Value parsed = NSURL::URLWithString(text);
    if (parsed.isNil()) return false;
    const std::string scheme = lower(NSURL::scheme(parsed).value_or(""));
    if (scheme == "http" || scheme == "https") return !NSURL::host(parsed).value_or("").empty();
    std::string box = ZQRouteTable::entry(ZQRouteTable::kBoxScheme);
    if (auto colon = box.find(':'); colon != std::string::npos) box.resize(colon);
    return !box.empty() && scheme == lower(box);
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

bool openInSystem(const Value& url, const char* who) {
    const std::string shown = url.isString() ? withoutQuery(url.str()) : url.description();
    if (!isAllowed(url)) {
        NSLog(std::string(who) + ": not opening " + shown);
        return false;
    }
    if (UIApplication::sharedApplication()->openURL(NSURL::URLWithString(url.str()))) return true;
    NSLog(std::string(who) + ": could not open " + shown);
    return false;
}

}  // namespace ZQOpenURL
