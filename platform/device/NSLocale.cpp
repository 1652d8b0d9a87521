/*
 * Splits a locale identifier into language and region on demand, keeping only the original text.
 * The current locale and the preferred languages are read from the shared DeviceProfile at each
 * call, so a locale object already handed out keeps its old identifier when the profile changes.
 */
#include "platform/device/NSLocale.h"

#include <cctype>

#include "platform/device/DeviceProfile.h"

std::shared_ptr<NSLocale> NSLocale::currentLocale() {
    return std::make_shared<NSLocale>(DeviceProfile::shared()->localeIdentifier());
}

std::shared_ptr<NSLocale> NSLocale::localeWithLocaleIdentifier(const std::string& identifier) {
    return std::make_shared<NSLocale>(identifier);
}

std::vector<std::string> NSLocale::preferredLanguages() {
    auto languages = DeviceProfile::shared()->preferredLanguages();
    // Callers can rely on at least one language, even when the profile's list is empty.
    if (languages.empty()) languages.push_back("en");
    return languages;
}

std::string NSLocale::languageCode() const {
    // With no separator, as in "fr", the search gives npos and substr returns the whole text.
    auto end = identifier_.find_first_of("-_@");
    return identifier_.substr(0, end);
}

std::string NSLocale::countryCode() const {
    // The region is the first 2-letter or 3-digit part after the language.
    std::string id = identifier_.substr(0, identifier_.find('@'));
    size_t start = id.find_first_of("-_");
    // For "zh-Hans_CN" the first part is "Hans", which is neither 2 letters nor 3 digits, so the
    // loop moves on to "CN".
    while (start != std::string::npos) {
        size_t end = id.find_first_of("-_", start + 1);
        std::string part = id.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        bool letters = part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) &&
                       std::isalpha(static_cast<unsigned char>(part[1]));
        bool digits = part.size() == 3 && std::isdigit(static_cast<unsigned char>(part[0]));
        if (letters || digits) {
            for (auto& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return part;
        }
        start = end;
    }
    return "";
}

Value NSLocale::objectForKey(const std::string& key) const {
    if (key == NSLocaleIdentifier) return Value(identifier_);
    if (key == NSLocaleLanguageCode) return Value(languageCode());
    if (key == NSLocaleCountryCode) {
        std::string country = countryCode();
        // A missing region becomes nil here, while countryCode() itself returns "".
        return country.empty() ? Value() : Value(country);
    }
    return {};
}
