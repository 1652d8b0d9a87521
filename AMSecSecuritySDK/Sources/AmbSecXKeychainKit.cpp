// The storage kit: AmbSecXKCKeychainQuery, AmbSecXKCKeychain,
// AmbSecXFileOp and AmbSecXLocalStorage.
#include <mutex>

#include "AMSecSecuritySDK/Sources/AmbSecXFileOp.h"
#include "AMSecSecuritySDK/Sources/AmbSecXKCKeychain.h"
#include "AMSecSecuritySDK/Sources/AmbSecXLocalStorage.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/security/SecItem.h"

RT_REGISTER(AmbSecXKCKeychainQuery)
RT_CLASS_DEFINED(AmbSecXKCKeychainQuery)

namespace {

// Nil, a value of another type and an empty string all count as missing. The callers must refuse
// them because query() leaves out a nil part, and a delete without an account would then match
// every item of the service.
bool present(const Value& text) { return text.isString() && !text.str().empty(); }

void setError(Value* place, OSStatus status) {
    if (place) *place = AmbSecXKCKeychainQuery::errorWithCode(status);
}

// One process-wide value with the mutex that guards it; both accessors take the lock before they
// touch type.
struct Accessibility {
    std::mutex mutex;
    Value type;
};

// Built on first use, which the language makes thread-safe, and not destroyed at exit, so a late
// call still finds a live mutex.
Accessibility& accessibility() {
    static NeverDestroyed<Accessibility> a;
    return *a;
}

}  // namespace

// --- one query -----------------------------------------------------------------------------

Value AmbSecXKCKeychainQuery::password() const {
    Value data = passwordData();
    // Bytes that are not valid UTF-8 also end as nil below, so a nil password does not by itself
    // mean that the item is absent.
    if (!data.isData() || data.bytes().empty()) return Value();
    auto text = NSString::stringWithBytesEncoding(data.bytes(), NSUTF8StringEncoding);
    return text ? Value(*text) : Value();
}

void AmbSecXKCKeychainQuery::setPassword(const Value& text) {
    // Anything but a string clears the data, which makes a following save() fail with the
    // bad-arguments error.
    if (!text.isString()) {
        setPasswordData(Value());
        return;
    }
    setPasswordData(Value::data(text.str().data(), text.str().size()));
}

// Holds only what identifies the item. The label is left out, so an item is found, replaced or
// deleted whatever label it carries.
Value AmbSecXKCKeychainQuery::query() const {
    Value q = Value::mutableDictionary();
    q.set(kSecClass, kSecClassGenericPassword);
    if (!service().isNil()) q.set(kSecAttrService, service());
    if (!account().isNil()) q.set(kSecAttrAccount, account());
    if (!accessGroup().isNil()) q.set(kSecAttrAccessGroup, accessGroup());
    return q;
}

