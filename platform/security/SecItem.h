// The keychain: generic-password items kept in a SQLite file of their own,
// reached through the platform's four item calls with dictionaries keyed by
// the platform's constants.
//
// An item has a service, an account, an access group, a generic attribute, a
// label, a description, an accessibility class, creation and modification
// dates and its data (bytes). Service, account and access group together
// identify it: adding a second item with the same three fails with
// errSecDuplicateItem. A query matches on every attribute it names (a query
// without an attribute matches any value of it); strings and data compare by
// their bytes, and come back in the kind they were stored in. Keys the
// keychain does not know, classes other than generic password, and values of
// the wrong kind give errSecParam.
//
// Storage: the file is `<device folder>/keychain.db` (platform/foundation
// DeviceFolder), so that removing an app's home keeps its items, or the path
// given to SecKeychainSetDatabasePath. It is created with its folder when
// missing, with mode 0600. Item data is never logged.
//
// Thread safety: every call may be made from any thread; calls are serialised
// on one connection. Several processes may share the file.
#pragma once

#include <string>

#include "platform/runtime/Value.h"
#include "platform/security/SecBase.h"

// Item class.
inline constexpr char kSecClass[] = "class";
inline constexpr char kSecClassGenericPassword[] = "genp";

// Attributes.
inline constexpr char kSecAttrService[] = "svce";
inline constexpr char kSecAttrAccount[] = "acct";
inline constexpr char kSecAttrGeneric[] = "gena";
inline constexpr char kSecAttrAccessGroup[] = "agrp";
inline constexpr char kSecAttrLabel[] = "labl";
inline constexpr char kSecAttrDescription[] = "desc";
inline constexpr char kSecAttrCreationDate[] = "cdat";      // date, set by the keychain
inline constexpr char kSecAttrModificationDate[] = "mdat";  // date, set by the keychain
inline constexpr char kSecAttrAccessible[] = "pdmn";

// Accessibility classes (values of kSecAttrAccessible). An item added without
// one gets kSecAttrAccessibleWhenUnlocked. While the device is locked
// (SecKeychainSetDeviceLocked) the "when unlocked" and "when passcode set"
// classes cannot be read, written or removed (errSecInteractionNotAllowed).
inline constexpr char kSecAttrAccessibleWhenUnlocked[] = "ak";
inline constexpr char kSecAttrAccessibleAfterFirstUnlock[] = "ck";
inline constexpr char kSecAttrAccessibleAlways[] = "dk";
inline constexpr char kSecAttrAccessibleWhenUnlockedThisDeviceOnly[] = "aku";
inline constexpr char kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly[] = "cku";
inline constexpr char kSecAttrAccessibleAlwaysThisDeviceOnly[] = "dku";
inline constexpr char kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly[] = "akpu";

// The item's data (a data value).
inline constexpr char kSecValueData[] = "v_Data";

// What a search returns (Boolean values).
inline constexpr char kSecReturnData[] = "r_Data";
inline constexpr char kSecReturnAttributes[] = "r_Attributes";

// How many items a search returns: one (the default) or all, or a positive number.
inline constexpr char kSecMatchLimit[] = "m_Limit";
inline constexpr char kSecMatchLimitOne[] = "m_LimitOne";
inline constexpr char kSecMatchLimitAll[] = "m_LimitAll";

// Adds one item described by `attributes` (class, attributes, kSecValueData).
// With return keys, *result (when given) receives what a search for the new
// item would return. errSecDuplicateItem when service, account and access
// group are taken.
OSStatus SecItemAdd(const Value& attributes, Value* result);

// Searches. *result (when given) receives, per the return keys: with
// kSecReturnData only, the item's data (an item stored without data gives
// empty data); with kSecReturnAttributes, a dictionary of its attributes (plus
// kSecValueData when data was asked for too); with neither, nil. With a limit
// above one the result is an array of those, in the order the items were
// added. errSecItemNotFound when nothing matches.
OSStatus SecItemCopyMatching(const Value& query, Value* result);

// Changes every item matching `query` to carry the attributes and data in
// `attributesToUpdate`; the modification date becomes the current time (the
// dates in `attributesToUpdate` are ignored). errSecItemNotFound when nothing
// matches; errSecDuplicateItem, changing nothing, when the change would make
// two items share service, account and access group.
OSStatus SecItemUpdate(const Value& query, const Value& attributesToUpdate);

// Removes every item matching `query`. errSecItemNotFound when nothing matches.
OSStatus SecItemDelete(const Value& query);

// --- Keychain control, for the device folder and for tests ---------------

// Uses the database at `path` from the next call on ("" returns to following
// the device folder). The open connection is closed.
void SecKeychainSetDatabasePath(const std::string& path);
// The path the next call will use.
std::string SecKeychainDatabasePath();
// Closes the connection; the next call opens the file again, as a new process
// would.
void SecKeychainClose();
// The access group given to items added without one ("" for none, the default).
void SecKeychainSetDefaultAccessGroup(const std::string& group);
// Simulates a locked device (see the accessibility classes above).
void SecKeychainSetDeviceLocked(bool locked);
// Makes every item call fail with `status` until set back to errSecSuccess
// (a keychain that is unavailable, or refuses the app's entitlement).
void SecKeychainSetForcedStatus(OSStatus status);
