// KDIDPersistentFile: one property-list file in a folder of the app's
// Documents holding a dictionary, kept in memory and written whole,
// atomically, as a private file (0600).
//
// Every operation holds the object's own lock (taken after the
// configurations' lock, never before it). Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class KDIDPersistentFile : public NSObject {
    RT_CLASS_DECLARED(KDIDPersistentFile, NSObject)
public:
    // nullptr when either name is empty.
    static std::shared_ptr<KDIDPersistentFile> createWithFileAnd(const std::string& directory,
                                                                 const std::string& fileName);

    // The live dictionary (nil after a reload of an unreadable file).
    Value dataDict() const;
    // Takes a copy; nil is ignored.
    void setDataDict(const Value& dictionary);
    void setObjectForKey(const Value& object, const Value& key);
    Value objectForKey(const Value& key) const;
    void removeObjectForKey(const Value& key);
    std::vector<Value> allKeys() const;
    // Writes the dictionary; false when it cannot be written.
    bool save();
    bool commit() { return save(); }
    // Reads the file again.
    void reload();
    // Empties the dictionary and saves.
    bool clear();

    const std::string& filePath() const { return filePath_; }

private:
    void create(const std::string& directory, const std::string& fileName);
    void checkPath();
    Value initData() const;

    mutable std::recursive_mutex mutex_;
    std::string documentPath_;
    std::string filePath_;
    Value data_;
};
