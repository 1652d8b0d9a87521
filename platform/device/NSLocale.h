// NSLocale: the user's locale identifier and preferred languages, from the
// DeviceProfile ("zh_CN" and ["zh-Hans-CN"] by default).
//
// Only what the system reads: identifier, language and country codes, and the
// preferred language list. Formatting locales are not modelled (date
// formatters use their fixed POSIX locale). Any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"

inline constexpr const char* NSLocaleIdentifier = "locale";
inline constexpr const char* NSLocaleLanguageCode = "kCFLocaleLanguageCodeKey";
inline constexpr const char* NSLocaleCountryCode = "kCFLocaleCountryCodeKey";

class NSLocale {
public:
    // The user's locale, read from the profile at the call.
    static std::shared_ptr<NSLocale> currentLocale();
    static std::shared_ptr<NSLocale> localeWithLocaleIdentifier(const std::string& identifier);
    // The user's languages, most preferred first ("zh-Hans-CN", "en-US").
    static std::vector<std::string> preferredLanguages();

    explicit NSLocale(std::string identifier) : identifier_(std::move(identifier)) {}

    const std::string& localeIdentifier() const { return identifier_; }
    // "zh_CN" -> "zh"; "zh-Hans_CN" -> "zh".
    std::string languageCode() const;
    // "zh_CN" -> "CN"; nil-like "" when the identifier names no region.
    std::string countryCode() const;
    // NSLocaleIdentifier, NSLocaleLanguageCode or NSLocaleCountryCode; nil otherwise.
    Value objectForKey(const std::string& key) const;

private:
    std::string identifier_;
};
