/*
 * Keeps one dictionary in memory with two stored copies, a property list in the keychain item and
 * a file. Loading prefers the keychain copy and brings the other into line; after that, changes
 * stay in memory and set a flag until commit writes both. One recursive lock covers all
 * configurations, and it has to be recursive because commit, syncData and syncToPF each take it in
 * turn on the same thread.
 */
#include "KDIDLib/KDIDPersistentConf.h"

#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/security/SecItem.h"

RT_REGISTER(KDIDPersistentConf)
RT_CLASS_DEFINED(KDIDPersistentConf)

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

std::recursive_mutex& KDIDPersistentConf::readWriteLock() {
    static NeverDestroyed<std::recursive_mutex> lock;  // "S_READ_WRITE_LOCK", shared by every configuration
    return *lock;
}

std::shared_ptr<KDIDPersistentConf> KDIDPersistentConf::initWithIdentifier(const std::string& identifier) {
    // No identifier gives a null pointer, so callers passing a variable text must check the
    // result.
    if (identifier.empty()) return nullptr;
    auto conf = make<KDIDPersistentConf>();
    conf->create(identifier);
    return conf;
}

void KDIDPersistentConf::create(const std::string& identifier) {
    Guard lock(readWriteLock());
    modified_ = false;
    identifier_ = identifier;
    keychain_ = KDIDKeychainItemWrapper::initWithIdentifierAccessGroup(identifier, Value());
    file_ = KDIDPersistentFile::createWithFileAnd(".KDSystemConfig", identifier);
    initData();
}

// The keychain copy wins even when the file differs, and the file is then overwritten from it.
// Only a missing or unreadable keychain copy lets the file's dictionary in, which is then written
// to the keychain.
void KDIDPersistentConf::initData() {
    Value stored = keychain_->objectForKey(kSecAttrService);
    if (!stored.isNil()) {
        Value parsed =
            stored.isData() ? NSPropertyListSerialization::propertyListWithDataOptionsFormatError(stored) : Value();
        if (parsed.isDictionary()) {
            dict_ = parsed.mutableCopy();
            syncToPF(dict_);
            return;
        }
        LogWrite("KDIDPersistentConf: the keychain copy of " + identifier_ + " does not read; taking the file's");
    }
    Value fromFile = file_ ? file_->dataDict() : Value();
    if (fromFile.isDictionary()) {
        if (!syncToKC(fromFile)) LogWrite("KDIDPersistentConf: cannot write the keychain copy of " + identifier_);
        dict_ = fromFile.mutableCopy();
    } else {
        dict_ = Value::mutableDictionary();
        // Replaces an unreadable keychain copy with an empty dictionary. When nothing was stored
        // at all, nothing is written before the first commit.
        if (!stored.isNil()) syncToKC(dict_);
    }
}

// Changes memory only; the value reaches the stores at the next commit. Nil is ignored, so removal
// needs removeObjectForKey.
void KDIDPersistentConf::setObjectForKey(const Value& object, const Value& key) {
    if (object.isNil() || key.isNil()) return;
    Guard lock(readWriteLock());
    dict_.set(key, object);
    modified_ = true;
}

Value KDIDPersistentConf::objectForKey(const Value& key) const {
    if (key.isNil()) return Value();
    Guard lock(readWriteLock());
    return dict_[key];
}

void KDIDPersistentConf::removeObjectForKey(const Value& key) {
    Guard lock(readWriteLock());
    dict_.removeKey(key);
    modified_ = true;
}

void KDIDPersistentConf::clear() {
    Guard lock(readWriteLock());
    dict_.removeAll();
    modified_ = true;
}

bool KDIDPersistentConf::isModified() const {
    Guard lock(readWriteLock());
    return modified_;
}

// The flag is cleared only after both copies are written, so a failed commit is tried again by the
// next one. With alwaysSync_ set, the copies are compared and written even without a change.
bool KDIDPersistentConf::commit() {
    Guard lock(readWriteLock());
    if (!modified_ && !alwaysSync_) return true;
    if (!syncData()) {
        LogWrite("KDIDPersistentConf: " + identifier_ + " not written; kept for the next commit");
        return false;
    }
    modified_ = false;
    return true;
}

void KDIDPersistentConf::reset() {
    clear();
    Guard lock(readWriteLock());
    keychain_->resetKeychainItem();
}

bool KDIDPersistentConf::syncData() {
    Guard lock(readWriteLock());
    // Both results are taken before they are combined, so a keychain failure does not keep the
    // file from being written.
    const bool keychain = syncToKC(dict_);
    const bool file = syncToPF(dict_);
    return keychain && file;
}

bool KDIDPersistentConf::syncToKC(const Value& dictionary) {
    Value xml =
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(dictionary, NSPropertyListXMLFormat_v1_0);
    if (!xml.isData()) return false;
    return keychain_->setObjectForKey(xml, kSecAttrService);
}

bool KDIDPersistentConf::syncToPF(const Value& dictionary) {
    if (!dictionary.isDictionary() || !file_) return false;
    Guard lock(readWriteLock());
    // An equal dictionary counts as success without touching the file, which keeps repeated
    // commits cheap.
    if (dictionary.isEqual(file_->dataDict())) return true;
    file_->setDataDict(dictionary);
    return file_->commit();
}
