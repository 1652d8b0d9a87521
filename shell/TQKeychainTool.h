// TQKeychainTool: the shell's persistent device id, kept in the keychain as a
// generic-password item whose data is a keyed archive of the id text.
//
// The id is made once (a new UUID text) and read anew on every shell API
// call; it survives app reinstalls as keychain items do. Class operations
// only, no state of their own; callable from any thread (the keychain locks).
// Limits: a keychain that refuses the write leaves no id; callers get "" then.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class TQKeychainTool {
public:
    static constexpr const char* kDeviceIdItem = "otw.ncbys.tseg.kscb";

    // The stored id, or a new one made and stored; "" when the keychain keeps nothing.
    // Callers on several threads get the same id.
    static std::string getDeviceIDInKeychain();
    // Opens the keychain and reads (or makes) the id on a background queue, so
    // that the first shell API call, asked as the app launches, does not wait
    // for the keychain's file to be opened and written.
    static void loadDeviceIDInBackground();

    // A new mutable query: generic password, service and account `name`, after first unlock.
    static Value getKeychainQuery(const std::string& name);
    // Replaces the item with the keyed archive of `object`.
    static void saveData(const std::string& name, const Value& object);
    // The unarchived object, or nil (an unreadable archive is logged).
    static Value load(const std::string& name);
    static void deleteItem(const std::string& name);
};
