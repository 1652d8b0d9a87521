/*
 * Finds resources, settings and translated texts in a bundle folder on disk. A resource is looked
 * for in the folder itself and then in its .lproj folders, in the order preferredLocalizations
 * works out from the user's languages and the folders present; translated texts take the .lproj
 * folders first. Info.plist and the .strings tables are read once per bundle and kept under
 * mutex_, while the main bundle and the languages source have locks of their own.
 * StringsTable::parse turns the bytes of a table into a dictionary, using StringsParser for the
 * text form.
 */
#include "platform/foundation/NSBundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

namespace fs = std::filesystem;

namespace {

// Never destroyed: a worker still running while the process exits (a cache
// let go on its own queue, say) may ask for the main bundle after static
// destruction began.
std::mutex& mainMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}
std::shared_ptr<NSBundle>& mainSlot() {
    static NeverDestroyed<std::shared_ptr<NSBundle>> bundle;
    return *bundle;
}

std::mutex& languagesMutex() {
    static std::mutex m;
    return m;
}
// Empty until a source is set; preferredLanguages then falls back to "en". Access it with
// languagesMutex held.
std::function<std::vector<std::string>()>& languagesSource() {
    static NeverDestroyed<std::function<std::vector<std::string>()>> source;
    return *source;
}

// Follows the Linux link to the running program, so the result does not depend on where the
// program was started. The current folder is used if the link cannot be read.
std::string executableFolder() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec).string() : exe.parent_path().string();
}

// True for files and folders alike; stat follows symbolic links, so a dangling link counts as
// absent.
bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name, type or folder that would leave the bundle.
bool escapes(const std::string& part) {
    if (!part.empty() && part.front() == '/') return true;
    // Compares whole components, so "a..b" passes, while "a/../b" is refused even though it would
    // stay inside.
    for (auto& c : NSString::pathComponents(part))
        if (c == "..") return true;
    return false;
}

std::string joined(const std::string& a, const std::string& b) {
    // An empty part leaves the folder as it is, which is how lookups address the bundle's root.
    return b.empty() ? a : NSString::stringByAppendingPathComponent(a, b);
}

std::string lowered(std::string s) {
    // tolower is undefined for negative values, so a char is made unsigned first.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "zh-Hans-CN" -> {"zh-Hans-CN", "zh_Hans_CN", "zh-Hans", "zh_Hans", "zh"}, plus
// the script Chinese regions imply ("zh-TW" -> "zh-Hant").
std::vector<std::string> languageCandidates(const std::string& language) {
    std::vector<std::string> out;
    std::string dashed = language;
    // Both separators are accepted on input by turning "_" into "-" before the split.
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    std::vector<std::string> parts = NSString::componentsSeparatedByString(dashed, "-");
    // Drops one part from the end per round, so the most specific spelling comes first.
    for (size_t n = parts.size(); n > 0; --n) {
        std::string dash, under;
        for (size_t i = 0; i < n; ++i) {
            dash += (i ? "-" : "") + parts[i];
            under += (i ? "_" : "") + parts[i];
        }
        out.push_back(dash);
        // A single part has no separator, so both spellings are the same and one is enough.
        if (under != dash) out.push_back(under);
        // Runs when language and one more part are left, and adds the script before the bare
        // language: "zh-TW" gives zh-TW, zh_TW, zh-Hant, zh. For "zh-Hant-HK" the second part is
        // the script itself, so nothing is added.
        if (n == 2 && lowered(parts[0]) == "zh") {
            std::string region = lowered(parts[1]);
            if (region == "tw" || region == "hk" || region == "mo") out.push_back("zh-Hant");
            else if (region == "cn" || region == "sg") out.push_back("zh-Hans");
        }
    }
    return out;
}

}  // namespace

// --- main bundle and languages ------------------------------------------------

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    // The lock covers both the check and the creation, so threads asking at the same time get the
    // same bundle.
    std::lock_guard lock(mainMutex());
    auto& slot = mainSlot();
    if (!slot) slot = std::make_shared<NSBundle>(executableFolder());
    return slot;
}

