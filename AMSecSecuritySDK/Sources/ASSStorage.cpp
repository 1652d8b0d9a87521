// The security SDK's storage: ASSJsonWrapper, ASSStorageModel,
// ASSSettingModel, ASSApplistModel and ASSStorageAccesser.
#include <atomic>
#include <cstring>
#include <mutex>

#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"
#include "AMSecSecuritySDK/Sources/ASSJsonWrapper.h"
#include "AMSecSecuritySDK/Sources/ASSSecurityTKBase64.h"
#include "AMSecSecuritySDK/Sources/ASSSettings.h"
#include "AMSecSecuritySDK/Sources/ASSStorageAccesser.h"
#include "AMSecSecuritySDK/Sources/AmbSecXFileOp.h"
#include "AMSecSecuritySDK/Sources/AmbSecXLocalStorage.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(ASSStorageModel)
RT_CLASS_DEFINED(ASSStorageModel)

// --- JSON ------------------------------------------------------------------------------------

Value ASSJsonWrapper::convertToJsonDataWithDictionary(const Value& object) {
    return NSJSONSerialization::dataWithJSONObjectOptionsError(object);
}

// Gives nil when the object cannot be written as JSON.
Value ASSJsonWrapper::convertToJsonStringWithDictionary(const Value& object) {
    auto text = NSJSONSerialization::stringWithJSONObject(object);
    return text ? Value(*text) : Value();
}

// The top level may be something other than a dictionary, so callers check isDictionary before
// they use keys. Containers are read as mutable ones.
Value ASSJsonWrapper::convertoDictionaryWithJsonData(const Value& data) {
    if (!data.isData()) return Value();
    return NSJSONSerialization::JSONObjectWithDataOptionsError(data, NSJSONReadingMutableContainers);
}

// The length passed on is in bytes, not characters, as strlen counts the UTF-8 text up to its
// terminator.
Value ASSJsonWrapper::convertoDictionaryWithJsonString(const Value& text) {
    if (!text.isString()) return Value();
    const char* s = text.str().c_str();
    return convertoDictionaryWithJsonData(Value::data(s, std::strlen(s)));
}

// --- the cached model --------------------------------------------------------------------------

namespace {

// The two helpers treat a missing text differently: the stored form writes "", the model in memory
// keeps nil. A model saved with a nil token therefore comes back from the keychain with the token
// "", so a test for nil alone does not tell that a field was never filled.
Value storedTextOrEmpty(const Value& v) { return v.isString() ? v : Value(""); }
Value textOrNil(const Value& v) { return v.isString() ? v : Value(); }

}  // namespace

// A reply field that is missing or not a text leaves its property nil instead of failing the whole
// model. The hash comes from the caller and must belong to the profile that the reply answers.
std::shared_ptr<ASSStorageModel> ASSStorageModel::storageModelWithResponseAndHash(const Value& reply,
                                                                                  const std::string& hash) {
    auto model = make<ASSStorageModel>();
    model->setApdid(textOrNil(reply["apdid"]));
    model->setTimeStamp(textOrNil(reply["time"]));
    model->setLocalToken(textOrNil(reply["token"]));
    model->setStaticInfoHash(Value(hash));
    return model;
}

Value ASSStorageModel::dictionaryDescription() const {
    return D({{"apdid", storedTextOrEmpty(apdid())},
              {"statichash", storedTextOrEmpty(staticInfoHash())},
              {"token", storedTextOrEmpty(localToken())},
              {"time", storedTextOrEmpty(timeStamp())}});
}

Value ASSStorageModel::jsonDescription() const {
    return ASSJsonWrapper::convertToJsonStringWithDictionary(dictionaryDescription());
}

// --- switches ------------------------------------------------------------------------------------

