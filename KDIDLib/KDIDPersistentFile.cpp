/*
 * Loads a property list when the object is created, serves reads and changes from memory, and puts
 * the whole dictionary on disk when save is called. A missing file and an unreadable one are kept
 * apart: the first gives an empty dictionary, the second nil, and save refuses nil. clear and
 * setDataDict replace a nil with a usable dictionary.
 */
#include "KDIDLib/KDIDPersistentFile.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PlistFile.h"

RT_REGISTER(KDIDPersistentFile)
RT_CLASS_DEFINED(KDIDPersistentFile)

std::shared_ptr<KDIDPersistentFile> KDIDPersistentFile::createWithFileAnd(const std::string& directory,
                                                                          const std::string& fileName) {
    if (directory.empty() || fileName.empty()) return nullptr;
    auto file = make<KDIDPersistentFile>();
    file->create(directory, fileName);
    return file;
}

void KDIDPersistentFile::create(const std::string& directory, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    auto documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    // Falls back to the home folder's Documents when the search finds nothing, since front() needs
    // a non-empty list.
    const std::string base = documents.empty() ? NSHomeDirectory() + "/Documents" : documents.front();
    documentPath_ = NSString::stringByExpandingTildeInPath(base) + "/" + directory;
    filePath_ = documentPath_ + "/" + fileName;
    checkPath();
    data_ = initData();
}

// Runs at creation and again before each save, so a folder deleted in between is made again. The
// caller holds the lock.
void KDIDPersistentFile::checkPath() {
    auto fm = NSFileManager::defaultManager();
    if (!fm->fileExistsAtPath(documentPath_))
        fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(documentPath_, true);
}

Value KDIDPersistentFile::initData() const {
    if (!NSFileManager::defaultManager()->fileExistsAtPath(filePath_)) return Value::mutableDictionary();
    Value read = PlistFile::read(filePath_);
    // The mutable copy lets later set and remove calls change the dictionary in memory.
    return read.isDictionary() ? read.mutableCopy() : Value();
}

Value KDIDPersistentFile::dataDict() const {
    std::lock_guard lock(mutex_);
    return data_;
}

void KDIDPersistentFile::setDataDict(const Value& dictionary) {
    if (!dictionary.isDictionary()) return;
    std::lock_guard lock(mutex_);
    data_ = dictionary.mutableCopy();
}

void KDIDPersistentFile::setObjectForKey(const Value& object, const Value& key) {
    // A nil object does not delete an existing entry; removeObjectForKey does that.
    if (object.isNil() || key.isNil()) return;
    std::lock_guard lock(mutex_);
    data_.set(key, object);
}

Value KDIDPersistentFile::objectForKey(const Value& key) const {
    if (key.isNil()) return Value();
    std::lock_guard lock(mutex_);
    return data_[key];
}

void KDIDPersistentFile::removeObjectForKey(const Value& key) {
    std::lock_guard lock(mutex_);
    data_.removeKey(key);
}

std::vector<Value> KDIDPersistentFile::allKeys() const {
    std::lock_guard lock(mutex_);
    return data_.allKeys();
}

bool KDIDPersistentFile::save() {
    std::lock_guard lock(mutex_);
    if (!data_.isDictionary()) return false;
    checkPath();
    return PlistFile::write(filePath_, data_, false, PlistFile::Access::Private);
}

void KDIDPersistentFile::reload() {
    std::lock_guard lock(mutex_);
    // Changes not yet saved are dropped here.
    data_ = initData();
}

bool KDIDPersistentFile::clear() {
    std::lock_guard lock(mutex_);
    data_ = Value::mutableDictionary();
    // save takes the same lock again, which works because the mutex is recursive. If the write
    // fails, the dictionary in memory is already empty.
    return save();
}