void NSBundle::setMainBundlePath(const std::string& path) {
    std::lock_guard lock(mainMutex());
    // An empty path clears the slot, and the next mainBundle() call builds one from the program's
    // folder. Callers that hold the previous bundle keep it alive through their own pointer.
    mainSlot() = path.empty() ? nullptr : std::make_shared<NSBundle>(path);
    // Makes infoDictionary log a missing Info.plist too, since this bundle is expected to hold the
    // app's settings.
    if (mainSlot()) mainSlot()->settingsBundle_ = true;
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
    // Unlike the constructor, which accepts a path as given, this returns null for an empty path
    // or one that is not a folder.
    if (path.empty() || !isFolder(path)) return nullptr;
    return std::make_shared<NSBundle>(path);
}

void NSBundle::setPreferredLanguagesSource(std::function<std::vector<std::string>()> source) {
    std::lock_guard lock(languagesMutex());
    languagesSource() = std::move(source);
}

std::vector<std::string> NSBundle::preferredLanguages() {
    std::function<std::vector<std::string>()> source;
    {
        // The source is copied under the lock and called after it is released, so it may take its
        // time or call back into these functions without a deadlock.
        std::lock_guard lock(languagesMutex());
        source = languagesSource();
    }
    std::vector<std::string> languages = source ? source() : std::vector<std::string>{};
    // Callers can rely on at least one language.
    if (languages.empty()) languages.push_back("en");
    return languages;
}

NSBundle::NSBundle(std::string path) : path_(NSString::stringByStandardizingPath(path)) {}

// --- Info.plist -----------------------------------------------------------------

Value NSBundle::infoDictionary() {
    // Held during the read, so that the file is read once even if several threads ask first. The
    // callers here take mutex_ for their own use only after this has returned.
    std::lock_guard lock(mutex_);
    if (!info_) {
        const std::string path = path_ + "/Info.plist";
        std::string why;
        Value info = PlistFile::readDictionary(path, why);
        // A resource bundle needs none; the app's own bundle holds the settings.
        if (!info.isDictionary() && (!why.empty() || settingsBundle_))
            LogWrite("NSBundle: " + path + " is taken as empty, so every setting has its built-in value: " +
                     (why.empty() ? "it is missing" : why));
        // A failed read is stored as an empty dictionary, so it is neither tried nor logged again.
        info_ = info.isDictionary() ? info : Value::dictionary();
    }
    return *info_;
}

// Returns a setting if it is non-empty text. An absent one gives nullopt silently; an empty one or
// one of another type gives nullopt too, but is logged the first time, so a mistake in the file is
// noticed without filling the log.
std::optional<std::string> NSBundle::stringSettingIn(const Value& dictionary, const std::string& outer,
                                                     const std::string& key) {
    Value value = dictionary.isDictionary() ? dictionary[Value(key)] : Value();
    if (value.isNil()) return std::nullopt;
    if (value.isString() && !value.str().empty()) return std::string(value.str());
    // A nested setting is reported as "outer.key", which also keeps it apart from a top-level key
    // of the same name.
    const std::string name = outer.empty() ? key : outer + "." + key;
    {
        std::lock_guard lock(mutex_);
        // insert reports false for a name already there. The lock ends with this block, so the log
        // is written without it.
        if (!reportedSettings_.insert(name).second) return std::nullopt;
    }
    LogWrite("NSBundle: the setting \"" + name + "\" in " + path_ + "/Info.plist is " +
             (value.isString() ? std::string("empty") : "not text") + "; its built-in value is used");
    return std::nullopt;
}

Value NSBundle::dictionarySettingForKey(const std::string& key) {
    Value value = objectForInfoDictionaryKey(key);
    // Nil and dictionaries pass through unchanged; anything else is treated as absent and logged
    // once. The set of reported names is shared with stringSettingIn, so a key reported by one is
    // not logged again by the other.
    if (value.isNil() || value.isDictionary()) return value;
    {
        std::lock_guard lock(mutex_);
        if (!reportedSettings_.insert(key).second) return Value();
    }
    LogWrite("NSBundle: the setting \"" + key + "\" in " + path_ +
             "/Info.plist is not a dictionary; its built-in values are used");
    return Value();
}

std::optional<std::string> NSBundle::stringSettingForKey(const std::string& key) {
    return stringSettingIn(infoDictionary(), "", key);
}

Value NSBundle::objectForInfoDictionaryKey(const std::string& key) { return infoDictionary()[Value(key)]; }

Value NSBundle::bundleIdentifier() {
    Value id = objectForInfoDictionaryKey(kCFBundleIdentifierKey);
    // An identifier that is not text counts as absent.
    return id.isString() ? id : Value();
}

// --- resources ------------------------------------------------------------------