namespace {

// These starting values are repeated in clearSetting; change both together. Each switch is atomic
// by itself, but the four are not read or written as one unit.
std::atomic<bool> gTokenMode{true}, gDataMode{false}, gGid{false}, gLogUpload{true};

// A record's JSON object, or nil when it is missing or does not read.
Value recordObject(const char* name) {
    // Missing, undecipherable, empty, malformed and non-dictionary records all end as nil, so
    // callers need a single check before keeping their present state.
    Value text = ASSStorageAccesser::loadRecord(name);
    if (!text.isString() || text.str().empty()) return Value();
    Value object = ASSJsonWrapper::convertoDictionaryWithJsonString(text);
    return object.isDictionary() ? object : Value();
}

// An absent key leaves the switch alone, while a present one always sets it. Only the number 1
// turns it on: 0, 2 and the text "1" all turn it off.
void readSwitch(const Value& object, const char* key, std::atomic<bool>& target) {
    Value v = object[key];
    if (!v.isNil()) target = v.isNumber() && v.isEqual(Value(1));
}

// The mutex guards the three fields below it. inRequest exists only in memory; saveSetting does
// not write it.
struct Applist {
    std::mutex mutex;
    std::string version, list;
    bool inRequest = false;
};

// The static is made once, on first use, even with several threads calling. As it is never
// destroyed, threads still running at process exit can go on using it.
Applist& applist() {
    static NeverDestroyed<Applist> a;
    return *a;
}

}  // namespace

bool ASSSettingModel::getVkeySwitchInTokenMode() { return gTokenMode; }
void ASSSettingModel::setVkeySwitchInTokenMode(bool on) { gTokenMode = on; }
bool ASSSettingModel::getVkeySwitchInDataMode() { return gDataMode; }
void ASSSettingModel::setVkeySwitchInDataMode(bool on) { gDataMode = on; }
bool ASSSettingModel::getGidSwitch() { return gGid; }
void ASSSettingModel::setGidSwitch(bool on) { gGid = on; }
bool ASSSettingModel::getLogUploadSwitch() { return gLogUpload; }
void ASSSettingModel::setLogUploadSwitch(bool on) { gLogUpload = on; }

void ASSSettingModel::initializeSettings() {
    Value object = recordObject(ASSStorageAccesser::kConfigRecord);
    if (object.isNil()) return;
    readSwitch(object, "vkeytokenon", gTokenMode);
    readSwitch(object, "vkeydataon", gDataMode);
    readSwitch(object, "loguploadon", gLogUpload);
    readSwitch(object, "gidon", gGid);
}

void ASSSettingModel::saveSetting() {
    // The switches are written as the numbers 1 and 0 because readSwitch accepts nothing but a
    // number as "on"; a text "1" would be read back as off.
    Value object = D({{"vkeytokenon", gTokenMode ? 1 : 0},
                      {"vkeydataon", gDataMode ? 1 : 0},
                      {"gidon", gGid ? 1 : 0},
                      {"loguploadon", gLogUpload ? 1 : 0}});
    ASSStorageAccesser::saveRecord(ASSStorageAccesser::kConfigRecord,
                                   ASSJsonWrapper::convertToJsonStringWithDictionary(object));
}

// Only memory is reset. While the config record is still stored, the next initializeSettings
// brings its values back.
void ASSSettingModel::clearSetting() {
    gTokenMode = true;
    gDataMode = false;
    gGid = false;
    gLogUpload = true;
}

// The text is copied while the lock is held, so the caller's string is unaffected by later
// changes. The mutex is not recursive: code that holds it must not call any of these accessors, or
// it would block on itself.
std::string ASSApplistModel::getAppSchemeVersion() {
    std::lock_guard lock(applist().mutex);
    return applist().version;
}
void ASSApplistModel::setAppSchemeVersion(const std::string& version) {
    std::lock_guard lock(applist().mutex);
    applist().version = version;
}
std::string ASSApplistModel::getAppSchemeList() {
    std::lock_guard lock(applist().mutex);
    return applist().list;
}
void ASSApplistModel::setAppSchemeList(const std::string& list) {
    std::lock_guard lock(applist().mutex);
    applist().list = list;
}
bool ASSApplistModel::isInRequest() {
    std::lock_guard lock(applist().mutex);
    return applist().inRequest;
}
void ASSApplistModel::setInRequest(bool inRequest) {
    std::lock_guard lock(applist().mutex);
    applist().inRequest = inRequest;
}

void ASSApplistModel::initializeSettings() {
    // The keychain read and the deciphering happen before the lock is taken, so other threads do
    // not wait for them.
    Value object = recordObject(ASSStorageAccesser::kListRecord);
    if (object.isNil()) return;
    std::lock_guard lock(applist().mutex);
    // Each field is replaced only if the record holds a text for it; otherwise the value in memory
    // stays.
    if (Value v = object["appschemeversion"]; v.isString()) applist().version = v.str();
    if (Value v = object["appschemelist"]; v.isString()) applist().list = v.str();
}