bool AmbSecXKCKeychainQuery::save(Value* error) {
    // Checked before anything is deleted, so a call with a missing part leaves an existing item as
    // it was.
    if (!present(service()) || !present(account()) || !passwordData().isData()) {
        setError(error, AmbSecXKCKeychainErrorBadArguments);
        return false;
    }
    Value q = query();
    // Adding an item with the same service and account would answer errSecDuplicateItem, so the
    // old one goes first. The status is ignored because finding nothing is normal on a first save.
    // The delete must also come before the data, label and accessibility are set, as these belong
    // to the new item and not to the search.
    SecItemDelete(q);
    q.set(kSecValueData, passwordData());
    if (!label().isNil()) q.set(kSecAttrLabel, label());
    q.set(kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
    OSStatus status = SecItemAdd(q, nullptr);
    if (status != errSecSuccess) setError(error, status);
    return status == errSecSuccess;
}

bool AmbSecXKCKeychainQuery::deleteItem(Value* error) {
    if (!present(service()) || !present(account())) {
        setError(error, AmbSecXKCKeychainErrorBadArguments);
        return false;
    }
    // Deleting an item that does not exist gives errSecItemNotFound, so the answer is false and
    // not success.
    OSStatus status = SecItemDelete(query());
    if (status != errSecSuccess) setError(error, status);
    return status == errSecSuccess;
}

bool AmbSecXKCKeychainQuery::fetch(Value* error) {
    if (!present(service()) || !present(account())) {
        setError(error, AmbSecXKCKeychainErrorBadArguments);
        return false;
    }
    Value q = query();
    q.set(kSecReturnData, true);
    // With a limit of one, the result is the data itself and not an array.
    q.set(kSecMatchLimit, kSecMatchLimitOne);
    Value data;
    OSStatus status = SecItemCopyMatching(q, &data);
    // The old data is dropped on failure too, so password() cannot give a secret from an earlier
    // fetch. A success without data also leaves it nil.
    setPasswordData(status == errSecSuccess && data.isData() ? data : Value());
    if (status != errSecSuccess) setError(error, status);
    return status == errSecSuccess;
}

// Makes no check for service or account: the parts that are not set are left out of the query and
// widen the match.
Value AmbSecXKCKeychainQuery::fetchAll(Value* error) {
    Value q = query();
    q.set(kSecReturnAttributes, true);
    // With no limit on the matches the result is an array of attribute dictionaries; the secrets
    // are not asked for.
    q.set(kSecMatchLimit, kSecMatchLimitAll);
    Value result;
    OSStatus status = SecItemCopyMatching(q, &result);
    if (status != errSecSuccess) {
        setError(error, status);
        return Value();
    }
    return result;
}

Value AmbSecXKCKeychainQuery::errorWithCode(OSStatus status) {
    if (status == errSecSuccess) return Value();
    const char* key;
    // The key only picks the message. The status itself stays the error's code: errSecItemNotFound
    // keeps its -25300, and statuses that share the default message can still be told apart by
    // number.
    switch (status) {
        case errSecUnimplemented: key = "errSecUnimplemented"; break;
        case errSecParam: key = "errSecParam"; break;
        case errSecAllocate: key = "errSecAllocate"; break;
        case AmbSecXKCKeychainErrorBadArguments: key = "KCKeychainErrorBadArguments"; break;
        case errSecNotAvailable: key = "errSecNotAvailable"; break;
        case errSecAuthFailed: key = "errSecAuthFailed"; break;
        case errSecDuplicateItem: key = "errSecDuplicateItem"; break;
        case errSecItemNotFound: key = "errSecItemNotFound"; break;
        case errSecInteractionNotAllowed: key = "errSecInteractionNotAllowed"; break;
        case errSecDecode: key = "errSecDecode"; break;
        default: key = "errSecDefault"; break;
    }
    // The message comes from the app's KCKeychain strings table, so its wording follows the app's
    // language where a translation exists.
    std::string text = NSBundle::mainBundle()->localizedStringForKeyValueTable(key, "", "KCKeychain");
    return Value::error(AmbSecXKCKeychainErrorDomain, status, D({{NSLocalizedDescriptionKey, text}}));
}

// --- by service and account ---------------------------------------------------------------------

namespace {

// Every call gets a fresh query object. That keeps the one-thread rule of AmbSecXKCKeychainQuery
// while the class operations can be called from several threads.
std::shared_ptr<AmbSecXKCKeychainQuery> queryFor(const Value& service, const Value& account) {
    auto q = make<AmbSecXKCKeychainQuery>();
    q->setService(service);
    q->setAccount(account);
    return q;
}

}  // namespace

Value AmbSecXKCKeychain::passwordForServiceAccount(const Value& service, const Value& account, Value* error) {
    auto q = queryFor(service, account);
    // The result can be ignored: a failed fetch clears the data, so password() answers nil, and
    // the reason is in error if the caller gave a place for it.
    q->fetch(error);
    return q->password();
}

bool AmbSecXKCKeychain::setPasswordForServiceAccount(const Value& password, const Value& service, const Value& account,
                                                     Value* error) {
    auto q = queryFor(service, account);
    // A password that is not a string becomes nil data, and save() then refuses it with -1001
    // before touching the stored item.
    q->setPassword(password);
    return q->save(error);
}

bool AmbSecXKCKeychain::deletePasswordForServiceAccount(const Value& service, const Value& account, Value* error) {
    return queryFor(service, account)->deleteItem(error);
}

Value AmbSecXKCKeychain::accountsForService(const Value& service) {
    // The account stays unset on purpose, so the query matches all accounts of the service. No
    // error place is passed: a failure and a service without items both give nil.
    auto q = make<AmbSecXKCKeychainQuery>();
    q->setService(service);
    return q->fetchAll();
}

Value AmbSecXKCKeychain::accessibilityType() {
    std::lock_guard lock(accessibility().mutex);
    return accessibility().type;
}

void AmbSecXKCKeychain::setAccessibilityType(const Value& type) {
    std::lock_guard lock(accessibility().mutex);
    accessibility().type = type;
}

// --- files -------------------------------------------------------------------------------------

std::string AmbSecXFileOp::getDocumentsPath() {
    // The search can give several folders; the first is used, and an empty list gives an empty
    // path.
    auto paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    return paths.empty() ? "" : paths.front();
}

std::string AmbSecXFileOp::getLibraryPath() {
    auto paths = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true);
    return paths.empty() ? "" : paths.front();
}