Value NSBundle::lookupInFolder(const std::string& folder, const std::string& name, const std::string& type) {
    // Without a name, the first entry with the wanted extension is taken.
    if (name.empty()) {
        std::vector<std::string> names;
        std::error_code ec;
        // A missing or unreadable folder sets ec and gives no entries, so the lookup ends in nil
        // instead of an exception.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        // A directory is listed in no fixed order; sorting makes "first" mean the same on every
        // machine.
        std::sort(names.begin(), names.end());
        for (auto& n : names)
            if (NSString::pathExtension(n) == type) return Value(folder + "/" + n);
        return {};
    }
    std::string file = type.empty() ? name : name + "." + type;
    std::string candidate = joined(folder, file);
    return pathExists(candidate) ? Value(candidate) : Value();
}

Value NSBundle::pathForResourceOfType(const std::string& name, const std::string& type) {
    return pathForResourceOfTypeInDirectory(name, type, "");
}

Value NSBundle::pathForResourceOfTypeInDirectory(const std::string& name, const std::string& type,
                                                 const std::string& directory) {
    // "png" and ".png" mean the same type.
    std::string ext = (!type.empty() && type.front() == '.') ? type.substr(1) : type;
    // Refuses a request with neither name nor type, and one with a part that would lead out of the
    // bundle. The type must not contain a slash either, as it is appended to the file name.
    if ((name.empty() && ext.empty()) || escapes(name) || escapes(ext) || escapes(directory) ||
        ext.find('/') != std::string::npos)
        return {};
    std::string folder = joined(path_, directory);
    // An unlocalized file wins over localized ones of the same name; the .lproj folders are tried
    // after it.
    if (Value found = lookupInFolder(folder, name, ext)) return found;
    for (auto& loc : preferredLocalizations()) {
        // The language folder lies inside the requested directory: "docs" with "en" looks in
        // docs/en.lproj.
        if (Value found = lookupInFolder(folder + "/" + loc + ".lproj", name, ext)) return found;
    }
    return {};
}

// Lists matching entries by name. Unlike the lookup of a single resource, it does not go into
// .lproj folders, and an empty type matches every entry, subfolders included. A bad or missing
// directory gives an empty array, not nil.
Value NSBundle::pathsForResourcesOfTypeInDirectory(const std::string& type, const std::string& directory) {
    std::string ext = (!type.empty() && type.front() == '.') ? type.substr(1) : type;
    if (escapes(directory)) return Value::array();
    std::string folder = joined(path_, directory);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (ext.empty() || NSString::pathExtension(n) == ext) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    std::vector<Value> paths;
    for (auto& n : names) paths.emplace_back(folder + "/" + n);
    return Value::array(std::move(paths));
}

Value NSBundle::URLForResourceWithExtension(const std::string& name, const std::string& extension) {
    Value path = pathForResourceOfType(name, extension);
    return path ? Value::fileURL(path.str()) : Value();
}

std::optional<NSBundle::ImageResource> NSBundle::pathForImageResource(const std::string& name, double screenScale) {
    if (name.empty() || name.back() == '/') return std::nullopt;
    std::string ext = NSString::pathExtension(name);
    std::string base = ext.empty() ? name : NSString::stringByDeletingPathExtension(name);
    // An extension in the name is the one tried; without one, the common image types are tried in
    // this order.
    std::vector<std::string> exts =
        ext.empty() ? std::vector<std::string>{"png", "jpg", "jpeg", "gif"} : std::vector<std::string>{ext};
    // The screen's own scale comes first, then larger ones before smaller, since shrinking an
    // image loses less than enlarging it. A scale between two steps moves up: 1.5 starts with 2.
    std::vector<int> scales = screenScale <= 1   ? std::vector<int>{1, 2, 3}
                              : screenScale <= 2 ? std::vector<int>{2, 3, 1}
                                                 : std::vector<int>{3, 2, 1};
    for (int scale : scales) {
        std::string file = scale == 1 ? base : base + "@" + std::to_string(scale) + "x";
        for (auto& e : exts) {
            // Returns the scale of the file found, which may differ from the screen's; the caller
            // needs it to work out the image's size in points.
            if (Value path = pathForResourceOfType(file, e)) return ImageResource{path.str(), double(scale)};
        }
    }
    return std::nullopt;
}

// --- localization ---------------------------------------------------------------

std::vector<std::string> NSBundle::localizations() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        // A plain file that happens to end in .lproj is not a localization.
        if (NSString::pathExtension(n) == "lproj" && it->is_directory(ec))
            out.push_back(NSString::stringByDeletingPathExtension(n));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Orders the .lproj folders present by how well they suit the user. With the language "en-GB" and
