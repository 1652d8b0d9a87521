// NSBundle: a folder of resources with an Info.plist at its root.
//
// Bundles are plain folders (the app's bundle, "ZQSDK.bundle" inside it, a
// ".lproj" folder). Resources are found by name and type in the bundle root,
// an optional sub-folder, then the localization folders; names may carry a
// sub-path ("ZQSDK.bundle/x") but never ".." (a lookup cannot leave the
// bundle). Strings tables are "<lang>.lproj/<table>.strings" in the text
// format ("key" = "value"; with comments, UTF-8 or UTF-16 with a byte-order
// mark) or as property lists.
//
// The main bundle is set at start-up (`setMainBundlePath`; tests: the
// fixture); until then it is the folder of the running executable.
//
// Thread safety: any thread. Info.plist and strings tables are read once per
// bundle object and kept; a bundle object sees later file changes only for
// resource lookups (paths are checked on every call).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"

inline constexpr const char* kCFBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";
inline constexpr const char* kCFBundleExecutableKey = "CFBundleExecutable";
inline constexpr const char* kCFBundleNameKey = "CFBundleName";
inline constexpr const char* kCFBundleDevelopmentRegionKey = "CFBundleDevelopmentRegion";

class NSBundle {
public:
    static std::shared_ptr<NSBundle> mainBundle();
    // Makes the folder the main bundle (an empty path: back to the default).
    static void setMainBundlePath(const std::string& path);
    // nullptr when the path is not a folder.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);

    // The user's preferred languages for strings tables ("zh-Hans-CN", ...).
    // The device layer installs its source; the default is {"en"}.
    static void setPreferredLanguagesSource(std::function<std::vector<std::string>()> source);
    static std::vector<std::string> preferredLanguages();

    explicit NSBundle(std::string path);

    std::string bundlePath() const { return path_; }
    std::string resourcePath() const { return path_; }
    // Info.plist of the bundle root (XML or binary); an empty dictionary when
    // missing or unreadable, said once in the log naming the file and why
    // (every setting then takes its built-in value; a missing one is said
    // for the main bundle set by setMainBundlePath only).
    Value infoDictionary();
    Value objectForInfoDictionaryKey(const std::string& key);
    // A setting of Info.plist that is text: nullopt when the key is absent,
    // and, with one log line naming the key (once per key), when its value is
    // of another type or empty; the caller then uses its built-in value.
    std::optional<std::string> stringSettingForKey(const std::string& key);
    // A setting that is a dictionary, the same way (nil when absent or not one).
    Value dictionarySettingForKey(const std::string& key);
    // The text of a value found in a dictionary setting, named "outer.key" in the log.
    std::optional<std::string> stringSettingIn(const Value& dictionary, const std::string& outer,
                                               const std::string& key);
    // The Info.plist "CFBundleIdentifier", nil when absent.
    Value bundleIdentifier();

    // A string path or nil. `type` may be empty when `name` has the extension;
    // an empty name gives the first resource of the type (sorted by name).
    Value pathForResourceOfType(const std::string& name, const std::string& type);
    Value pathForResourceOfTypeInDirectory(const std::string& name, const std::string& type,
                                           const std::string& directory);
    // Every resource of the type in the root (or the sub-folder), sorted.
    Value pathsForResourcesOfTypeInDirectory(const std::string& type, const std::string& directory = "");
    // A file URL or nil.
    Value URLForResourceWithExtension(const std::string& name, const std::string& extension);

    // Image lookup by screen scale for named images: for a name without an
    // extension tries png, jpg, jpeg and gif; the scale suffixes "@3x", "@2x"
    // and none are tried best-first for the screen (3: 3,2,1; 2: 2,3,1;
    // 1: 1,2,3). The scale of the file found comes with it.
    struct ImageResource {
        std::string path;
        double scale = 1;
    };
    std::optional<ImageResource> pathForImageResource(const std::string& name, double screenScale);

    // The localization folders present ("en", "zh-Hans", "Base", ...), sorted.
    std::vector<std::string> localizations();
    // The order strings tables are searched in: the best matches of the
    // preferred languages, then the development region, "en" and "Base".
    std::vector<std::string> preferredLocalizations();
    // The text for `key` in `table` ("Localizable" when empty): the first
    // table of the preferred localizations (then the bundle root) holding the
    // key; else `value` when not empty; else the key itself.
    std::string localizedStringForKeyValueTable(const std::string& key, const std::string& value,
                                                const std::string& table);

private:
    Value lookupInFolder(const std::string& folder, const std::string& name, const std::string& type);
    Value stringsTable(const std::string& folder, const std::string& table);

    std::string path_;
    std::mutex mutex_;
    std::optional<Value> info_;
    bool settingsBundle_ = false;             // the main bundle the app named: its Info.plist must be there
    std::set<std::string> reportedSettings_;  // keys whose bad value is logged already
    std::map<std::string, Value> tables_;     // "<folder>/<table>" -> dictionary
};

// NSLocalizedString(key, comment): the main bundle's "Localizable" table.
std::string NSLocalizedString(const std::string& key, const std::string& comment = "");
std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table,
                                       const std::string& comment = "");

// The strings-table text format, exposed for tests: a dictionary of
// string -> string; nil when the text is malformed. Accepts UTF-8 (with or
// without a byte-order mark), UTF-16 with a byte-order mark, and property
// lists.
namespace StringsTable {
Value parse(const Bytes& bytes);
}
