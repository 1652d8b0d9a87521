// The refresh kit's resources: its bundle ("ZQRefresh.bundle", inside the
// SDK bundle when the application has one, else at the application's top
// level), the arrow (a template image, drawn in the tint colour) and its
// texts. The language is chosen once per process from the first preferred
// language ("en…" -> en; "zh…" -> zh-Hans when it says "Hans", else
// zh-Hant; anything else -> en); the main bundle's strings table overrides
// any text of the kit's own.
//
// The caches are filled on first use and never refreshed while the process
// runs; tests reset them. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Value.h"

namespace NSBundle_ZQRefresh {
// nullptr when the application holds no refresh bundle.
std::shared_ptr<NSBundle> ZQ_refreshBundle();
// nullptr when the bundle has no arrow.
std::shared_ptr<UIImage> ZQ_arrowImage();
std::string ZQ_localizedStringForKey(const std::string& key);
// `value` is the default (nil: none); a key found nowhere gives the key.
std::string ZQ_localizedStringForKeyValue(const std::string& key, const Value& value);

// The language folder the kit would choose for a first preferred language.
std::string languageForPreferredLanguage(const std::string& preferred);
// Forgets the bundle, the arrow and the chosen language (tests only).
void resetCachesForTesting();
}  // namespace NSBundle_ZQRefresh