// the folders Base, en and fr, "en-GB" and "en_GB" find nothing, "en" matches, and Base is added
// at the end: {en, Base}; fr is left out. It reads the folder on each call, so a change of
// language takes effect at once.
std::vector<std::string> NSBundle::preferredLocalizations() {
    std::vector<std::string> present = localizations();
    std::vector<std::string> order;
    std::set<std::string> seen;
    auto take = [&](const std::string& want) {
        for (auto& p : present) {
            // Names are compared without regard to case, but the folder's own spelling is kept for
            // building paths. The name test must come first, as insert marks the folder as used;
            // one already taken makes the search go on.
            if (lowered(p) == lowered(want) && seen.insert(p).second) {
                order.push_back(p);
                return true;
            }
        }
        return false;
    };
    for (auto& language : preferredLanguages()) {
        // Stops at the first match, so a language adds at most one folder: its most specific.
        for (auto& candidate : languageCandidates(language))
            if (take(candidate)) break;
    }
    // After the user's languages come the bundle's own development language and then the customary
    // fallbacks; take skips those absent or already listed.
    Value region = objectForInfoDictionaryKey(kCFBundleDevelopmentRegionKey);
    if (region.isString()) take(region.str());
    take("en");
    take("English");
    take("Base");
    return order;
}

Value NSBundle::stringsTable(const std::string& folder, const std::string& table) {
    std::string file = folder + "/" + table + ".strings";
    {
        // The lock is released while the file is read and parsed, so a slow disk does not hold up
        // other lookups. Two threads may then parse the same table; emplace keeps the first
        // result.
        std::lock_guard lock(mutex_);
        if (auto it = tables_.find(file); it != tables_.end()) return it->second;
    }
    Value data = NSData_File::dataWithContentsOfFile(file);
    Value parsed = data ? StringsTable::parse(data.bytes()) : Value();
    // A missing or malformed table is cached as an empty one, so it is not read again for each
    // text looked up.
    if (!parsed.isDictionary()) parsed = Value::dictionary();
    std::lock_guard lock(mutex_);
    tables_.emplace(file, parsed);
    return parsed;
}

std::string NSBundle::localizedStringForKeyValueTable(const std::string& key, const std::string& value,
                                                      const std::string& table) {
    std::string name = table.empty() ? "Localizable" : table;
    if (!escapes(name)) {
        std::vector<std::string> folders;
        for (auto& loc : preferredLocalizations()) folders.push_back(path_ + "/" + loc + ".lproj");
        // The root comes last here, the reverse of the resource lookup, so a translated text wins
        // over an unlocalized one.
        folders.push_back(path_);
        for (auto& folder : folders) {
            // A key absent from one language's table is looked up in the next, so a partly
            // translated table still works.
            Value text = stringsTable(folder, name)[Value(key)];
            if (text.isString()) return text.str();
        }
    }
    // With no translation the given default is shown, and without a default the key itself.
    return value.empty() ? key : value;
}

std::string NSLocalizedString(const std::string& key, const std::string&) {
    return NSBundle::mainBundle()->localizedStringForKeyValueTable(key, "", "");
}

std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table, const std::string&) {
    return NSBundle::mainBundle()->localizedStringForKeyValueTable(key, "", table);
}

// --- strings table text format --------------------------------------------------

namespace {

// Reads the text form of a table, pairs such as "key" = "value"; with comments between them, in a
// single pass. i_ is the next unread byte. A syntax error makes the whole result nil, so a damaged
// file does not yield half a table.
class StringsParser {
public:
    explicit StringsParser(std::string text) : s_(std::move(text)) {}

    Value run() {
        Value dict = Value::mutableDictionary();
        skip();
        bool braced = at('{');
        if (braced) {
            ++i_;
            skip();
        }
        for (;;) {
            skip();
            // The end of the text is a normal end just for a table without braces; an open brace
            // still needs its partner.
            if (i_ >= s_.size()) return braced ? Value() : dict.copy();
            if (braced && at('}')) {
                ++i_;
                skip();
                // After the closing brace, nothing but blanks and comments may follow.
                return i_ >= s_.size() ? dict.copy() : Value();
            }
            std::string key, value;
            if (!readString(key)) return {};
            skip();
            if (at(';')) {
                // The short form "key"; stands for a key whose value is the key itself.
                value = key;
            } else {
                if (!at('=')) return {};
                ++i_;
                skip();
                if (!readString(value)) return {};
                skip();
                if (!at(';')) return {};
            }
            // Both forms arrive here standing on the ";".
            ++i_;
            dict.set(Value(key), Value(value));
        }
    }

private:
    // False at the end of the text, so callers need no bounds check of their own.
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