std::string AmbSecXFileOp::getFullPathWithFolderPathSubPathName(const std::string& folder, const std::string& subPath,
                                                                const std::string& name) {
    // For example, folder "/L", sub-path "a" and name "b" give "/L/a" first and then "/L/a/b".
    return NSString::stringByAppendingPathComponent(NSString::stringByAppendingPathComponent(folder, subPath), name);
}

bool AmbSecXFileOp::isFileExist(const std::string& name) {
    return isFileExistAtPath(getFullPathWithFolderPathSubPathName(getDocumentsPath(), "", name));
}

// True for a folder as well as for a file.
bool AmbSecXFileOp::isFileExistAtPath(const std::string& path) {
    return NSFileManager::defaultManager()->fileExistsAtPath(path);
}

bool AmbSecXFileOp::createFile(const std::string& name) {
    // An empty name would make the path the Documents folder itself.
    if (name.empty()) return false;
    return createFileAtPathNameError(getDocumentsPath(), name);
}

bool AmbSecXFileOp::createFileAtPathNameError(const std::string& folder, const std::string& name, Value* error) {
    auto fm = NSFileManager::defaultManager();
    // With intermediates allowed, a folder that already exists counts as success, so repeated
    // calls get past this step.
    if (!fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(folder, true, Value(), error))
        return false;
    // Creating over an existing file empties it, so callers that want to keep the content must
    // check for the file first. This step does not fill error.
    return fm->createFileAtPathContentsAttributes(NSString::stringByAppendingPathComponent(folder, name),
                                                  Value::data(Bytes{}));
}

Value AmbSecXFileOp::readFileAtPath(const std::string& path) {
    return NSFileManager::defaultManager()->contentsAtPath(path);
}

bool AmbSecXFileOp::writeToFileAtPathWithContent(const std::string& path, const Value& data) {
    // Anything but data is refused before the disk is touched. An empty data value passes here;
    // the facade's save refuses it earlier.
    return data.isData() && NSData_File::writeToFileAtomically(data.bytes(), path, true);
}

Value AmbSecXFileOp::getDocumentsFileListAtPathError(const std::string& folder, Value* error) {
    return NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(folder, error);
}

uint64_t AmbSecXFileOp::getFileSizeError(const std::string& name, Value* error) {
    return getFileSizeAtPathError(getFullPathWithFolderPathSubPathName(getDocumentsPath(), "", name), error);
}

uint64_t AmbSecXFileOp::getFileSizeAtPathError(const std::string& path, Value* error) {
    Value attributes = NSFileManager::defaultManager()->attributesOfItemAtPathError(path, error);
    // 0 can mean an empty file or a failed lookup; only the error tells the two apart.
    return attributes.isDictionary() ? attributes[NSFileSize].unsignedValue() : 0;
}