void ASSApplistModel::saveSetting() {
    Value object;
    {
        // Both fields are copied under one lock so that the saved version and list belong
        // together. The block ends before the slower enciphering and storing.
        std::lock_guard lock(applist().mutex);
        object = D({{"appschemeversion", applist().version}, {"appschemelist", applist().list}});
    }
    ASSStorageAccesser::saveRecord(ASSStorageAccesser::kListRecord,
                                   ASSJsonWrapper::convertToJsonStringWithDictionary(object));
}

// Also ends the in-request state, so a request under way is no longer marked as such. The stored
// list record is not touched.
void ASSApplistModel::clearSetting() {
    std::lock_guard lock(applist().mutex);
    applist().version.clear();
    applist().list.clear();
    applist().inRequest = false;
}

// --- records -------------------------------------------------------------------------------------

Value ASSStorageAccesser::loadRecord(const std::string& name) {
    Value stored = AmbSecXLocalStorage::loadStringFromKeychain(name);
    // A missing keychain item stops here, so only a text reaches the cipher.
    if (!stored.isString()) return Value();
    return ASSCommonUtils::decryptStringWithBASE64andAES(stored);
}

// The text is enciphered before the keychain is touched, so when that fails the record stored
// earlier stays as it was.
bool ASSStorageAccesser::saveRecord(const std::string& name, const Value& text) {
    Value cipher = ASSCommonUtils::encryptWithAESandBASE64(text);
    if (!cipher.isString()) return false;
    // The keychain call answers with a number; only a positive one counts as stored.
    return AmbSecXLocalStorage::saveStringToKeychainValue(name, cipher) > 0;
}

void ASSStorageAccesser::saveStorageModel(const ASSStorageModel& model) {
    saveRecord(kStorageRecord, model.jsonDescription());
}

// Two kinds of failure are kept apart. nullptr means there is no record or it did not decipher; a
// model with nil fields means a text was there but was not a JSON dictionary. Callers must check
// for both.
std::shared_ptr<ASSStorageModel> ASSStorageAccesser::loadStorageModelFromKeychain() {
    Value text = loadRecord(kStorageRecord);
    if (!text.isString()) return nullptr;
    auto model = make<ASSStorageModel>();
    Value object = ASSJsonWrapper::convertoDictionaryWithJsonString(text);
    if (!object.isDictionary()) return model;
    // Each field is taken on its own, so one that is absent or not a text stays nil without losing
    // the others.
    if (Value v = object["apdid"]; v.isString()) model->setApdid(v);
    if (Value v = object["statichash"]; v.isString()) model->setStaticInfoHash(v);
    if (Value v = object["token"]; v.isString()) model->setLocalToken(v);
    if (Value v = object["time"]; v.isString()) model->setTimeStamp(v);
    return model;
}

namespace {

// Web-safe Base64 of the record cipher's ciphertext of JSON, read back.
Value legacyObject(const Value& text) {
    // The layers come off in the reverse order of their making: Base64, then the cipher, then
    // JSON.
    Value cipher = ASSSecurityTKBase64::webSafeDecodeString(text);
    // The key is the same setting the records use, so an app that overrides it also changes which
    // legacy data can be read.
    Value plain = ASSCommonUtils::aesDecrypt(cipher, ASSSettings::recordKey());
    // A failed or empty decipherment stops here, before the JSON reader is given anything.
    if (!plain.isData() || plain.bytes().empty()) return Value();
    Value object = ASSJsonWrapper::convertoDictionaryWithJsonData(plain);
    return object.isDictionary() ? object : Value();
}

}  // namespace

Value ASSStorageAccesser::loadPreviousApdid() {
    // The account comes first and the service second; both are plain strings, so the compiler
    // would not notice a swap.
    Value stored = AmbSecXLocalStorage::loadStringFromKeychainService(kLegacyAccount, kLegacyService);
    if (!stored.isString()) return Value();
    // The identifier lies one level down: {"apdid": {"value": "X"}} gives "X". A nil at either
    // level falls through to the text check below.
    Value value = legacyObject(stored)["apdid"]["value"];
    return value.isString() ? value : Value();
}

