/*
 * Keeps an app's settings in memory over a property list file and decides when they are written
 * back. Getters go through one lookup that loads the file on first use and asks the persistent
 * values before the registered ones; setters go through setObjectForKey, which only marks the
 * object dirty. Writing happens in synchronize, in the destructor or in the exit handler. Each
 * object guards its state with its own mutex, while two file-level mutexes guard the shared
 * pointer and the list of live objects. Methods ending in Locked expect the object's mutex to be
 * held already.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<NSUserDefaults>& sharedDefaults() {
    static NeverDestroyed<std::shared_ptr<NSUserDefaults>> defaults;
    return *defaults;
}

// Every live defaults object, so that process exit can write them all. Never
// destroyed: the exit handler may run after other statics are gone.
std::mutex& liveMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}
// Weak references, so being listed does not keep an object alive or delay the write in its
// destructor.
std::vector<std::weak_ptr<NSUserDefaults>>& liveDefaults() {
    static NeverDestroyed<std::vector<std::weak_ptr<NSUserDefaults>>> live;
    return *live;
}

// Strong references are collected under the lock and the files written after it is released, so no
// disk work happens while liveMutex is held. The references also keep each object alive until its
// write is done.
void synchronizeAllAtExit() {
    std::vector<std::shared_ptr<NSUserDefaults>> alive;
    {
        std::lock_guard lock(liveMutex());
        for (auto& w : liveDefaults())
            if (auto d = w.lock()) alive.push_back(std::move(d));
    }
    for (auto& d : alive) d->synchronize();
}

// Registers the exit handler once, on the first call, through the static's initializer. Each call
// also drops entries whose objects are gone, which keeps the list from growing as suites come and
// go.
std::shared_ptr<NSUserDefaults> makeTracked(std::string path) {
    static const bool registered = [] { return std::atexit(synchronizeAllAtExit) == 0; }();
    (void)registered;
    auto d = std::make_shared<NSUserDefaults>(std::move(path));
    std::lock_guard lock(liveMutex());
    auto& live = liveDefaults();
    std::erase_if(live, [](const std::weak_ptr<NSUserDefaults>& w) { return w.expired(); });
    live.push_back(d);
    return d;
}

std::string preferencesFolder() { return DeviceFolder::currentAppHome() + "/Library/Preferences"; }

// An immutable copy all the way down, so a caller's mutable container cannot
// change what is stored.
Value frozenCopy(const Value& v) {
    if (v.isArray()) {
        std::vector<Value> items;
        items.reserve(v.count());
        for (auto& item : v.items()) items.push_back(frozenCopy(item));
        return Value::array(std::move(items));
    }
    if (v.isDictionary()) {
        // Filled while mutable, then returned as an immutable copy.
        Value d = Value::mutableDictionary();
        for (auto& [key, value] : v.entries()) d.set(key, frozenCopy(value));
        return d.copy();
    }
    if (v.isData()) return Value::data(v.bytes());
    return v;
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    std::lock_guard lock(sharedMutex());
    auto& d = sharedDefaults();
    if (!d) {
        std::string id = DeviceFolder::safeFolderName(DeviceFolder::currentBundleIdentifier());
        d = makeTracked(preferencesFolder() + "/" + id + ".plist");
    }
    return d;
}

// The pointer is taken under the lock and written after it is released, so others asking for the
// shared object do not wait for this write. Code still holding the old object can go on using it;
// its later changes are written separately.
void NSUserDefaults::resetStandardUserDefaults() {
    std::shared_ptr<NSUserDefaults> old;
    {
        std::lock_guard lock(sharedMutex());
        old = std::move(sharedDefaults());
        sharedDefaults().reset();
    }
    if (old) old->synchronize();
}

void NSUserDefaults::discardStandardUserDefaults() {
    std::shared_ptr<NSUserDefaults> old;
    {
        std::lock_guard lock(sharedMutex());
        old = std::move(sharedDefaults());
        sharedDefaults().reset();
    }
    if (old) {
        // Clearing the flag is what makes the destructor and the exit handler skip the write. This
        // guard ends before old is released, which matters because the destructor locks the same
        // mutex.
        std::lock_guard lock(old->mutex_);
        old->dirty_ = false;
    }
}

// Each call builds a separate object with its own memory, so a second one for the same suite sees
// only what had reached the file when it first read it.
std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName) {
    if (suiteName.empty() || suiteName == "NSGlobalDomain") return nullptr;
    return makeTracked(preferencesFolder() + "/" + DeviceFolder::safeFolderName(suiteName) + ".plist");
}

NSUserDefaults::NSUserDefaults(std::string filePath)
    : path_(std::move(filePath)), registration_(Value::mutableDictionary()) {}

NSUserDefaults::~NSUserDefaults() {
    std::lock_guard lock(mutex_);
    if (dirty_) writeLocked();
}

// The flag is set before reading, so the file is read at most once per object. Anything but a
// dictionary counts as empty. The mutable copy is needed because setters change it in place.
void NSUserDefaults::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    Value stored = PlistFile::read(path_);
    persistent_ = stored.isDictionary() ? stored.mutableCopy() : Value::mutableDictionary();
}

// A key missing from the file falls through to the registered value, so removing a stored value
// uncovers the registered one.
Value NSUserDefaults::lookupLocked(const std::string& key) {
    loadLocked();
    Value v = persistent_[Value(key)];
    return v ? v : registration_[Value(key)];
}

Value NSUserDefaults::objectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    return lookupLocked(key);
}

Value NSUserDefaults::stringForKey(const std::string& key) {
    Value v = objectForKey(key);
    if (v.isString()) return v;
    if (v.isNumber()) return Value(v.description());
    return {};
}

Value NSUserDefaults::arrayForKey(const std::string& key) {
    Value v = objectForKey(key);
    return v.isArray() ? v : Value();
}

Value NSUserDefaults::dictionaryForKey(const std::string& key) {
    Value v = objectForKey(key);
    return v.isDictionary() ? v : Value();
}

Value NSUserDefaults::dataForKey(const std::string& key) {
    Value v = objectForKey(key);
    return v.isData() ? v : Value();
}

// A single element that is not a string voids the whole array; an empty array passes.
Value NSUserDefaults::stringArrayForKey(const std::string& key) {
    Value v = objectForKey(key);
    if (!v.isArray()) return {};
    for (auto& item : v.items())
        if (!item.isString()) return {};
    return v;
}

namespace {
// Keeps arrays, dictionaries, data and dates away from the numeric conversions, so those kinds
// read as zero or false.
bool readable(const Value& v) { return v.isNumber() || v.isString(); }
}  // namespace

int64_t NSUserDefaults::integerForKey(const std::string& key) {
    Value v = objectForKey(key);
    return readable(v) ? v.integerValue() : 0;
}

bool NSUserDefaults::boolForKey(const std::string& key) {
    Value v = objectForKey(key);
    return readable(v) ? v.boolValue() : false;
}

double NSUserDefaults::doubleForKey(const std::string& key) {
    Value v = objectForKey(key);
    return readable(v) ? v.doubleValue() : 0.0;
}

float NSUserDefaults::floatForKey(const std::string& key) {
    Value v = objectForKey(key);
    return readable(v) ? v.floatValue() : 0.0f;
}

Value NSUserDefaults::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    loadLocked();
    // Merging into a copy leaves the registered values untouched.
    Value merged = registration_.mutableCopy();
    for (auto& [key, value] : persistent_.entries()) merged.set(key, value);
    return merged.copy();
}

// The check comes first, so a refused value leaves the old one in place and the object no dirtier
// than before. An empty value passes and removes the key.
void NSUserDefaults::setObjectForKey(const Value& value, const std::string& key) {
    if (value && !PlistFile::isPropertyList(value)) {
        LogWrite("[NSUserDefaults setObject:forKey:]: attempt to insert non-property list object " +
                 value.description() + " for key " + key);
        return;
    }
    std::lock_guard lock(mutex_);
    // Loading must come before the change: a later load would replace persistent_ and lose it, and
    // a write would put out a dictionary without the file's other keys.
    loadLocked();
    persistent_.set(Value(key), value ? frozenCopy(value) : Value());
    dirty_ = true;
}

void NSUserDefaults::setIntegerForKey(int64_t value, const std::string& key) {
    setObjectForKey(Value::integer(value), key);
}

void NSUserDefaults::setBoolForKey(bool value, const std::string& key) { setObjectForKey(Value::boolean(value), key); }

void NSUserDefaults::setDoubleForKey(double value, const std::string& key) { setObjectForKey(Value::real(value), key); }

void NSUserDefaults::setFloatForKey(float value, const std::string& key) {
    setObjectForKey(Value::realFloat(value), key);
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObjectForKey(Value(), key); }

// Does not mark the object dirty, since these values are not part of what is written.
void NSUserDefaults::registerDefaults(const Value& dictionary) {
    if (!dictionary.isDictionary()) return;
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : dictionary.entries()) registration_.set(key, frozenCopy(value));
}

bool NSUserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (!dirty_) return true;
    return writeLocked();
}

// Writes the whole persistent dictionary, not just the changes. It runs only when dirty_ is set,
// which happens only after a load, so persistent_ is complete by then.
bool NSUserDefaults::writeLocked() {
    std::error_code ec;
    // A failure here is not reported by itself; the write that follows then fails and carries the
    // reason.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    Value error;
    if (!PlistFile::write(path_, persistent_, true, PlistFile::Access::Private, &error)) {
        // The log prefers the underlying system error with its errno, then the file error's code,
        // and blames the values only when no error was given.
        Value reason = error.userInfo()["NSUnderlyingError"];
        LogWrite("NSUserDefaults: could not write " + path_ + ": " +
                 (reason.isError() ? reason.userInfo().stringForKey("NSLocalizedDescription") + " (errno " +
                                         std::to_string(reason.code()) + ")"
                  : error.isError() ? "file error " + std::to_string(error.code())
                                    : std::string("the values are not a property list")));
        return false;
    }
    // Cleared only after success, so a failed write is tried again by the next synchronize, the
    // destructor or the exit handler.
    dirty_ = false;
    return true;
}