bool AmbSecXFileOp::removeFileError(const std::string& name, Value* error) {
    // Keeps an empty name from addressing, and so removing, the whole Documents folder. This
    // refusal does not fill error.
    if (name.empty()) return false;
    return removeFileAtPathError(getFullPathWithFolderPathSubPathName(getDocumentsPath(), "", name), error);
}

bool AmbSecXFileOp::removeFileAtPathError(const std::string& path, Value* error) {
    return NSFileManager::defaultManager()->removeItemAtPathIfPresent(path, error);
}

// --- the facade ---------------------------------------------------------------------------------

Value AmbSecXLocalStorage::loadStringFromKeychain(const std::string& key, Value* error) {
    return AmbSecXKCKeychain::passwordForServiceAccount(Value(kService), Value(key), error);
}

int64_t AmbSecXLocalStorage::saveStringToKeychainValue(const std::string& key, const Value& text) {
    Value ignored;
    // The error is dropped, so the 0 does not say whether the text was refused or the keychain
    // failed.
    if (!saveStringToKeychainValueError(key, text, &ignored)) return 0;
    // Counts UTF-16 units, not bytes or characters: "abc" gives 3, and one emoji outside the basic
    // plane gives 2.
    return static_cast<int64_t>(NSString::length(text.description()));
}

bool AmbSecXLocalStorage::saveStringToKeychainValueError(const std::string& key, const Value& text, Value* error) {
    if (text.isNil()) return false;
    // A value that is not a string is stored as its description and comes back as text, not as its
    // first type.
    const std::string formatted = text.description();  // "%@"
    // An empty text would be stored but read back as nil, so it is refused here. The item already
    // under the key stays, and error is not filled.
    if (formatted.empty()) return false;
    return AmbSecXKCKeychain::setPasswordForServiceAccount(Value(formatted), Value(kService), Value(key), error);
}

bool AmbSecXLocalStorage::deleteItemFromKeychain(const std::string& key, Value* error) {
    return AmbSecXKCKeychain::deletePasswordForServiceAccount(Value(kService), Value(key), error);
}

// For items kept under a service other than kService; a failure gives just nil.
Value AmbSecXLocalStorage::loadStringFromKeychainService(const std::string& key, const std::string& service) {
    return AmbSecXKCKeychain::passwordForServiceAccount(Value(service), Value(key));
}

bool AmbSecXLocalStorage::deleteItemFromKeychainService(const std::string& key, const std::string& service) {
    return AmbSecXKCKeychain::deletePasswordForServiceAccount(Value(service), Value(key));
}

Value AmbSecXLocalStorage::loadDataFromKeychain(const std::string& key) {
    Value text = loadStringFromKeychain(key);
    // Returns the UTF-8 bytes of the stored text, which are the bytes that saveDataToKeychainValue
    // was given.
    return text.isString() ? Value::data(text.str().data(), text.str().size()) : Value();
}

int64_t AmbSecXLocalStorage::saveDataToKeychainValue(const std::string& key, const Value& data) {
    if (!data.isData()) return 0;
    // Records are texts, so bytes that are not valid UTF-8 cannot be kept and give 0. Binary data
    // has to be turned into text, such as Base64, first.
    auto text = NSString::stringWithBytesEncoding(data.bytes(), NSUTF8StringEncoding);
    return text ? saveStringToKeychainValue(key, Value(*text)) : 0;
}

std::string AmbSecXLocalStorage::getFirstLevelFolderPath(int folderKind) {
    return folderKind == 1 ? AmbSecXFileOp::getLibraryPath() : AmbSecXFileOp::getDocumentsPath();
}

namespace {

// The folder for a kind and sub-path. The file methods below append the name to it, so saving and
// loading with the same three arguments meet at the same path.
std::string folderOf(int kind, const std::string& subPath) {
    return AmbSecXFileOp::getFullPathWithFolderPathSubPathName(AmbSecXLocalStorage::getFirstLevelFolderPath(kind),
                                                               subPath, "");
}

}  // namespace

