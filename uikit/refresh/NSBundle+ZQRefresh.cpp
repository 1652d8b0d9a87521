/*
 * Finds the ZQRefresh bundle inside the main bundle and serves an arrow image and localized
 * strings from it. The image and string functions both reach it through ZQ_refreshBundle. The
 * bundle, the arrow and the language choice are kept in one shared Caches object, so a failed
 * lookup is remembered as well.
 */
#include "uikit/refresh/NSBundle+ZQRefresh.h"

#include <optional>

#include "platform/runtime/NeverDestroyed.h"
#include "uikit/widgets/ZQSDKBundle.h"

namespace NSBundle_ZQRefresh {
namespace {
// The flags tell a lookup that found nothing from one not yet made, since both leave a null
// pointer.
struct Caches {
    bool bundleLooked = false;
    std::shared_ptr<NSBundle> bundle;
    bool arrowLooked = false;
    std::shared_ptr<UIImage> arrow;
    bool languageChosen = false;
    std::shared_ptr<NSBundle> languageBundle;
};
Caches& caches() {
    static NeverDestroyed<Caches> c;
    return *c;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

std::shared_ptr<NSBundle> ZQ_refreshBundle() {
    Caches& c = caches();
    if (!c.bundleLooked) {
        c.bundleLooked = true;
        // The kit is part of the application: its classes live in the main bundle.
        const Value path =
            NSBundle::mainBundle()->pathForResourceOfType(ZQSDKBundle::resourceName("ZQRefresh"), "bundle");
        if (path.isString()) c.bundle = NSBundle::bundleWithPath(path.str());
    }
    return c.bundle;
}

std::shared_ptr<UIImage> ZQ_arrowImage() {
    Caches& c = caches();
    if (!c.arrowLooked) {
        c.arrowLooked = true;
        auto bundle = ZQ_refreshBundle();
        const Value path = bundle ? bundle->pathForResourceOfType("arrow@2x", "png") : Value();
        auto image = path.isString() ? UIImage::imageWithContentsOfFile(path.str()) : nullptr;
        if (image) c.arrow = image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
    }
    return c.arrow;
}

std::string languageForPreferredLanguage(const std::string& preferred) {
    if (startsWith(preferred, "en")) return "en";
    // zh-Hans-CN gives zh-Hans and zh-TW, lacking Hans, gives zh-Hant; an empty tag or one such as
    // fr falls through to en.
    if (startsWith(preferred, "zh")) return preferred.find("Hans") != std::string::npos ? "zh-Hans" : "zh-Hant";
    return "en";
}

std::string ZQ_localizedStringForKey(const std::string& key) { return ZQ_localizedStringForKeyValue(key, Value()); }

std::string ZQ_localizedStringForKeyValue(const std::string& key, const Value& value) {
    Caches& c = caches();
    if (!c.languageChosen) {
        c.languageChosen = true;
        const auto preferred = NSBundle::preferredLanguages();
        // Only the first preferred language counts, and the choice holds until the caches are
        // reset.
        const std::string language = languageForPreferredLanguage(preferred.empty() ? "" : preferred.front());
        auto bundle = ZQ_refreshBundle();
        const Value path = bundle ? bundle->pathForResourceOfType(language, "lproj") : Value();
        if (path.isString()) c.languageBundle = NSBundle::bundleWithPath(path.str());
    }
    std::string text = value.isString() ? value.str() : std::string();
    // The kit's text becomes the default for the main bundle, whose own entry wins: with value A,
    // kit B and application C the result is C, or B if the application has no entry.
    if (c.languageBundle) text = c.languageBundle->localizedStringForKeyValueTable(key, text, "");
    return NSBundle::mainBundle()->localizedStringForKeyValueTable(key, text, "");
}

// Clears the flags along with the pointers, so the next call looks everything up again.
void resetCachesForTesting() { caches() = Caches(); }

}  // namespace NSBundle_ZQRefresh
