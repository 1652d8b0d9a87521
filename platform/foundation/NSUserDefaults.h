// NSUserDefaults: an app's small persistent settings.
//
// Two domains are searched in order: the persistent domain (a binary property
// list at <app home>/Library/Preferences/<bundle id>.plist, or <suite>.plist
// for a suite) and the registration domain (`registerDefaults`, memory only,
// never written). The file is read lazily on first use.
//
// When changes reach the disk: `synchronize()` writes them at once,
// atomically; otherwise they are written when the object goes away
// (`resetStandardUserDefaults`, the last reference of a suite) and at normal
// process exit. Setters never write by themselves: code that must not lose a
// value across a crash calls `synchronize()`, as the Parts say where they do.
//
// Only property-list values are stored (strings, numbers, data, dates, arrays
// and dictionaries with string keys, all the way down). Anything else is
// refused with a log line and changes nothing. Stored containers are copied,
// so later changes to a caller's mutable container do not leak in.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"

inline constexpr const char* NSUserDefaultsDidChangeNotification = "NSUserDefaultsDidChangeNotification";

class NSUserDefaults {
public:
    // The current app's defaults (created on first use for the main bundle's
    // identifier in the current device folder).
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Writes pending changes, then drops the shared object: the next
    // standardUserDefaults() re-reads the file, like a new process would.
    static void resetStandardUserDefaults();
    // Drops the shared object without writing (tests that throw a device away).
    static void discardStandardUserDefaults();

    // A named domain of the current app: <suite>.plist beside the app's own
    // file. nil for an empty name or "NSGlobalDomain".
    static std::shared_ptr<NSUserDefaults> initWithSuiteName(const std::string& suiteName);

    explicit NSUserDefaults(std::string filePath);
    ~NSUserDefaults();
    NSUserDefaults(const NSUserDefaults&) = delete;
    NSUserDefaults& operator=(const NSUserDefaults&) = delete;

    // --- reading ------------------------------------------------------------
    Value objectForKey(const std::string& key);
    // A string, or the decimal text of a number; nil otherwise.
    Value stringForKey(const std::string& key);
    Value arrayForKey(const std::string& key);
    Value dictionaryForKey(const std::string& key);
    Value dataForKey(const std::string& key);
    // An array of strings only; nil otherwise.
    Value stringArrayForKey(const std::string& key);
    // Numbers, and strings read as numbers ("12" -> 12); 0 / NO otherwise.
    int64_t integerForKey(const std::string& key);
    bool boolForKey(const std::string& key);
    double doubleForKey(const std::string& key);
    float floatForKey(const std::string& key);
    // Both domains merged, the persistent domain winning.
    Value dictionaryRepresentation();

    // --- writing ------------------------------------------------------------
    // nil removes the key; a non-property-list value is refused (logged).
    void setObjectForKey(const Value& value, const std::string& key);
    void setIntegerForKey(int64_t value, const std::string& key);
    void setBoolForKey(bool value, const std::string& key);
    void setDoubleForKey(double value, const std::string& key);
    void setFloatForKey(float value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Adds the entries to the registration domain (later calls override
    // earlier ones key by key). Non-dictionaries are ignored.
    void registerDefaults(const Value& dictionary);

    // Writes pending changes atomically. NO when the file cannot be written.
    bool synchronize();

    const std::string& filePath() const { return path_; }

private:
    void loadLocked();
    Value lookupLocked(const std::string& key);
    bool writeLocked();

    std::mutex mutex_;
    std::string path_;
    bool loaded_ = false;
    bool dirty_ = false;
    Value persistent_;    // mutable dictionary once loaded
    Value registration_;  // mutable dictionary
};