Value AmbSecXLocalStorage::loadDataFromFileFromFolderWithPath(const std::string& name, int folderKind,
                                                              const std::string& subPath) {
    const std::string path =
        AmbSecXFileOp::getFullPathWithFolderPathSubPathName(folderOf(folderKind, subPath), "", name);
    // A missing file is settled here, before any read is tried.
    if (!AmbSecXFileOp::isFileExistAtPath(path)) return Value();
    return AmbSecXFileOp::readFileAtPath(path);
}

bool AmbSecXLocalStorage::saveDataToFileValueFromFolderWithPath(const std::string& name, const Value& data,
                                                                int folderKind, const std::string& subPath) {
    // Empty data is no way to clear a file: the call fails and the old content stays. Removal has
    // its own method.
    if (!data.isData() || data.bytes().empty()) return false;
    const std::string folder = folderOf(folderKind, subPath);
    const std::string path = AmbSecXFileOp::getFullPathWithFolderPathSubPathName(folder, "", name);
    // Creating is mainly needed for the folder, since an atomic write does not make one. It is
    // skipped for an existing file, which would be emptied, so the old content lasts until the
    // write replaces it.
    if (!AmbSecXFileOp::isFileExistAtPath(path) && !AmbSecXFileOp::createFileAtPathNameError(folder, name))
        return false;
    return AmbSecXFileOp::writeToFileAtPathWithContent(path, data);
}

bool AmbSecXLocalStorage::isFileExistFromFolderWithPath(const std::string& name, int folderKind,
                                                        const std::string& subPath) {
    return AmbSecXFileOp::isFileExistAtPath(
        AmbSecXFileOp::getFullPathWithFolderPathSubPathName(folderOf(folderKind, subPath), "", name));
}

bool AmbSecXLocalStorage::createFileFromFolderWithPathError(const std::string& name, int folderKind,
                                                            const std::string& subPath, Value* error) {
    // Unlike saving, this does not look for an existing file first, so one with the same name ends
    // up empty.
    return AmbSecXFileOp::createFileAtPathNameError(folderOf(folderKind, subPath), name, error);
}

Value AmbSecXLocalStorage::getDocumentsFolderFileListFromFolderWithPathError(int folderKind, const std::string& subPath,
                                                                             Value* error) {
    return AmbSecXFileOp::getDocumentsFileListAtPathError(folderOf(folderKind, subPath), error);
}

uint64_t AmbSecXLocalStorage::getFileSizeFromFolderWithPathError(const std::string& name, int folderKind,
                                                                 const std::string& subPath, Value* error) {
    return AmbSecXFileOp::getFileSizeAtPathError(
        AmbSecXFileOp::getFullPathWithFolderPathSubPathName(folderOf(folderKind, subPath), "", name), error);
}

bool AmbSecXLocalStorage::removeFileFromFolderWithPathError(const std::string& name, int folderKind,
                                                            const std::string& subPath, Value* error) {
    // A file that is already absent counts as removed, so the call can be repeated.
    return AmbSecXFileOp::removeFileAtPathError(
        AmbSecXFileOp::getFullPathWithFolderPathSubPathName(folderOf(folderKind, subPath), "", name), error);
}

bool AmbSecXLocalStorage::isFileExist(const std::string& name) { return AmbSecXFileOp::isFileExist(name); }
bool AmbSecXLocalStorage::createFile(const std::string& name) { return AmbSecXFileOp::createFile(name); }
uint64_t AmbSecXLocalStorage::getFileSizeError(const std::string& name, Value* error) {
    return AmbSecXFileOp::getFileSizeError(name, error);
}
// False with no error filled means that the name was empty; other failures come from the file
// manager.
bool AmbSecXLocalStorage::removeFileError(const std::string& name, Value* error) {
    return AmbSecXFileOp::removeFileError(name, error);
}
