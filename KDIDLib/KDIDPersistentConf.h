// KDIDPersistentConf: a small key-value configuration mirrored into one
// keychain item (surviving an app reinstall) and one file in the app's
// Documents (surviving a keychain loss). Loading takes the keychain's copy
// when it reads, else the file's, and copies it to the other side; a change
// reaches both sides at the next commit.
//
// Sound handling beyond the stores' own: a keychain copy that cannot be read
// falls back to the file and repairs the keychain; a commit that cannot
// write a side keeps the configuration modified (and logs it), so the next
// commit tries again.
//
// Locks: every operation holds the process-wide lock of all configurations
// (recursive), which comes after the identifier's lock and before a file's
// own lock, always in that order. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "KDIDLib/KDIDKeychainItemWrapper.h"
#include "KDIDLib/KDIDPersistentFile.h"

class KDIDPersistentConf : public NSObject {
    RT_CLASS_DECLARED(KDIDPersistentConf, NSObject)
public:
    // nullptr for an empty identifier.
    static std::shared_ptr<KDIDPersistentConf> initWithIdentifier(const std::string& identifier);
    // The process-wide lock of every configuration.
    static std::recursive_mutex& readWriteLock();

    // Both must be present.
    void setObjectForKey(const Value& object, const Value& key);
    Value objectForKey(const Value& key) const;
    void removeObjectForKey(const Value& key);
    void clear();
    // Writes both sides when changed (or always when so set); false when a
    // side could not be written (the change stays pending).
    bool commit();
    void reset();

    bool alwaysSyncWhenCommit() const { return alwaysSync_; }
    void setAlwaysSyncWhenCommit(bool always) { alwaysSync_ = always; }
    bool isModified() const;

    bool syncData();
    bool syncToKC(const Value& dictionary);
    bool syncToPF(const Value& dictionary);

    std::shared_ptr<KDIDKeychainItemWrapper> keychainWrapper() const { return keychain_; }
    std::shared_ptr<KDIDPersistentFile> persistentFile() const { return file_; }

private:
    void create(const std::string& identifier);
    void initData();

    std::shared_ptr<KDIDKeychainItemWrapper> keychain_;
    std::shared_ptr<KDIDPersistentFile> file_;
    Value dict_;
    std::string identifier_;
    bool modified_ = false;
    bool alwaysSync_ = false;
};