// Returns the file's text still enciphered; legacyObject undoes that. No Documents path, no file,
// unreadable contents and bytes that are not UTF-8 all give nil.
Value ASSStorageAccesser::getFromFile() {
    const std::string documents = AmbSecXFileOp::getDocumentsPath();
    if (documents.empty()) return Value();
    const std::string path = NSString::stringByAppendingPathComponent(documents, kLegacyFile);
    if (!NSFileManager::defaultManager()->fileExistsAtPath(path)) return Value();
    Value data = NSFileManager::defaultManager()->contentsAtPath(path);
    if (!data.isData()) return Value();
    auto text = NSString::stringWithBytesEncoding(data.bytes(), NSUTF8StringEncoding);
    return text ? Value(*text) : Value();
}

Value ASSStorageAccesser::getApdidcFromFile() {
    Value text = getFromFile();
    if (!text.isString()) return Value();
    // Here the value sits directly under its key, unlike the nested one in loadPreviousApdid:
    // {"apdidc": "X"} gives "X".
    Value value = legacyObject(text)["apdidc"];
    return value.isString() ? value : Value();
}

// Tries three sources in a fixed order: the apdidc record, the legacy file, then the random
// record. The order keeps a known identifier ahead of a random one.
std::string ASSStorageAccesser::getRandomizedID() {
    if (Value stored = loadApdidc(); stored.isString() && !stored.str().empty()) return stored.str();
    // An empty legacy value counts as none: the client always has an identifier.
    if (Value legacy = getApdidcFromFile(); legacy.isString() && !legacy.str().empty()) {
        // Copies the legacy identifier into the record, so the next call is answered by the first
        // step and no longer depends on the file.
        saveApdidc(legacy);
        return legacy.str();
    }
    return getNewRadomizedID();
}

// Despite its name it returns the stored random identifier when there is one, and makes a new one
// only when the record is missing or empty.
std::string ASSStorageAccesser::getNewRadomizedID() {
    if (Value stored = loadRecord(kRandomRecord); stored.isString() && !stored.str().empty()) return stored.str();
    const std::string fresh = NSUUID::UUID().UUIDString();
    // Saved so that later calls return the same identifier; if saving fails, the next call makes a
    // different one. It goes into its own record, not the apdidc one, so an apdidc saved later
    // takes precedence in getRandomizedID.
    saveRecord(kRandomRecord, Value(fresh));
    return fresh;
}

Value ASSStorageAccesser::loadLastLoginTime() { return loadRecord(kLastLoginRecord); }
void ASSStorageAccesser::saveCurrentLoginTime(const Value& time) { saveRecord(kLastLoginRecord, time); }
Value ASSStorageAccesser::loadApdidc() { return loadRecord(kApdidcRecord); }
void ASSStorageAccesser::saveApdidc(const Value& apdidc) { saveRecord(kApdidcRecord, apdidc); }
Value ASSStorageAccesser::loadTrustData() { return loadRecord(kTrustRecord); }
// A nil leaves the stored trust data in place, so this call cannot be used to erase it.
void ASSStorageAccesser::saveTrustData(const Value& data) {
    if (!data.isNil()) saveRecord(kTrustRecord, data);
}
Value ASSStorageAccesser::loadGID() { return loadRecord(kGidRecord); }
void ASSStorageAccesser::saveGID(const Value& gid) { saveRecord(kGidRecord, gid); }

// Deletes stored items only; the switches and the app list in memory keep their values until their
// own clearSetting calls.
void ASSStorageAccesser::clearStorage() {
    // The trust record is not in this list and stays. With the apdidc and random records gone, the
    // next getRandomizedID turns to the legacy file, which is also left in place, and makes a new
    // identifier only if that has none.
    for (const char* name : {kStorageRecord, kLastLoginRecord, kRandomRecord, kConfigRecord, kListRecord, kDfpRecord,
                             kGidRecord, kApdidcRecord})
        AmbSecXLocalStorage::deleteItemFromKeychain(name);
    // Once the shared legacy item is deleted, loadPreviousApdid has nothing left to find.
    AmbSecXLocalStorage::deleteItemFromKeychainService(kLegacyAccount, kLegacyService);
}