    void skip() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                size_t end = s_.find("*/", i_ + 2);
                i_ = end == std::string::npos ? s_.size() : end + 2;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                size_t end = s_.find('\n', i_);
                i_ = end == std::string::npos ? s_.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // The slash belongs to unquoted words, so "a//b" is one word; a comment is recognized only
    // where skip() runs, between words.
    static bool unquotedChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' ||
               c == ':' || c == '.' || c == '-';
    }

    bool readString(std::string& out) {
        out.clear();
        if (i_ >= s_.size()) return false;
        if (s_[i_] != '"') {
            size_t start = i_;
            while (i_ < s_.size() && unquotedChar(s_[i_])) ++i_;
            out = s_.substr(start, i_ - start);
            // A character that cannot start a word, such as "=", leaves this empty and is reported
            // as an error. A quoted empty string is accepted.
            return !out.empty();
        }
        ++i_;
        std::u16string pending;  // \u escapes, joined so surrogate pairs combine
        auto flush = [&] {
            if (!pending.empty()) out += NSString::utf8(pending);
            pending.clear();
        };
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') {
                // Writes out escapes that stand right before the closing quote, which would
                // otherwise be lost.
                flush();
                return true;
            }
            if (c != '\\') {
                flush();
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return false;
            char e = s_[i_++];
            if (e == 'u' || e == 'U') {
                unsigned code = 0;
                int digits = 0;
                while (digits < 4 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
                    char h = s_[i_++];
                    code = code * 16 + (std::isdigit(static_cast<unsigned char>(h))
                                            ? h - '0'
                                            : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
                    ++digits;
                }
                if (digits == 0) return false;
                pending.push_back(static_cast<char16_t>(code));
                continue;
            }
            flush();
            // An octal escape has up to three digits: \101 is 1*64 + 0*8 + 1 = 65, the letter "A".
            if (e >= '0' && e <= '7') {
                unsigned code = e - '0';
                for (int n = 1; n < 3 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
                    code = code * 8 + (s_[i_++] - '0');
                out += NSString::fromCodePoint(static_cast<char32_t>(code));
                continue;
            }
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'v': out.push_back('\v'); break;
                default: out.push_back(e); break;  // \" \\ \' and the rest stand for themselves
            }
        }
        return false;  // unterminated
    }

    std::string s_;
    size_t i_ = 0;
};

bool startsWith(const Bytes& b, std::string_view prefix) {
    // Both sides are compared as unsigned bytes; where char is signed, 0xEF in the prefix would
    // otherwise be negative and never match.
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin(), [](char c, uint8_t byte) {
               return static_cast<uint8_t>(c) == byte;
           });
}

}  // namespace

namespace StringsTable {

// Tells the form of a table from its first bytes: a property list, UTF-16 text with a byte order
// mark, or else UTF-8 text. The result is a dictionary of text to text, or nil.
Value parse(const Bytes& bytes) {
    if (startsWith(bytes, "bplist") || startsWith(bytes, "<?xml") || startsWith(bytes, "<plist")) {
        Value list = PlistFile::parse(bytes);
        if (!list.isDictionary()) return {};
        // One entry that is not text to text rejects the whole list, so callers see the same shape
        // as from the text form.
        for (auto& [k, v] : list.entries())
            if (!k.isString() || !v.isString()) return {};
        return list;
    }
    std::string text;
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        bool little = bytes[0] == 0xFF;
        std::u16string units;
        // Starts after the mark and joins two bytes into a unit: 41 00 is 0x0041 in little-endian
        // order. An odd byte at the end is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(little ? char16_t(bytes[i] | (bytes[i + 1] << 8))
                                   : char16_t((bytes[i] << 8) | bytes[i + 1]));
        text = NSString::utf8(units);
    } else {
        // The UTF-8 mark is skipped, since the parser would take it for the start of a key.
        size_t start = startsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
        text = NSString::sanitized(std::string(bytes.begin() + start, bytes.end()));
    }
    return StringsParser(std::move(text)).run();
}

}  // namespace StringsTable
